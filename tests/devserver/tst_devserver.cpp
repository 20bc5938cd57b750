// The stand-in service's framework: routing, auth, HTTP details (keep-alive, chunked bodies,
// ranges, multipart), tokens, hub completions, modules and the program's command line.
#include "tests/core/foundation_env.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <memory>

#include <pwd.h>
#include <unistd.h>

using namespace foundationtest;

namespace {

// Runs a dev::Server inside the test process and talks to it over loopback: fetch() for plain
// HTTP, a raw socket where the exact bytes matter, and a WebSocket for the hub. installProbe()
// adds small routes and hub methods that the tests call. init() gives each test a new server and
// an access token for it, so tokens, request counts and injected faults do not carry over. The
// server works from the test's own event loop, so each wait for an answer has to keep that loop
// turning. The last two tests start child processes.
struct Answer
{
    // Stays 0 when no HTTP answer came, for example after a refused connection or a timeout, so it
    // matches no expected status.
    int status = 0;
    QByteArray body;
    // Header names ignore case: fetch() stores them in lower case and the lookup lowers its
    // argument to match.
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QHash<QByteArray, QByteArray> headers;
};

Answer fetch(QNetworkAccessManager &nam, const QByteArray &verb, const QString &url, const QByteArray &body = {},
             const QList<QPair<QByteArray, QByteArray>> &headers = {})
{
    QNetworkRequest req{QUrl(url)};
    for (const auto &h : headers)
        req.setRawHeader(h.first, h.second);
    // Null and empty differ here. The default {} is a null array and sends no body, while a ""
    // literal is empty but not null and takes the call with a body.
    QNetworkReply *reply = body.isNull() ? nam.sendCustomRequest(req, verb) : nam.sendCustomRequest(req, verb, body);
    QSignalSpy done(reply, &QNetworkReply::finished);
    // The signal may have been sent before the spy was attached, and waiting would then cost the
    // full 5 seconds. wait() spins the event loop, in which the server answers.
    if (!reply->isFinished())
        done.wait(5000);
    Answer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    // A header that occurs twice keeps only its last value.
    for (const auto &pair : reply->rawHeaderPairs())
        a.headers.insert(pair.first.toLower(), pair.second);
    delete reply;
    return a;
}

struct Probe
{
    int installs = 0;
};

void installProbe(dev::Server &server)
{
    // ext<Probe>() hands out the one Probe belonging to this server, so the count goes up per
    // server and not per process.
    ++server.ext<Probe>().installs;
    // ":id" takes one path segment and "*rest" all that follow, slashes included. With optional
    // auth a request without a token still reaches the handler.
    server.route("GET", "/api/probe/:id/items/*rest", [](const dev::Request &req) {
        return dev::Response::json(QJsonObject{{"id", req.param("id")}, {"rest", req.param("rest")},
                                               {"q", req.queryValue("q")}, {"user", req.userId}});
    }, dev::Auth::Optional);
    // This path also fits the pattern above, with id "fixed" and rest "x". It is registered later
    // and still has to win, which the routing test checks.
    server.route("GET", "/api/probe/fixed/items/x", [](const dev::Request &) {
        return dev::Response::json(QJsonObject{{"fixed", true}});
    }, dev::Auth::None);
    server.routeAsync("POST", "/api/probe/later", [&server](const dev::Request &req, dev::Responder respond) {
        // The body is copied into the lambda because the request reference need not live until the
        // timer fires. With the server as context object, the timer is dropped if the server is
        // destroyed first.
        QTimer::singleShot(50, &server, [respond, body = req.body] { respond(dev::Response::data(QString::fromUtf8(body))); });
    });
    server.onHubInvocation("Echo", [](const QString &userId, const QJsonArray &args) {
        // The failure branch gives the hub test a completion that carries an error instead of a
        // result.
        if (args.isEmpty())
            return dev::HubResult::fail("Нужен аргумент");
        return dev::HubResult::ok(QJsonObject{{"user", userId}, {"arg", args.first()}});
    });
    server.onHubInvocation("PushMe", [&server](const QString &userId, const QJsonArray &args) {
        server.invokeOnUser(userId, "Hello", {args.first(), 2});
        return dev::HubResult{};
    });
}

} // namespace

// Registered at file scope, so no test has to call the installer itself.
VORN_DEV_MODULE(90, installProbe)

class DevServerTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<dev::Server> server;
    QString token;

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<dev::Server>();
        // Port 0 lets the system choose a free port, so test processes running side by side do not
        // collide. Tests take the real one from baseUrl() or port().
        QVERIFY(server->listen(0));
        token = server->issueTokens(dev::demo::meId, "dev-x").value("accessToken").toString();
    }

    void modulesInstallOncePerServer()
    {
        QCOMPARE(server->ext<Probe>().installs, 1);
        dev::Server other;
        // A second server counts its own single install; shared state would show 2 here.
        QCOMPARE(other.ext<Probe>().installs, 1);
        // With false as second argument the modules are left out, so the Probe is still at its
        // initial 0.
        dev::Server bare(nullptr, false);
        QCOMPARE(bare.ext<Probe>().installs, 0);
    }

    void routingParamsAndAuth()
    {
        QNetworkAccessManager nam;
        const QString base = server->baseUrl();
        // The first segment is percent-encoded UTF-8 and decodes to the Cyrillic letter, a space
        // and 1. The escaped slash in the tail comes back as a plain one, giving p/q/r.
        Answer a = fetch(nam, "GET", base + "/api/probe/%D0%B0%201/items/p/q%2Fr?q=%D1%8F+b",
                         {}, {{"Authorization", "Bearer " + token.toUtf8()}});
        QCOMPARE(a.status, 200);
        const QJsonObject o = QJsonDocument::fromJson(a.body).object();
        QCOMPARE(o.value("id").toString(), QStringLiteral("а 1"));
        QCOMPARE(o.value("rest").toString(), QStringLiteral("p/q/r"));
        QCOMPARE(o.value("user").toString(), QStringLiteral("u1"));
        // Only the start is compared, which leaves open whether "+" in a query is read as a plus
        // or as a space.
        QVERIFY(o.value("q").toString().startsWith(QStringLiteral("я")));
        QCOMPARE(fetch(nam, "GET", base + "/api/probe/fixed/items/x").body, QByteArray(R"({"fixed":true})"));
        QCOMPARE(fetch(nam, "GET", base + "/api/probe/1/items/x").status, 200); // optional auth

        Answer unauth = fetch(nam, "GET", base + "/api/users/me");
        QCOMPARE(unauth.status, 401);
        QVERIFY(!QJsonDocument::fromJson(unauth.body).object().value("error").toString().isEmpty());
        QCOMPARE(fetch(nam, "GET", base + "/api/users/me", {}, {{"Authorization", "Bearer nonsense"}}).status, 401);
        // The path exists but not with this verb, hence 405; the unknown path in the next check
        // gives 404, even without a token.
        QCOMPARE(fetch(nam, "DELETE", base + "/api/users/me", {}, {{"Authorization", "Bearer " + token.toUtf8()}}).status, 405);
        QCOMPARE(fetch(nam, "GET", base + "/api/nothing/here").status, 404);

        Answer later = fetch(nam, "POST", base + "/api/probe/later", "hello", {{"Authorization", "Bearer " + token.toUtf8()}});
        QCOMPARE(later.body, QByteArray(R"({"data":"hello"})"));
    }

    void tokensExpireRefreshAndLogOut()
    {
        QNetworkAccessManager nam;
        const QString base = server->baseUrl();
        const QJsonObject issued = server->issueTokens("u2", "dev-y");
        QVERIFY(issued.value("expiresIn").toInt() > 0);
        QCOMPARE(issued.value("user").toObject().value("displayName").toString(), QStringLiteral("Мария Иванова"));
        const QString refresh = issued.value("refreshToken").toString();
        // Only access tokens are ended. The refresh token saved above has to survive, as the
        // renewal below depends on it.
        server->expireAccessTokens();
        QCOMPARE(fetch(nam, "GET", base + "/api/users/me", {}, {{"Authorization", "Bearer " + issued.value("accessToken").toString().toUtf8()}}).status, 401);

        Answer renewed = fetch(nam, "POST", base + "/api/auth/refresh", QJsonDocument(QJsonObject{{"refreshToken", refresh}}).toJson(),
                               {{"Content-Type", "application/json"}});
        QCOMPARE(renewed.status, 200);
        const QJsonObject fresh = QJsonDocument::fromJson(renewed.body).object();
        QCOMPARE(fresh.value("user").toObject().value("id").toString(), QStringLiteral("u2"));
        // A refresh token works once.
        QCOMPARE(fetch(nam, "POST", base + "/api/auth/refresh", QJsonDocument(QJsonObject{{"refreshToken", refresh}}).toJson(),
                       {{"Content-Type", "application/json"}}).status, 401);
        Answer me = fetch(nam, "GET", base + "/api/users/me", {}, {{"Authorization", "Bearer " + fresh.value("accessToken").toString().toUtf8()}});
        QCOMPARE(QJsonDocument::fromJson(me.body).object().value("phoneNumber").toString(), QStringLiteral("+79990000002"));

        // Logging out needs only the refresh token in the body, and it ends the access token of
        // the same sign-in as well, as the 401 below shows.
        QCOMPARE(fetch(nam, "POST", base + "/api/auth/logout", QJsonDocument(QJsonObject{{"refreshToken", fresh.value("refreshToken")}}).toJson(),
                       {{"Content-Type", "application/json"}}).status, 204);
        QCOMPARE(fetch(nam, "GET", base + "/api/users/me", {}, {{"Authorization", "Bearer " + fresh.value("accessToken").toString().toUtf8()}}).status, 401);

        // Set before issuing, so the new token gets the short life: it is valid right away and
        // expired after the 150 ms wait.
        server->setAccessTokenLifetimeMs(100);
        const QString shortLived = server->issueTokens("u1", "d").value("accessToken").toString();
        QCOMPARE(server->userForAccessToken(shortLived), QStringLiteral("u1"));
        QTest::qWait(150);
        QVERIFY(server->userForAccessToken(shortLived).isEmpty());
    }

    void keepAliveChunkedAndPipelinedRequests()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray auth = "Authorization: Bearer " + token.toUtf8() + "\r\n";
        // Both requests go out in one write. The chunks of 3 and 2 bytes join to "abcde" and the
        // zero chunk ends the body. The first route answers after 50 ms and the second could
        // answer at once, so the order check below shows that the second answer is held back.
        socket.write("POST /api/probe/later HTTP/1.1\r\nHost: x\r\n" + auth
                     + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"
                       "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray got;
        // The condition is evaluated again on each retry and appends what has arrived, because the
        // answers may come in several pieces.
        QTRY_VERIFY_WITH_TIMEOUT((got += socket.readAll()).contains(R"({"ok":true})"), 5000);
        const qsizetype first = got.indexOf(R"({"data":"abcde"})");
        QVERIFY(first > 0);
        QVERIFY(first < got.indexOf(R"({"ok":true})")); // answers in request order
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);

        // The connection was still open after two answers. This header asks for the opposite, and
        // the server has to be the side that closes.
        socket.write("GET /api/health HTTP/1.1\r\nConnection: close\r\n\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
    }

    void rangesOfStoredFiles()
    {
        const QString path = server->storeFile("0123456789", "digits.txt", "text/plain");
        QNetworkAccessManager nam;
        const QString url = server->baseUrl() + path;
        Answer whole = fetch(nam, "GET", url);
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.header("accept-ranges"), QByteArray("bytes"));
        // Both ends of a range are included: 2-4 is three bytes out of ten. Below, -3 means the
        // last three, and 7-100 is cut at the last byte, 9, which gives the same "789".
        Answer mid = fetch(nam, "GET", url, {}, {{"Range", "bytes=2-4"}});
        QCOMPARE(mid.status, 206);
        QCOMPARE(mid.body, QByteArray("234"));
        QCOMPARE(mid.header("content-range"), QByteArray("bytes 2-4/10"));
        QCOMPARE(fetch(nam, "GET", url, {}, {{"Range", "bytes=-3"}}).body, QByteArray("789"));
        QCOMPARE(fetch(nam, "GET", url, {}, {{"Range", "bytes=7-100"}}).body, QByteArray("789"));
        // A start past the end cannot be cut to fit, so the answer is 416, and its header names
        // only the full size.
        Answer beyond = fetch(nam, "GET", url, {}, {{"Range", "bytes=20-"}});
        QCOMPARE(beyond.status, 416);
        QCOMPARE(beyond.header("content-range"), QByteArray("bytes */10"));
        QCOMPARE(fetch(nam, "GET", server->baseUrl() + "/uploads/nope/x.txt").status, 404);
    }

    void uploadNeedsAFile()
    {
        QNetworkAccessManager nam;
        // Well-formed multipart with an ordinary field, so the 400 is due to the absent file part
        // and not to a parse error.
        const QByteArray body = "--b\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nx\r\n--b--\r\n";
        Answer a = fetch(nam, "POST", server->baseUrl() + "/api/files/upload", body,
                         {{"Authorization", "Bearer " + token.toUtf8()}, {"Content-Type", "multipart/form-data; boundary=b"}});
        QCOMPARE(a.status, 400);
        // The file name tries to climb out of the folder and contains a space. The stored path
        // keeps only the last component, with the space turned into an underscore, below a folder
        // of 32 hex digits.
        const QByteArray good = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"../../a b.png\"\r\n"
                                "Content-Type: image/png\r\n\r\n\x89PNG\r\n--b--\r\n";
        Answer ok = fetch(nam, "POST", server->baseUrl() + "/api/files/upload", good,
                          {{"Authorization", "Bearer " + token.toUtf8()}, {"Content-Type", "multipart/form-data; boundary=b"}});
        QCOMPARE(ok.status, 200);
        const QString url = QJsonDocument::fromJson(ok.body).object().value("url").toString();
        QVERIFY2(QRegularExpression("^/uploads/[0-9a-f]{32}/a_b\\.png$").match(url).hasMatch(), qPrintable(url));
        // The first byte is not valid UTF-8 on its own, so a detour through text would change it.
        // The line break before the closing boundary belongs to the boundary and must not be
        // stored.
        QCOMPARE(server->storedFile(url)->bytes, QByteArray("\x89PNG"));
    }

    void hubCompletionsPresenceAndRefusals()
    {
        // Attached before the socket opens, so that the change to online is counted as well.
        QSignalSpy online(server.get(), &dev::Server::userOnlineChanged);
        QWebSocket ws;
        QStringList records;
        connect(&ws, &QWebSocket::textMessageReceived, this, [&](const QString &t) {
            // One WebSocket message may hold several records, each ended by the byte 0x1e, so
            // records are counted and not messages.
            for (const QString &r : t.split(QChar(0x1e), Qt::SkipEmptyParts))
                records << r;
        });
        QString url = server->baseUrl().replace("http", "ws") + "/hubs/chat?access_token=" + QUrl::toPercentEncoding(token);
        ws.open(QUrl(url));
        QTRY_COMPARE_WITH_TIMEOUT(ws.state(), QAbstractSocket::ConnectedState, 5000);
        ws.sendTextMessage(QString::fromUtf8("{\"protocol\":\"json\",\"version\":1}\x1e"));
        // The empty object is the answer to the handshake. It stays at index 0, so the completions
        // start at 1.
        QTRY_COMPARE_WITH_TIMEOUT(records, QStringList{"{}"}, 5000);
        QVERIFY(server->isOnline("u1"));
        QCOMPARE(online.count(), 1);
        QCOMPARE(server->userJson("u1").value("isOnline").toBool(), true);

        // Four calls in one message: a result, a refusal by the handler, an unknown target and a
        // call without an id. Three of them are answered, which makes 4 records with the
        // handshake.
        ws.sendTextMessage(QString::fromUtf8("{\"type\":1,\"invocationId\":\"7\",\"target\":\"Echo\",\"arguments\":[\"да\"]}\x1e"
                                             "{\"type\":1,\"invocationId\":\"8\",\"target\":\"Echo\",\"arguments\":[]}\x1e"
                                             "{\"type\":1,\"invocationId\":\"9\",\"target\":\"Nope\",\"arguments\":[]}\x1e"
                                             "{\"type\":1,\"target\":\"Echo\",\"arguments\":[1]}\x1e"));
        QTRY_COMPARE_WITH_TIMEOUT(records.size(), 4, 5000);
        QCOMPARE(QJsonDocument::fromJson(records[1].toUtf8()).object(),
                 (QJsonObject{{"type", 3}, {"invocationId", "7"}, {"result", QJsonObject{{"user", "u1"}, {"arg", "да"}}}}));
        QCOMPARE(QJsonDocument::fromJson(records[2].toUtf8()).object().value("error").toString(), QStringLiteral("Нужен аргумент"));
        QVERIFY(QJsonDocument::fromJson(records[3].toUtf8()).object().contains("error"));
        QTest::qWait(50);
        QCOMPARE(records.size(), 4); // no completion without an invocationId

        // u1 is named twice and u2 has no connection, so exactly one record is added.
        server->invokeOnUsers({"u1", "u1", "u2"}, "Hello", {1});
        QTRY_COMPARE_WITH_TIMEOUT(records.size(), 5, 5000);
        QTest::qWait(50);
        QCOMPARE(records.size(), 5); // once, however often the user is named

        ws.close();
        QTRY_VERIFY_WITH_TIMEOUT(!server->isOnline("u1"), 5000);
        QCOMPARE(online.count(), 2);

        // Makes the server refuse the next upgrade with 503. The request is still counted, so the
        // wait below expects 2: the earlier successful upgrade and this one.
        server->faults().hubUpgradeStatus = 503;
        QWebSocket refused;
        QSignalSpy gone(&refused, &QWebSocket::disconnected);
        refused.open(QUrl(url));
        QTRY_VERIFY_WITH_TIMEOUT(refused.state() == QAbstractSocket::UnconnectedState && server->requestCount("GET", "/hubs/chat") == 2, 5000);
        QCOMPARE(server->hubConnectionCount(), 0);
    }

    void officialSignalRClientSpeaksWithTheHub()
    {
        const QString node = QStandardPaths::findExecutable("node");
        QString prefix = qEnvironmentVariable("VORN_SIGNALR_CACHE");
        if (prefix.isEmpty()) {
            // Where tools/setup.d/signalr-client.sh puts it (HOME is private in this test).
            const passwd *pw = ::getpwuid(::getuid());
            // HOME was replaced before the application started, so the real home folder comes from
            // the user database. Root, or a user without an entry there, gets the system-wide
            // cache path.
            prefix = ::getuid() == 0 || !pw ? QStringLiteral("/var/cache/vornardis/signalr-client")
                                            : QString::fromLocal8Bit(pw->pw_dir) + "/.cache/vornardis/signalr-client";
        }
        if (node.isEmpty() || !QFileInfo::exists(prefix + "/node_modules/@microsoft/signalr/package.json"))
            QSKIP("the SignalR JavaScript client is not installed (tools/setup.d/signalr-client.sh)");
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(node, {QStringLiteral(VORN_SOURCE_DIR "/tests/devserver/signalr_check.js"), prefix,
                       server->baseUrl() + "/hubs/chat", token});
        QSignalSpy finished(&p, &QProcess::finished);
        // QProcess::waitForFinished() would block this thread, the server could not answer, and
        // the script would hang until the time ran out.
        QVERIFY(finished.wait(30000)); // the in-process server needs the event loop meanwhile
        const QByteArray out = p.readAll();
        // Exit code and marker are both required, so a script that ends early without an error
        // does not pass. With merged channels the failure message also shows what went to stderr.
        QVERIFY2(p.exitCode() == 0 && out.contains("signalr-ok"), out.constData());
    }

    void programPrintsItsPortAndTheDemoCode()
    {
        QProcess p;
        p.start(QStringLiteral(VORN_DEVSERVER_PATH), {"--port", "0", "--code", "654321"});
        QVERIFY(p.waitForStarted());
        QByteArray out;
        // Output may arrive in pieces, so it is collected until the code appears. The port line is
        // searched in the same text and must have been printed by then.
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains("654321"), 10000);
        const QRegularExpressionMatch m = QRegularExpression("listening on (\\d+)").match(QString::fromUtf8(out));
        QVERIFY(m.hasMatch());
        QNetworkAccessManager nam;
        // The program was started with port 0, so its own output is the only source for the real
        // port. The request shows that it truly listens there.
        QCOMPARE(fetch(nam, "GET", QStringLiteral("http://127.0.0.1:%1/api/health").arg(m.captured(1))).status, 200);
        p.kill();
        p.waitForFinished();

        QProcess bad;
        bad.start(QStringLiteral(VORN_DEVSERVER_PATH), {"--port", "nope"});
        QVERIFY(bad.waitForFinished(10000));
        // A port that is not a number has to end the program with code 2 instead of starting it on
        // some other port.
        QCOMPARE(bad.exitCode(), 2);
    }
};

// The macro sets up the private folders before the application object exists, so nothing read at
// start-up comes from the user's real home.
VORN_FOUNDATION_TEST_MAIN(DevServerTest, QCoreApplication)
#include "tst_devserver.moc"
