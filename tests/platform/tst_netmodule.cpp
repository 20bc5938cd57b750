// Without the network module next to the program, requests and sockets fail with a Russian
// reason on a later turn, and the program goes on; and which hosts count as this machine.
#include "core/api.h"
#include "platform/hostaddress.h"
#include "platform/network.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

// Checks what callers of the network layer see when libvornnet.so is absent. Requests, the REST
// client and sockets report the same Russian reason, and they do so from the event loop, so the
// tests first check that nothing has happened yet and then wait. An abort is the exception and
// finishes at once. The cache reads as empty and chain verification answers false. The loopback
// table runs in the same program, so isLoopbackAddress has to work without the module too.
class TestNetModule : public QObject
{
    Q_OBJECT

    const QString missing = QStringLiteral("нет модуля сети (libvornnet.so)");

private slots:
    void initTestCase()
    {
        // A failure here stops the whole run; with the module present the errors below would carry
        // a different text.
        QVERIFY2(!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/libvornnet.so")),
                 "this test runs where the network module is absent");
    }

    void aRequestFailsOnALaterTurnNamingTheModule()
    {
        // Asked twice: the failed load is remembered, and answered the same way.
        for (int i = 0; i < 2; ++i) {
            NetReply *reply = net::get(QUrl(QStringLiteral("http://127.0.0.1:1/api/health")), this);
            // The spy is attached after get() has returned, which works only because a request
            // never finishes inside that call.
            QSignalSpy finished(reply, &NetReply::finished);
            QCOMPARE(finished.size(), 0);
            QVERIFY(reply->isRunning());
            QVERIFY(NetReply::running().contains(reply));
            QTRY_COMPARE(finished.size(), 1);
            QVERIFY(reply->failed());
            QVERIFY(reply->brokeOff());
            // Status 0 means that no HTTP answer arrived, so callers have to take the reason from
            // errorString().
            QCOMPARE(reply->status(), 0);
            QCOMPARE(reply->errorString(), missing);
            // By the time finished has been seen, the reply must have left the list of running
            // ones.
            QVERIFY(!NetReply::running().contains(reply));
            // Gives a second finished signal the chance to arrive; the count must stay at one.
            QTest::qWait(20);
            QCOMPARE(finished.size(), 1);
            delete reply;
        }
    }

    void theRestClientAnswersWithTheReason()
    {
        Reply answer;
        int calls = 0;
        Api::instance()->anonymous(QStringLiteral("GET"), QStringLiteral("/health"), QJsonObject(), [&](const Reply &r) {
            answer = r;
            ++calls;
        });
        QTRY_COMPARE(calls, 1);
        QCOMPARE(answer.status, 0);
        QCOMPARE(answer.error, missing);
        // A missing module is a failure with a reason and must not look like a request the caller
        // gave up.
        QVERIFY(!answer.cancelled);
    }

    void anAbortedRequestFinishesOnceCancelled()
    {
        NetReply *reply = net::get(QUrl(QStringLiteral("http://127.0.0.1:1/a")), this);
        QSignalSpy finished(reply, &NetReply::finished);
        reply->abort();
        // abort() emits finished before it returns. The missing-module failure that was still
        // pending must not add a second signal during the wait below.
        QCOMPARE(finished.size(), 1);
        QVERIFY(reply->cancelled());
        QTest::qWait(20);
        QCOMPARE(finished.size(), 1);
        delete reply;
    }

    void aSocketReportsTheReasonAndStaysUnconnected()
    {
        NetSocket socket;
        QSignalSpy errors(&socket, &NetSocket::errorOccurred);
        QSignalSpy connected(&socket, &NetSocket::connected);
        NetRequest request;
        request.url = QUrl(QStringLiteral("ws://127.0.0.1:1/hubs/chat"));
        socket.open(request);
        QCOMPARE(errors.size(), 0);
        QTRY_COMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), missing);
        QCOMPARE(socket.state(), NetSocket::Unconnected);
        QCOMPARE(connected.size(), 0);
        // Sending and closing on a socket that never connected must return quietly; nothing is
        // checked after them.
        socket.sendText(QStringLiteral("{}"));
        socket.close();
    }

    void theDiskCacheIsEmptyAndNothingIsCached()
    {
        net::useDiskCache(QStringLiteral("/nonexistent/cache"), 1 << 20);
        // The size stays 0 even though a cache folder and limit have just been set.
        QCOMPARE(net::cacheSize(), 0);
        QVERIFY(!net::isCached(QUrl(QStringLiteral("http://127.0.0.1/a.png"))));
        net::clearCache();
        QVERIFY(!net::verifyChain({}, QStringLiteral("127.0.0.1")));
    }

    void loopbackAddresses_data()
    {
        // The column names and types must match the QFETCH lines in loopbackAddresses, which Qt
        // Test runs once per row.
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("LocalHost") << "LocalHost" << true;
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("127.255.3.4") << "127.255.3.4" << true;
        QTest::newRow("::1") << "::1" << true;
        QTest::newRow("[::1]") << "[::1]" << true;
        QTest::newRow("mapped") << "::ffff:127.0.0.1" << true;
        QTest::newRow("128.0.0.1") << "128.0.0.1" << false;
        QTest::newRow("10.0.0.1") << "10.0.0.1" << false;
        QTest::newRow("::2") << "::2" << false;
        QTest::newRow("mapped other") << "::ffff:10.0.0.1" << false;
        QTest::newRow("name") << "example.org" << false;
        // The name has to match as a whole; beginning with localhost is not enough.
        QTest::newRow("localhost.example.org") << "localhost.example.org" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("[]") << "[]" << false;
        QTest::newRow("trailing junk") << "127.0.0.1x" << false;
        QTest::newRow("embedded nul") << QString::fromUtf8("127.0.0.1\0", 10) << false;
    }

    void loopbackAddresses()
    {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        QCOMPARE(isLoopbackAddress(host), loopback);
    }
};

QTEST_MAIN(TestNetModule)
#include "tst_netmodule.moc"
