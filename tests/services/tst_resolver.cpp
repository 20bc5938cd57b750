// The resolver against the stand-in: one request per item, the poll merge rules of
// "PollUpdated", only successful poll answers replacing the cache, and identifiers from other
// people's markup never steering a request to another route.
#include "tests/services/services_env.h"

#include "core/hub.h"
#include "devserver/chats.h"
#include "services/resolver.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

#include <memory>

using namespace servicestest;

namespace {

// Counts by path prefix whatever the HTTP method, over everything logged since the server started
// or since the last clearRequestLog(). A prefix ending in a slash covers all ids under a route, so
// a request for an unexpected id shows up in the count too.
int requestsTo(const dev::Server &server, const QString &prefix)
{
    int n = 0;
    for (const dev::LoggedRequest &r : server.requestLog())
        n += r.path.startsWith(prefix) ? 1 : 0;
    return n;
}

// Text that does not parse gives an empty object, so a typo in a literal shows up as a poll with
// no id and not as a parse error.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Emits the hub's signal by hand, so the merge rules can be tested with no live connection. The
// tests read the cache on the very next line and so rely on the resolver handling the event before
// emit returns.
void pollUpdated(const QJsonObject &poll)
{
    emit Hub::instance()->event(QStringLiteral("PollUpdated"), QJsonArray{poll});
}

} // namespace

// The resolver is one instance shared by all tests, while the server is made anew for each. No
// test empties the resolver's cache directly, so a new test should use literal ids of its own: a
// leftover "m1" would turn a first store into a merge.
class ResolverTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<dev::Server> server;
    Resolver *resolver = nullptr;

    // A poll made through the service by another member of a chat the user is in.
    QString createPoll(const QString &creator, const QJsonObject &extra = {})
    {
        // The result is an empty string when no shared group exists, when no answer comes within
        // five seconds or when the answer carries no id. Callers check for that before going on.
        QString chatId;
        // Any group both share.
        dev::Chats &chats = dev::Chats::of(*server);
        for (const dev::ChatRoom &room : std::as_const(chats.rooms))
            if (!room.isTopic() && room.type == QLatin1String("Group") && chats.isMember(room, creator)
                && chats.isMember(room, QStringLiteral("u1"))) {
                chatId = room.id;
                break;
            }
        if (chatId.isEmpty())
            return {};
        // The poll is posted with the creator's own token and a separate network manager, so the
        // server sees another member as its author and the resolver takes no part in the request.
        const QString token = server->issueTokens(creator, QStringLiteral("dev")).value("accessToken").toString();
        QJsonObject body{{"chatId", chatId}, {"question", "Q?"}, {"options", QJsonArray{"a", "b", "c"}}};
        // Keys in extra are added to the body or replace the defaults: {"isMultiple", true} adds a
        // field, while a "question" would override "Q?".
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        QNetworkAccessManager nam;
        QNetworkRequest req(QUrl(server->baseUrl() + "/api/chats/polls"));
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = nam.post(req, QJsonDocument(body).toJson());
        // Attaching the spy after post() misses nothing, because the reply finishes only once the
        // event loop runs, which happens inside wait().
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!done.wait(5000))
            return {};
        const QString id = QJsonDocument::fromJson(reply->readAll()).object().value("data").toObject().value("id").toString();
        reply->deleteLater();
        return id;
    }

private Q_SLOTS:
    void initTestCase() { resolver = Resolver::instance(); }
    // Runs before each test and each data row. The order matters: the server must be listening
    // before its address can be handed to the client, and signing in needs that address.
    void init()
    {
        server = std::make_unique<dev::Server>();
        // Port 0 lets the system pick a free port, so parallel runs do not collide.
        QVERIFY(server->listen(0));
        useService(*server);
        signIn(*server);
    }
    void cleanup() { server.reset(); }

    void pollIsAskedForOnce()
    {
        const QString id = createPoll(QStringLiteral("u2"));
        QVERIFY(!id.isEmpty());
        server->clearRequestLog();
        QSignalSpy resolved(resolver, &Resolver::resolved);
        QVERIFY(resolver->poll(id).isEmpty());
        // No event loop has run since the first call, so its answer cannot have arrived. This call
        // must join the pending request, which the count of 1 below confirms.
        QVERIFY(resolver->poll(id).isEmpty());
        QVERIFY(resolved.wait(5000));
        QCOMPARE(resolver->poll(id).value("question").toString(), QStringLiteral("Q?"));
        QCOMPARE(server->requestCount("GET", "/api/chats/polls/" + id), 1);
    }

    void stickersAndAddresses()
    {
        server->clearRequestLog();
        // An empty id, a full address and a rooted path come back unchanged and at once. That they
        // cost no request shows in the later count of 1, which belongs to "st2" alone.
        QCOMPARE(resolver->sticker(QString()), QString());
        QCOMPARE(resolver->sticker(QStringLiteral("https://cdn.example/s.webp")), QStringLiteral("https://cdn.example/s.webp"));
        QCOMPARE(resolver->sticker(QStringLiteral("/media/stickers/st1.png")), QStringLiteral("/media/stickers/st1.png"));
        QSignalSpy resolved(resolver, &Resolver::resolved);
        QCOMPARE(resolver->sticker(QStringLiteral("st2")), QString());
        QVERIFY(resolved.wait(5000));
        QCOMPARE(resolver->sticker(QStringLiteral("st2")), QStringLiteral("/media/stickers/st2.png"));
        QCOMPARE(requestsTo(*server, "/api/stickers/"), 1);
        // Unknown: asked once, never again.
        QCOMPARE(resolver->sticker(QStringLiteral("st-missing")), QString());
        QTRY_COMPARE(requestsTo(*server, "/api/stickers/"), 2);
        QCOMPARE(resolver->sticker(QStringLiteral("st-missing")), QString());
        // Gives a wrongly repeated request time to reach the log before the count is taken again.
        QTest::qWait(50);
        QCOMPARE(requestsTo(*server, "/api/stickers/"), 2);
    }

    void giftTitles()
    {
        QSignalSpy resolved(resolver, &Resolver::resolved);
        // gift() returns the picture's path, empty until the answer is in, while the title lands
        // in giftTitles under the same id.
        QCOMPARE(resolver->gift(QStringLiteral("gift-plain")), QString());
        QCOMPARE(resolver->gift(QStringLiteral("gift-rose")), QString());
        QTRY_COMPARE(resolved.size(), 2);
        QCOMPARE(resolver->giftTitles.value(QStringLiteral("gift-plain")), QStringLiteral("Подарок"));
        QCOMPARE(resolver->giftTitles.value(QStringLiteral("gift-rose")), QStringLiteral("Подарок · Роза"));
        QCOMPARE(resolver->gift(QStringLiteral("gift-rose")), QStringLiteral("/media/gifts/gift-rose.png"));
        // A gift without a picture stores and emits nothing and is not asked for again.
        resolved.clear();
        QCOMPARE(resolver->gift(QStringLiteral("gift-nope")), QString());
        // There is no signal to wait for here, so the test watches the server's log; the pause
        // after it leaves time for the answer to be handled.
        QTRY_COMPARE(requestsTo(*server, "/api/gifts/gift-nope"), 1);
        QTest::qWait(50);
        QCOMPARE(resolved.size(), 0);
        QVERIFY(!resolver->giftTitles.contains(QStringLiteral("gift-nope")));
        resolver->gift(QStringLiteral("gift-nope"));
        QCOMPARE(requestsTo(*server, "/api/gifts/gift-nope"), 1);
    }

    void linkCards()
    {
        QSignalSpy resolved(resolver, &Resolver::resolved);
        const QString known = QStringLiteral("https://example.org/news");
        QVERIFY(resolver->link(known).isEmpty());
        QVERIFY(resolved.wait(5000));
        QCOMPARE(resolver->link(known).title, QStringLiteral("Весна пришла раньше срока"));
        const dev::LoggedRequest *asked = nullptr;
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.path == QLatin1String("/api/link-preview"))
                asked = &r;
        QVERIFY(asked);
        // The address is escaped as a whole, ":" and "/" included, so that a "?" or "&" inside it
        // could not be read as part of the outer query.
        QCOMPARE(asked->query, QStringLiteral("url=https%3A%2F%2Fexample.org%2Fnews"));
        // Only a site name: stored and served, but nothing to announce.
        resolved.clear();
        const QString bare = QStringLiteral("https://bare.example/page?a=1&b=2");
        resolver->link(bare);
        // The macro calls link() again on every try until the card is stored, since no signal
        // marks its arrival.
        QTRY_COMPARE(resolver->link(bare).siteName, QStringLiteral("bare.example"));
        QCOMPARE(resolved.size(), 0);
    }

    void pollUpdatedMergeTable()
    {
        // The steps build on each other: this event fills an empty slot, and each later one for
        // "m1" is merged into what the previous one left.
        pollUpdated(object(R"({"id":"m1","question":"q","myVotes":[1,2],"isQuiz":true,"correctOption":2,"explanation":"why"})"));
        QCOMPARE(resolver->poll("m1").value("myVotes").toArray(), (QJsonArray{1, 2}));
        // Missing and empty choices keep ours; a null answer keeps the disclosed one.
        pollUpdated(object(R"({"id":"m1","question":"q2","correctOption":null})"));
        QCOMPARE(resolver->poll("m1").value("question").toString(), QStringLiteral("q2"));
        QCOMPARE(resolver->poll("m1").value("myVotes").toArray(), (QJsonArray{1, 2}));
        // A null would read as 0 through toInt(), so 2 proves that the earlier answer survived.
        QCOMPARE(resolver->poll("m1").value("correctOption").toInt(), 2);
        QCOMPARE(resolver->poll("m1").value("explanation").toString(), QStringLiteral("why"));
        pollUpdated(object(R"({"id":"m1","myVotes":[]})"));
        QCOMPARE(resolver->poll("m1").value("myVotes").toArray(), (QJsonArray{1, 2}));
        // A list with entries replaces the old one whole and is not joined to it: [1,2] becomes
        // [0].
        pollUpdated(object(R"({"id":"m1","myVotes":[0]})"));
        QCOMPARE(resolver->poll("m1").value("myVotes").toArray(), (QJsonArray{0}));
        // Not cached: stored as received. No id: ignored.
        pollUpdated(object(R"({"id":"m2","question":"fresh"})"));
        QCOMPARE(resolver->poll("m2").value("question").toString(), QStringLiteral("fresh"));
        // Created only now, so the events stored above do not count.
        QSignalSpy resolved(resolver, &Resolver::resolved);
        pollUpdated(object(R"({"question":"no id"})"));
        emit Hub::instance()->event(QStringLiteral("SomethingElse"), QJsonArray{object(R"({"id":"m3"})")});
        QCOMPARE(resolved.size(), 0);
    }

    void hiddenResultsOfOwnOpenPollAreFetched()
    {
        server->clearRequestLog();
        // Only this poll meets all three conditions: hidden results, still open, created by the
        // signed-in user. The next two each break one, "own2" by being closed and "own3" by its
        // creator.
        pollUpdated(object(R"({"id":"own1","hideResults":true,"isClosed":false,"createdBy":"u1"})"));
        pollUpdated(object(R"({"id":"own2","hideResults":true,"isClosed":true,"createdBy":"u1"})"));
        pollUpdated(object(R"({"id":"own3","hideResults":true,"isClosed":false,"createdBy":"u2"})"));
        QTRY_COMPARE(requestsTo(*server, "/api/chats/polls/"), 1);
        QTest::qWait(50);
        QCOMPARE(server->requestCount("GET", "/api/chats/polls/own1"), 1);
        // The prefix count would also catch a fetch of "own2" or "own3" that came late.
        QCOMPARE(requestsTo(*server, "/api/chats/polls/"), 1);
    }

    void votesReplaceThePollOnlyOnSuccess()
    {
        // The poll must allow several choices, because the first vote below sends two.
        const QString id = createPoll(QStringLiteral("u2"), QJsonObject{{"isMultiple", true}});
        QVERIFY(!id.isEmpty());
        QSignalSpy resolved(resolver, &Resolver::resolved);
        resolver->vote(id, {2, 0});
        QVERIFY(resolved.wait(5000));
        // The choices keep the order in which they were sent, 2 before 0.
        QCOMPARE(resolver->poll(id).value("myVotes").toArray(), (QJsonArray{2, 0}));
        const dev::LoggedRequest *sent = nullptr;
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.path.endsWith(QLatin1String("/vote")))
                sent = &r;
        QVERIFY(sent);
        // Parsed objects are compared, so spacing does not matter but the order of the indices
        // does.
        QCOMPARE(QJsonDocument::fromJson(sent->body).object(), object(R"({"optionIndices":[2,0]})"));
        resolver->vote(id, {1});
        QVERIFY(resolved.wait(5000));
        QCOMPARE(resolver->poll(id).value("myVotes").toArray(), (QJsonArray{1}));
        QCOMPARE(server->requestCount("POST", "/api/chats/polls/" + id + "/vote"), 2);

        // We own the group, so closing goes through and replaces the poll.
        resolver->closePoll(id);
        QVERIFY(resolved.wait(5000));
        QVERIFY(resolver->poll(id).value("isClosed").toBool());
        // A vote on a closed poll is refused with 409: that error body is not a poll.
        const QJsonObject before = resolver->poll(id);
        resolved.clear();
        resolver->vote(id, {0});
        QTRY_COMPARE(server->requestCount("POST", "/api/chats/polls/" + id + "/vote"), 3);
        // The log shows the request before the client has handled the refusal, so wait for that
        // before checking that nothing changed.
        QTest::qWait(100);
        QCOMPARE(resolved.size(), 0);
        QCOMPARE(resolver->poll(id), before);
    }

    void identifiersFromMarkupStayInTheirSegment_data()
    {
        QTest::addColumn<QString>("id");
        // Pasted raw into "/api/chats/polls/<id>/vote", this would resolve to
        // "/api/chats/c1/leave", with the trailing "?" turning "/vote" into a mere query.
        QTest::newRow("climbs to another route") << QStringLiteral("../../chats/c1/leave?");
        QTest::newRow("query") << QStringLiteral("p1?x=1");
        QTest::newRow("slash") << QStringLiteral("a/b");
        QTest::newRow("dot dot") << QStringLiteral("..");
        // A server that decodes the path would see "a/b" here, two segments instead of one.
        QTest::newRow("encoded slash") << QStringLiteral("a%2Fb");
        QTest::newRow("space") << QStringLiteral("a b");
        QTest::newRow("hash") << QStringLiteral("x#y");
        QTest::newRow("too long") << QString(300, QLatin1Char('a'));
    }
    void identifiersFromMarkupStayInTheirSegment()
    {
        QFETCH(QString, id);
        server->clearRequestLog();
        resolver->poll(id);
        resolver->gift(id);
        resolver->sticker(id);
        resolver->vote(id, {0});
        resolver->closePoll(id);
        QTest::qWait(100);
        // Zero requests means that such ids are refused before anything is sent, not escaped and
        // passed on.
        QCOMPARE(server->requestLog().size(), 0);
    }

    void pollUpdatedArrivesOverTheHub()
    {
        const QString id = createPoll(QStringLiteral("u2"));
        QVERIFY(!id.isEmpty());
        // Puts the poll in the cache first, so the later event meets an existing entry with its
        // old count.
        resolver->poll(id);
        QTRY_VERIFY(!resolver->poll(id).isEmpty());
        QSignalSpy connected(Hub::instance(), &Hub::stateChanged);
        Hub::instance()->start();
        // The hub must be connected before the vote is cast, or the broadcast would have no one to
        // reach.
        QTRY_VERIFY_WITH_TIMEOUT(Hub::instance()->isConnected(), 10000);
        // Another member votes: the broadcast reaches us with the new count.
        const QString token = server->issueTokens(QStringLiteral("u2"), QStringLiteral("dev")).value("accessToken").toString();
        // The vote goes out beside the resolver, so its answer never reaches the cache; the new
        // count has to come through the event.
        QNetworkAccessManager nam;
        QNetworkRequest req(QUrl(server->baseUrl() + "/api/chats/polls/" + id + "/vote"));
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = nam.post(req, R"({"optionIndices":[1]})");
        QTRY_COMPARE_WITH_TIMEOUT(resolver->poll(id).value("totalVotes").toInt(), 1, 10000);
        reply->deleteLater();
        // The hub outlives this test, so it is stopped before cleanup() destroys the server it is
        // connected to.
        Hub::instance()->stop();
    }
};

VORN_SERVICES_TEST_MAIN(ResolverTest, QCoreApplication)
#include "tst_resolver.moc"
