// A busy evening: the stand-in delivers 100 messages a second over four groups for 60 s to a
// signed-in main window with one of them open. Reports the client's processor time (the
// stand-in runs on a thread of its own, whose time is taken out), the longest stall of the GUI
// thread, the growth of resident memory and whether every message arrived. Before the flood and
// after it every chat is opened and scrolled to its first message and back: resident memory
// after the second round against the first tells whether a long run grows.
// Goals: processor time <= 15 % of a core, memory growth <= 15 MiB.
// Usage: bench_flood [seconds [messages per second]]
#include "core/hub.h"
#include "core/serviceregistry.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "messages/messageview.h"
#include "shell/mainwindow.h"
#include "chat/chatpane.h"
#include "store/store.h"
#include "tests/shotsenv.h"
#include "tests/testenv.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double processCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Instructions this thread runs in user space: on a loaded machine they vary far less between
// runs than processor time does. -1 where the kernel does not let the process count them.
class InstructionCounter
{
public:
    InstructionCounter()
    {
        perf_event_attr attr{};
        attr.size = sizeof(attr);
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter()
    {
        if (fd >= 0)
            close(fd);
    }
    double millions() const
    {
        long long n = 0;
        if (fd < 0 || read(fd, &n, sizeof(n)) != sizeof(n))
            return -1;
        return n / 1e6;
    }

private:
    int fd = -1;
};

void report(const char *what, double value, const char *unit, const char *goal)
{
    std::printf("%-58s %10.3f %-4s (goal %s)\n", what, value, unit, goal);
    std::fflush(stdout);
}

using shotsenv::residentKb;
using shotsenv::waitFor;

const QStringList Texts{
    QStringLiteral("Привет всем!"),
    QStringLiteral("Кто-нибудь уже смотрел расписание на завтра? 👀"),
    QStringLiteral("Согласен, давайте так и сделаем 👍"),
    QStringLiteral("Я сегодня задержусь минут на пятнадцать, начинайте без меня, пожалуйста, и запишите, о чём "
                   "договорились, чтобы я потом прочитал"),
    QStringLiteral("😂😂😂"),
    QStringLiteral("Ссылка на документ: https://example.org/doc/42"),
    QStringLiteral("Ок"),
    QStringLiteral("А что с бюджетом на следующий квартал? Кто отвечает за эту часть, и когда будет готов "
                   "черновик? Хотелось бы увидеть цифры до пятницы 🙏"),
};

// The stand-in and its flood, living on the thread they were made on.
class Flood : public QObject
{
public:
    dev::Server *server = nullptr;
    QStringList rooms;
    QString baseUrl;
    int rate = 100;
    qint64 durationMs = 60000;
    std::atomic<int> posted{0};
    std::atomic<bool> done{false};
    QHash<QString, QSet<QString>> postedIds; // room -> ids (read once the flood is over)
    double cpuAtStart = 0, cpuAtEnd = 0;

    void setUp()
    {
        server = new dev::Server(this);
        server->listen(0);
        baseUrl = server->baseUrl();
        dev::Chats &chats = dev::Chats::of(*server);
        const QStringList members{"u1", "u2", "u3", "u4", "u5", "u6"};
        for (int i = 0; i < 4; ++i) {
            dev::ChatRoom &r = chats.createRoom(QStringLiteral("Group"), QStringLiteral("Поток %1").arg(i + 1),
                                                QStringLiteral("u2"), members);
            rooms.append(r.id);
            // A history to open on, as a busy group has.
            for (int k = 0; k < 200; ++k)
                chats.post(r.id, members.at(1 + k % 5), Texts.at(k % Texts.size()));
        }
    }

    void start()
    {
        cpuAtStart = threadCpuMs();
        auto *clock = new QElapsedTimer;
        clock->start();
        auto *tick = new QTimer(this);
        tick->setTimerType(Qt::PreciseTimer);
        tick->setInterval(5);
        connect(tick, &QTimer::timeout, this, [this, clock, tick] {
            const qint64 elapsed = clock->elapsed();
            const int due = int(qMin(elapsed, durationMs) * rate / 1000);
            dev::Chats &chats = dev::Chats::of(*server);
            while (posted < due) {
                const int n = posted;
                const QString room = rooms.at(n % rooms.size());
                const QString sender = QStringLiteral("u%1").arg(2 + (n / 4) % 5);
                const dev::ChatMessage &m = chats.post(room, sender, Texts.at((n * 7) % Texts.size()));
                postedIds[room].insert(m.id);
                ++posted;
            }
            if (elapsed >= durationMs) {
                tick->stop();
                delete clock;
                cpuAtEnd = threadCpuMs();
                done = true;
            }
        });
        tick->start();
    }
};

// Opens every chat of the list, scrolls it up until its first message is loaded and shown, and
// back down, as a user reading through all of them would.
void visitEveryChat(MainWindow &window)
{
    Store *store = Store::instance();
    QStringList ids;
    for (const Chat &c : store->chats)
        ids.append(c.id);
    for (const QString &id : std::as_const(ids)) {
        window.openChat(id);
        waitFor([&] { return !store->messages(id).isEmpty(); }, 3000);
        MessageView *view = window.chatPaneWidget()->findChild<MessageView *>();
        if (!view)
            continue;
        qsizetype loaded = -1;
        for (int round = 0; round < 40 && loaded != store->messages(id).size(); ++round) {
            loaded = store->messages(id).size();
            view->verticalScrollBar()->setValue(0);
            shotsenv::pump(150);
        }
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        shotsenv::pump(100);
    }
}

} // namespace

int main(int argc, char **argv)
{
    testenv::isolate();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testenv::identify(QStringLiteral("VornArdisBench"));
    Theme::instance();
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 60;
    const int rate = argc > 2 ? QByteArray(argv[2]).toInt() : 100;

    QThread serviceThread;
    serviceThread.start();
    Flood flood;
    flood.rate = rate;
    flood.durationMs = qint64(qMax(1, seconds)) * 1000;
    flood.moveToThread(&serviceThread);
    QMetaObject::invokeMethod(&flood, [&flood] { flood.setUp(); }, Qt::BlockingQueuedConnection);
    if (flood.baseUrl.isEmpty())
        return 1;

    int rc = 0;
    {
        QSettings().setValue(QStringLiteral("serviceUrl"), flood.baseUrl);
        QJsonObject tokens;
        QMetaObject::invokeMethod(&flood, [&] {
            tokens = flood.server->issueTokens(QStringLiteral("u1"), SessionStore::instance().deviceId);
        }, Qt::BlockingQueuedConnection);
        SessionStore::instance().save(tokens.value(QStringLiteral("accessToken")).toString(),
                                      tokens.value(QStringLiteral("refreshToken")).toString(), QStringLiteral("u1"));

        MainWindow window;
        window.resize(1200, 800);
        window.show();
        window.activateWindow();
        // In front, as a user reading the open chat has it: its messages are read, not notified.
        const bool active = QTest::qWaitForWindowActive(&window);
        Store *store = Store::instance();
        const QString open = flood.rooms.first();
        if (!waitFor([&] { return Hub::instance()->isConnected() && store->chat(open); }, 10000)) {
            std::fprintf(stderr, "bench_flood: not signed in\n");
            return 1;
        }
        window.openChat(open);
        if (!waitFor([&] { return store->messages(open).size() >= 50; }, 10000)) {
            std::fprintf(stderr, "bench_flood: the open chat did not load\n");
            return 1;
        }
        shotsenv::pump(2000);
        // Every chat read through once, then back to the flooded one: where memory settles.
        visitEveryChat(window);
        window.openChat(open);
        shotsenv::pump(3000);
        const long rssSettled = residentKb();

        MessageView *view = window.chatPaneWidget()->findChild<MessageView *>();
        const qint64 layouts0 = view ? view->layoutCount : 0, paints0 = view ? view->paintCount : 0;

        QSet<QString> arrived;
        QObject::connect(store, &Store::incoming, &window, [&](const Chat &, const Message &m) { arrived.insert(m.id); });

        // The GUI thread's stalls: a 5 ms timer notes the longest gap between its ticks.
        double longestStall = 0;
        int stallsOver50 = 0;
        QElapsedTimer beat;
        QTimer heart;
        heart.setTimerType(Qt::PreciseTimer);
        heart.setInterval(5);
        QObject::connect(&heart, &QTimer::timeout, [&] {
            const double gap = beat.nsecsElapsed() / 1e6 - 5;
            beat.restart();
            longestStall = qMax(longestStall, gap);
            if (gap > 50)
                ++stallsOver50;
        });

        const long rss0 = residentKb();
        const InstructionCounter instructions;
        const double ins0 = instructions.millions();
        const double gui0 = threadCpuMs(), all0 = processCpuMs();
        QElapsedTimer wall;
        wall.start();
        beat.start();
        heart.start();
        QMetaObject::invokeMethod(&flood, [&flood] { flood.start(); });
        long rssMid = -1;
        // A real event loop, as the program runs: it sleeps while nothing comes.
        QEventLoop loop;
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (rssMid < 0 && wall.elapsed() > flood.durationMs / 6)
                rssMid = residentKb();
            if (flood.done)
                loop.quit();
        });
        watch.start();
        loop.exec();
        const double wallMs = wall.elapsed();
        const double gui1 = threadCpuMs(), all1 = processCpuMs();
        const double ins1 = instructions.millions();
        heart.stop();
        const long rss1 = residentKb();
        const double serviceMs = flood.cpuAtEnd - flood.cpuAtStart;

        const int total = flood.posted;
        // The last messages are still on their way: wait for them before counting.
        waitFor([&] { return arrived.size() >= total; }, 10000);
        shotsenv::pump(500);
        int openHas = 0;
        for (const Message &m : store->messages(open))
            openHas += flood.postedIds.value(open).contains(m.id) ? 1 : 0;
        const qsizetype openMessages = store->messages(open).size();
        visitEveryChat(window);
        window.openChat(open);
        shotsenv::pump(3000);
        const long rssAfterRound = residentKb();

        std::printf("flood: %d messages in %.1f s over %d chats (%d a second), window %s, load %s\n", total,
                    wallMs / 1000, int(flood.rooms.size()), rate, active ? "in front" : "not active",
                    [] {
                        QFile f(QStringLiteral("/proc/loadavg"));
                        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
                    }().constData());
        report("client processor time, share of one core", 100 * ((all1 - all0) - serviceMs) / wallMs, "%", "<= 15");
        report("  GUI thread alone", 100 * (gui1 - gui0) / wallMs, "%", "<= 15");
        report("  the stand-in's thread (not counted)", 100 * serviceMs / wallMs, "%", "-");
        report("  client processor time per message", ((all1 - all0) - serviceMs) / qMax(1, total), "ms", "<= 2.5");
        if (ins0 >= 0)
            report("  GUI thread instructions per message (millions)", (ins1 - ins0) / qMax(1, total), "", "-");
        report("longest GUI stall", longestStall, "ms", "<= 50");
        report("GUI stalls over 50 ms", stallsOver50, "", "0");
        report("resident memory growth over the flood", (rss1 - rss0) / 1024.0, "MiB", "<= 15");
        report("  growth after the first sixth", (rss1 - rssMid) / 1024.0, "MiB", "-");
        report("every chat read through again, against the first time", (rssAfterRound - rssSettled) / 1024.0, "MiB",
               "<= 15");
        std::printf("  (%lld messages now in the flooded chat; resident %ld MiB settled, %ld MiB after)\n",
                    static_cast<long long>(openMessages), rssSettled / 1024, rssAfterRound / 1024);
        report("messages arrived (all chats)", arrived.size(), "", QByteArray::number(total).constData());
        report("messages in the open chat's list", openHas, "",
               QByteArray::number(flood.postedIds.value(open).size()).constData());
        if (view) {
            report("open chat: rows laid out per message there", double(view->layoutCount - layouts0)
                       / qMax<qsizetype>(1, flood.postedIds.value(open).size()), "", "~1");
            report("open chat: viewport paints a second", (view->paintCount - paints0) * 1000.0 / wallMs, "", "<= 60");
        }
        if (arrived.size() < total || openHas < flood.postedIds.value(open).size())
            rc = 2;
        SessionStore::instance().clear(QStringLiteral("benchmark"));
        Hub::instance()->stop();
    }
    ServiceRegistry::drain();
    QMetaObject::invokeMethod(&flood, [&flood] { delete flood.server; flood.server = nullptr; }, Qt::BlockingQueuedConnection);
    serviceThread.quit();
    serviceThread.wait();
    return rc;
}
