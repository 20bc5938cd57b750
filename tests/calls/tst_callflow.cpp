// Two programs, each with its own home, call each other through the stand-in service with the
// real media library (headless sound, loopback ICE): the hub sequence, both sides talking, the
// caller's shared screen arriving as video on the other side, hang-up to idle on both; and a call
// the other side declines.
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "tests/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// One child process with its own home. The test can't look inside it, so it follows the lines the
// process writes to its log. The process is declared after the home and so is destroyed first,
// before its folder is removed.
struct Peer
{
    std::unique_ptr<QTemporaryDir> home = std::make_unique<QTemporaryDir>();
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString log;

    void start(dev::Server &server, const QString &user, const QString &role, const QStringList &extra = {})
    {
        const QJsonObject tokens = server.issueTokens(user, QStringLiteral("device-") + user);
        log = home->path() + QStringLiteral("/peer.log");
        process->setProcessEnvironment(environment());
        // The media engine's own chatter stays in the peer's home.
        process->setStandardErrorFile(home->path() + QStringLiteral("/peer.err"));
        process->setStandardOutputFile(home->path() + QStringLiteral("/peer.out"));
        process->start(QStringLiteral(VORN_CALLS_PEER),
                       QStringList{server.baseUrl(), user, tokens.value(QStringLiteral("accessToken")).toString(),
                                   tokens.value(QStringLiteral("refreshToken")).toString(), log, role}
                           + extra);
    }
    // The program itself in this home, signed in as user.
    void startProgram(dev::Server &server, const QString &user, const QStringList &arguments)
    {
        // The seed run uses the same home and must be over before the program opens that home. It
        // also sets log, which afterwards still names the seed run's file and not one of the
        // program's.
        start(server, user, QStringLiteral("seed"));
        process->waitForFinished(30000);
        // A fresh object takes the place of the finished seed process, so state and exit code from
        // here on are the program's.
        process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->setStandardErrorFile(home->path() + QStringLiteral("/program.err"));
        process->setStandardOutputFile(home->path() + QStringLiteral("/program.out"));
        process->start(QStringLiteral(VORN_PROGRAM), arguments);
    }
    QProcessEnvironment environment() const
    {
        return testenv::callEnvironment(home->path());
    }
    // Reads the whole file anew each time. Before the process has created it the result is an
    // empty list, so a test may start polling at once.
    QStringList lines() const
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // True as well for a process that could not be started, so waiting for it doesn't run to the
    // time limit.
    bool finished() const { return process->state() == QProcess::NotRunning; }
    // The phases the program went through, in order, without repeats.
    QList<int> phases() const
    {
        QList<int> out;
        for (const QString &line : lines())
            if (line.startsWith(QLatin1String("phase "))) {
                // The number follows the first space. Lines for phases 1, 3, 3 and 4 give 1, 3, 4,
                // while a phase that is entered again after another one is listed again.
                const int p = line.section(QLatin1Char(' '), 1, 1).toInt();
                if (out.isEmpty() || out.last() != p)
                    out << p;
            }
        return out;
    }
};

} // namespace

// The list holds entries such as "u1 CallUser" in the order the service received them. The first
// two cases share it, and Qt Test runs them as declared, so the second has to clear it.
class TestCallFlow : public QObject
{
    Q_OBJECT
    QStringList invoked;

private Q_SLOTS:
    void twoProgramsTalkShareTheScreenAndHangUp()
    {
        dev::Server server;
        // Port 0 lets the system choose a free one; the processes learn it through baseUrl().
        QVERIFY(server.listen(0));
        connect(&server, &dev::Server::hubInvoked, this, [this](const QString &user, const QString &target, const QJsonArray &) {
            // How many candidates a side sends varies from run to run, so only the first of each
            // user is noted.
            if (target != QLatin1String("SendIceCandidate") || !invoked.contains(user + QStringLiteral(" SendIceCandidate")))
                invoked << user + QLatin1Char(' ') + target;
        });
        const QString chat = dev::Chats::of(server).directBetween(QStringLiteral("u1"), QStringLiteral("u2")).id;
        // Declared after the server, so both processes are gone before the service they talk to is
        // destroyed.
        Peer callee, caller;
        callee.start(server, QStringLiteral("u2"), QStringLiteral("callee"));
        caller.start(server, QStringLiteral("u1"), QStringLiteral("caller"), {QStringLiteral("u2"), chat});
        QTRY_VERIFY_WITH_TIMEOUT(caller.finished() && callee.finished(), 80000);
        // Printed before the checks, because a failed check leaves the function and the logs would
        // be lost with the homes.
        qInfo().noquote() << "caller:" << caller.lines().join(QStringLiteral(" | "));
        qInfo().noquote() << "callee:" << callee.lines().join(QStringLiteral(" | "));
        qInfo().noquote() << "hub:" << invoked.join(QStringLiteral(", "));
        QCOMPARE(caller.process->exitCode(), 0);
        QCOMPARE(callee.process->exitCode(), 0);

        // The calling side begins at 1 and the called side at 2; from 3 on they go the same way
        // and end at 0.
        QCOMPARE(caller.phases(), (QList<int>{1, 3, 4, 0}));
        QCOMPARE(callee.phases(), (QList<int>{2, 3, 4, 0}));
        QVERIFY(caller.lines().contains(QStringLiteral("screen 1")));
        const QStringList heard = callee.lines();
        // These lines show that pictures of the caller's shared screen really reached the other
        // process.
        QVERIFY(std::any_of(heard.cbegin(), heard.cend(), [](const QString &l) { return l.startsWith(QLatin1String("remote-frame ")); }));
        // The side that hangs up ends without a notice, so nothing follows the word; the other
        // side is told that the call is over.
        QVERIFY(caller.lines().contains(QStringLiteral("ended ")));
        QVERIFY(callee.lines().contains(QStringLiteral("ended Звонок завершён")));

        // The signalling as the service saw it.
        auto at = [this](const QString &entry) { return invoked.indexOf(entry); };
        // indexOf() gives -1 for a missing entry. Once this one is known to be there, each
        // "greater than" below also proves that its own entry exists.
        QVERIFY(at(QStringLiteral("u1 CallUser")) >= 0);
        QVERIFY(at(QStringLiteral("u2 AnswerCall")) > at(QStringLiteral("u1 CallUser")));
        QVERIFY(at(QStringLiteral("u1 SendOffer")) > at(QStringLiteral("u2 AnswerCall")));
        QVERIFY(at(QStringLiteral("u2 SendAnswer")) > at(QStringLiteral("u1 SendOffer")));
        // Candidates are found while descriptions are still being exchanged, so their place in the
        // order is not fixed and only their presence is checked.
        QVERIFY(at(QStringLiteral("u1 SendIceCandidate")) >= 0);
        QVERIFY(at(QStringLiteral("u2 SendIceCandidate")) >= 0);
        QCOMPARE(invoked.last(), QStringLiteral("u1 EndCall"));
    }

    void theProgramItselfCallsAndTalks()
    {
        // The real program, signed in as u1 in a home of its own, calls u2 from its direct chat.
        dev::Server server;
        QVERIFY(server.listen(0));
        connect(&server, &dev::Server::hubInvoked, this, [this](const QString &user, const QString &target, const QJsonArray &) {
            invoked << user + QLatin1Char(' ') + target;
        });
        // Drops the entries of the case before; no process is running yet that could add new ones.
        invoked.clear();
        dev::Chats::of(server).directBetween(QStringLiteral("u1"), QStringLiteral("u2"));
        Peer callee, program;
        callee.start(server, QStringLiteral("u2"), QStringLiteral("callee-hangs-up"));
        program.startProgram(server, QStringLiteral("u1"), {QStringLiteral("--call=u2")});
        (void)QTest::qWaitFor([&] { return callee.finished() || !callee.lines().filter(QStringLiteral("ended")).isEmpty(); }, 80000);
        // Asks the program to end and kills it if it is still there ten seconds later, so that it
        // doesn't outlive the test.
        program.process->terminate();
        if (!program.process->waitForFinished(10000))
            program.process->kill();
        // Only when the callee never noticed a call: the end of the program's error output, the
        // hub calls and the requests show how far the program got.
        if (callee.phases().isEmpty()) {
            QFile err(program.home->path() + QStringLiteral("/program.err"));
            err.open(QIODevice::ReadOnly);
            qInfo().noquote() << "program said:" << QString::fromUtf8(err.readAll()).right(3000);
            qInfo().noquote() << "hub:" << invoked.join(QStringLiteral(", "));
            for (const dev::LoggedRequest &r : server.requestLog())
                qInfo().noquote() << r.method << r.path << r.userId;
        }
        // The program under test writes no phases for this test to read, so the course of the call
        // is judged from the callee's side.
        QCOMPARE(callee.phases(), (QList<int>{2, 3, 4, 0}));
        QVERIFY(invoked.contains(QStringLiteral("u1 CallUser")));
        QVERIFY(invoked.contains(QStringLiteral("u1 SendOffer")));
        QVERIFY(invoked.contains(QStringLiteral("u2 SendAnswer")));
        // The callee says "ended" as it sends EndCall; the stand-in may read it a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(invoked.contains(QStringLiteral("u2 EndCall")), 10000);
    }

    void aDeclinedCallEndsOnBothSides()
    {
        dev::Server server;
        QVERIFY(server.listen(0));
        const QString chat = dev::Chats::of(server).directBetween(QStringLiteral("u1"), QStringLiteral("u3")).id;
        Peer decliner, caller;
        decliner.start(server, QStringLiteral("u3"), QStringLiteral("decliner"));
        caller.start(server, QStringLiteral("u1"), QStringLiteral("caller"), {QStringLiteral("u3"), chat});
        QTRY_VERIFY_WITH_TIMEOUT(caller.finished() && decliner.finished(), 60000);
        // Neither side passes through 3: a declined call ends before any connection is attempted.
        QCOMPARE(caller.phases(), (QList<int>{1, 0}));
        QCOMPARE(decliner.phases(), (QList<int>{2, 0}));
        QVERIFY(caller.lines().contains(QStringLiteral("ended Звонок отклонён")));
    }

    void aCallerThatVanishesEndsTheCallOnTheOtherSide()
    {
        dev::Server server;
        QVERIFY(server.listen(0));
        const QString chat = dev::Chats::of(server).directBetween(QStringLiteral("u1"), QStringLiteral("u2")).id;
        Peer callee, caller;
        callee.start(server, QStringLiteral("u2"), QStringLiteral("callee"));
        caller.start(server, QStringLiteral("u1"), QStringLiteral("caller"), {QStringLiteral("u2"), chat});
        // The caller may only vanish once the callee is talking, or this would be a test of an
        // unanswered call.
        QTRY_VERIFY_WITH_TIMEOUT(callee.lines().contains(QStringLiteral("phase 4 ")), 60000);
        // A killed process can't send EndCall, so the callee has to learn of the end without its
        // help.
        caller.process->kill();
        QTRY_VERIFY_WITH_TIMEOUT(callee.finished(), 30000);
        // The service tells it at once; should its word come late, the lost connection ends it anyway.
        const QStringList heard = callee.lines();
        QVERIFY2(heard.contains(QStringLiteral("ended Звонок завершён")) || heard.contains(QStringLiteral("ended Не удалось соединиться")),
                 qPrintable(heard.join(QStringLiteral(" | "))));
        // Only the last phase is checked, since either way of ending must lead back to idle.
        QCOMPARE(callee.phases().last(), 0);
    }

    void theServiceRelaysOnlyWithinADirectChat()
    {
        // A call to someone outside the chat named is refused by the service.
        dev::Server server;
        QVERIFY(server.listen(0));
        dev::Chats &chats = dev::Chats::of(server);
        const QString direct = chats.directBetween(QStringLiteral("u1"), QStringLiteral("u2")).id;
        Peer callee, caller;
        callee.start(server, QStringLiteral("u3"), QStringLiteral("callee"));
        // u1 rings u3 through the chat of u1 and u2: u3 never hears of it, and u1 gets no answer.
        caller.start(server, QStringLiteral("u1"), QStringLiteral("caller"), {QStringLiteral("u3"), direct});
        // Once the caller reports phase 1 it is placing its call, so the pause below starts from
        // there.
        QTRY_VERIFY_WITH_TIMEOUT(caller.lines().contains(QStringLiteral("phase 1 ")), 30000);
        // There is no event to wait for when nothing should happen, so the callee gets a fixed
        // time in which a call could have reached it.
        QTest::qWait(1500);
        QVERIFY(!callee.lines().join(QLatin1Char(' ')).contains(QLatin1String("phase 2")));
        // Both may still be running, so they are killed and awaited before the server and the
        // homes go away.
        caller.process->kill();
        callee.process->kill();
        caller.process->waitForFinished(5000);
        callee.process->waitForFinished(5000);
    }
};

VORN_TEST_MAIN(TestCallFlow, QCoreApplication, QStringLiteral("VornArdis"))
#include "tst_callflow.moc"
