// The account session against the real stand-in over loopback: what the account had in flight
// when it ended completes once as cancelled and never goes out again under the next account's
// token, its last words go with its own token, and what it owned ends with it.
#include "tests/core/foundation_env.h"

#include "core/accountsession.h"
#include "core/api.h"
#include "core/sessionstore.h"
#include "platform/network.h"

#include <QSignalSpy>
#include <QTimer>

#include <memory>

using namespace foundationtest;

namespace {

const QString one = QStringLiteral("u1");
const QString two = QStringLiteral("u2");

// Per-account state as a service keeps it.
class Votes : public QObject
{
    Q_OBJECT
public:
    explicit Votes(AccountSession *session) : QObject(session) {}
    QStringList chosen;
};

} // namespace

class AccountSessionTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<dev::Server> server;
    QPointer<AccountSession> session;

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

    // The next account takes over as the main window does on a switch: the session store holds
    // its tokens, the old session ends, a new one begins.
    void switchTo(const QString &userId)
    {
        signInAs(userId);
        session->end();
        session = new AccountSession;
    }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<dev::Server>();
        QVERIFY(server->listen(0));
        useService(server->baseUrl());
        signInAs(one);
        session = new AccountSession;
        QCOMPARE(AccountSession::active(), session.data());
        QCOMPARE(session->userId(), one);
    }

    void cleanup()
    {
        if (session)
            session->end();
        QTRY_VERIFY(!session);
        server.reset();
        SessionStore::instance().clear(QStringLiteral("test"));
    }

    void theAnswerToAnEndedAccountCompletesOnceAsCancelled()
    {
        server->addHttpFault({QStringLiteral("/api/chats"), 0, 300, 1, "GET", true});
        int answered = 0;
        bool cancelled = false;
        Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/chats"), [&](const Reply &r) {
            ++answered;
            cancelled = r.cancelled && !r.ok() && r.errorText().isEmpty();
        });
        QTRY_COMPARE(server->requestCount("GET", QStringLiteral("/api/chats")), 1);
        switchTo(two);
        QTRY_COMPARE(answered, 1);
        QVERIFY(cancelled);
        QTest::qWait(500);
        QCOMPARE(answered, 1);
        // The next account's own requests go as usual.
        Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/chats"), [&](const Reply &r) { answered += r.ok() ? 10 : 100; });
        QTRY_COMPARE(answered, 11);
        QCOMPARE(requestsOf(two, QStringLiteral("/api/chats")), 1);
    }

    void aRequestForAnEndedSessionIsNeverSent()
    {
        QPointer<AccountSession> first = session;
        switchTo(two);
        int answered = 0;
        bool cancelled = false;
        // Work the first account left for later asks for it after the switch.
        Api::instance()->authorizedFor(first, QStringLiteral("POST"), QStringLiteral("/users/u3/block"), QJsonObject(),
                                       [&](const Reply &r) { ++answered; cancelled = r.cancelled; });
        QTRY_COMPARE(answered, 1);
        QVERIFY(cancelled);
        QCOMPARE(server->requestCount("POST", QStringLiteral("/api/users/u3/block")), 0);
    }

    void aRefreshUnderWayForAnEndedAccountChangesNothingAndRepeatsNothing()
    {
        server->expireAccessTokens();
        // The refresh is held long enough for the switch to happen first.
        server->addHttpFault({QStringLiteral("/api/auth/refresh"), 0, 300, 1, "POST", true});
        int answered = 0;
        QSignalSpy renewed(Api::instance(), &Api::renewed);
        Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/users/me"), [&](const Reply &r) { answered += r.cancelled ? 1 : 1000; });
        QTRY_COMPARE(server->requestCount("POST", QStringLiteral("/api/auth/refresh")), 1);
        switchTo(two);
        const QString access = SessionStore::instance().accessToken;
        QTRY_COMPARE(answered, 1);
        QTest::qWait(500);
        QCOMPARE(answered, 1);
        QCOMPARE(renewed.count(), 0);
        // The second account's sign-in stands; the first account's request never went again.
        QCOMPARE(SessionStore::instance().userId, two);
        QCOMPARE(SessionStore::instance().accessToken, access);
        QCOMPARE(requestsOf(two, QStringLiteral("/api/users/me")), 0);
        // And a refresh of the second account runs afresh, not folded into the dropped one.
        server->expireAccessTokens();
        Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/users/me"), [&](const Reply &r) { answered += r.ok() ? 10 : 100; });
        QTRY_COMPARE(answered, 11);
        QCOMPARE(requestsOf(two, QStringLiteral("/api/users/me")), 1);
    }

    void aRequestBuiltElsewhereWithTheAccountsTokenCompletesCancelled()
    {
        server->addHttpFault({QStringLiteral("/api/stories"), 0, 300, 1, "POST", true});
        NetRequest request;
        request.url = QUrl(server->baseUrl() + QStringLiteral("/api/stories"));
        request.verb = "POST";
        request.setHeader("Authorization", "Bearer " + SessionStore::instance().accessToken.toUtf8());
        request.setHeader("Content-Type", "application/json");
        request.body = "{}";
        QPointer<NetReply> reply = net::send(request);
        int finished = 0;
        int error = netcode::NoError;
        connect(reply, &NetReply::finished, this, [&, r = reply.data()] {
            ++finished;
            error = r->error();
            QVERIFY(AccountSession::wasCancelled(r));
            r->deleteLater();
        });
        QTRY_COMPARE(server->requestCount("POST", QStringLiteral("/api/stories")), 1);
        switchTo(two);
        QTRY_COMPARE(finished, 1);
        QCOMPARE(error, netcode::OperationCanceled);
        QTest::qWait(400);
        QCOMPARE(finished, 1);
    }

    void theLastWordsOfAnEndingAccountGoWithItsOwnToken()
    {
        // The session store already holds the next account when the first one ends, as on a switch.
        int answered = 0;
        connect(session, &AccountSession::ending, this, [&] {
            Api::instance()->authorized(QStringLiteral("GET"), QStringLiteral("/users/me"), QJsonObject(),
                                        [&](const Reply &r) { answered += r.ok() ? 1 : 100; });
        });
        switchTo(two);
        QTRY_COMPARE(answered, 1);
        QCOMPARE(requestsOf(one, QStringLiteral("/api/users/me")), 1);
        QCOMPARE(requestsOf(two, QStringLiteral("/api/users/me")), 0);
    }

    void theAccountsLastWordAfterItsEndGoesOut()
    {
        // Sent with its own token once the session has ended (a sign-out's logout): untouched.
        const QString access = SessionStore::instance().accessToken;
        switchTo(two);
        NetReply *reply = Api::instance()->send(QStringLiteral("GET"), QStringLiteral("/users/me"), QJsonObject(), access);
        QSignalSpy done(reply, &NetReply::finished);
        QVERIFY(done.wait(5000));
        QCOMPARE(reply->status(), 200);
        QCOMPARE(requestsOf(one, QStringLiteral("/api/users/me")), 1);
        reply->deleteLater();
    }

    void whatTheSessionOwnsEndsWithIt()
    {
        QPointer<QObject> window = session->own(new QObject);
        QPointer<Votes> votes = session->part<Votes>();
        QCOMPARE(session->part<Votes>(), votes.data());
        votes->chosen << QStringLiteral("p1:0");
        int begun = 0, ended = 0;
        QObject context;
        AccountSession::onBegin(&context, [&](AccountSession *s) {
            ++begun;
            connect(s, &AccountSession::ended, &context, [&] { ++ended; });
        });
        QCOMPARE(begun, 1); // joins the live session at once
        QPointer<AccountSession> first = session;
        switchTo(two);
        QVERIFY(!first || first->hasEnded());
        QCOMPARE(ended, 1);
        QCOMPARE(begun, 2);
        QVERIFY(!votes); // the next account's votes start empty
        QVERIFY(session->part<Votes>()->chosen.isEmpty());
        QTRY_VERIFY(!window);
        QTRY_VERIFY(!first); // the session itself goes too
        // Owned by a session that is ending (a reply that raced the switch): gone at once.
        QPointer<AccountSession> third = new AccountSession;
        QVERIFY(!session || session->hasEnded());
        third->end();
        QPointer<QObject> late = third->own(new QObject);
        QTRY_VERIFY(!late);
        session = new AccountSession;
    }
};

VORN_FOUNDATION_TEST_MAIN(AccountSessionTest, QCoreApplication)
#include "tst_accountsession.moc"
