// The REST client against the real stand-in over loopback: request form, one refresh for many
// 401s, refresh failures, uploads, reply texts, media URLs, guarded callbacks and TLS.
#include "tests/core/foundation_env.h"

#include "core/api.h"
#include "core/guarded.h"
#include "core/hub.h"
#include "core/reply.h"
#include "core/serviceaddress.h"
#include "core/sessionstore.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QSysInfo>

#include <memory>

using namespace foundationtest;

namespace {

// The user signIn() gets tokens for, and so the id the server's log must show on a request it
// accepted.
const QString meId = QString::fromLatin1(dev::demo::meId);

// Counts the calls as well as keeping the last reply: a second call would overwrite reply and go
// unseen without the count.
struct Outcome
{
    int calls = 0;
    Reply reply;
};

} // namespace

// Api, SessionStore and Hub are reached through instance() and outlive a test, so init() and
// cleanup() bracket each test, and each data row, with a new server and a new session. The exact
// request counts below rely on that.
class ApiTest : public QObject
{
    Q_OBJECT

private:
    // Replaced by init() before each test; two tests replace it again with a server of their own.
    // Pointers from lastTo() lead into its log and must not be used once it is replaced.
    std::unique_ptr<dev::Server> server;
    // Borrowed from Api::instance() and never deleted here.
    Api *api = nullptr;

    // The tokens come from the server under test, so requests are accepted until a test expires
    // them. Call it again after replacing the server, since stored tokens were issued by the
    // previous one.
    void signIn()
    {
        const QJsonObject tokens = server->issueTokens(meId, SessionStore::instance().deviceId);
        SessionStore::instance().save(tokens.value("accessToken").toString(), tokens.value("refreshToken").toString(), meId);
    }

    // Searches from the newest entry back, so a path requested several times gives its latest
    // request. The logged path has the "/api" prefix and no query: a call to "/echo/get?x=1" is
    // found as "/api/echo/get". Gives null when nothing matches, and the result points into the
    // log itself, so read it before making further requests.
    const dev::LoggedRequest *lastTo(const QString &path) const
    {
        for (auto it = server->requestLog().crbegin(); it != server->requestLog().crend(); ++it)
            if (it->path == path)
                return &*it;
        return nullptr;
    }

    // The callback holds a reference to out, so the Outcome has to outlive the request. That is
    // why tests wait for calls to rise before their locals go out of scope.
    static ReplyCallback record(Outcome &out)
    {
        return [&out](const Reply &r) {
            ++out.calls;
            out.reply = r;
        };
    }

private Q_SLOTS:
    void initTestCase() { api = Api::instance(); }

    void init()
    {
        server = std::make_unique<dev::Server>();
        // Port 0 lets the system pick a free port, so baseUrl() is of use only after this, and the
        // client is pointed at it before any request is made.
        QVERIFY(server->listen(0));
        useService(server->baseUrl());
        signIn();
    }

    void cleanup()
    {
        server.reset();
        SessionStore::instance().clear(QStringLiteral("test"));
        // The client outlives the test, so connections made to this object are cut here or they
        // would fire during later tests.
        api->disconnect(this);
    }

    // The rows follow the order of preference: a network error, then a non-empty "error" string,
    // then "message", then "title", and last a text chosen by the status alone.
    void replyErrorTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("network error wins over body") << 0 << QByteArray(R"({"error":"x"})") << "Connection refused"
                                                      << "Нет связи с сервером";
        QTest::newRow("error member") << 400 << QByteArray(R"({"error":"Плохой запрос","message":"m"})") << ""
                                      << "Плохой запрос";
        QTest::newRow("message when error empty") << 404 << QByteArray(R"({"error":"","message":"Нет такого чата"})")
                                                  << "" << "Нет такого чата";
        // Here "error" is a number, not a string, so it is passed over and the title is shown.
        QTest::newRow("title") << 422 << QByteArray(R"({"error":5,"title":"One or more validation errors"})") << ""
                               << "One or more validation errors";
        QTest::newRow("401 plain") << 401 << QByteArray() << "" << "Нужно войти заново";
        QTest::newRow("404 empty") << 404 << QByteArray() << "" << "Не получилось (404)";
        // Valid JSON without members to read a text from, so the status text is used, just as for
        // an empty body.
        QTest::newRow("array body") << 409 << QByteArray("[1]") << "" << "Не получилось (409)";
        QTest::newRow("500") << 500 << QByteArray("oops") << "" << "Сервер не отвечает, попробуйте позже";
        QTest::newRow("502") << 502 << QByteArray() << "" << "Сервер не отвечает, попробуйте позже";
    }

    // Fills a Reply by hand, so the choice of text is tested without any request.
    void replyErrorTexts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(QString, text);
        Reply r;
        r.status = status;
        r.body = body;
        r.error = error;
        QCOMPARE(r.errorText(), text);
    }

    // A "data" member is unwrapped, any other document comes back whole, and an empty or
    // unparsable body gives JSON null instead of an error.
    void replyData_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("wrapped array") << QByteArray(R"({"data":[1,2]})") << QByteArray("[1,2]");
        QTest::newRow("bare object") << QByteArray(R"({"id":"c1"})") << QByteArray(R"({"id":"c1"})");
        QTest::newRow("top-level array") << QByteArray("[3]") << QByteArray("[3]");
        QTest::newRow("empty body") << QByteArray() << QByteArray("null");
        QTest::newRow("broken json") << QByteArray("{") << QByteArray("null");
    }

    void replyData()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        Reply r;
        r.status = 200;
        r.body = body;
        // QJsonDocument takes only an array or an object at the top, so the value is put in a
        // one-element array to make null printable too. The body {"data":[1,2]} thus compares as
        // [[1,2]], and an empty one as [null].
        const QByteArray got = QJsonDocument(QJsonArray{r.data()}).toJson(QJsonDocument::Compact);
        QCOMPARE(got, "[" + expected + "]");
    }

    // Looks at what was sent, not at what came back: the log holds a request even when its answer
    // is 404. The four requests may arrive in any order, so each has its own path to be found by.
    void requestFormAndHeaders()
    {
        Outcome get, del, delBody, post;
        api->call("GET", "/echo/get?x=1", record(get));
        api->authorized("DELETE", "/echo/delete", {}, record(del));
        api->authorized("DELETE", "/echo/delete-body", {{"forAll", true}}, record(delBody));
        api->authorized("POST", "/echo/post", {}, record(post));
        QTRY_VERIFY_WITH_TIMEOUT(get.calls && del.calls && delBody.calls && post.calls, 5000);

        const auto *g = lastTo("/api/echo/get");
        QVERIFY(g);
        QCOMPARE(g->query, QStringLiteral("x=1"));
        QVERIFY(g->body.isEmpty());
        QCOMPARE(g->headers.value("user-agent"),
                 QStringLiteral("VornArdish/1.0.12 (%1; %2)").arg(QSysInfo::prettyProductName(), QSysInfo::machineHostName()).toUtf8());
        QCOMPARE(g->headers.value("accept"), QByteArray("application/json"));
        QCOMPARE(g->headers.value("authorization"), "Bearer " + SessionStore::instance().accessToken.toUtf8());
        QCOMPARE(g->headers.value("x-device-id"), SessionStore::instance().deviceId.toUtf8());
        // The id the server worked out from the token, which shows that the header was accepted
        // and not merely present.
        QCOMPARE(g->userId, meId);

        // An empty object means no body and no content type for DELETE, while POST sends the same
        // empty object as "{}".
        const auto *d = lastTo("/api/echo/delete");
        QVERIFY(d->body.isEmpty());
        QVERIFY(!d->headers.contains("content-type"));
        const auto *db = lastTo("/api/echo/delete-body");
        QCOMPARE(db->body, QByteArray(R"({"forAll":true})"));
        const auto *p = lastTo("/api/echo/post");
        QCOMPARE(p->body, QByteArray("{}"));
        QCOMPARE(p->headers.value("content-type"), QByteArray("application/json; charset=utf-8"));
        // An answer with a failing status is still an answer: error stays empty, and the caller
        // tells the failure by the status.
        QCOMPARE(post.reply.status, 404);
        QVERIFY(post.reply.error.isEmpty());

        // A session is stored at this point, so the missing header shows that anonymous() leaves
        // the token out on purpose, not for want of one.
        Outcome anon;
        api->anonymous("POST", "/auth/phone/start", {{"phone", "+79990000001"}}, record(anon));
        QTRY_COMPARE_WITH_TIMEOUT(anon.calls, 1, 5000);
        QVERIFY(!lastTo("/api/auth/phone/start")->headers.contains("authorization"));
    }

    // In the fault, status 0 keeps the server's own answer, 500 delays it and 1 limits it to one
    // request. The refresh therefore succeeds, only late, and the other refused requests have to
    // wait for it instead of starting their own.
    void tenExpiredRequestsShareOneRefreshAndRepeatOnceEach()
    {
        server->expireAccessTokens();
        // Hold the refresh answer so that every 401 arrives while it is in flight.
        server->addHttpFault({QStringLiteral("/api/auth/refresh"), 0, 500, 1, {}});
        QSignalSpy renewed(api, &Api::renewed);
        QSignalSpy signedOut(api, &Api::signedOut);
        Outcome outs[10];
        // Grows by one with each callback from any request, so its size tells when all ten have
        // been answered.
        QList<int> order;
        for (int i = 0; i < 10; ++i)
            api->call("GET", QStringLiteral("/users/me?n=%1").arg(i), [&outs, &order, i](const Reply &r) {
                ++outs[i].calls;
                outs[i].reply = r;
                order << i;
            });
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 10, 10000);
        // Leaves time for a surplus callback or a second refresh to show up before the counts are
        // compared.
        QTest::qWait(100);
        QCOMPARE(server->requestCount("POST", "/api/auth/refresh"), 1);
        QCOMPARE(renewed.count(), 1);
        QCOMPARE(signedOut.count(), 0);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(outs[i].calls, 1);
            QCOMPARE(outs[i].reply.status, 200);
        }
        // Each request went out twice: once refused, once repeated after the refresh.
        QCOMPARE(server->requestCount("GET", "/api/users/me"), 20);
        // Collects the queries of the requests logged after the refresh. Ten entries with ten
        // different values of n prove that each request was repeated once; the total alone would
        // also fit one repeated twice and another dropped.
        QList<QString> repeats;
        bool refreshed = false;
        for (const auto &r : server->requestLog()) {
            if (r.path == QLatin1String("/api/auth/refresh"))
                refreshed = true;
            else if (refreshed && r.path == QLatin1String("/api/users/me"))
                repeats << r.query;
        }
        QCOMPARE(repeats.size(), 10);
        QCOMPARE(QSet<QString>(repeats.begin(), repeats.end()).size(), 10);
        int authorizedRepeats = 0;
        for (const auto &r : server->requestLog())
            if (r.path == QLatin1String("/api/users/me") && r.userId == meId)
                ++authorizedRepeats; // only the repeats carry a valid (the new) token
        QCOMPARE(authorizedRepeats, 10);
    }

    // The fault refuses two requests, which are the first attempt and its repeat, while the
    // refresh between them succeeds. The client must then hand over the 401: refreshing again on
    // each refusal could go on without end.
    void secondRefusalAfterRefreshReachesTheCaller()
    {
        server->addHttpFault({QStringLiteral("/api/things"), 401, 0, 2, {}});
        Outcome out;
        api->call("GET", "/things", record(out));
        QTRY_COMPARE_WITH_TIMEOUT(out.calls, 1, 5000);
        QTest::qWait(50);
        QCOMPARE(out.calls, 1);
        QCOMPARE(out.reply.status, 401);
        QCOMPARE(server->requestCount("POST", "/api/auth/refresh"), 1);
        QCOMPARE(server->requestCount("GET", "/api/things"), 2);
    }

    // Statuses that say nothing final about the refresh token. Unlike the refusal in
    // rejectedRefreshSignsOutOnce(), they must not cost the user the session.
    void refreshFailureKeepsTheSession_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("402") << 402;
        QTest::newRow("500") << 500;
        QTest::newRow("503") << 503;
    }

    void refreshFailureKeepsTheSession()
    {
        QFETCH(int, status);
        // Copies taken before the failure, to show afterwards that neither token was touched.
        const QString access = SessionStore::instance().accessToken;
        const QString refresh = SessionStore::instance().refreshToken;
        server->expireAccessTokens();
        server->addHttpFault({QStringLiteral("/api/auth/refresh"), status, 100, 1, {}});
        QSignalSpy renewed(api, &Api::renewed);
        QSignalSpy signedOut(api, &Api::signedOut);
        Outcome a, b;
        // Both callers must get their own 401 when the refresh fails; neither may be left waiting
        // for an answer.
        api->call("GET", "/users/me", record(a));
        api->call("GET", "/users/me?second", record(b));
        QTRY_VERIFY_WITH_TIMEOUT(a.calls && b.calls, 5000);
        QCOMPARE(a.reply.status, 401);
        QCOMPARE(b.reply.status, 401);
        QCOMPARE(renewed.count(), 0);
        QCOMPARE(signedOut.count(), 0);
        QCOMPARE(SessionStore::instance().accessToken, access);
        QCOMPARE(SessionStore::instance().refreshToken, refresh);
    }

    // With the refresh token revoked, the server itself refuses the refresh, and the delay lets
    // all three requests gather behind it. The session ends once for all of them, yet each caller
    // still receives its 401.
    void rejectedRefreshSignsOutOnce()
    {
        server->expireAccessTokens();
        QVERIFY(server->revokeRefreshToken(SessionStore::instance().refreshToken));
        server->addHttpFault({QStringLiteral("/api/auth/refresh"), 0, 200, 1, {}});
        QSignalSpy signedOut(api, &Api::signedOut);
        Outcome outs[3];
        for (auto &o : outs)
            api->call("GET", "/users/me", record(o));
        QTRY_VERIFY_WITH_TIMEOUT(outs[0].calls && outs[1].calls && outs[2].calls, 5000);
        QCOMPARE(signedOut.count(), 1);
        for (auto &o : outs)
            QCOMPARE(o.reply.status, 401);
        // All three fields go together, so no user id is left behind without tokens.
        QVERIFY(SessionStore::instance().accessToken.isEmpty());
        QVERIFY(SessionStore::instance().refreshToken.isEmpty());
        QVERIFY(SessionStore::instance().userId.isEmpty());
        QCOMPARE(server->requestCount("POST", "/api/auth/refresh"), 1);
    }

    // Without a refresh token there is nothing to renew, so the 401 goes straight to the caller
    // and no refresh is sent.
    void signedOutRefusalArrivesAtOnce()
    {
        SessionStore::instance().clear(QStringLiteral("test"));
        Outcome out;
        api->call("GET", "/users/me", record(out));
        QTRY_COMPARE_WITH_TIMEOUT(out.calls, 1, 5000);
        QCOMPARE(out.reply.status, 401);
        QCOMPARE(server->requestCount("POST", "/api/auth/refresh"), 0);
    }

    void refreshAnswerWithoutRefreshTokenOrUserKeepsThem()
    {
        // A service variant that answers the refresh with an access token only.
        server = std::make_unique<dev::Server>(nullptr, false);
        QVERIFY(server->listen(0));
        useService(server->baseUrl());
        server->route("POST", "/api/auth/refresh", [](const dev::Request &) {
            return dev::Response::data(QJsonObject{{"accessToken", "fresh-access"}});
        }, dev::Auth::None);
        // Ends at 2: the refused request with "stale" and the repeat with "fresh-access".
        int hits = 0;
        // Registered without the server's own token check, so the handler compares the header
        // itself. A 200 can only mean that the repeat carried the new token.
        server->route("GET", "/api/ping", [&hits](const dev::Request &req) {
            ++hits;
            return req.header("authorization") == "Bearer fresh-access" ? dev::Response::json(QJsonObject{{"ok", true}})
                                                                         : dev::Response::error(401, "expired");
        }, dev::Auth::None);
        // Replaces the session from init() with values that are easy to recognise. The refresh
        // answer names neither a refresh token nor a user, and these two must survive it.
        SessionStore::instance().save("stale", "keep-me", "u-kept");
        Outcome out;
        api->call("GET", "/ping", record(out));
        QTRY_COMPARE_WITH_TIMEOUT(out.calls, 1, 5000);
        QCOMPARE(out.reply.status, 200);
        QCOMPARE(hits, 2);
        QCOMPARE(SessionStore::instance().accessToken, QStringLiteral("fresh-access"));
        QCOMPARE(SessionStore::instance().refreshToken, QStringLiteral("keep-me"));
        QCOMPARE(SessionStore::instance().userId, QStringLiteral("u-kept"));
    }

    // The file name has Cyrillic letters, a space and double quotes. The letters and the space
    // must arrive unchanged, while each quote becomes an underscore, since a quote would end the
    // quoted name in the form header.
    void uploadSendsTheFileAndGivesItsUrl()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("отчёт \"итог\".txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello upload");
        // Closing flushes the buffered text to disk; upload() opens the file by its path and could
        // otherwise find it empty.
        f.close();
        QString url = QStringLiteral("unset");
        int calls = 0;
        api->upload("/files/upload", path, "file", [&](const QString &u) {
            ++calls;
            url = u;
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
        QVERIFY2(url.startsWith(QLatin1String("/uploads/")), qPrintable(url));
        const auto *stored = server->storedFile(url);
        QVERIFY(stored);
        QCOMPARE(stored->bytes, QByteArray("hello upload"));
        QCOMPARE(stored->fileName, QStringLiteral("отчёт _итог_.txt"));
        QCOMPARE(stored->contentType, QByteArray("text/plain"));
        const auto *sent = lastTo("/api/files/upload");
        QVERIFY(sent->headers.value("user-agent").startsWith("VornArdish/1.0.12 ("));
        QCOMPARE(sent->headers.value("authorization"), "Bearer " + SessionStore::instance().accessToken.toUtf8());
        QCOMPARE(sent->headers.value("x-device-id"), SessionStore::instance().deviceId.toUtf8());
        // An upload carries the same agent, token and device headers as call(), but no Accept.
        QVERIFY(!sent->headers.contains("accept"));

        // The stored file comes back, also in slices.
        QNetworkAccessManager nam;
        // Skips the six bytes of "hello " and so gets "upload" with status 206. The plain manager
        // sends no token, so the media address has to work without one.
        QNetworkRequest req(QUrl(mediaUrl(url)));
        req.setRawHeader("Range", "bytes=6-");
        QNetworkReply *reply = nam.get(req);
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 5000);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
        QCOMPARE(reply->readAll(), QByteArray("upload"));
        delete reply;
    }

    // A file that cannot be opened and an upload the server refuses look the same to the caller:
    // one call with an empty URL. The starting value "unset" keeps an untouched variable from
    // passing as empty.
    void uploadFailuresGiveAnEmptyUrl()
    {
        int calls = 0;
        QString url = QStringLiteral("unset");
        api->upload("/files/upload", "/nonexistent/file.png", "file", [&](const QString &u) {
            ++calls;
            url = u;
        });
        QCOMPARE(calls, 1); // at once, before upload() returns
        QVERIFY(url.isEmpty());

        QTemporaryDir dir;
        QFile f(dir.filePath("a.png"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        server->addHttpFault({QStringLiteral("/api/files/upload"), 500, 0, 1, {}});
        calls = 0;
        url = QStringLiteral("unset");
        api->upload("/files/upload", f.fileName(), "file", [&](const QString &u) {
            ++calls;
            url = u;
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
        QVERIFY(url.isEmpty());
    }

    // No event loop runs between the call and the delete, so the reply is bound to arrive after
    // its owner is gone.
    void guardedCallbackDropsAfterItsOwner()
    {
        auto *owner = new QObject;
        int calls = 0;
        api->call("GET", "/users/me", guarded(owner, [&calls](const Reply &) { ++calls; }));
        delete owner;
        // A later request serves as a marker: once it is answered, the first has had its chance
        // too, and the short wait covers answers that arrive in the other order.
        Outcome after;
        api->call("GET", "/users/me", record(after));
        QTRY_COMPARE_WITH_TIMEOUT(after.calls, 1, 5000);
        QTest::qWait(50);
        QCOMPARE(calls, 0);

        // The same guard with a living owner, to show that it lets the reply through and does not
        // simply drop everything.
        QObject alive;
        api->call("GET", "/users/me", guarded(&alive, [&calls](const Reply &) { ++calls; }));
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
    }

    void mediaUrlsAndServiceAddress()
    {
        QTemporaryDir dir;
        // The file is really created, because on Unix its path starts with a slash just as
        // "/media/a.jpg" does, yet it must become a file URL and not one on the service.
        const QString local = dir.filePath("pic.png");
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(mediaUrl("/media/a.jpg"), server->baseUrl() + "/media/a.jpg");
        QCOMPARE(mediaUrl("https://cdn.example.org/a.jpg"), QStringLiteral("https://cdn.example.org/a.jpg"));
        QCOMPARE(mediaUrl(local), QUrl::fromLocalFile(local).toString());
        QCOMPARE(mediaUrl(QString()), QString());

        // The hub address follows the service address: http turns into ws, and https into wss.
        QCOMPARE(hubUrl().toString(), server->baseUrl().replace("http://", "ws://") + "/hubs/chat");
        // Plain http only to a loopback host; otherwise the build default stays.
        useService("http://example.org:8080");
        QCOMPARE(baseUrl(), QStringLiteral(VORN_SERVICE_URL));
        useService("https://vorn.example.org");
        QCOMPARE(baseUrl(), QStringLiteral("https://vorn.example.org"));
        QCOMPARE(hubUrl().toString(), QStringLiteral("wss://vorn.example.org/hubs/chat"));
        // The trailing slash is cut, so that paths starting with a slash can be appended directly.
        useService("http://localhost:9000/");
        QCOMPARE(baseUrl(), QStringLiteral("http://localhost:9000"));
        // A loopback host does not help when the scheme is neither http nor https. The fallback is
        // the build's address, not the one set just before.
        useService("ftp://127.0.0.1");
        QCOMPARE(baseUrl(), QStringLiteral(VORN_SERVICE_URL));
        useService(server->baseUrl());
    }

    // The order matters: the refusal has to be seen before trustCa(), after which the client
    // accepts the certificate.
    void httpsAndWssWithATestCa()
    {
        QTemporaryDir dir;
        const TestCertificates certs = makeCertificates(dir.path());
        if (!certs.ok)
            QSKIP("openssl is not available");
        server = std::make_unique<dev::Server>();
        QVERIFY(server->listen(0, {certs.certPath, certs.keyPath}));
        QVERIFY(server->baseUrl().startsWith("https://127.0.0.1:"));

        // Without the CA a fresh manager refuses the certificate.
        {
            QNetworkAccessManager fresh;
            QNetworkReply *reply = fresh.get(QNetworkRequest(QUrl(server->baseUrl() + "/api/health")));
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
            QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
            delete reply;
        }
        trustCa(certs.caPath);
        useService(server->baseUrl());
        // The stored tokens came from the plain server that init() made, so the new one needs a
        // session of its own.
        signIn();
        Outcome out;
        api->call("GET", "/users/me", record(out));
        QTRY_COMPARE_WITH_TIMEOUT(out.calls, 1, 10000);
        QCOMPARE(out.reply.status, 200);
        QCOMPARE(out.reply.data().toObject().value("id").toString(), meId);

        Hub *hub = Hub::instance();
        // Set up before start(), so that the first state change cannot be missed.
        QSignalSpy state(hub, &Hub::stateChanged);
        hub->start();
        QVERIFY(state.wait(10000));
        QCOMPARE(state.first().first().toBool(), true);
        QCOMPARE(hub->isConnected(), true);
        // The hub is shared and would outlive this server, so it is stopped and seen to be
        // disconnected before the test ends.
        hub->stop();
        QTRY_VERIFY(!hub->isConnected());
    }
};

// No test opens a window, so a QCoreApplication is enough.
VORN_FOUNDATION_TEST_MAIN(ApiTest, QCoreApplication)
#include "tst_api.moc"
