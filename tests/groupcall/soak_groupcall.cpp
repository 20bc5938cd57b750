// Soak of a group call, run by hand (never in CTest): nine programs with camera video (the headless
// camera and sound of the media library) in one group call through the stand-in and its media
// server, for a given time. The first program is measured: its memory after the first minute, the
// frame rate of each of the eight videos it receives minute by minute, black or frozen pictures,
// and whether sound keeps playing.
//   soak_groupcall [minutes, default 15] [stats interval in seconds, default 10] [people, default 9]
// Run under xvfb-run with tools/test-env.d set up, as the tests are.
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "devserver/groupcalls.h"
#include "tests/soakreport.h"
#include "tests/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

struct Peer
{
    std::unique_ptr<QTemporaryDir> home = std::make_unique<QTemporaryDir>();
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString log;

    void start(dev::Server &server, const QString &who, const QString &chat, int lifetimeMs, int statsMs)
    {
        const QJsonObject tokens = server.issueTokens(who, QStringLiteral("device-") + who);
        const QString h = home->path();
        log = h + QStringLiteral("/peer.log");
        QProcessEnvironment env = testenv::callEnvironment(h, true);
        env.insert(QStringLiteral("VORN_PEER_LIFETIME_MS"), QString::number(lifetimeMs));
        if (statsMs > 0)
            env.insert(QStringLiteral("VORN_PEER_STATS_MS"), QString::number(statsMs));
        process->setProcessEnvironment(env);
        process->setStandardErrorFile(h + QStringLiteral("/peer.err"));
        process->setStandardOutputFile(h + QStringLiteral("/peer.out"));
        process->start(QStringLiteral(VORN_GROUPCALL_PEER),
                       {server.baseUrl(), who, tokens.value(QStringLiteral("accessToken")).toString(),
                        tokens.value(QStringLiteral("refreshToken")).toString(), log, QStringLiteral("call"), chat});
    }
    void order(const QByteArray &line) { process->write(line + '\n'); }
    QStringList lines() const { return soak::linesOf(log); }
    QString lastTiles() const
    {
        const QStringList all = lines();
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (it->startsWith(QLatin1String("tiles ")))
                return it->mid(6);
        return {};
    }
};

} // namespace

int main(int argc, char **argv)
{
    testenv::isolate();
    QCoreApplication app(argc, argv);
    testenv::identify();
    const QStringList args = app.arguments();
    const int minutes = args.size() > 1 ? std::max(2, args.at(1).toInt()) : 15;
    const int statsMs = (args.size() > 2 ? std::max(1, args.at(2).toInt()) : 10) * 1000;
    const int people = args.size() > 3 ? std::clamp(args.at(3).toInt(), 2, 9) : 9;

    dev::Server server;
    if (!server.listen(0))
        return 1;
    dev::GroupCalls::of(server).mediaProgram = QStringLiteral(VORN_SFU);
    QStringList ids{QStringLiteral("u1")};
    for (int i = 1; i < people; ++i) {
        dev::User u;
        u.id = QStringLiteral("soak%1").arg(i);
        u.displayName = QStringLiteral("Участник %1").arg(i);
        server.addUser(u);
        ids << u.id;
    }
    const QString chat = dev::Chats::of(server).createRoom(QStringLiteral("Group"), QStringLiteral("Долгий звонок"),
                                                           ids.first(), ids.mid(1)).id;

    // The soak's own length plus time to gather: the peers end themselves afterwards.
    const int runMs = minutes * 60000;
    const int lifetimeMs = runMs + 180000;
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < people; ++i) {
        peers.push_back(std::make_unique<Peer>());
        peers.back()->start(server, ids.at(i), chat, lifetimeMs, i == 0 ? statsMs : 0);
        // Join times are whole seconds: the first is the host.
        QTest::qWait(i == 0 ? 1500 : 300);
    }
    Peer &measured = *peers.front();
    const bool allIn = QTest::qWaitFor([&] { return measured.lastTiles().split(QStringLiteral(" | ")).size() == people; }, 120000);
    if (!allIn) {
        qWarning("not everyone joined: %s", qPrintable(measured.lastTiles()));
        return 2;
    }
    for (auto &p : peers)
        p->order("camera");
    QTextStream(stdout) << "== all " << people << " in the call, cameras on; running " << minutes << " minutes\n";
    QTextStream(stdout).flush();

    // The measured minutes start once every camera is up.
    if (!QTest::qWaitFor([&] { return measured.lastTiles().count(QStringLiteral("[video]")) >= people; }, 300000)) {
        qWarning("not every camera came on: %s", qPrintable(measured.lastTiles()));
        return 2;
    }
    const qsizetype skip = soak::readSamples(measured.lines()).size();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < runMs) {
        QTest::qWait(1000);
        for (auto &p : peers)
            if (p->process->state() == QProcess::NotRunning) {
                qWarning("a peer ended early: %s", qPrintable(p->lines().join(" | ").right(600)));
                return 3;
            }
    }
    const QStringList measuredLines = measured.lines();
    QTextStream(stdout) << "== the measured program's last lines:\n" << measuredLines.mid(std::max<qsizetype>(0, measuredLines.size() - 4)).join('\n') << "\n";
    QList<soak::Sample> samples = soak::readSamples(measuredLines).mid(skip);
    const soak::Figures figures = soak::figuresOf(samples, statsMs, people - 1);
    soak::print(QStringLiteral("group call of %1 with video, %2 min").arg(people).arg(minutes), figures,
                int(samples.size()), statsMs);
    for (auto &p : peers)
        p->order("leave");
    (void)QTest::qWaitFor([&] {
        return std::all_of(peers.cbegin(), peers.cend(),
                           [](const auto &p) { return p->process->state() == QProcess::NotRunning; });
    }, 20000);
    for (auto &p : peers)
        if (p->process->state() != QProcess::NotRunning) {
            p->process->kill();
            p->process->waitForFinished(5000);
        }
    return figures.pass() ? 0 : 4;
}
