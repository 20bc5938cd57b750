// A busy evening: the stand-in delivers 100 messages a second over four groups for 60 s to a
// signed-in main window with one of them open. Reports the client's processor time, the longest
// stall of the GUI thread, the growth of resident memory and whether every message arrived. The
// stand-in runs in a process of its own (forked before the application exists), so the figures
// are the client's alone: neither the stand-in's work nor the messages it keeps are in them.
// Before the flood (twice, until memory settles) and after it every chat is opened and scrolled to
// its first message and back: resident memory after the last round against where it settled tells
// whether a long run grows.
// Goals: processor time <= 15 % of a core, memory growth <= 15 MiB.
// Usage: bench_flood [seconds [messages per second]]
#include "core/hub.h"
#include "core/serviceregistry.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "messages/messageview.h"
#include "platform/freedmemory.h"
#include "shell/chatlist.h"
#include "shell/mainwindow.h"
#include "chat/chatpane.h"
#include "store/store.h"
#include "tests/shotsenv.h"
#include "tests/testenv.h"
#include "ui/paintcache.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <linux/perf_event.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// Lines between the two processes, one message a line.
class Pipe
{
public:
    Pipe() = default;
    Pipe(int readFd, int writeFd) : in(readFd), out(writeFd) {}

    void send(const QByteArray &line) const
    {
        const QByteArray data = line + '\n';
        for (qsizetype done = 0; done < data.size();) {
            const ssize_t n = ::write(out, data.constData() + done, size_t(data.size() - done));
            if (n <= 0)
                return;
            done += n;
        }
    }
    int fd() const { return in; }
    // The next line; waits at most timeoutMs (-1: for ever). Empty on a timeout or a closed pipe.
    QByteArray line(int timeoutMs = -1)
    {
        for (;;) {
            const qsizetype end = buffer.indexOf('\n');
            if (end >= 0) {
                const QByteArray out = buffer.left(end);
                buffer.remove(0, end + 1);
                return out;
            }
            pollfd p{in, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                return {};
            char chunk[65536];
            const ssize_t n = ::read(in, chunk, sizeof(chunk));
            if (n <= 0)
                return {};
            buffer.append(chunk, n);
        }
    }

private:
    int in = -1;
    int out = -1;
    QByteArray buffer;
};

// The stand-in's process: sets up four busy groups, answers for tokens, floods when told and
// then reports what it posted. It never returns.
[[noreturn]] void runStandIn(int argc, char **argv, Pipe pipe)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    dev::Server server;
    server.listen(0);
    dev::Chats &chats = dev::Chats::of(server);
    const QStringList members{"u1", "u2", "u3", "u4", "u5", "u6"};
    QStringList rooms;
    for (int i = 0; i < 4; ++i) {
        dev::ChatRoom &r = chats.createRoom(QStringLiteral("Group"), QStringLiteral("Поток %1").arg(i + 1),
                                            QStringLiteral("u2"), members);
        rooms.append(r.id);
        // A history to open on, as a busy group has.
        for (int k = 0; k < 200; ++k)
            chats.post(r.id, members.at(1 + k % 5), Texts.at(k % Texts.size()));
    }
    pipe.send("ready " + server.baseUrl().toUtf8() + ' ' + rooms.join(QLatin1Char(' ')).toUtf8());

    QHash<QString, QStringList> postedIds;
    int posted = 0;
    QSocketNotifier commands(pipe.fd(), QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
        const QList<QByteArray> words = pipe.line(0).split(' ');
        if (words.first() == "tokens" && words.size() == 2) {
            const QJsonObject t = server.issueTokens(QStringLiteral("u1"), QString::fromUtf8(words.at(1)));
            pipe.send("tokens " + t.value(QStringLiteral("accessToken")).toString().toUtf8() + ' '
                      + t.value(QStringLiteral("refreshToken")).toString().toUtf8());
        } else if (words.first() == "flood" && words.size() == 3) {
            const qint64 durationMs = words.at(1).toLongLong();
            const int rate = words.at(2).toInt();
            const double cpuAtStart = processCpuMs();
            auto *clock = new QElapsedTimer;
            clock->start();
            auto *tick = new QTimer(&app);
            tick->setTimerType(Qt::PreciseTimer);
            tick->setInterval(5);
            QObject::connect(tick, &QTimer::timeout, &app, [&, clock, tick, durationMs, rate, cpuAtStart] {
                const qint64 elapsed = clock->elapsed();
                const int due = int(qMin(elapsed, durationMs) * rate / 1000);
                while (posted < due) {
                    const int n = posted;
                    const QString room = rooms.at(n % rooms.size());
                    const QString sender = QStringLiteral("u%1").arg(2 + (n / 4) % 5);
                    postedIds[room].append(chats.post(room, sender, Texts.at((n * 7) % Texts.size())).id);
                    ++posted;
                }
                if (elapsed < durationMs)
                    return;
                tick->stop();
                tick->deleteLater();
                delete clock;
                pipe.send("done " + QByteArray::number(posted) + ' ' + QByteArray::number(processCpuMs() - cpuAtStart));
                for (const QString &room : std::as_const(rooms))
                    pipe.send("ids " + room.toUtf8() + ' ' + postedIds.value(room).join(QLatin1Char(' ')).toUtf8());
                pipe.send("end");
            });
            tick->start();
        } else if (words.first() == "quit" || words.first().isEmpty()) {
            app.quit();
        }
    });
    app.exec();
    std::fflush(stdout);
    _exit(0); // the parent's statics (its private home among them) are the parent's to end
}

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
    // As the program does at its start.
    platform::keepLargeBlocksApart();
    testenv::isolate();
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 60;
    const int rate = argc > 2 ? QByteArray(argv[2]).toInt() : 100;
    const qint64 durationMs = qint64(qMax(1, seconds)) * 1000;

    // The stand-in's process, made while this one has no threads yet.
    int toStandIn[2], fromStandIn[2];
    if (::pipe(toStandIn) != 0 || ::pipe(fromStandIn) != 0)
        return 1;
    const pid_t standIn = ::fork();
    if (standIn < 0)
        return 1;
    if (standIn == 0) {
        ::close(toStandIn[1]);
        ::close(fromStandIn[0]);
        runStandIn(argc, argv, Pipe(toStandIn[0], fromStandIn[1]));
    }
    ::close(toStandIn[0]);
    ::close(fromStandIn[1]);
    Pipe pipe(fromStandIn[0], toStandIn[1]);
    const auto endStandIn = [&] {
        pipe.send("quit");
        int status = 0;
        ::waitpid(standIn, &status, 0);
    };

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testenv::identify(QStringLiteral("VornArdisBench"));
    Theme::instance();

    const QList<QByteArray> ready = pipe.line(60000).split(' ');
    if (ready.size() != 6 || ready.first() != "ready") {
        std::fprintf(stderr, "bench_flood: the stand-in did not start\n");
        endStandIn();
        return 1;
    }
    const QString baseUrl = QString::fromUtf8(ready.at(1));
    QStringList rooms;
    for (int i = 2; i < 6; ++i)
        rooms.append(QString::fromUtf8(ready.at(i)));

    int rc = 0;
    {
        QSettings().setValue(QStringLiteral("serviceUrl"), baseUrl);
        pipe.send("tokens " + SessionStore::instance().deviceId.toUtf8());
        const QList<QByteArray> tokens = pipe.line(10000).split(' ');
        if (tokens.size() != 3) {
            std::fprintf(stderr, "bench_flood: no tokens from the stand-in\n");
            endStandIn();
            return 1;
        }
        SessionStore::instance().save(QString::fromUtf8(tokens.at(1)), QString::fromUtf8(tokens.at(2)),
                                      QStringLiteral("u1"));

        MainWindow window;
        window.resize(1200, 800);
        window.show();
        window.activateWindow();
        // In front, as a user reading the open chat has it: its messages are read, not notified.
        const bool active = QTest::qWaitForWindowActive(&window);
        Store *store = Store::instance();
        const QString open = rooms.first();
        if (!waitFor([&] { return Hub::instance()->isConnected() && store->chat(open); }, 10000)) {
            std::fprintf(stderr, "bench_flood: not signed in\n");
            endStandIn();
            return 1;
        }
        window.openChat(open);
        if (!waitFor([&] { return store->messages(open).size() >= 50; }, 10000)) {
            std::fprintf(stderr, "bench_flood: the open chat did not load\n");
            endStandIn();
            return 1;
        }
        shotsenv::pump(2000);
        // Every chat read through twice, then back to the flooded one: where memory settles. The
        // first time starts what the chats fetch (pictures, posters, voice), and much of it comes
        // after the chat is left; the second time shows it, and a third adds nothing.
        for (int round = 0; round < 2; ++round) {
            visitEveryChat(window);
            window.openChat(open);
            shotsenv::pump(3000);
        }
        const long rssSettled = residentKb();
        const PaintCacheUse cacheSettled = paintCacheUse();

        MessageView *view = window.chatPaneWidget()->findChild<MessageView *>();
        const qint64 layouts0 = view ? view->layoutCount : 0, paints0 = view ? view->paintCount : 0;
        ChatList *list = window.findChild<ChatList *>();
        const qint64 listRebuilds0 = list ? list->rebuildCount : 0;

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
        pipe.send("flood " + QByteArray::number(durationMs) + ' ' + QByteArray::number(rate));
        long rssMid = -1;
        int total = 0;
        double serviceMs = 0;
        QHash<QString, QSet<QString>> postedIds;
        bool done = false;
        // A real event loop, as the program runs: it sleeps while nothing comes.
        QEventLoop loop;
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (rssMid < 0 && wall.elapsed() > durationMs / 6)
                rssMid = residentKb();
            if (wall.elapsed() < durationMs)
                return;
            const QList<QByteArray> words = pipe.line(0).split(' ');
            if (words.size() == 3 && words.first() == "done") {
                total = words.at(1).toInt();
                serviceMs = words.at(2).toDouble();
                done = true;
                loop.quit();
            } else if (wall.elapsed() > durationMs + 30000) {
                loop.quit();
            }
        });
        watch.start();
        loop.exec();
        const double wallMs = wall.elapsed();
        const double gui1 = threadCpuMs(), all1 = processCpuMs();
        const double ins1 = instructions.millions();
        heart.stop();
        const long rss1 = residentKb();
        const qint64 listRebuilds = list ? list->rebuildCount - listRebuilds0 : 0;
        // The same view shows every chat of the read-through after the flood: its rows and paints
        // are counted over the flood alone.
        const qint64 floodLayouts = view ? view->layoutCount - layouts0 : 0;
        const qint64 floodPaints = view ? view->paintCount - paints0 : 0;
        if (!done) {
            std::fprintf(stderr, "bench_flood: the stand-in did not report the flood\n");
            endStandIn();
            return 1;
        }
        for (QByteArray line = pipe.line(10000); !line.isEmpty() && line != "end"; line = pipe.line(10000)) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() < 2 || words.first() != "ids")
                continue;
            QSet<QString> &ids = postedIds[QString::fromUtf8(words.at(1))];
            for (qsizetype i = 2; i < words.size(); ++i)
                ids.insert(QString::fromUtf8(words.at(i)));
        }

        // The last messages are still on their way: wait for them before counting.
        waitFor([&] { return arrived.size() >= total; }, 10000);
        shotsenv::pump(500);
        // Read at the bottom, the open chat keeps only its newest hundred and fifty or more: all
        // of those must be there, the newest last.
        int openHas = 0;
        for (const Message &m : store->messages(open))
            openHas += postedIds.value(open).contains(m.id) ? 1 : 0;
        const int openWanted = int(qMin<qsizetype>(postedIds.value(open).size(), 150));
        const bool openNewest = !store->messages(open).isEmpty()
            && postedIds.value(open).contains(store->messages(open).constLast().id);
        const qsizetype openMessages = store->messages(open).size();
        visitEveryChat(window);
        window.openChat(open);
        shotsenv::pump(3000);
        const long rssAfterRound = residentKb();
        const PaintCacheUse cacheAfter = paintCacheUse();
        qsizetype kept = 0;
        for (auto it = store->history.cbegin(); it != store->history.cend(); ++it)
            kept += it->size();

        std::printf("flood: %d messages in %.1f s over %d chats (%d a second), window %s, load %s\n", total,
                    wallMs / 1000, int(rooms.size()), rate, active ? "in front" : "not active",
                    [] {
                        QFile f(QStringLiteral("/proc/loadavg"));
                        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
                    }().constData());
        std::printf("(the stand-in runs in a process of its own: nothing of it is in the client's figures)\n");
        report("client processor time, share of one core", 100 * (all1 - all0) / wallMs, "%", "<= 15");
        report("  GUI thread alone", 100 * (gui1 - gui0) / wallMs, "%", "<= 15");
        report("  the stand-in's process (not counted)", 100 * serviceMs / wallMs, "%", "-");
        report("  client processor time per message", (all1 - all0) / qMax(1, total), "ms", "<= 2.5");
        if (ins0 >= 0)
            report("  GUI thread instructions per message (millions)", (ins1 - ins0) / qMax(1, total), "", "-");
        report("longest GUI stall", longestStall, "ms", "<= 50");
        report("GUI stalls over 50 ms", stallsOver50, "", "0");
        report("resident memory growth over the flood", (rss1 - rss0) / 1024.0, "MiB", "<= 15");
        report("  growth after the first sixth", (rss1 - rssMid) / 1024.0, "MiB", "-");
        report("every chat read through again, against where it settled", (rssAfterRound - rssSettled) / 1024.0, "MiB",
               "<= 15");
        std::printf("  (%lld messages in the flooded chat after the flood; resident %ld MiB settled, %ld MiB after; "
                    "%lld messages kept in memory at the end)\n",
                    static_cast<long long>(openMessages), rssSettled / 1024, rssAfterRound / 1024,
                    static_cast<long long>(kept));
        // Kept pictures and texts fill up to their limits over a long read: growth within them is
        // bounded by design, not a leak.
        std::printf("  (kept pictures %.1f → %.1f MiB of %.1f, kept texts %.1f → %.1f MiB of %.1f)\n",
                    cacheSettled.pictureBytes / 1048576.0, cacheAfter.pictureBytes / 1048576.0,
                    cacheAfter.pictureLimit / 1048576.0, cacheSettled.textBytes / 1048576.0,
                    cacheAfter.textBytes / 1048576.0, cacheAfter.textLimit / 1048576.0);
        report("messages arrived (all chats)", arrived.size(), "", QByteArray::number(total).constData());
        report("posted messages kept in the open chat's list", openHas, "",
               (">= " + QByteArray::number(openWanted) + (openNewest ? ", the newest last" : ", NOT the newest last"))
                   .constData());
        if (list)
            report("chat list rebuilds a second", listRebuilds * 1000.0 / wallMs, "", "<= 60");
        if (view) {
            report("open chat: rows laid out per message there", double(floodLayouts)
                       / qMax<qsizetype>(1, postedIds.value(open).size()), "", "~1");
            report("open chat: viewport paints a second", floodPaints * 1000.0 / wallMs, "", "<= 60");
        }
        if (arrived.size() < total || openHas < openWanted || !openNewest)
            rc = 2;
        SessionStore::instance().clear(QStringLiteral("benchmark"));
        Hub::instance()->stop();
    }
    ServiceRegistry::drain();
    endStandIn();
    return rc;
}
