// Group calls end to end: separate programs, each with its own home, the real group call session,
// media library and window, through the stand-in's admission and its media server (vorn-sfu) over
// loopback with headless sound. Three in one call: tiles, the host badge, a shared screen arriving
// as real video labelled "· экран", one leaving, one forced out; a live stream hosted and watched.
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "devserver/groupcalls.h"
#include "devserver/groupcallstoken.h"
#include "groupcall/groupcall.h"
#include "groupcall/signalcodec.h"
#include "tests/testenv.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <algorithm>
#include <memory>

namespace {

struct Peer
{
    QString user;
    std::unique_ptr<QTemporaryDir> home = std::make_unique<QTemporaryDir>();
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString log;

    void start(dev::Server &server, const QString &who, const QString &role, const QString &chat,
               const QStringList &environment = {})
    {
        user = who;
        const QJsonObject tokens = server.issueTokens(who, QStringLiteral("device-") + who);
        log = home->path() + QStringLiteral("/peer.log");
        const QString h = home->path();
        QProcessEnvironment env = testenv::callEnvironment(h);
        for (const QString &e : environment)
            env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
        process->setProcessEnvironment(env);
        process->setStandardErrorFile(h + QStringLiteral("/peer.err"));
        process->setStandardOutputFile(h + QStringLiteral("/peer.out"));
        process->start(QStringLiteral(VORN_GROUPCALL_PEER),
                       {server.baseUrl(), who, tokens.value(QStringLiteral("accessToken")).toString(),
                        tokens.value(QStringLiteral("refreshToken")).toString(), log, role, chat});
    }
    void order(const QByteArray &line) { process->write(line + '\n'); }
    QStringList lines() const
    {
        if (log.isEmpty())
            return {};
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool has(const QString &line) const { return lines().contains(line); }
    bool hasPrefix(const QString &prefix) const
    {
        const QStringList all = lines();
        return std::any_of(all.cbegin(), all.cend(), [&](const QString &l) { return l.startsWith(prefix); });
    }
    QString lastTiles() const
    {
        const QStringList all = lines();
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (it->startsWith(QLatin1String("tiles ")))
                return it->mid(6).remove(QStringLiteral(" [speaking]"));
        return {};
    }
    bool finished() const { return process->state() == QProcess::NotRunning; }
    void stop()
    {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    QString story() const { return user + QStringLiteral(": ") + lines().join(QStringLiteral(" | ")); }
    // What the program's media engine said first and last (its start-up errors are soon buried).
    QString errors() const
    {
        QFile f(home->path() + QStringLiteral("/peer.err"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = f.readAll();
        // What the screen capture said, wherever it lies in a long log.
        QByteArray capture;
        for (const QByteArray &line : all.split('\n'))
            if (line.contains("_x11") || line.contains("x_server_pixel_buffer") || line.contains("shared_x_display")
                || line.contains("x_error_trap") || line.contains("desktop_capturer"))
                capture += line.left(300) + '\n';
        const QByteArray shown = all.size() <= 6000 ? all : all.left(3000) + "\n…\n" + all.right(3000);
        return QString::fromUtf8(capture.isEmpty() ? shown : "capture:\n" + capture.left(3000) + "\n" + shown);
    }
};

// A failed check's own message keeps only its first kilobyte: on a failure the whole story of
// every peer, with what its media engine said, goes to the log while the peers are still there.
struct StoryOnFailure
{
    QList<const Peer *> peers;
    ~StoryOnFailure()
    {
        if (!QTest::currentTestFailed())
            return;
        for (const Peer *p : std::as_const(peers))
            qInfo().noquote() << p->story() << "\n" << p->user << "engine:" << p->errors();
    }
};

QString roomTitled(dev::Server &server, const QString &title)
{
    for (const dev::ChatRoom &room : std::as_const(dev::Chats::of(server).rooms))
        if (room.name == title)
            return room.id;
    return {};
}

QString nameOf(dev::Server &server, const QString &user)
{
    const dev::User *u = server.user(user);
    return u ? u->displayName : QString();
}

} // namespace

class TestGroupCallFlow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFileInfo(QStringLiteral(VORN_SFU)).isExecutable())
            QSKIP("vorn-sfu was not built");
    }

    void mediaGrantsAreCheckedWholly_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("good");
        const QByteArray secret = "0123456789abcdef0123456789abcdef";
        const qint64 now = 1800000000;
        const dev::MediaGrant grant{"u2", "Мария", "chat1", "call", now + 60};
        const QString token = dev::signMediaGrant(grant, secret);
        QTest::newRow("as signed") << token << true;
        QTest::newRow("another secret") << dev::signMediaGrant(grant, "another secret, long enough....") << false;
        dev::MediaGrant expired = grant;
        expired.expires = now - 1;
        QTest::newRow("expired") << dev::signMediaGrant(expired, secret) << false;
        dev::MediaGrant odd = grant;
        odd.mode = "admin";
        QTest::newRow("unknown role") << dev::signMediaGrant(odd, secret) << false;
        // Another user's payload under this token's signature.
        dev::MediaGrant other = grant;
        other.userId = "u1";
        const QString forged = dev::signMediaGrant(other, secret).section('.', 0, 0) + '.' + token.section('.', 1);
        QTest::newRow("payload swapped") << forged << false;
        QTest::newRow("no signature") << token.section('.', 0, 0) << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("garbage") << QStringLiteral("!!.??") << false;
    }
    void mediaGrantsAreCheckedWholly()
    {
        QFETCH(QString, token);
        QFETCH(bool, good);
        dev::MediaGrant got;
        QCOMPARE(dev::checkMediaGrant(token, "0123456789abcdef0123456789abcdef", 1800000000, &got), good);
        if (good)
            QVERIFY(got.userId == "u2" && got.room == "chat1" && got.mode == "call" && got.name == QStringLiteral("Мария"));
    }

    void theMediaServerRefusesABadToken()
    {
        dev::Server server;
        QVERIFY(server.listen(0));
        auto &state = dev::GroupCalls::of(server);
        state.mediaProgram = QStringLiteral(VORN_SFU);
        const QString url = state.mediaServer(server);
        QVERIFY(url.startsWith(QLatin1String("http://127.0.0.1:")));
        auto attempt = [&](const QString &token) {
            QWebSocket socket;
            bool joined = false;
            connect(&socket, &QWebSocket::binaryMessageReceived, this,
                    [&](const QByteArray &m) { joined = joined || parseSignal(m).type == SignalEvent::Join; });
            bool closed = false;
            connect(&socket, &QWebSocket::disconnected, this, [&] { closed = true; });
            socket.open(groupCallSocketUrl(url, token));
            QTest::qWaitFor([&] { return closed || joined; }, 10000);
            return joined && !closed;
        };
        const QByteArray secret = state.mediaSecret();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QVERIFY(attempt(dev::signMediaGrant({"u2", "Мария", "c1", "call", now + 60}, secret)));
        QVERIFY(!attempt(dev::signMediaGrant({"u2", "Мария", "c1", "call", now + 60}, "a secret the server does not know")));
        QVERIFY(!attempt(dev::signMediaGrant({"u2", "Мария", "c1", "call", now - 5}, secret)));
        QVERIFY(!attempt(QStringLiteral("t")));
    }

    void threeProgramsShareLeaveAndAreForcedOut()
    {
        dev::Server server;
        QVERIFY(server.listen(0));
        dev::GroupCalls::of(server).mediaProgram = QStringLiteral(VORN_SFU);
        const QString chat = roomTitled(server, QStringLiteral("Команда ВорнАрдиса"));
        QVERIFY(!chat.isEmpty());
        const QString anna = nameOf(server, QStringLiteral("u2"));
        const QString third = nameOf(server, QStringLiteral("u3"));
        const QString first = nameOf(server, QStringLiteral("u1"));

        Peer a, b, c;
        const StoryOnFailure told{{&a, &b, &c}};
        auto story = [&] { return (a.story() + QLatin1Char('\n') + b.story() + QLatin1Char('\n') + c.story()).toUtf8(); };
        a.start(server, QStringLiteral("u1"), QStringLiteral("call"), chat);
        QTRY_VERIFY2_WITH_TIMEOUT(a.lastTiles() == QStringLiteral("Вы [ведущий]"), story().constData(), 30000);
        // Join times are whole seconds: the later ones join in a later second than the host.
        QTest::qWait(1100);
        b.start(server, QStringLiteral("u2"), QStringLiteral("call"), chat);
        c.start(server, QStringLiteral("u3"), QStringLiteral("call"), chat);

        // Everyone sees three tiles and the first to join as host.
        const QString hostTile = first + QStringLiteral(" [ведущий]");
        QTRY_VERIFY2_WITH_TIMEOUT(a.lastTiles().split(QStringLiteral(" | ")).size() == 3, story().constData(), 40000);
        QTRY_VERIFY2_WITH_TIMEOUT(b.lastTiles().split(QStringLiteral(" | ")).size() == 3, story().constData(), 40000);
        QTRY_VERIFY2_WITH_TIMEOUT(c.lastTiles().split(QStringLiteral(" | ")).size() == 3, story().constData(), 40000);
        QVERIFY2(a.lastTiles().startsWith(QStringLiteral("Вы [ведущий] | ")), story().constData());
        QVERIFY2(b.lastTiles().startsWith(QStringLiteral("Вы | ")) && b.lastTiles().contains(hostTile), story().constData());
        QVERIFY2(c.lastTiles().contains(hostTile), story().constData());
        QCOMPARE(dev::GroupCalls::of(server).calls.value(chat).size(), 3);
        // The headless microphones make noise: the server hears it and names the speakers (on a
        // machine loaded far past its cores the first speaker report has taken over 30 s).
        QTRY_VERIFY2_WITH_TIMEOUT(a.hasPrefix(QStringLiteral("tiles ")) && a.lines().join(QLatin1Char('\n')).contains(anna + QStringLiteral(" [speaking]")),
                                  story().constData(), 60000);

        // A shared screen reaches the other two as real video under "· экран".
        b.order("share");
        QTRY_VERIFY2_WITH_TIMEOUT(b.has(QStringLiteral("screen 1")), story().constData(), 20000);
        const QString shared = anna + QStringLiteral(" · экран");
        QTRY_VERIFY2_WITH_TIMEOUT(a.hasPrefix(QStringLiteral("frame ") + shared + QLatin1Char(' ')), story().constData(), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(c.hasPrefix(QStringLiteral("frame ") + shared + QLatin1Char(' ')), story().constData(), 60000);
        QVERIFY2(a.lastTiles().contains(shared + QStringLiteral(" [video]")), story().constData());
        // The window asks for the share at its tile's size (435 × 245 of 980 × 660 with three
        // tiles): the server's encoding for this viewer shrinks to fit it.
        auto fitsTheTile = [&] {
            const QStringList all = a.lines();
            return std::any_of(all.cbegin(), all.cend(), [&](const QString &l) {
                if (!l.startsWith(QStringLiteral("frame ") + shared + QLatin1Char(' ')))
                    return false;
                const QStringList size = l.section(QLatin1Char(' '), -1).split(QLatin1Char('x'));
                return size.size() == 2 && size[0].toInt() <= 436 && size[1].toInt() <= 246;
            });
        };
        QTRY_VERIFY2_WITH_TIMEOUT(fitsTheTile(), story().constData(), 30000);
        // VORN_GROUPCALL_SHOT keeps the picture of the host's window for a look.
        const QString shot = qEnvironmentVariableIsEmpty("VORN_GROUPCALL_SHOT")
                                 ? QDir(a.home->path()).filePath(QStringLiteral("window.png"))
                                 : qEnvironmentVariable("VORN_GROUPCALL_SHOT");
        a.order("grab " + shot.toUtf8());
        QTRY_VERIFY2_WITH_TIMEOUT(a.has(QStringLiteral("grabbed 1")), story().constData(), 10000);

        // The share ends: back to the plain tile.
        b.order("unshare");
        QTRY_VERIFY2_WITH_TIMEOUT(!a.lastTiles().contains(shared) && a.lastTiles().contains(anna), story().constData(), 30000);

        // One leaves: the others lose that tile, the host stays.
        c.order("leave");
        QTRY_VERIFY2_WITH_TIMEOUT(c.has(QStringLiteral("closed ")), story().constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(a.lastTiles() == QStringLiteral("Вы [ведущий] | ") + anna, story().constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(b.lastTiles() == QStringLiteral("Вы | ") + hostTile, story().constData(), 20000);
        QVERIFY(!a.lastTiles().contains(third));

        // The service ends one participant's session: the media server tells it to leave.
        dev::GroupCalls::of(server).endMedia(chat, QStringLiteral("u2"));
        QTRY_VERIFY2_WITH_TIMEOUT(b.has(QStringLiteral("closed Звонок завершён")), story().constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(a.lastTiles() == QStringLiteral("Вы [ведущий]"), story().constData(), 20000);

        a.order("leave");
        QTRY_VERIFY2_WITH_TIMEOUT(a.finished() && b.finished() && c.finished(), story().constData(), 20000);
        QCOMPARE(a.process->exitCode(), 0);
        QCOMPARE(b.process->exitCode(), 0);
        QCOMPARE(c.process->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!dev::GroupCalls::of(server).calls.contains(chat), 10000);
        qInfo().noquote() << story();
    }

    void aLiveStreamIsHostedAndWatched_data()
    {
        QTest::addColumn<bool>("captures");
        QTest::newRow("captured") << true;
        // The host's capturer cannot start: the host is told once, its share button goes back
        // to off, and a viewer sees the host's plain tile rather than a share that never shows.
        QTest::newRow("capture fails") << false;
    }

    void aLiveStreamIsHostedAndWatched()
    {
        QFETCH(bool, captures);
        dev::Server server;
        QVERIFY(server.listen(0));
        dev::GroupCalls::of(server).mediaProgram = QStringLiteral(VORN_SFU);
        const QString chat = roomTitled(server, QStringLiteral("Команда ВорнАрдиса"));
        const QString first = nameOf(server, QStringLiteral("u1"));
        Peer host, viewer;
        const StoryOnFailure told{{&host, &viewer}};
        auto story = [&] { return (host.story() + QLatin1Char('\n') + viewer.story()).toUtf8(); };
        host.start(server, QStringLiteral("u1"), QStringLiteral("host"), chat,
                   captures ? QStringList() : QStringList{QStringLiteral("VORN_CALL_SCREEN_FAIL=1")});
        // No camera on this machine: the host's camera comes on by itself and says so.
        QTRY_VERIFY2_WITH_TIMEOUT(host.has(QStringLiteral("notice Камера не найдена")), story().constData(), 30000);
        host.order("share");
        QTRY_VERIFY2_WITH_TIMEOUT(host.has(QStringLiteral("screen 1")), story().constData(), 20000);

        if (captures) {
            viewer.start(server, QStringLiteral("u2"), QStringLiteral("watch"), chat);
            // The viewer sees the host alone (itself not listed), with the shared screen as video.
            QTRY_VERIFY2_WITH_TIMEOUT(viewer.hasPrefix(QStringLiteral("frame ") + first + QStringLiteral(" · экран ")), story().constData(), 60000);
            QCOMPARE(viewer.lastTiles(), first + QStringLiteral(" · экран [video]"));
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(host.has(QStringLiteral("sharing 0")), story().constData(), 20000);
            const QStringList lines = host.lines();
            QVERIFY2(lines.indexOf(QStringLiteral("sharing 1")) >= 0
                         && lines.indexOf(QStringLiteral("sharing 1")) < lines.indexOf(QStringLiteral("sharing 0")),
                     story().constData());
            QCOMPARE(lines.count(QStringLiteral("notice Не удалось начать показ экрана")), 1);
            viewer.start(server, QStringLiteral("u2"), QStringLiteral("watch"), chat);
            QTRY_VERIFY2_WITH_TIMEOUT(viewer.lastTiles() == first, story().constData(), 60000);
            QVERIFY2(!viewer.hasPrefix(QStringLiteral("frame ") + first + QStringLiteral(" · экран")), story().constData());
        }
        // The host lists only those who publish: the viewer does not show.
        QCOMPARE(host.lastTiles(), QStringLiteral("Вы"));

        host.order("leave");
        QTRY_VERIFY2_WITH_TIMEOUT(viewer.has(QStringLiteral("closed Трансляция закончилась")), story().constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(host.finished() && viewer.finished(), story().constData(), 20000);
        QVERIFY(!dev::GroupCalls::of(server).lives.contains(chat));
        qInfo().noquote() << story();
    }
};

VORN_TEST_MAIN(TestGroupCallFlow, QCoreApplication, QStringLiteral("VornArdis"))
#include "tst_groupcallflow.moc"
