// The account scope against the real stand-in over loopback: what the account had in flight
// when it ended never answers and never goes out again under the next account's token, and what
// the scope adopted ends with it.
#include "tests/core/foundation_env.h"

#include "core/accountscope.h"
#include "core/api.h"
#include "core/sessionstore.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

using namespace foundationtest;

namespace {

const QString one = QStringLiteral("u1");
const QString two = QStringLiteral("u2");

} // namespace

class AccountScopeTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<dev::Server> server;

    void signInAs(const QString &userId)
    {
        const QJsonObject tokens = server->issueTokens(userId, SessionStore::instance().deviceId);
        SessionStore::instance().save(tokens.value("accessToken").toString(), tokens.value("refreshToken").toString(), userId);
    }

    int requestsOf(const QString &userId, const QString &path) const
    {
        int n = 0;
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.userId == userId && r.path == path)
                ++n;
        return n;
    }

    // The next account takes over: the session holds its tokens, then the scope is renewed, as
    // the main window does on a switch.
    void switchTo(const QString &userId)
    {
        signInAs(userId);
        AccountScope::renew();
    }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<dev::Server>();
        QVERIFY(server->listen(0));
        useService(server->baseUrl());
        signInAs(one);
        AccountScope::renew();
        QCOMPARE(AccountScope::current()->userId(), one);
    }

    void cleanup()
    {
        AccountScope::renew();
        server.reset();
        SessionStore::instance().clear(QStringLiteral("test"));
    }

    void theAnswerToAnEndedAccountIsDropped()
    {
        server->addHttpFault({QStringLiteral("/api/chats"), 0, 300, 1, "GET", true});
        int answered = 0;
        Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/chats"), [&](const Reply &) { ++answered; });
        QTRY_COMPARE(server->requestCount("GET", QStringLiteral("/api/chats")), 1);
        switchTo(two);
        QTest::qWait(500);
        QCOMPARE(answered, 0);
        // The next account's own requests go as usual.
        Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/chats"), [&](const Reply &r) { answered += r.ok() ? 10 : 100; });
        QTRY_COMPARE(answered, 10);
        QCOMPARE(requestsOf(two, QStringLiteral("/api/chats")), 1);
    }

    void aRefreshUnderWayForAnEndedAccountChangesNothingAndRepeatsNothing()
    {
        server->expireAccessTokens();
        // The refresh is held long enough for the switch to happen first.
        server->addHttpFault({QStringLiteral("/api/auth/refresh"), 0, 300, 1, "POST", true});
        int answered = 0;
        QSignalSpy renewed(Api::instance(), &Api::renewed);
        Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/users/me"), [&](const Reply &) { ++answered; });
        QTRY_COMPARE(server->requestCount("POST", QStringLiteral("/api/auth/refresh")), 1);
        switchTo(two);
        const QString access = SessionStore::instance().accessToken;
        QTest::qWait(500);
        QCOMPARE(answered, 0);
        QCOMPARE(renewed.count(), 0);
        // The second account's sign-in stands; the first account's request never went again.
        QCOMPARE(SessionStore::instance().userId, two);
        QCOMPARE(SessionStore::instance().accessToken, access);
        QCOMPARE(requestsOf(two, QStringLiteral("/api/users/me")), 0);
        // And a refresh of the second account runs afresh, not folded into the dropped one.
        server->expireAccessTokens();
        Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/users/me"), [&](const Reply &r) { answered += r.ok() ? 10 : 100; });
        QTRY_COMPARE(answered, 10);
        QCOMPARE(requestsOf(two, QStringLiteral("/api/users/me")), 1);
    }

    void aRequestBuiltElsewhereWithTheAccountsTokenIsAbortedUnanswered()
    {
        server->addHttpFault({QStringLiteral("/api/stories"), 0, 300, 1, "POST", true});
        QNetworkRequest request(QUrl(server->baseUrl() + QStringLiteral("/api/stories")));
        request.setRawHeader("Authorization", "Bearer " + SessionStore::instance().accessToken.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QPointer<QNetworkReply> reply = Api::instance()->manager->post(request, QByteArray("{}"));
        int finished = 0;
        connect(reply, &QNetworkReply::finished, this, [&] { ++finished; });
        QTRY_COMPARE(server->requestCount("POST", QStringLiteral("/api/stories")), 1);
        switchTo(two);
        QTRY_VERIFY(!reply);
        QTest::qWait(400);
        QCOMPARE(finished, 0);
    }

    void theAccountsLastWordAfterItsEndGoesOut()
    {
        // Sent once the scope has ended (a sign-out, a draft typed in the last second): untouched.
        const QString access = SessionStore::instance().accessToken;
        switchTo(two);
        QNetworkReply *reply = Api::instance()->send(QStringLiteral("GET"), QStringLiteral("/users/me"), QJsonObject(), access);
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(5000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(requestsOf(one, QStringLiteral("/api/users/me")), 1);
        reply->deleteLater();
    }

    void whatTheScopeAdoptedEndsWithIt()
    {
        QPointer<QObject> window = AccountScope::current()->adopt(new QObject);
        QPointer<QObject> program = new QObject;
        AccountScope::current()->adopt(program.data());
        AccountScope::current()->release(program);
        int resets = 0;
        QObject context;
        AccountScope::onEnd(&context, [&] { ++resets; });
        QSignalSpy asked(AccountScope::current(), &AccountScope::settingsAsked);
        QPointer<AccountScope> ended = AccountScope::current();
        switchTo(two);
        QVERIFY(ended->hasEnded());
        ended->askSettings(10); // a window of the ended account asks: nobody hears it
        QCOMPARE(asked.count(), 0);
        QCOMPARE(resets, 1);
        QTRY_VERIFY(!window);
        QVERIFY(program);
        delete program.data();
        // Adopted after the end (a reply that raced the switch): gone at once.
        if (ended) {
            QPointer<QObject> late = ended->adopt(new QObject);
            QTRY_VERIFY(!late);
        }
        QVERIFY(AccountScope::current() != ended.data());
        QCOMPARE(AccountScope::current()->userId(), two);
    }
};

VORN_FOUNDATION_TEST_MAIN(AccountScopeTest, QCoreApplication)
#include "tst_accountscope.moc"
