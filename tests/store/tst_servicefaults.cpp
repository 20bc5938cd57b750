// The chat store against a stand-in service that misbehaves, one fault switch per route: answers
// cut mid-body, answers that never end, an answer of 50 MB where a small one is expected, a hub
// that accepts the handshake and then says nothing, and a hub that sends 10,000 events in one
// burst. Each ends without a crash, with the event loop turning, nothing held lost, and the usual
// Russian error where a load failed.

#include "tests/core/foundation_env.h"

#include "core/api.h"
#include "core/clock.h"
#include "core/hub.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "platform/network.h"
#include "store/store.h"
#include "tests/store/storetest.h"

#include <QSet>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QString me = QStringLiteral("u1");

// Counts turns of the event loop while it runs: a loop blocked by a hanging request stays at 0.
class LoopTurns : public QObject
{
public:
    LoopTurns()
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { ++turns; });
        timer.start();
    }
    int turns = 0;

private:
    QTimer timer;
};

enum class Load { Chats, Messages };

} // namespace

class TestServiceFaults : public QObject
{
    Q_OBJECT

private:
    ManualClock clock;
    std::unique_ptr<ManualClock::Scope> scope;
    std::unique_ptr<dev::Server> server;
    Store *store = nullptr;

    dev::Chats &chats() { return dev::Chats::of(*server); }

    void signIn(const QString &userId) { storetest::signIn(*server, userId); }
    bool connectHub() { return storetest::connectHub(); }
    bool loadChats() { return storetest::loadChats(store); }
    bool loadMessages(const QString &key) { return storetest::loadMessages(store, key); }

    QString directWith(const QString &other) { return chats().directBetween(me, other).id; }

    // Ids and texts of what the store holds, to compare before and after a fault.
    QStringList heldChats() const
    {
        QStringList out;
        for (const Chat &c : store->chats)
            out << c.id + QLatin1Char('|') + c.lastMessage.plainText();
        return out;
    }
    QStringList heldMessages(const QString &key) const
    {
        QStringList out;
        for (const Message &m : store->messages(key))
            out << m.id;
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        scope = std::make_unique<ManualClock::Scope>(clock);
        store = Store::instance();
    }

    void init()
    {
        server = std::make_unique<dev::Server>();
        QVERIFY(server->listen(0));
        foundationtest::useService(server->baseUrl());
        signIn(me);
        QVERIFY(connectHub());
        QVERIFY(loadChats());
    }

    void cleanup()
    {
        net::setTransferTimeout(30000);
        Hub::instance()->stop();
        store->clear();
        server.reset();
    }

    void restAnswersThatMisbehave_data()
    {
        QTest::addColumn<int>("load");
        QTest::addColumn<qint64>("cutAt");
        QTest::addColumn<qint64>("stallAt");
        QTest::addColumn<qint64>("pad");
        QTest::addColumn<QString>("problem"); // empty: the load succeeds
        const QString noLink = QStringLiteral("Нет связи с сервером");
        const qint64 fifty = 50 * 1024 * 1024;
        QTest::newRow("chat list cut mid-body") << int(Load::Chats) << qint64(200) << qint64(-1) << qint64(0) << noLink;
        QTest::newRow("chat list cut after one byte") << int(Load::Chats) << qint64(1) << qint64(-1) << qint64(0) << noLink;
        QTest::newRow("chat list that never ends") << int(Load::Chats) << qint64(-1) << qint64(200) << qint64(0) << noLink;
        QTest::newRow("chat list of 50 MB") << int(Load::Chats) << qint64(-1) << qint64(-1) << fifty << QString();
        QTest::newRow("history cut mid-body") << int(Load::Messages) << qint64(300) << qint64(-1) << qint64(0) << noLink;
        QTest::newRow("history that never ends") << int(Load::Messages) << qint64(-1) << qint64(300) << qint64(0) << noLink;
        QTest::newRow("history of 50 MB") << int(Load::Messages) << qint64(-1) << qint64(-1) << fifty << QString();
    }

    void restAnswersThatMisbehave()
    {
        QFETCH(int, load);
        QFETCH(qint64, cutAt);
        QFETCH(qint64, stallAt);
        QFETCH(qint64, pad);
        QFETCH(QString, problem);

        const QString chatId = directWith(QStringLiteral("u2"));
        QVERIFY(loadMessages(chatId));
        const QStringList chatsBefore = heldChats();
        const QStringList messagesBefore = heldMessages(chatId);
        QVERIFY(!chatsBefore.isEmpty());
        QVERIFY(!messagesBefore.isEmpty());

        dev::HttpFault fault;
        fault.pathPrefix = load == int(Load::Chats) ? QStringLiteral("/api/chats")
                                                    : QStringLiteral("/api/chats/%1/messages").arg(chatId);
        fault.wholePath = true; // the chat list's fault must not catch the history route
        fault.method = "GET";
        fault.cutBodyAt = cutAt;
        fault.stallBodyAt = stallAt;
        fault.padBytes = pad;
        server->addHttpFault(fault);
        // An answer that never ends is given up after the transfer timeout (30 s in the program).
        if (stallAt >= 0)
            net::setTransferTimeout(400);

        QSignalSpy problems(store, &Store::problem);
        QSignalSpy chatsChanged(store, &Store::chatsChanged);
        QSignalSpy messagesChanged(store, &Store::messagesChanged);
        LoopTurns loop;
        if (load == int(Load::Chats))
            store->loadChats();
        else
            store->loadMessages(chatId);

        if (!problem.isEmpty()) {
            QVERIFY(problems.wait(20000));
            QCOMPARE(problems.first().first().toString(), problem);
            QVERIFY(loop.turns > 0); // the wait did not block the loop
            QCOMPARE(heldChats(), chatsBefore);      // nothing held was dropped for a part of a list
            QCOMPARE(heldMessages(chatId), messagesBefore);
        } else {
            QSignalSpy &done = load == int(Load::Chats) ? chatsChanged : messagesChanged;
            QVERIFY(done.wait(60000));
            QCOMPARE(problems.size(), 0);
            QCOMPARE(heldChats(), chatsBefore); // the same answer, only far larger
            QCOMPARE(heldMessages(chatId), messagesBefore);
        }

        // Once the service mends, the next load comes through.
        server->clearFaults();
        QVERIFY(loadChats());
        QCOMPARE(heldChats(), chatsBefore);
    }

    void hubThatAcceptsAndThenSaysNothing()
    {
        Hub *hub = Hub::instance();
        hub->stop();
        QTRY_VERIFY(!hub->isConnected());
        server->faults().hubMuteAfterHandshake = true;
        QSignalSpy state(hub, &Hub::stateChanged);
        hub->start();
        QVERIFY(state.wait(5000));
        QCOMPARE(state.takeFirst().first().toBool(), true);

        // A message sent meanwhile never arrives on the mute connection.
        const QString chatId = directWith(QStringLiteral("u2"));
        chats().post(chatId, QStringLiteral("u2"), QStringLiteral("Пока ты молчал"));
        // The client's own pings find the silence and end the connection.
        for (int i = 0; i < 4 && hub->isConnected(); ++i) {
            clock.advance(15000);
            QTest::qWait(20);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!hub->isConnected(), 5000);
        QTRY_VERIFY(!state.isEmpty());
        QCOMPARE(state.takeFirst().first().toBool(), false);

        // The service speaks again: the back-off reconnects, and a fresh list has the message.
        server->faults().hubMuteAfterHandshake = false;
        for (int i = 0; i < 10 && !hub->isConnected(); ++i) {
            clock.advance(hub->nextAttemptInMs() > 0 ? hub->nextAttemptInMs() : 1000);
            QTest::qWait(50);
        }
        QTRY_VERIFY_WITH_TIMEOUT(hub->isConnected(), 5000);
        QVERIFY(loadChats());
        const Chat *c = store->chat(chatId);
        QVERIFY(c);
        QCOMPARE(c->lastMessage.plainText(), QStringLiteral("Пока ты молчал"));
    }

    void hubBurstOfTenThousandEvents()
    {
        const QString chatId = directWith(QStringLiteral("u2"));
        // Open in front of the user, who scrolls back through the burst afterwards: the store
        // keeps every message of it (a chat nobody shows keeps only its newest page).
        store->viewOpened(chatId);
        const auto shown = qScopeGuard([&] { store->viewClosed(chatId); });
        QVERIFY(loadMessages(chatId));
        const int before = int(store->messages(chatId).size());
        // Every record the loop below makes goes out in one frame.
        server->faults().hubMergeRecords = true;
        constexpr int burst = 10000;
        QStringList sent;
        sent.reserve(burst);
        for (int i = 0; i < burst; ++i)
            sent << chats().post(chatId, QStringLiteral("u2"), QStringLiteral("№%1").arg(i)).id;

        QTRY_COMPARE_WITH_TIMEOUT(int(store->messages(chatId).size()), before + burst, 120000);
        const QList<Message> &held = store->messages(chatId);
        QSet<QString> ids;
        for (const Message &m : held)
            ids.insert(m.id);
        QCOMPARE(int(ids.size()), before + burst); // none twice
        for (const QString &id : std::as_const(sent))
            QVERIFY(ids.contains(id));
        QCOMPARE(held.last().plainText(), QStringLiteral("№%1").arg(burst - 1)); // in order
        QCOMPARE(store->chat(chatId)->lastMessage.plainText(), QStringLiteral("№%1").arg(burst - 1));
        QVERIFY(Hub::instance()->isConnected());
    }
};

VORN_FOUNDATION_TEST_MAIN(TestServiceFaults, QCoreApplication)
#include "tst_servicefaults.moc"
