// The chat store against the real stand-in service over loopback (REST and hub), and its rules
// by direct calls where a rule reads more clearly that way.

#include "tests/core/foundation_env.h"

#include "core/accountsession.h"
#include "core/api.h"
#include "core/hub.h"
#include "core/jsonread.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/search.h"
#include "store/store.h"
#include "tests/store/storetest.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// The account that init() signs in. The expected names, counts and roles below are those the dev
// service starts with for this user.
const QString me = QStringLiteral("u1");

// Records the store's signals in the order they come.
struct SignalLog
{
    // Entries are a bare name ("chats") or a name, a colon and a detail ("messages:" and the key),
    // so a whole list can be compared to check order as well as content.
    QStringList events;
    // The lambdas below have no receiver object that would end their connections, so the handles
    // are kept for the destructor.
    QList<QMetaObject::Connection> connections;

    explicit SignalLog(Store *s)
    {
        connections << QObject::connect(s, &Store::chatsChanged, [this] { events << "chats"; });
        connections << QObject::connect(s, &Store::topicsChanged, [this](const QString &g) { events << "topics:" + g; });
        connections << QObject::connect(s, &Store::foldersChanged, [this] { events << "folders"; });
        connections << QObject::connect(s, &Store::meChanged, [this] { events << "me"; });
        connections << QObject::connect(s, &Store::messagesChanged, [this](const QString &k) { events << "messages:" + k; });
        connections << QObject::connect(s, &Store::typingChanged, [this](const QString &k) { events << "typing:" + k; });
        connections << QObject::connect(s, &Store::remoteDraft, [this](const QString &k, const QString &t) { events << "remoteDraft:" + k + "=" + t; });
        // Takes the chat's name and not its id, so a case can check the title a notification would
        // show, such as group and topic joined.
        connections << QObject::connect(s, &Store::incoming, [this](const Chat &c, const Message &) { events << "incoming:" + c.name; });
        connections << QObject::connect(s, &Store::effectArrived, [this](const QString &, const QString &, const QString &e, bool mine) {
            events << QStringLiteral("effect:%1:%2").arg(e, mine ? "mine" : "theirs");
        });
        connections << QObject::connect(s, &Store::problem, [this](const QString &t) { events << "problem:" + t; });
    }
    ~SignalLog()
    {
        // The store outlives the log. Without this, the next signal after a case would run a
        // lambda on a log that is gone.
        for (const auto &c : connections)
            QObject::disconnect(c);
    }
    QStringList only(const QString &prefix) const
    {
        // Matches by prefix and keeps the order: only("messages") gathers the entries of every
        // key, only("messages:" + id) those of one chat.
        QStringList out;
        for (const QString &e : events)
            if (e.startsWith(prefix))
                out << e;
        return out;
    }
};

QString roomNamed(dev::Chats &chats, const QString &name)
{
    // The first room of that name wins. An unknown name gives an empty id, which shows up in the
    // case as a chat that cannot be found.
    for (const dev::ChatRoom &r : chats.rooms)
        if (r.name == name)
            return r.id;
    return {};
}

QString directWith(dev::Chats &chats, const QString &other)
{
    return chats.directBetween(me, other).id;
}

int countRequests(const dev::Server &server, const QByteArray &method, const QString &path)
{
    // Method and path must match whole, so "/api/chats" does not count requests for one chat's
    // messages. Paths are written here with the "/api" part that calls through Api leave out.
    int n = 0;
    for (const dev::LoggedRequest &r : server.requestLog())
        if (r.method == method && r.path == path)
            ++n;
    return n;
}

} // namespace

class TestStore : public QObject
{
    Q_OBJECT

private:
    // A new one for each case, so rooms, faults and the request log do not carry over.
    std::unique_ptr<dev::Server> server;
    // Each case signs in as an account of its own, as the program does: what the case before it
    // still had in flight when it ended is dropped, not laid over this case's state.
    QPointer<AccountSession> account;
    // The one shared instance, which lives through all cases; whatever a case puts into it has to
    // be taken out again, mostly by cleanup().
    Store *store = nullptr;

    dev::Chats &chats() { return dev::Chats::of(*server); }

    void signIn(const QString &userId) { storetest::signIn(*server, userId); }
    bool connectHub() { return storetest::connectHub(); }
    bool loadChats() { return storetest::loadChats(store); }
    bool loadMessages(const QString &key) { return storetest::loadMessages(store, key); }

private Q_SLOTS:
    void initTestCase()
    {
        store = Store::instance();
    }

    void init()
    {
        // The order matters: the server must listen before its address is known, the address and
        // the tokens must be set before the hub connects, and the session object is made for an
        // account already signed in. Chats are not loaded here, so a case can prepare the
        // service's data first.
        server = std::make_unique<dev::Server>();
        QVERIFY(server->listen(0));
        foundationtest::useService(server->baseUrl());
        signIn(me);
        account = new AccountSession;
        QVERIFY(connectHub());
    }

    void cleanup()
    {
        // The pointer is guarded because the session object may be gone by now. Then the hub stops
        // before the store is emptied, so no event can fill it again, and the server goes last,
        // when nothing talks to it any more. Qt Test runs this after a failed case too.
        if (account)
            account->end();
        Hub::instance()->stop();
        store->clear();
        server.reset();
    }

    // ---- the road of one sent message

    void sentMessageReplacesItsPendingCopyInPlace()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u3");
        QVERIFY(loadMessages(chatId));
        const qsizetype before = store->messages(chatId).size();
        const int unread = store->chat(chatId)->unreadCount;

        SignalLog log(store);
        // The blanks and the newline around the text are there to be trimmed: both the pending
        // copy and the confirmed message must hold the bare words.
        store->send(chatId, "  Привет из теста \n", false, QString());
        // Checked with no wait in between: the pending copy has to be in the list when send()
        // returns, before the service can have answered.
        QCOMPARE(store->messages(chatId).size(), before + 1);
        const Message pending = store->messages(chatId).last();
        QVERIFY(pending.pending);
        QVERIFY(pending.id.startsWith("local-"));
        // Six characters of "local-" and 36 of generated id. The prefix is what tells a message
        // the service does not know yet from a confirmed one.
        QCOMPARE(pending.id.size(), 6 + 36);
        QCOMPARE(pending.content, QStringLiteral("Привет из теста"));
        QCOMPARE(log.events, QStringList{"messages:" + chatId});

        // The count stays at before + 1 after the answer: the confirmed message takes the place of
        // the pending one and is not put beside it.
        QTRY_VERIFY_WITH_TIMEOUT(!store->messages(chatId).last().pending, 5000);
        const Message confirmed = store->messages(chatId).last();
        QCOMPARE(store->messages(chatId).size(), before + 1);
        QVERIFY(!confirmed.id.startsWith("local-"));
        QCOMPARE(confirmed.content, QStringLiteral("Привет из теста"));
        QCOMPARE(store->chat(chatId)->lastMessage.id, confirmed.id);
        QCOMPARE(store->chat(chatId)->unreadCount, unread); // our own message is not unread
        // One signal for the pending copy, then two for the confirmation, the chat list ahead of
        // the messages. Comparing the whole list also rules out a further signal up to this point,
        // such as "incoming" for the user's own message.
        QCOMPARE(log.events, (QStringList{"messages:" + chatId, "chats", "messages:" + chatId}));
    }

    void messageFromOthersSignalsInOrderAndNotifies()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u5");
        QVERIFY(loadMessages(chatId));
        // Given to the store directly, in the shape the hub uses: an array of arguments whose
        // first is an object. The mark is set so that the message below has something to clear.
        store->onHubEvent("TypingStarted", {QJsonObject{{"chatId", chatId}, {"userId", "u5"}}});
        QCOMPARE(store->typingNames(chatId), QStringList{"Иван"});

        SignalLog log(store);
        dev::ChatMessage &m = chats().post(chatId, "u5", "С праздником!", "confetti");
        QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), 4, 5000);
        // The four signals in their fixed order: list, messages, notification, effect. The typing
        // mark of the sender goes as well, and no typing entry stands among the four.
        QCOMPARE(log.events, (QStringList{"chats", "messages:" + chatId, "incoming:Иван Соколов", "effect:confetti:theirs"}));
        QCOMPARE(store->chat(chatId)->unreadCount, 1);
        QCOMPARE(store->messages(chatId).last().id, m.id);
        QVERIFY(store->typingNames(chatId).isEmpty());
        // the chat with the newest message leads the unpinned chats
        for (const Chat &c : store->chats) {
            // Pinned chats stand ahead whatever their activity, so the loop skips them, checks the
            // first unpinned chat and stops there.
            if (c.isPinned)
                continue;
            QCOMPARE(c.id, chatId);
            break;
        }
    }

    void messageForUnknownChatReloadsTheList()
    {
        QVERIFY(loadChats());
        // Made on the service after the list was loaded, so the store has no entry to put the
        // coming message into.
        dev::ChatRoom &fresh = chats().createRoom("Group", "Новая группа", "u2", {me});
        const QString id = fresh.id;
        SignalLog log(store);
        chats().post(id, "u2", "Добро пожаловать");
        QTRY_VERIFY_WITH_TIMEOUT(store->chat(id) != nullptr, 5000);
        // The chat arrives by way of a new list. The message that caused it is neither announced
        // nor kept as history, since a history of one message would look like a loaded page.
        QVERIFY(log.only("incoming").isEmpty());
        QVERIFY(store->messages(id).isEmpty());
    }

    void topicMessageUpdatesTopicAndGroup()
    {
        QVERIFY(loadChats());
        const QString group = roomNamed(chats(), "Клуб путешественников");
        const QString topic = roomNamed(chats(), "Горы");
        // Nothing here asks for the topics: loading the chats must fetch them for a group that has
        // them, and that answer comes later than the list.
        QTRY_VERIFY_WITH_TIMEOUT(store->topics.contains(group), 5000);
        const QList<Chat> list = store->topics.value(group);
        // The general topic carries the group's own id and stands first under its own name. An id
        // therefore does not tell group from general topic; which list it was found in does.
        QCOMPARE(list.first().id, group);
        QCOMPARE(list.first().name, QStringLiteral("Общее"));
        QCOMPARE(list.at(1).name, QStringLiteral("Горы"));
        QCOMPARE(list.at(2).name, QStringLiteral("Море"));
        QCOMPARE(store->chat(topic)->name, QStringLiteral("Горы"));

        SignalLog log(store);
        chats().post(topic, "u5", "Билеты взял");
        QTRY_VERIFY_WITH_TIMEOUT(!log.only("incoming").isEmpty(), 5000);
        // The topic's signal comes first, then the one for the list, where the group's line has
        // changed too.
        QCOMPARE(log.events.first(), "topics:" + group);
        QCOMPARE(log.events.at(1), QStringLiteral("chats"));
        QCOMPARE(log.only("incoming"), QStringList{QStringLiteral("incoming:Клуб путешественников · Горы")});
        // The rule for groups with topics: the group's unread count is the sum over its topics,
        // the general one included. The topic itself stands at 2 because one message was unread
        // before this one.
        int sum = 0;
        for (const Chat &t : store->topics.value(group))
            sum += t.unreadCount;
        QCOMPARE(store->chat(group)->unreadCount, sum);
        QCOMPARE(store->chat(topic)->unreadCount, 2);
        QCOMPARE(store->chat(group)->lastMessage.content, QStringLiteral("Билеты взял"));
    }

    void topicChangesReloadTheGroupsTopics()
    {
        QVERIFY(loadChats());
        const QString group = roomNamed(chats(), "Клуб путешественников");
        QTRY_VERIFY_WITH_TIMEOUT(store->topics.contains(group), 5000);
        // the user is a member, not an administrator: refused
        QString error;
        bool done = false;
        // The lambda writes into locals by reference, which is why the case waits for done before
        // it goes on. The refusal has to come from the service: the request is sent past the
        // store.
        Api::instance()->authorized("POST", "/chats/" + group + "/topics", QJsonObject{{"name", "Реки"}, {"icon", "🏞"}},
                                    [&](const Reply &r) { error = r.errorText(); done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        QCOMPARE(error, QStringLiteral("Недостаточно прав"));

        dev::ChatRoom *room = chats().room(group);
        // Written straight into the service's record, where the user is the second member. A plain
        // field write sends no event, so the only thing the store can react to is the topic
        // created next.
        room->members[1].role = "Admin"; // u1
        room->members[1].adminPermissions = 0x1;
        QSignalSpy topics(store, &Store::topicsChanged);
        Api::instance()->authorized("POST", "/chats/" + group + "/topics", QJsonObject{{"name", "Реки"}, {"icon", "🏞"}},
                                    [](const Reply &) {});
        QVERIFY(topics.wait(5000));
        QCOMPARE(topics.first().at(0).toString(), group);
        // The general topic and the two from the start make three, and the new one is the fourth,
        // placed last. The deletion below brings it back to three.
        QCOMPARE(store->topics.value(group).size(), 4);
        const Chat rivers = store->topics.value(group).last();
        QCOMPARE(rivers.name, QStringLiteral("Реки"));
        QCOMPARE(rivers.topicIcon, QStringLiteral("🏞"));
        topics.clear();
        Api::instance()->call("DELETE", "/chats/" + group + "/topics/" + rivers.id, [](const Reply &) {});
        QVERIFY(topics.wait(5000));
        QCOMPARE(store->topics.value(group).size(), 3);
    }

    // ---- paging

    void pagingReachesTheFirstMessageOnce()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u2");
        const int total = int(chats().room(chatId)->messages.size());
        // More than 100 messages means at least three pages of 50, so paging has to join more than
        // one older page to the first.
        QVERIFY(total > 100);
        QVERIFY(loadMessages(chatId));
        QCOMPARE(store->messages(chatId).size(), 50);
        QVERIFY(!store->historyComplete.contains(chatId));

        const QString path = "/api/chats/" + chatId + "/messages";
        server->clearRequestLog();
        int rounds = 0;
        // rounds grows only while the history is incomplete, because the left side is tested
        // first: two passes through the body leave it at 2. That makes it comparable with the
        // number of requests. The limit of 10 ends the loop if completeness is never reported.
        while (!store->historyComplete.contains(chatId) && rounds++ < 10) {
            QSignalSpy spy(store, &Store::messagesChanged);
            store->loadOlder(chatId);
            store->loadOlder(chatId); // in flight: no second request
            QVERIFY(spy.wait(5000));
        }
        // Two calls in each round but one request: the second finds the first still running.
        QCOMPARE(countRequests(*server, "GET", path), rounds);
        QCOMPARE(store->messages(chatId).size(), total);
        const QList<Message> &list = store->messages(chatId);
        QSet<QString> ids;
        // Strictly rising times and as many different ids as there are messages on the service:
        // together they show that the pages joined without overlap, gap or disorder.
        for (qsizetype i = 0; i < list.size(); ++i) {
            ids.insert(list.at(i).id);
            if (i > 0)
                QVERIFY(list.at(i - 1).time < list.at(i).time);
        }
        QCOMPARE(ids.size(), total);
        // With the history complete a further call must not reach the service. Nothing signals
        // that, so the case gives a wrong request 50 ms to appear in the log.
        store->loadOlder(chatId);
        QTest::qWait(50);
        QCOMPARE(countRequests(*server, "GET", path), rounds);
    }

    void firstPageKeepsUnsentMessagesAndDropsOlderPages()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u2");
        QVERIFY(loadMessages(chatId));
        QSignalSpy older(store, &Store::messagesChanged);
        store->loadOlder(chatId);
        QVERIFY(older.wait(5000));
        QCOMPARE(store->messages(chatId).size(), 100);
        Hub::instance()->stop();
        // With the hub stopped, send() goes out by POST, and the answer to the first POST is held
        // back for 2000 ms. The reload below is a GET, which the fault does not touch, so it
        // finishes while the message is still pending.
        server->addHttpFault({"/api/chats/" + chatId + "/messages", 0, 2000, 1, "POST"});
        store->send(chatId, "ещё в пути", false, {});
        QVERIFY(loadMessages(chatId));
        // Of the 100 held before, the newest 50 stay, and the unsent message is added to them. It
        // is on no page of the service, so a plain replacement would make it vanish from view.
        QCOMPARE(store->messages(chatId).size(), 51);
        QVERIFY(store->messages(chatId).last().pending);
    }

    void olderPageAfterAReloadIsDroppedNotLeftWithAHole()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u2");
        QVERIFY(loadMessages(chatId));
        QSignalSpy spy(store, &Store::messagesChanged);
        store->loadOlder(chatId);
        QVERIFY(spy.wait(5000));
        QCOMPARE(store->messages(chatId).size(), 100);
        // The fault holds for one GET, so the older page takes the delay and the reload right
        // after it passes at once. The two answers thus come in the opposite order of their
        // requests.
        server->addHttpFault({"/api/chats/" + chatId + "/messages", 0, 500, 1, "GET"});
        store->loadOlder(chatId);         // delayed
        QVERIFY(loadMessages(chatId));    // the first page again, meanwhile
        QCOMPARE(store->messages(chatId).size(), 50);
        QTRY_VERIFY_WITH_TIMEOUT(store->loadingOlder.isEmpty(), 5000);
        // With 100 held, the delayed request asked for messages 101 to 150 counted from the end.
        // After the reload only 1 to 50 are held, so adding that page would leave 51 to 100
        // missing with nothing to show it. It is dropped, and loadingOlder is empty again so that
        // paging can go on.
        QCOMPARE(store->messages(chatId).size(), 50);
        QVERIFY(!store->historyComplete.contains(chatId));
        spy.clear();
        store->loadOlder(chatId);
        QVERIFY(spy.wait(5000));
        const QList<Message> &list = store->messages(chatId);
        QCOMPARE(list.size(), 100);
        const dev::ChatRoom *room = chats().room(chatId);
        // The first message held is the 100th from the end on the service, so the page fetched now
        // adjoins the 50 without a hole.
        QCOMPARE(list.first().id, room->messages.at(room->messages.size() - 100).id);
    }

    void aChatNoViewShowsKeepsItsNewestPageAndGivesTheSameMessagesWhenShownAgain()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u2");
        const auto roomIds = [&] {
            QStringList out;
            for (const dev::ChatMessage &m : chats().room(chatId)->messages)
                out << m.id;
            return out;
        };
        const auto storeIds = [&] {
            QStringList out;
            for (const Message &m : store->messages(chatId))
                out << m.id;
            return out;
        };
        // Loads the newest page, then older ones until the history is complete, at most 20 times.
        // A failed check leaves only the lambda, so the comparisons after each call are what shows
        // that the reading really got to the start.
        const auto readThrough = [&] {
            QVERIFY(loadMessages(chatId));
            for (int rounds = 0; !store->historyComplete.contains(chatId) && rounds < 20; ++rounds) {
                QSignalSpy spy(store, &Store::messagesChanged);
                store->loadOlder(chatId);
                QVERIFY(spy.wait(5000));
            }
        };

        // Shown and read up to its first message: everything is there.
        store->viewOpened(chatId);
        readThrough();
        QVERIFY(store->historyComplete.contains(chatId));
        QCOMPARE(storeIds(), roomIds());
        QVERIFY(roomIds().size() > 100);

        // Left: the newest page stays, and older ones are to be fetched again.
        QSignalSpy left(store, &Store::messagesChanged);
        // Trimming happens inside the call and is announced once. Completeness has to be withdrawn
        // with it: if it stayed, loadOlder() would take the 50 left for the whole history and
        // fetch nothing.
        store->viewClosed(chatId);
        QCOMPARE(left.count(), 1);
        QCOMPARE(storeIds(), roomIds().mid(roomIds().size() - 50));
        QVERIFY(!store->historyComplete.contains(chatId));

        // Messages keep coming while nobody looks: the list never passes two pages, every one
        // of them takes its place at the end, and the unread count counts them all.
        const int unread = store->chat(chatId)->unreadCount;
        // Each message is awaited before the next is posted, so the limit is tested after every
        // arrival. Without trimming, the 50 held would grow to 170 here.
        for (int n = 0; n < 120; ++n) {
            const QString id = chats().post(chatId, "u2", QStringLiteral("пока никто не смотрит %1").arg(n)).id;
            QTRY_COMPARE_WITH_TIMEOUT(store->messages(chatId).last().id, id, 5000);
            QVERIFY(store->messages(chatId).size() <= 100);
        }
        QCOMPARE(store->chat(chatId)->unreadCount, unread + 120);
        // Where between one and two pages the list stands is left open, so it is compared with
        // just as many of the service's newest ids. This shows a tail with no message missing from
        // its middle.
        const QStringList tail = storeIds();
        QCOMPARE(tail, roomIds().mid(roomIds().size() - tail.size()));

        // Shown again and read up: the same messages in the same order.
        store->viewOpened(chatId);
        // Reads from the newest page again, so what was trimmed and what came in meanwhile end up
        // in one list equal to the service's.
        readThrough();
        QCOMPARE(storeIds(), roomIds());

        // A chat a view shows is never trimmed.
        for (int n = 0; n < 60; ++n)
            chats().post(chatId, "u2", QStringLiteral("смотрят %1").arg(n));
        // Waits for the number first and compares the ids after it. The 60 posts are not awaited
        // one by one, so the order is worth checking separately.
        QTRY_COMPARE_WITH_TIMEOUT(storeIds().size(), roomIds().size(), 5000);
        QCOMPARE(storeIds(), roomIds());
        QVERIFY(store->historyComplete.contains(chatId));
        // Paired with viewOpened(): the store is shared with the cases that follow.
        store->viewClosed(chatId);
    }

    // ---- REST fallback

    void restFallbackMatchesEachAnswerToItsOwnPendingMessage()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u3");
        QVERIFY(loadMessages(chatId));
        Hub::instance()->stop();
        const qsizetype before = store->messages(chatId).size();
        // The same text twice on purpose: by content the two pending messages cannot be told
        // apart, so an answer has to be tied to the message whose request it belongs to.
        store->send(chatId, "дважды", false, {});
        store->send(chatId, "дважды", false, {});
        QCOMPARE(store->messages(chatId).size(), before + 2);
        QTRY_VERIFY_WITH_TIMEOUT(!store->messages(chatId).last().pending
                                     && !store->messages(chatId).at(before).pending, 5000);
        // Gives a late duplicate time to show: the count below must still be before + 2, and the
        // two ids must differ, or one answer would have confirmed both.
        QTest::qWait(50);
        const QList<Message> &list = store->messages(chatId);
        QCOMPARE(list.size(), before + 2);
        QVERIFY(list.at(before).id != list.at(before + 1).id);
        QCOMPARE(chats().room(chatId)->messages.last().id, list.last().id);
    }

    void restFallbackAnswersTakeTheirPlaceByTime()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u3");
        QVERIFY(loadMessages(chatId));
        Hub::instance()->stop();
        // The first message's answer is held back, so the second one is confirmed first.
        server->addHttpFault({"/api/chats/" + chatId + "/messages", 0, 1500, 1, "POST"});
        const qsizetype before = store->messages(chatId).size();
        store->send(chatId, "первое", false, {});
        store->send(chatId, "второе", false, {});
        // Finds a message by its text, so the texts in this case must differ. It gives false when
        // there is none, and the wait then simply goes on.
        auto confirmed = [this, &chatId](const QString &content) {
            for (const Message &m : store->messages(chatId))
                if (m.content == content)
                    return !m.pending;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(confirmed("второе"), 5000);
        {
            // A confirmed message never stands behind one still on its way.
            const QList<Message> &list = store->messages(chatId);
            QCOMPARE(list.size(), before + 2);
            // The second message was sent later but confirmed first, so it moves ahead of the
            // pending one: index before holds "второе" and the last place "первое".
            QCOMPARE(list.at(before).content, QStringLiteral("второе"));
            QVERIFY(!list.at(before).pending);
            QCOMPARE(list.last().content, QStringLiteral("первое"));
            QVERIFY(list.last().pending);
        }
        QTRY_VERIFY_WITH_TIMEOUT(confirmed("первое"), 5000);
        const QList<Message> &list = store->messages(chatId);
        QCOMPARE(list.size(), before + 2);
        // The service's order, which is the order of its times.
        const dev::ChatRoom *room = chats().room(chatId);
        // Compared with the service's last two messages and not with the order of sending: which
        // of the two it recorded first is for the service to say, and the store has to follow.
        QCOMPARE(list.at(before).id, room->messages.at(room->messages.size() - 2).id);
        QCOMPARE(list.last().id, room->messages.last().id);
        // Equal times are allowed, a step back is not. On failure the id of the message out of
        // place is printed.
        for (qsizetype i = 1; i < list.size(); ++i)
            QVERIFY2(!(list.at(i).time < list.at(i - 1).time), qPrintable(list.at(i).id));
    }

    void restFallbackFailuresWithdrawThePendingMessage_data()
    {
        // "chat" names a situation, which the case turns into an id and a setup. A status of 0
        // means no injected fault: the service itself must refuse. An empty text means the wording
        // is open and only has to be there.
        QTest::addColumn<QString>("chat");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("server error") << "direct" << 500 << QString(); // the service's own text
        QTest::newRow("channel of others") << "news" << 0 << "В канале пишут только администраторы";
        QTest::newRow("unknown chat") << "nowhere" << 0 << "Чат не найден";
        QTest::newRow("members may not write") << "readonly" << 0 << "В этом чате нельзя писать";
        QTest::newRow("slow mode") << "slow" << 0 << "Включён медленный режим, подождите немного";
        QTest::newRow("blocked by the peer") << "blocked" << 0 << "Вы не можете написать этому пользователю";
    }

    void restFallbackFailuresWithdrawThePendingMessage()
    {
        QFETCH(QString, chat);
        QFETCH(int, status);
        QFETCH(QString, text);
        QVERIFY(loadChats());
        // "direct" and "blocked" share the chat with u3, "readonly" and "slow" the travel group;
        // what sets them apart is the setup below. The id for "nowhere" belongs to no room.
        const QString chatId = chat == "direct" || chat == "blocked" ? directWith(chats(), "u3")
                             : chat == "news"   ? roomNamed(chats(), "Новости ВорнАрдиса")
                             : chat == "nowhere" ? QStringLiteral("c999999")
                                                : roomNamed(chats(), "Клуб путешественников");
        if (chat == "readonly")
            chats().room(chatId)->memberPermissions = 0;
        if (chat == "blocked")
            dev::Blocks::of(*server).blocked["u3"].insert(me);
        if (chat == "slow") {
            // The user's own post starts the slow-mode interval. At 30 s it is far longer than the
            // wait of 5 s below, so the send falls inside it.
            chats().room(chatId)->slowModeSeconds = 30;
            chats().post(chatId, me, "только что");
        }
        // Stopped after the setup and before the log is made, so send() has to use REST and the
        // post for slow mode does not add events to the log.
        Hub::instance()->stop();
        if (status)
            server->addHttpFault({"/api/chats/" + chatId + "/messages", status, 0, 1, "POST"});
        SignalLog log(store);
        store->send(chatId, "не уйдёт", false, {});
        QTRY_VERIFY_WITH_TIMEOUT(!log.only("problem").isEmpty(), 5000);
        QCOMPARE(log.only("problem").size(), 1);
        if (!text.isEmpty())
            QCOMPARE(log.only("problem"), QStringList{"problem:" + text});
        else
            QVERIFY(log.only("problem").first().size() > QStringLiteral("problem:").size());
        // The history was not loaded in this case, so an empty list is a good outcome as well;
        // what must not remain is a pending message at the end.
        QVERIFY(store->messages(chatId).isEmpty() || !store->messages(chatId).last().pending);
        // One signal when the pending message appears and one when it is withdrawn, so a view
        // hears of both.
        QCOMPARE(log.only("messages").size(), 2);
    }

    void hubKeepsMessagesFromSomeoneTheRecipientBlocked()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u3");
        const QString group = roomNamed(chats(), "Клуб путешественников");
        QVERIFY(loadMessages(chatId));
        const qsizetype before = chats().room(chatId)->messages.size();
        // Set for u3 against the user, which is the direction that stops the user's messages to
        // u3.
        dev::Blocks::of(*server).blocked["u3"].insert(me);
        store->send(chatId, "не дойдёт", false, {});
        // Calls on one hub connection are taken in order: once a later one has landed, the
        // first has been turned down.
        store->send(group, "метка", false, {});
        QTRY_VERIFY_WITH_TIMEOUT(!chats().room(group)->messages.isEmpty()
                                     && chats().room(group)->messages.last().content == QStringLiteral("метка"),
                                 5000);
        // By now the later call has been handled, so an unchanged count means the refusal has
        // happened and is not merely still to come.
        QCOMPARE(chats().room(chatId)->messages.size(), before);
        // The block stops one way only, and only while it stands.
        chats().post(chatId, "u3", "а мне можно");
        dev::Blocks::of(*server).blocked["u3"].remove(me);
        store->send(chatId, "теперь дойдёт", false, {});
        QTRY_VERIFY_WITH_TIMEOUT(chats().room(chatId)->messages.last().content == QStringLiteral("теперь дойдёт"), 5000);
        QStringList contents;
        // Takes only what was added since the start of the case. The refused text must be missing
        // from it, and the two allowed ones must stand in their order.
        for (const dev::ChatMessage &m : chats().room(chatId)->messages.mid(before))
            contents << m.content;
        QCOMPARE(contents, (QStringList{"а мне можно", "теперь дойдёт"}));
    }

    void commentRefusedByTheHubIsWithdrawnAtOnce()
    {
        Hub::instance()->stop();
        const QString key = commentsKey("c1", "m1");
        SignalLog log(store);
        store->send(key, "комментарий", false, {});
        // All three entries come while send() runs: the pending comment, its withdrawal, then the
        // error. A comment has no REST way as a chat message has, so without the hub there is
        // nothing to wait for.
        QCOMPARE(log.events, (QStringList{"messages:" + key, "messages:" + key, "problem:Нет связи — комментарий не ушёл"}));
        QVERIFY(store->messages(key).isEmpty());
    }

    // ---- edits and deletions

    void editAndDeleteOfAPendingMessageStayLocalUntilConfirmed()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u3");
        QVERIFY(loadMessages(chatId));
        QStringList invoked;
        connect(server.get(), &dev::Server::hubInvoked, this, [&](const QString &, const QString &target, const QJsonArray &args) {
            // Keeps the name and second argument of every hub call, to look for local ids
            // afterwards. A call with fewer arguments gives an empty text, as QJsonArray returns
            // an undefined value past its end.
            invoked << target + ":" + args.at(1).toString();
        });
        store->send(chatId, "первый вариант", false, {});
        const QString localId = store->messages(chatId).last().id;
        // The service has not confirmed the message and knows no such id, so the edit is applied
        // to the local copy, which stays pending. It has to be sent on once the real id is known.
        store->editMessage(chatId, localId, "исправленный вариант");
        QCOMPARE(store->messages(chatId).last().content, QStringLiteral("исправленный вариант"));
        QVERIFY(store->messages(chatId).last().pending);

        store->send(chatId, "лишнее", false, {});
        const QString doomed = store->messages(chatId).last().id;
        // The copy goes from the list at once, although its text may already be on the way. The
        // deletion has to wait for the confirmation, and the message must not come back when that
        // arrives.
        store->deleteMessage(chatId, doomed, true);
        QCOMPARE(store->messages(chatId).last().id, localId);

        dev::ChatRoom *room = chats().room(chatId);
        // The service first gets the original text, so both conditions are waited for: the edit
        // has followed, and the message deleted early has gone from the room.
        QTRY_VERIFY_WITH_TIMEOUT(room->messages.last().content == QStringLiteral("исправленный вариант"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(room->messages.cbegin(), room->messages.cend(),
                                              [](const dev::ChatMessage &m) { return m.content == QStringLiteral("лишнее"); }), 5000);
        // A local id means nothing to the service, so an edit or a deletion that carried one would
        // be lost.
        for (const QString &call : invoked)
            QVERIFY2(!call.contains("local-"), qPrintable(call));
        QTRY_VERIFY_WITH_TIMEOUT(!store->messages(chatId).last().pending, 5000);
        QCOMPARE(store->messages(chatId).last().content, QStringLiteral("исправленный вариант"));
        for (const Message &m : store->messages(chatId))
            QVERIFY(m.content != QStringLiteral("лишнее"));
    }

    void editOfAMessageOutsideTheLoadedPageIsNotAdded()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u2");
        QVERIFY(loadMessages(chatId));
        dev::ChatRoom *room = chats().room(chatId);
        dev::ChatMessage &oldest = room->messages.first();
        oldest.content = "правка старого";
        // The record is changed directly and the event sent by hand, because the message belongs
        // to u2's chat and lies before the 50 loaded ones. The JSON is made per recipient, as its
        // content depends on who reads it.
        oldest.isEdited = true;
        SignalLog log(store);
        chats().deliverEach(*room, "MessageEdited", [&](const QString &u) { return chats().messageJson(*room, oldest, u); });
        QTest::qWait(200);
        // An event for a message that is not held must not insert it: it would stand before the
        // page with a gap behind it. Paging asks for what precedes the first message held, so such
        // a stray would also make it skip the gap.
        QCOMPARE(store->messages(chatId).size(), 50);
        QVERIFY(log.only("messages").isEmpty());
        // and paging still reaches it
        QSignalSpy spy(store, &Store::messagesChanged);
        store->loadOlder(chatId);
        QVERIFY(spy.wait(5000));
        QCOMPARE(store->messages(chatId).size(), 100);
    }

    void editThroughTheHubChangesTheMessageForEveryone()
    {
        QVERIFY(loadChats());
        const QString chatId = roomNamed(chats(), "Команда ВорнАрдиса");
        QVERIFY(loadMessages(chatId));
        // A copy, so it stays usable while the list changes below. If the user has no message
        // there, the empty one returned fails the next check.
        const Message mine = [&] {
            for (const Message &m : store->messages(chatId))
                if (m.senderId == me && !m.isSystem)
                    return m;
            return Message();
        }();
        QVERIFY(!mine.id.isEmpty());
        store->editMessage(chatId, mine.id, "Подготовлю стенд к четвергу");
        QTRY_COMPARE_WITH_TIMEOUT(chats().message(*chats().room(chatId), mine.id)->content,
                                  QStringLiteral("Подготовлю стенд к четвергу"), 5000);
        // someone else's message is refused by the service and stays as it is there
        const QString theirs = chats().room(chatId)->messages.at(1).id;
        store->editMessage(chatId, theirs, "чужое");
        // A refused edit sends nothing back to wait for, so the case allows 200 ms and then looks
        // at the service's own record.
        QTest::qWait(200);
        QVERIFY(chats().message(*chats().room(chatId), theirs)->content != QStringLiteral("чужое"));
        Hub::instance()->stop();
        SignalLog log(store);
        store->editMessage(chatId, mine.id, "без связи");
        // The only entry is the error: no "messages" signal, so the edit is not announced as if it
        // had been made. Edits and deletions of confirmed messages go through the hub alone.
        QCOMPARE(log.events, QStringList{"problem:Нет связи — правка не ушла"});
        store->deleteMessage(chatId, mine.id, true);
        QCOMPARE(log.only("problem").last(), QStringLiteral("problem:Нет связи — сообщение не удалено"));
    }

    // ---- comments

    void commentThreadStartsWithItsPostAndFollowsTheHub()
    {
        QVERIFY(loadChats());
        const QString channel = roomNamed(chats(), "Новости ВорнАрдиса");
        QVERIFY(loadMessages(channel));
        dev::ChatRoom *room = chats().room(channel);
        const QString postId = room->messages.first().id;
        const QString key = commentsKey(channel, postId);
        QVERIFY(loadMessages(key));
        const QList<Message> &thread = store->messages(key);
        // One load makes a thread complete: comments come whole and not in pages.
        QVERIFY(store->historyComplete.contains(key));
        // The post itself as the head and its four comments. The head has the post's own id, so
        // the same message is found under two keys, the channel's and the thread's.
        QCOMPARE(thread.size(), 5);
        QVERIFY(thread.first().isThreadHead);
        QCOMPARE(thread.first().id, postId);
        QCOMPARE(thread.at(1).senderName, QStringLiteral("Мария Иванова"));

        store->send(key, "Мой комментарий", false, {});
        QVERIFY(store->messages(key).last().pending);
        QTRY_VERIFY_WITH_TIMEOUT(!store->messages(key).last().pending, 5000);
        QCOMPARE(store->messages(key).size(), 6);
        const Message *post = nullptr;
        for (const Message &m : store->messages(channel))
            if (m.id == postId)
                post = &m;
        QVERIFY(post);
        // Four comments and the new one. The comment was sent under the thread's key, yet the post
        // held under the channel's key has to follow: its count goes up, and the user, who
        // commented last, now leads the commenters.
        QCOMPARE(post->commentCount, 5);
        QCOMPARE(post->commenters.size(), 3);
        QCOMPARE(post->commenters.first().first, QStringLiteral("Алексей Ворнов"));

        const QString commentId = store->messages(key).last().id;
        store->toggleReaction(key, commentId, "👍");
        QTRY_VERIFY_WITH_TIMEOUT(!store->messages(key).last().reactions.isEmpty(), 5000);
        QVERIFY(store->messages(key).last().reactions.first().mine);
        store->deleteMessage(key, commentId, false);
        // The thread shrinks from 6 to 5 at once, while the service's count and the one shown on
        // the post follow later and are waited for.
        QCOMPARE(store->messages(key).size(), 5);
        QTRY_COMPARE_WITH_TIMEOUT(room->messages.first().comments.size(), 4, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(post->commentCount, 4, 5000);
        // the head is never deleted from inside its thread
        store->deleteMessage(key, postId, true);
        // A refusal without a request: the head is the channel's post, and deleting it here would
        // delete it for the channel.
        QVERIFY(store->messages(key).first().isThreadHead);
    }

    // ---- reactions and read marks

    void reactionsFollowTheServersReport()
    {
        QVERIFY(loadChats());
        const QString chatId = roomNamed(chats(), "Команда ВорнАрдиса");
        QVERIFY(loadMessages(chatId));
        const QString id = store->messages(chatId).last().id;
        store->toggleReaction(chatId, id, "🔥");
        QVERIFY(store->messages(chatId).last().reactions.isEmpty()); // nothing changes locally
        QTRY_VERIFY_WITH_TIMEOUT(!store->messages(chatId).last().reactions.isEmpty(), 5000);
        QVERIFY(store->messages(chatId).last().reactions.first().mine);
        // The same call again takes the reaction back. Both times the list changes through the
        // service's event, so a toggle that was refused would leave nothing to undo.
        store->toggleReaction(chatId, id, "🔥");
        QTRY_VERIFY_WITH_TIMEOUT(store->messages(chatId).last().reactions.isEmpty(), 5000);
    }

    void markReadReportsOnceAndTheServiceAgrees()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u4");
        QCOMPARE(store->chat(chatId)->unreadCount, 7);
        QVERIFY(loadMessages(chatId));
        int marks = 0;
        // Counts what reaches the service, since the store's own count is 0 after the first call
        // and could not show a second report.
        connect(server.get(), &dev::Server::hubInvoked, this, [&](const QString &, const QString &target, const QJsonArray &) {
            if (target == QLatin1String("MarkRead"))
                ++marks;
        });
        store->markRead(chatId);
        QCOMPARE(store->chat(chatId)->unreadCount, 0);
        // With nothing new to read, this call must send nothing. The further 100 ms below give a
        // second report time to arrive before the count is checked again.
        store->markRead(chatId);
        QTRY_COMPARE_WITH_TIMEOUT(marks, 1, 5000);
        QTest::qWait(100);
        QCOMPARE(marks, 1);
        QCOMPARE(chats().unreadCount(*chats().room(chatId), me), 0);
        // A new list brings the service's count, so a 0 that was only local would turn back into 7
        // here.
        QVERIFY(loadChats());
        QCOMPARE(store->chat(chatId)->unreadCount, 0);
    }

    void readByTheOtherSideMarksOwnMessagesRead()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u6");
        QVERIFY(loadMessages(chatId));
        store->send(chatId, "Тезисы пришлю вечером", false, {});
        QTRY_VERIFY_WITH_TIMEOUT(!store->messages(chatId).last().pending, 5000);
        QVERIFY(!store->messages(chatId).last().isRead);
        dev::ChatRoom *room = chats().room(chatId);
        // Reads up to the time and id of the last message in u6's name. The user's message must
        // first be confirmed, or the room's last message would be an older one.
        chats().markRead(*room, "u6", room->messages.last().sentAt, room->messages.last().id);
        QTRY_VERIFY_WITH_TIMEOUT(store->messages(chatId).last().isRead, 5000);
    }

    void presenceAndProfileChangesReachTheMembers()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u3");
        QVERIFY(!store->chat(chatId)->members.value("u3").isOnline);
        QSignalSpy changed(store, &Store::chatsChanged);
        // Raises the server's own signal, so the change takes the road of a real sign-in: out
        // through the hub and into the member entry of the chat.
        Q_EMIT server->userOnlineChanged("u3", true);
        QVERIFY(changed.wait(5000));
        QVERIFY(store->chat(chatId)->members.value("u3").isOnline);
        Q_EMIT server->userOnlineChanged("u3", false);
        QVERIFY(changed.wait(5000));
        QVERIFY(!store->chat(chatId)->members.value("u3").isOnline);

        // a saved contact name survives the person's own rename
        store->contactNames.insert("u3", "Дима");
        SignalLog log(store);
        store->onHubEvent("UserUpdated", {QJsonObject{{"id", "u3"}, {"displayName", "Дмитрий П."}, {"username", "dmitry"}}});
        QCOMPARE(log.events, QStringList{"chats"});
        QCOMPARE(store->chat(chatId)->members.value("u3").displayName, QStringLiteral("Дима"));
        // The new name and the user name with "@" both lead to the saved contact name, so a text
        // that names the person in either way is shown the same.
        QCOMPARE(store->displayName("Дмитрий П."), QStringLiteral("Дима"));
        QCOMPARE(store->displayName("@dmitry"), QStringLiteral("Дима"));
    }

    void ownProfileChangeComesBackThroughTheHub()
    {
        // Hides the constant me inside this case; store->me is the profile the store holds.
        QSignalSpy me(store, &Store::meChanged);
        store->loadMe();
        QVERIFY(me.wait(5000));
        QCOMPARE(store->myPhone, QStringLiteral("+79990000001"));
        me.clear();
        // The answer is ignored here, so the new name can reach the store only by the hub's event.
        // The phone is checked again because the update must not wipe it.
        Api::instance()->authorized("PATCH", "/users/me", QJsonObject{{"displayName", "Алексей В."}}, [](const Reply &) {});
        QTRY_COMPARE_WITH_TIMEOUT(store->me.displayName, QStringLiteral("Алексей В."), 5000);
        QCOMPARE(store->myPhone, QStringLiteral("+79990000001"));
    }

    void deletingTheLastMessageReloadsTheChatList()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u6");
        QVERIFY(loadMessages(chatId));
        // The message that has to be the last one again once the user's own is gone; its text is
        // kept too, to be sure the whole entry returns.
        const QString last = store->chat(chatId)->lastMessage.id;
        const QString previousText = store->chat(chatId)->lastMessage.content;
        store->send(chatId, "удалю сразу", false, {});
        QTRY_VERIFY_WITH_TIMEOUT(!store->messages(chatId).last().pending, 5000);
        const QString mine = store->messages(chatId).last().id;
        QCOMPARE(store->chat(chatId)->lastMessage.id, mine);
        // Cleared so that the count below holds only requests made from the deletion on. At least
        // one, because the former last message is taken from the service's list, and how often
        // that is fetched does not matter.
        server->clearRequestLog();
        store->deleteMessage(chatId, mine, true);
        QTRY_COMPARE_WITH_TIMEOUT(store->chat(chatId)->lastMessage.id, last, 5000);
        QCOMPARE(store->chat(chatId)->lastMessage.content, previousText);
        QVERIFY(countRequests(*server, "GET", "/api/chats") >= 1);
        for (const Message &m : store->messages(chatId))
            QVERIFY(m.id != mine);
    }

    void contactNamesSkipBlanksAndTheUserThemself()
    {
        // Three names a list should not show as they are: one for the user, one of blanks and one
        // with blanks around it. Only the last is kept, trimmed to "Дима".
        chats().contactNames[me].insert(me, "Я сам");
        chats().contactNames[me].insert("u5", "   ");
        chats().contactNames[me].insert("u3", "  Дима ");
        QVERIFY(loadChats());
        QSignalSpy changed(store, &Store::chatsChanged);
        store->loadContactNames();
        QVERIFY(changed.wait(5000));
        QCOMPARE(store->contactNames.size(), 2);
        QCOMPARE(store->contactNames.value("u3"), QStringLiteral("Дима"));
        QVERIFY(!store->contactNames.contains(me));
        QCOMPARE(store->chat(directWith(chats(), "u3"))->members.value("u3").displayName, QStringLiteral("Дима"));
        // the same names again change nothing
        store->loadContactNames();
        // Waits for a signal that must not come: an unchanged set of names would otherwise redraw
        // the whole chat list for nothing.
        QVERIFY(!changed.wait(300));
    }

    void pinsFollowTheService()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u2");
        QCOMPARE(store->chat(chatId)->pinned.size(), 1);
        QVERIFY(loadMessages(chatId));
        const Message last = store->messages(chatId).last();
        QSignalSpy changed(store, &Store::chatsChanged);
        QVERIFY(Hub::instance()->pin(chatId, last.id, last.sentAt));
        QTRY_COMPARE_WITH_TIMEOUT(store->chat(chatId)->pinned.size(), 2, 5000);
        // A new pin goes to the end, so the older one stays first.
        QCOMPARE(store->chat(chatId)->pinned.last().messageId, last.id);
        // without "pins" the event leaves exactly the one message it names
        store->onHubEvent("MessagePinned", {QJsonObject{{"chatId", chatId}, {"messageId", "x"}, {"content", "c"}, {"sentAt", "s"}}});
        QCOMPARE(store->chat(chatId)->pinned.size(), 1);
        // The service still has both real pins, as the event above was given to the store alone.
        // After the unpin its list has one, and it must be the older.
        QVERIFY(Hub::instance()->unpin(chatId, last.id));
        // the unpin reloads the list: the older pin stays
        QTRY_VERIFY_WITH_TIMEOUT(store->chat(chatId)->pinned.first().messageId != QStringLiteral("x"), 5000);
        QCOMPARE(store->chat(chatId)->pinned.size(), 1);
        QVERIFY(store->chat(chatId)->pinned.first().messageId != last.id);
    }

    // ---- chat actions

    void pinMuteArchiveChangeAtOnceAndReachTheService()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u5");
        store->setPinned(chatId, true);
        // Read straight after the call: the list is sorted anew at once, and the latest pin leads.
        QCOMPARE(store->chats.first().id, chatId); // pinned last, so first
        store->setMuted(chatId, true);
        store->setArchived(chatId, true);
        QVERIFY(store->chat(chatId)->isMuted);
        QVERIFY(store->chat(chatId)->archivedAt.isValid());
        // A reference to the service's record, so the wait below sees the three changes as they
        // arrive, in whatever order.
        const dev::ChatUserState &st = chats().room(chatId)->state[me];
        QTRY_VERIFY_WITH_TIMEOUT(st.isPinned && st.isMuted && st.archivedAt.isValid(), 5000);
    }

    void failedPinShowsTheErrorAndTheServicesList()
    {
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u5");
        // One PUT fails with 503. The store has already shown the chat as pinned, so it must
        // report the error and also go back to what the service holds.
        server->addHttpFault({"/api/chats/" + chatId + "/pin", 503, 0, 1, "PUT"});
        SignalLog log(store);
        store->setPinned(chatId, true);
        QVERIFY(store->chat(chatId)->isPinned);
        QTRY_VERIFY_WITH_TIMEOUT(!log.only("problem").isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!store->chat(chatId)->isPinned, 5000);
    }

    void deletingAGroupOfOthersIsRefused()
    {
        QVERIFY(loadChats());
        const QString chatId = roomNamed(chats(), "Старый проект");
        SignalLog log(store);
        store->deleteChat(chatId);
        QTRY_VERIFY_WITH_TIMEOUT(!log.only("problem").isEmpty(), 5000);
        QCOMPARE(log.only("problem").first(), QStringLiteral("problem:Недостаточно прав"));
        // The refused deletion must leave the chat in the list. Leaving needs no such right: the
        // chat then goes from the store, and the membership ends on the service.
        QVERIFY(store->chat(chatId));
        store->leave(chatId);
        QTRY_VERIFY_WITH_TIMEOUT(!store->chat(chatId), 5000);
        QVERIFY(!chats().isMember(*chats().room(chatId), me));
    }

    void createdGroupArrivesWithItsId()
    {
        QVERIFY(loadChats());
        QString created;
        bool called = false;
        store->createGroup("Походы", {"u2", "u3"}, [&](const QString &id) {
            created = id;
            called = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(called, 5000);
        QVERIFY(!created.isEmpty());
        // Waited for apart from the callback: the id comes with the answer, the chat itself may
        // enter the list later. Its three members are the creator and the two invited.
        QTRY_VERIFY_WITH_TIMEOUT(store->chat(created) != nullptr, 5000);
        QCOMPARE(store->chat(created)->members.size(), 3);
        QCOMPARE(store->chat(created)->myRole, QStringLiteral("Owner"));
    }

    void savedFolderIsKeptByTheService()
    {
        QSignalSpy loaded(store, &Store::foldersChanged);
        store->loadFolders();
        QVERIFY(loaded.wait(5000));
        QCOMPARE(store->folders.size(), 2);
        Folder f;
        f.name = "Путешествия";
        f.emoji = "✈️";
        f.chatIds = {roomNamed(chats(), "Клуб путешественников")};
        store->saveFolder(f);
        QCOMPARE(store->folders.size(), 3);
        // The folder was saved without an id, so the store gives it one of 36 characters before
        // the service has seen it.
        QCOMPARE(store->folders.last().id.size(), 36);
        QTRY_COMPARE_WITH_TIMEOUT(chats().folders.value(me).size(), 3, 5000);
        QCOMPARE(chats().folders.value(me).last().value("name").toString(), QStringLiteral("Путешествия"));

        // a refused save brings back the service's list
        Folder bad;
        // Shown at first like any other, which makes four. The service refuses a blank name, and
        // its own list of three replaces the local one.
        bad.name = "   ";
        store->saveFolder(bad);
        QCOMPARE(store->folders.size(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(store->folders.size(), 3, 5000);
    }

    // ---- drafts and typing with the clock seam

    void draftUploadWaitsForAPauseInTyping()
    {
        // Time now stands still unless the case moves it, so pauses can be tested to the
        // millisecond. Answers over the network still take real time, hence the timed waits.
        ManualClock clock;
        ManualClock::Scope scope(clock);
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u4");
        const QString path = "/api/chats/" + chatId + "/draft";
        SignalLog log(store);
        store->setDraft(chatId, "П");
        store->setDraft(chatId, "Пр");
        store->setDraft(chatId, "Пр");
        // Three calls but two signals: the third has the same text and changes nothing.
        QCOMPARE(log.only("chats").size(), 2);
        QCOMPARE(store->pendingDrafts.value(chatId), QStringLiteral("Пр"));
        // One millisecond short of the pause of 1000 ms the draft is still held back; the next one
        // sends it. A single PATCH with the last text covers everything typed.
        clock.advance(999);
        QCOMPARE(store->pendingDrafts.size(), 1);
        clock.advance(1);
        QVERIFY(store->pendingDrafts.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(chats().room(chatId)->state[me].draft, QStringLiteral("Пр"), 5000);
        QCOMPARE(countRequests(*server, "PATCH", path), 1);

        // deleting everything again goes out on the next turn
        store->setDraft(chatId, "");
        clock.advance(0);
        QTRY_COMPARE_WITH_TIMEOUT(countRequests(*server, "PATCH", path), 2, 5000);
        QCOMPARE(chats().room(chatId)->state[me].draft, QString());

        // typed in the input: the draft, its edit time and its upload are current at every
        // keystroke, the views hear of it once, when typing pauses
        log.events.clear();
        store->typeDraft(chatId, "П");
        // The second keystroke at 200 ms starts the pause of 300 ms again: nothing at 499 ms, one
        // signal at 500 ms. Counted from the first keystroke, it would have come at 300 ms, in the
        // middle of typing.
        clock.advance(200);
        store->typeDraft(chatId, "Пр");
        QCOMPARE(store->draft(chatId), QStringLiteral("Пр"));
        QCOMPARE(store->pendingDrafts.value(chatId), QStringLiteral("Пр"));
        QCOMPARE(store->draftEditedAt.value(chatId), clock.epochMs());
        clock.advance(299);
        QVERIFY(log.only("chats").isEmpty());
        clock.advance(1);
        QCOMPARE(log.only("chats").size(), 1);
        store->typeDraft(chatId, "Пр"); // unchanged: nothing at all
        // Long enough for both delays, the 300 ms for the views and the 1000 ms for the upload.
        // The repeated text must start neither of them anew.
        clock.advance(2000);
        QCOMPARE(log.only("chats").size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(chats().room(chatId)->state[me].draft, QStringLiteral("Пр"), 5000);
        // Three uploads in all: "Пр", the empty draft and "Пр" typed again.
        QCOMPARE(countRequests(*server, "PATCH", path), 3);
        // an unknown chat is dropped, as by setDraft
        store->typeDraft("nowhere", "x");
        clock.advance(1000);
        QCOMPARE(log.only("chats").size(), 1);
    }

    void remoteDraftWinsOnlyAfterFiveQuietSeconds()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u4");
        store->setDraft(chatId, "здесь");
        // Plays the event of a draft changed on some device. The device id decides whether the
        // store treats it as its own echo.
        const auto remote = [&](const QString &device, const QString &text) {
            store->onHubEvent("ChatStateChanged", {QJsonObject{{"chatId", chatId}, {"draftChanged", true},
                                                               {"fromDevice", device}, {"draft", text}}});
        };
        SignalLog log(store);
        // The limit counts from the last local edit: at 4999 ms the remote text is ignored, at
        // 5000 ms it is taken. Someone typing here must not have the text replaced under their
        // hands.
        clock.advance(4999);
        remote("other-device", "там");
        QCOMPARE(store->draft(chatId), QStringLiteral("здесь"));
        clock.advance(1);
        // The quiet time has passed, so the device id alone is the reason to ignore this one: it
        // is this device's own change coming back.
        remote(SessionStore::instance().deviceId, "моё же");
        QCOMPARE(store->draft(chatId), QStringLiteral("здесь"));
        remote("other-device", "там");
        QCOMPARE(store->draft(chatId), QStringLiteral("там"));
        QCOMPARE(log.only("remoteDraft"), QStringList{"remoteDraft:" + chatId + "=там"});
    }

    void draftTraceShowsLengthsAndHashesOnly()
    {
        QTemporaryDir dir;
        const QString trace = dir.filePath("draft.log");
        qputenv("VORN_TRACE_DRAFT", trace.toLocal8Bit());
        QVERIFY(loadChats());
        const QString chatId = directWith(chats(), "u5");
        store->setDraft(chatId, "abc");
        // The variable is looked up at each call, so from here on nothing is written. The second
        // setDraft() proves it: the file must still have one line.
        qunsetenv("VORN_TRACE_DRAFT");
        store->setDraft(chatId, "abcd");
        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString line = QString::fromUtf8(file.readAll());
        // For "abc" the line shows the lengths 0 and 3, a hash after each and the first eight
        // characters of the chat id. The seed is given as 0 so that the hashes can be worked out
        // here. The start of the line is left open, hence endsWith().
        const QString expected = QStringLiteral(" setDraft %1 old=0:%2 new=3:%3\n")
                                     .arg(chatId.left(8), QString::number(quint64(qHash(QString(), 0))),
                                          QString::number(quint64(qHash(QStringLiteral("abc"), 0))));
        QVERIFY2(line.endsWith(expected), qPrintable(line));
        QCOMPARE(line.count('\n'), 1);
        // A draft is private text, so the trace must let one follow its changes without holding
        // any of it.
        QVERIFY(!line.contains("abc"));
    }

    void typingMarksExpireAfterTheSweep()
    {
        {
            ManualClock clock;
            ManualClock::Scope scope(clock);
            // A running timer keeps the clock it was started on, so it is started again inside the
            // scope and once more after it. The inner braces end the scope before that second
            // start.
            store->typingTimer.start(); // follow the manual clock
            typingSweep(clock);
        }
        store->typingTimer.start(); // back on the real clock
    }

    // Qt Test runs only slots without parameters, so this is no case of its own. Being a function
    // also means that a failed check returns to the caller, which still puts the timer back on the
    // real clock.
    void typingSweep(ManualClock &clock)
    {
        QVERIFY(loadChats());
        const QString chatId = roomNamed(chats(), "Команда ВорнАрдиса");
        SignalLog log(store);
        store->onHubEvent("TypingStarted", {QJsonObject{{"chatId", chatId}, {"userId", "u3"}}});
        store->onHubEvent("TypingStarted", {QJsonObject{{"chatId", chatId}, {"userId", "u3"}}});
        store->onHubEvent("TypingStarted", {QJsonObject{{"chatId", chatId}, {"userId", me}}});
        store->onHubEvent("TypingStarted", {QJsonObject{{"chatId", "elsewhere"}, {"userId", "u9"}}});
        // The repeated event does not list u3 twice, and the user's own typing is not shown to
        // them.
        QCOMPARE(store->typingNames(chatId), QStringList{"Дмитрий"});
        // Neither the chat nor the user is known here, so there is no name to take and the general
        // word stands in.
        QCOMPARE(store->typingNames("elsewhere"), QStringList{"кто-то"});
        QCOMPARE(log.only("typing").size(), 3);
        // The mark is still there 6000 ms after the event and gone at 8000 ms. The case fixes
        // these two points and leaves open when in between it expires.
        clock.advance(6000);
        QCOMPARE(store->typingNames(chatId).size(), 1);
        clock.advance(2000);
        QVERIFY(store->typingNames(chatId).isEmpty());
        QVERIFY(log.only("typing").contains("typing:" + chatId));
        // Nobody types any more: the sweep rests until the next mark.
        QVERIFY(!store->typingTimer.isActive());
        store->onHubEvent("TypingStarted", {QJsonObject{{"chatId", chatId}, {"userId", "u3"}}});
        QVERIFY(store->typingTimer.isActive());
        clock.advance(8000);
        QVERIFY(!store->typingTimer.isActive());
    }

    // ---- account switch

    void signOutForgetsTheAccountAndDropsItsLateAnswers()
    {
        // A session made in the case itself, so that it can be ended halfway and followed by
        // another.
        QPointer<AccountSession> session = new AccountSession;
        QVERIFY(loadChats());
        QSignalSpy names(store, &Store::chatsChanged);
        store->loadContactNames();
        QVERIFY(names.wait(5000));
        QCOMPARE(store->displayName("Мария Иванова"), QStringLiteral("Маша"));
        const QString chatId = directWith(chats(), "u4");
        QVERIFY(loadMessages(chatId));
        // Leaves something of every kind behind: names, an unsent draft, a read mark and a running
        // draft timer. The checks after the switch would prove nothing on an empty store.
        store->setDraft(chatId, "черновик старого аккаунта");
        store->markRead(chatId);
        QVERIFY(!store->lastReadSent.isEmpty());

        // late answers of the old account: the chat list and the profile
        store->loadChats();
        store->loadMe();
        // The account ends as a switch ends it: the next one is held already, the session goes.
        signIn("u2");
        session->end();
        QPointer<AccountSession> next = new AccountSession;
        // Read right after end(), with no wait: nothing of the first account may be left when the
        // second begins, or its names and read marks would be applied to the other's chats.
        QVERIFY(store->contactNames.isEmpty());
        QVERIFY(store->nameAliases.isEmpty());
        QVERIFY(store->pendingDrafts.isEmpty());
        QVERIFY(store->lastReadSent.isEmpty());
        QVERIFY(store->draftEditedAt.isEmpty());
        QVERIFY(!store->draftTimer.isActive());
        QCOMPARE(store->displayName("Мария Иванова"), QStringLiteral("Мария Иванова"));
        // Time for the two late answers. Had they been taken, the chats and the profile of u1
        // would now stand in the session of u2.
        QTest::qWait(300);
        QVERIFY(store->chats.isEmpty());
        QVERIFY(store->me.id.isEmpty());
        QCOMPARE(SessionStore::instance().userId, QStringLiteral("u2"));
        // the draft still went out, under the account it was typed in
        QTRY_COMPARE_WITH_TIMEOUT(chats().room(chatId)->state[me].draft, QStringLiteral("черновик старого аккаунта"), 5000);
        // Uses value() so that asking does not create an entry for u2, which the index operator
        // would do.
        QVERIFY(chats().room(chatId)->state.value("u2").draft.isEmpty());
        next->end();
        // Puts the first account back as the one held before cleanup() runs.
        signIn(me);
    }

    // ---- state rules by direct calls

    void chatOrderFollowsPinsThenActivity()
    {
        const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1767225600000, Qt::UTC);
        // A time of -1 leaves that field unset, so each chat shows what the order does without it.
        auto make = [&](const QString &id, bool pinned, int pinAt, int lastAt, int createdAt) {
            Chat c;
            c.id = id;
            c.isPinned = pinned;
            if (pinAt >= 0)
                c.pinnedAt = t0.addSecs(pinAt);
            if (lastAt >= 0) {
                c.hasLastMessage = true;
                c.lastMessage.id = id + "-m";
                c.lastMessage.time = t0.addSecs(lastAt);
            }
            if (createdAt >= 0)
                c.createdAt = t0.addSecs(createdAt);
            return c;
        };
        store->chats = {make("none", false, -1, -1, -1),     make("old", false, -1, 10, -1),
                        make("created", false, -1, -1, 50), make("p-notime", true, -1, 100, -1),
                        make("p1", true, 5, 1, -1),         make("p2", true, 5, 999, -1),
                        make("new", false, -1, 80, -1),     make("p3", true, 7, -1, -1)};
        store->sortChats();
        QStringList order;
        for (const Chat &c : store->chats)
            order << c.id;
        // Pinned chats come first by pin time, latest ahead: p3 (7), then p1 and p2 (both 5).
        // Their tie keeps the given order although p2 has the newer message, and a pin without a
        // time goes last. The others follow by last message, or by creation if there is none: 80,
        // 50, 10, and the chat without any time at the end.
        QCOMPARE(order, (QStringList{"p3", "p1", "p2", "p-notime", "new", "created", "old", "none"}));
        store->chats.clear();
    }

    void lookupsAndKeys()
    {
        Chat group;
        group.id = "g";
        group.name = "Группа";
        store->chats = {group};
        Chat general;
        // The same id as the group but no name, so the lookup below shows which of the two was
        // found.
        general.id = "g";
        general.parentChatId = "g";
        Chat topic;
        topic.id = "t";
        topic.parentChatId = "g";
        topic.unreadCount = 2;
        general.unreadCount = 1;
        store->topics.insert("g", {general, topic});
        QCOMPARE(store->chat("g")->name, QStringLiteral("Группа"));
        QCOMPARE(store->chat("t")->id, QStringLiteral("t"));
        // 1 unread in the general topic and 2 in the other make 3. With no topics left the sum is
        // 0, so an old count does not stay on the group.
        store->recountGroupUnread("g");
        QCOMPARE(store->chat("g")->unreadCount, 3);
        store->topics.insert("g", {});
        store->recountGroupUnread("g");
        QCOMPARE(store->chat("g")->unreadCount, 0);
        store->chats.clear();
        QVERIFY(store->chat("g") == nullptr); // never the general topic
        store->topics.clear();

        // Filled beforehand, so that an empty result shows as written and not as left alone.
        QString chatId = "x", parentId = "y";
        QVERIFY(splitCommentsKey(commentsKey("", "p"), &chatId, &parentId));
        QCOMPARE(chatId, QString());
        QCOMPARE(parentId, QStringLiteral("p"));
        // A key needs the prefix and exactly two parts: one part, three parts and a capital letter
        // are all refused. A refused key leaves the outputs as they were, which is why parentId is
        // still "p" below, and null outputs are accepted.
        QVERIFY(!splitCommentsKey("c:only", &chatId, &parentId));
        QVERIFY(!splitCommentsKey("c:a:b:c", nullptr, nullptr));
        QVERIFY(!splitCommentsKey("C:a:b", nullptr, nullptr));
        QCOMPARE(parentId, QStringLiteral("p"));

        store->nameAliases.insert("Мария", "Маша");
        QCOMPARE(store->displayName("  Мария "), QStringLiteral("Маша"));
        // Blanks are ignored for the lookup, but a name without an alias comes back untouched,
        // blanks included.
        QCOMPARE(store->displayName(" Пётр "), QStringLiteral(" Пётр "));
        store->nameAliases.clear();

        QSignalSpy spy(store, &Store::messagesChanged);
        // Removing from a chat that holds nothing still signals once and leaves an empty history
        // entry under the key, so a caller cannot take the signal as proof that something was
        // removed.
        store->removeMessage("nothing-here", "m");
        QCOMPARE(spy.size(), 1);
        QVERIFY(store->history.contains("nothing-here"));
        store->history.clear();
    }

    void foldersReadLeniently()
    {
        // A value of the wrong type reads as an empty text and does not fail the folder. In
        // chatIds the number 3 keeps its place as "", so the list still has three entries.
        const Folder f = Folder::fromJson(QJsonObject{{"id", 7}, {"name", "Работа"}, {"chatIds", QJsonArray{"a", 3, "b"}}});
        QCOMPARE(f.id, QString());
        QCOMPARE(f.name, QStringLiteral("Работа"));
        QCOMPARE(f.emoji, QString());
        QCOMPARE(f.chatIds, (QStringList{"a", "", "b"}));
        QVERIFY(Folder::fromJson(QJsonObject{{"id", "x"}}).chatIds.isEmpty());
        const QJsonObject written = f.toJson();
        // QJsonObject gives its keys sorted, so the comparison does not depend on the order of
        // writing. Reading the result back must give an equal folder.
        QCOMPARE(written.keys(), (QStringList{"chatIds", "emoji", "id", "name"}));
        QCOMPARE(Folder::fromJson(written), f);
    }

    void mergingKeepsConfirmedMessagesBeforePendingOnes()
    {
        const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1767225600000, Qt::UTC);
        // Without a content the id is the text, so messages differ from each other unless a case
        // gives them the same words.
        auto msg = [&](const QString &id, int at, bool pending, const QString &content = {}) {
            Message m;
            m.id = id;
            m.time = t0.addSecs(at);
            m.pending = pending;
            m.content = content.isEmpty() ? id : content;
            m.senderId = me;
            return m;
        };
        const QString key = "merge";
        store->history.insert(key, {msg("a", 10, false), msg("c", 30, false), msg("local-1", 40, true, "hi")});
        // The last argument chooses the place: true puts the message in by its time, false at the
        // end of the confirmed ones. Step by step: a b c, then z a b c, then late after c, with
        // local-1 last throughout.
        store->upsertMessage(key, msg("b", 20, false), true);           // placed in time
        store->upsertMessage(key, msg("z", 5, false), true);            // older than all
        store->upsertMessage(key, msg("late", 99, false, "x"), false);  // still before pending
        // Same sender and same text as local-1, so it takes over that place. Hence srv at 50 s
        // stands behind late at 99 s: the place comes from the pending message and not from the
        // time.
        store->upsertMessage(key, msg("srv", 50, false, "hi"), true);   // replaces the pending one
        QStringList ids;
        for (const Message &m : store->messages(key))
            ids << m.id;
        QCOMPARE(ids, (QStringList{"z", "a", "b", "c", "late", "srv"}));
        Message again = msg("b", 20, false, "edited");
        // An id already held is replaced where it stands, at index 2, and not added again.
        store->upsertMessage(key, again, true);
        QCOMPARE(store->messages(key).at(2).content, QStringLiteral("edited"));
        store->history.clear();
    }
};

// The .moc file is included below because the class with Q_OBJECT is defined in a source file and
// not in a header; without it the class has no meta-object and does not link.
VORN_FOUNDATION_TEST_MAIN(TestStore, QCoreApplication)
#include "tst_store.moc"
