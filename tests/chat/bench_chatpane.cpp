// Costs of writing in the chat pane, against the goals:
//   typing into a 1,000-character draft with 20 emoji pictures: median <= 1 ms, p99 <= 3 ms per
//   keystroke (p99 <= 8 ms at 20,000 characters); the chat list's repaint after the draft change
//   <= 1 ms with 500 chats; pasting 1 MB of text <= 300 ms; a pasted 3840x2160 screenshot shows
//   its tile within 300 ms with no stall of the GUI thread over 100 ms; a 1 GB upload grows the
//   resident memory by <= 20 MB.
// Run by hand: build/tests/bench_chatpane [quick]
#include "chat/chatpane.h"
#include "chat/inputbox.h"
#include "chat/pastedimages.h"
#include "chat/upload.h"
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "shell/chatlist.h"
#include "store/store.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QMimeData>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

namespace {

const QString Me = QStringLiteral("u1");

QList<Chat> makeChats(int n)
{
    QList<Chat> out;
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1767225600000LL, Qt::UTC);
    for (int i = 0; i < n; ++i) {
        Chat c;
        c.id = QStringLiteral("c%1").arg(i);
        c.type = i % 2 ? QStringLiteral("Group") : QStringLiteral("Direct");
        c.name = QStringLiteral("Чат номер %1").arg(i);
        c.createdAt = base;
        Person peer;
        peer.id = QStringLiteral("p%1").arg(i);
        peer.displayName = QStringLiteral("Собеседник %1").arg(i);
        c.members.insert(peer.id, peer);
        if (c.isDirect())
            c.peerId = peer.id;
        c.hasLastMessage = true;
        c.lastMessage.id = QStringLiteral("m%1").arg(i);
        c.lastMessage.content = QStringLiteral("Последнее сообщение %1 😀").arg(i);
        c.lastMessage.text = c.lastMessage.content;
        c.lastMessage.time = base.addSecs(-i * 60);
        out.append(c);
    }
    return out;
}

// What ran during one keystroke: the time of every event delivered from the event loop itself
// (not nested in another), by receiver class and event type, so the slowest keystrokes can be
// told apart (a timer of the draft, the typing notice, the rings, a layout) in a histogram.
class ProbeApp : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!probing || depth > 0)
            return QApplication::notify(receiver, event);
        ++depth;
        // Taken first: a deferred delete leaves no receiver to ask afterwards.
        const QByteArray what = QByteArray(receiver->metaObject()->className()) + '/' + QByteArray::number(int(event->type()));
        QElapsedTimer t;
        t.start();
        const bool result = QApplication::notify(receiver, event);
        const double ms = t.nsecsElapsed() / 1e6;
        --depth;
        if (ms >= 0.05)
            parts[what] += ms;
        return result;
    }
    bool probing = false;
    int depth = 0;
    std::map<QByteArray, double> parts;
};

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Stats
{
    double median = 0, p99 = 0, worst = 0;
    double cpuMedian = 0, cpuP99 = 0; // processor time of the GUI thread, less shaken by a busy machine
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    Stats s;
    s.median = v[v.size() / 2];
    s.p99 = v[std::min(v.size() - 1, size_t(v.size() * 0.99))];
    s.worst = v.back();
    return s;
}

long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// A draft of the given length with 20 emoji spread through it.
QString draftOf(int length)
{
    QString text;
    const QString emoji = QString::fromUtf8("😀");
    const int step = length / 20;
    while (text.size() < length) {
        text += QStringLiteral("слово ");
        if (text.size() / step > text.count(emoji))
            text += emoji;
    }
    return text.left(length);
}

// Types n letters at the end of the draft: each keystroke with the layout and paint it causes.
Stats typeInto(ChatPane &pane, InputBox &input, ChatList &list, const QString &draft, int n, int parts = 3)
{
    input.setMarkup(draft);
    input.moveCursor(QTextCursor::End);
    QApplication::processEvents();
    input.repaint();
    std::vector<double> times;
    std::vector<double> cpu;
    auto *probe = static_cast<ProbeApp *>(QCoreApplication::instance());
    const bool tails = qEnvironmentVariableIsSet("TAILS");
    struct Tail
    {
        double ms, cpu;
        std::map<QByteArray, double> parts;
    };
    std::vector<Tail> slow;
    for (int i = 0; i < n; ++i) {
        probe->parts.clear();
        probe->probing = tails;
        const double cpuFrom = threadCpuMs();
        QElapsedTimer t;
        t.start();
        QTest::keyClick(&input, Qt::Key(Qt::Key_A + i % 26));
        if (parts == 3) {
            // As the event loop does it: one paint of everything the keystroke made dirty.
            QApplication::processEvents();
            times.push_back(t.nsecsElapsed() / 1e6);
            cpu.push_back(threadCpuMs() - cpuFrom);
            probe->probing = false;
            if (tails)
                slow.push_back({times.back(), cpu.back(), probe->parts});
            continue;
        }
        if (parts & 1)
            input.viewport()->repaint();
        if (parts & 2)
            list.viewport()->repaint();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    Q_UNUSED(pane);
    if (tails && !slow.empty()) {
        // A histogram of the keystrokes (wall ms), then what ran in the slowest 3 %.
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        const double edges[] = {0.25, 0.5, 0.75, 1, 1.5, 2, 3, 5, 8, 1e9};
        std::printf("  %d keystrokes in %d characters: cpu median %.3f ms\n  histogram (ms):", n,
                    int(draft.size()), stats(cpu).median);
        double lo = 0;
        for (const double e : edges) {
            const auto count = std::count_if(sorted.begin(), sorted.end(), [&](double v) { return v >= lo && v < e; });
            if (count)
                std::printf(" [%g,%g) %d", lo, e > 1e8 ? 99.0 : e, int(count));
            lo = e;
        }
        std::printf("\n");
        std::sort(slow.begin(), slow.end(), [](const Tail &a, const Tail &b) { return a.ms > b.ms; });
        for (size_t k = 0; k < std::max<size_t>(1, slow.size() * 3 / 100); ++k) {
            std::printf("  slow: %.3f ms (cpu %.3f):", slow[k].ms, slow[k].cpu);
            for (const auto &[what, ms] : slow[k].parts)
                std::printf(" %s %.2f", what.constData(), ms);
            std::printf("\n");
        }
    }
    Stats s = stats(times);
    s.cpuMedian = stats(cpu.empty() ? times : cpu).median;
    s.cpuP99 = stats(cpu.empty() ? times : cpu).p99;
    return s;
}

// Answers every upload with a made-up address, reading and dropping the body as it comes.
class Sink : public QTcpServer
{
public:
    Sink()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                auto *state = new qint64(-1);
                auto *head = new QByteArray;
                connect(s, &QTcpSocket::readyRead, s, [s, state, head] {
                    if (*state < 0) {
                        head->append(s->readAll());
                        const qsizetype end = head->indexOf("\r\n\r\n");
                        if (end < 0)
                            return;
                        const qsizetype at = head->toLower().indexOf("content-length:");
                        const qint64 length = head->mid(at + 15, head->indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                        *state = length - (head->size() - end - 4);
                        head->clear();
                    } else {
                        *state -= s->readAll().size();
                    }
                    if (*state <= 0) {
                        const QByteArray body = R"({"url":"/uploads/x/big.bin","originalName":"big.bin"})";
                        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                        s->disconnectFromHost();
                    }
                });
                connect(s, &QTcpSocket::disconnected, s, [s, state, head] {
                    delete state;
                    delete head;
                    s->deleteLater();
                });
            }
        });
    }
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    qputenv("TMPDIR", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ProbeApp app(argc, argv);
    app.setOrganizationName(QStringLiteral("VornArdis"));
    app.setApplicationName(QStringLiteral("VornArdisBench"));
    QStandardPaths::setTestModeEnabled(true);
    const bool quick = argc > 1 && QByteArray(argv[1]) == "quick";
    Theme::instance();
    // Every request stays on this machine: a stand-in answers the pane's loading.
    dev::Server server;
    server.listen(0);
    QSettings().setValue(QStringLiteral("serviceUrl"), server.baseUrl());
    SessionStore::instance().save(QStringLiteral("a"), QStringLiteral("r"), Me);
    Store::instance()->chats = makeChats(500);

    QWidget window;
    auto *row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    auto *list = new ChatList(&window);
    list->setFixedWidth(360);
    auto *pane = new ChatPane(&window);
    row->addWidget(list);
    row->addWidget(pane, 1);
    window.resize(1280, 800);
    window.show();
    QTest::qWaitForWindowExposed(&window);
    // As the main window does: the list marks the open chat (and shows no draft for it).
    list->setCurrent(QStringLiteral("c0"));
    pane->openChat(QStringLiteral("c0"));
    QApplication::processEvents();
    auto *input = pane->findChild<InputBox *>();

    if (qEnvironmentVariableIsSet("PROFILE_PASTE")) {
        QString mega;
        while (mega.size() < 1024 * 1024)
            mega += QStringLiteral("Длинный вставленный текст, строка за строкой, в ней около семидесяти знаков.\n");
        for (int i = 0; i < 5; ++i) {
            auto *data = new QMimeData;
            data->setText(mega);
            QApplication::clipboard()->setMimeData(data);
            input->paste();
            input->viewport()->repaint();
            input->setMarkup(QString());
        }
        return 0;
    }
    if (qEnvironmentVariableIsSet("PROFILE_TYPING")) {
        // Only the keystroke and the editor's own paint, many times, for a profiler; with
        // PROFILE_TYPING=3 the whole path as the event loop runs it (PROFILE_KEYS keystrokes, into
        // PROFILE_LENGTH characters).
        const int whole = qEnvironmentVariableIntValue("PROFILE_TYPING") == 3 ? 3 : 1;
        const int keys = qEnvironmentVariableIsSet("PROFILE_KEYS") ? qEnvironmentVariableIntValue("PROFILE_KEYS") : 2000;
        const int length = qEnvironmentVariableIsSet("PROFILE_LENGTH") ? qEnvironmentVariableIntValue("PROFILE_LENGTH") : 1000;
        typeInto(*pane, *input, *list, draftOf(length), keys, whole);
        return 0;
    }
    // Typing.
    const int keys = quick ? 60 : 400;
    typeInto(*pane, *input, *list, draftOf(1000), 30); // warm caches
    const Stats small = typeInto(*pane, *input, *list, draftOf(1000), keys);
    const Stats large = typeInto(*pane, *input, *list, draftOf(20000), quick ? 30 : 200);
    if (qEnvironmentVariableIsSet("BREAKDOWN")) {
        const Stats keyOnly = typeInto(*pane, *input, *list, draftOf(1000), keys, 0);
        const Stats withInput = typeInto(*pane, *input, *list, draftOf(1000), keys, 1);
        const Stats withList = typeInto(*pane, *input, *list, draftOf(1000), keys, 2);
        std::printf("  key only %.3f, with input paint %.3f, with list paint %.3f\n", keyOnly.median, withInput.median,
                    withList.median);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 100; ++i)
            (void)input->markup();
        std::printf("  markup %.3f ms\n", t.nsecsElapsed() / 1e8);
    }
    std::printf("typing, 1,000 characters + 20 emoji: median %.3f ms, p99 %.3f ms, worst %.3f (goal <= 1 / <= 3);"
                " processor %.3f / %.3f\n",
                small.median, small.p99, small.worst, small.cpuMedian, small.cpuP99);
    std::printf("typing, 20,000 characters:           median %.3f ms, p99 %.3f ms, worst %.3f (goal p99 <= 8);"
                " processor %.3f / %.3f\n",
                large.median, large.p99, large.worst, large.cpuMedian, large.cpuP99);

    // The chat list's share: the draft change reaches it as chatsChanged.
    std::vector<double> listTimes;
    for (int i = 0; i < (quick ? 50 : 300); ++i) {
        QElapsedTimer t;
        t.start();
        Store::instance()->setDraft(QStringLiteral("c0"), draftOf(1000) + QString::number(i));
        list->viewport()->repaint();
        listTimes.push_back(t.nsecsElapsed() / 1e6);
    }
    const Stats listStats = stats(listTimes);
    std::printf("chat list after a draft change, 500 chats: median %.3f ms, p99 %.3f ms (goal <= 1)\n", listStats.median,
                listStats.p99);
    // Another chat's draft (typed on another device) shows in its row and is cut to fit.
    std::vector<double> otherTimes;
    for (int i = 0; i < (quick ? 50 : 300); ++i) {
        QElapsedTimer t;
        t.start();
        Store::instance()->setDraft(QStringLiteral("c1"), draftOf(1000) + QString::number(i));
        list->viewport()->repaint();
        otherTimes.push_back(t.nsecsElapsed() / 1e6);
    }
    const Stats other = stats(otherTimes);
    std::printf("  another chat's 1,000-character draft changing: median %.3f ms, p99 %.3f ms\n", other.median, other.p99);

    // Pasting 1 MB of text.
    input->setMarkup(QString());
    {
        QString mega;
        while (mega.size() < 1024 * 1024)
            mega += QStringLiteral("Длинный вставленный текст, строка за строкой, в ней около семидесяти знаков.\n");
        mega.truncate(1024 * 1024);
        auto *data = new QMimeData;
        data->setText(mega);
        QApplication::clipboard()->setMimeData(data);
        const double cpuFrom = threadCpuMs();
        QElapsedTimer t;
        t.start();
        input->paste();
        input->viewport()->repaint();
        std::printf("paste of 1 MB of text: %.1f ms (goal <= 300); processor %.1f ms\n", t.nsecsElapsed() / 1e6,
                    threadCpuMs() - cpuFrom);
        input->setMarkup(QString());
        QApplication::processEvents();
    }

    // A pasted 4K screenshot: the tile, and the longest the GUI thread was away meanwhile.
    {
        QImage shot(3840, 2160, QImage::Format_RGB32);
        for (int y = 0; y < shot.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(shot.scanLine(y));
            for (int x = 0; x < shot.width(); ++x)
                line[x] = qRgb((x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255);
        }
        auto *data = new QMimeData;
        data->setImageData(shot);
        QApplication::clipboard()->setMimeData(data);
        QElapsedTimer since;
        qint64 last = 0;
        qint64 stall = 0;
        QTimer beat;
        beat.setInterval(5);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            stall = std::max(stall, since.elapsed() - last);
            last = since.elapsed();
        });
        since.start();
        beat.start();
        input->paste();
        stall = std::max(stall, since.elapsed() - last);
        last = since.elapsed();
        qint64 tile = -1;
        qint64 written = -1;
        const QString key = pane->shownConversation();
        QString path;
        while (since.elapsed() < 10000 && (tile < 0 || written < 0)) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            const QList<AttachStrip::Item> items = pane->attachments.value(key);
            if (!items.isEmpty()) {
                path = items.first().path;
                if (tile < 0 && !items.first().thumbnail.isNull())
                    tile = since.elapsed();
                if (written < 0 && !PastedImages::instance()->isWriting(path))
                    written = since.elapsed();
            }
        }
        beat.stop();
        std::printf("pasted 3840x2160 screenshot: tile after %lld ms (goal <= 300), file written after %lld ms,"
                    " longest GUI stall %lld ms (goal <= 100)\n",
                    tile, written, stall);
        PastedImages::instance()->discard(path);
        pane->attachments.clear();
    }

    // A 1 GB upload, streamed from disk (a sparse file) to a sink on this machine.
    if (!quick) {
        const QString big = home.path() + QStringLiteral("/big.bin");
        QFile f(big);
        f.open(QIODevice::WriteOnly);
        f.resize(1024LL * 1024 * 1024);
        f.close();
        Sink sink;
        sink.listen(QHostAddress::LocalHost);
        QSettings().setValue(QStringLiteral("serviceUrl"), QStringLiteral("http://127.0.0.1:%1").arg(sink.serverPort()));
        const long before = rssKb();
        long peak = before;
        QTimer sample;
        sample.setInterval(20);
        QObject::connect(&sample, &QTimer::timeout, [&] { peak = std::max(peak, rssKb()); });
        sample.start();
        bool done = false;
        QString url;
        QElapsedTimer t;
        t.start();
        QObject context;
        upload::file(&context, big, true, [&](const upload::Result &r) {
            url = r.url;
            done = true;
        });
        while (!done && t.elapsed() < 300000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        peak = std::max(peak, rssKb());
        std::printf("1 GB upload: %s in %.1f s, resident memory grew by %.1f MB at most (goal <= 20)\n",
                    url.isEmpty() ? "FAILED" : "done", t.elapsed() / 1000.0, (peak - before) / 1024.0);
        QSettings().setValue(QStringLiteral("serviceUrl"), server.baseUrl());
    }
    return 0;
}
