// Cost of one arriving message with a large state, and of reading a large chat list.
//   5,000 chats, one open chat of N loaded messages (N = 1,000 … 10,000): one "ReceiveMessage"
//   (merge, re-sort, emitted); and the chat-list reply of 5,000 chats.
// Run by hand: build/bin/bench_store (or the build tree's tests/bench_store).

#include "core/jsonread.h"
#include "core/sessionstore.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEventLoop>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// One fixed instant as the base of every time built here, so two runs get the same stamps and
// their figures can be compared.
const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1767225600000, Qt::UTC);

// The base is in UTC, so the text ends in Z and carries milliseconds: stamp(1500) is one and a
// half seconds after t0.
QString stamp(qint64 ms)
{
    return t0.addMSecs(ms).toString(Qt::ISODateWithMs);
}

QJsonObject messageJson(const QString &chatId, int i, const QString &sender)
{
    // The id joins chat and index, so i must not repeat within a chat, or an arrival would count
    // as an update of a message already held. The index is also the age: message 3 is sent three
    // seconds after t0, so a list built by rising i is already in time order.
    return QJsonObject{{"id", QStringLiteral("m%1-%2").arg(chatId).arg(i)},
                       {"chatId", chatId},
                       {"senderId", sender},
                       {"senderUsername", "Мария"},
                       {"content", QStringLiteral("Сообщение номер %1 с **разметкой** и ![e](42)").arg(i)},
                       {"sentAt", stamp(qint64(i) * 1000)}};
}

QJsonObject chatJson(int i)
{
    const QString id = QStringLiteral("c%1").arg(i);
    // The last message of chat i is i seconds after t0, so the list comes oldest first and the
    // sort has real work to do. Chats 0, 1 and 2 are pinned; every third chat, from 0 on, is a
    // group, and unread counts run from 0 to 4.
    return QJsonObject{{"id", id},
                       {"type", i % 3 ? "Direct" : "Group"},
                       {"name", QStringLiteral("Чат %1").arg(i)},
                       {"members", QJsonArray{QJsonObject{{"id", "u1"}, {"displayName", "Я"}},
                                              QJsonObject{{"id", QStringLiteral("p%1").arg(i)}, {"displayName", "Собеседник"}}}},
                       {"unreadCount", i % 5},
                       {"isPinned", i < 3},
                       {"pinnedAt", stamp(i)},
                       {"lastMessage", messageJson(id, i, "u2")}};
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Home and config paths move into the temporary directory before the application object and
    // the first QSettings exist, so a run neither reads nor changes the settings of whoever starts
    // it.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("VornArdis");
    QCoreApplication::setApplicationName("VornArdis");
    QStandardPaths::setTestModeEnabled(true);
    SessionStore::instance().userId = "u1";

    Store *store = Store::instance();
    const int chatCount = 5000;

    QJsonArray list;
    for (int i = 0; i < chatCount; ++i)
        list.append(chatJson(i));
    {
        // The whole road of a chat-list load: a loopback HTTP answer with the list, the reply
        // handler, the re-sort and the signal.
        const QByteArray body = QJsonDocument(QJsonObject{{"data", list}}).toJson(QJsonDocument::Compact);
        QTcpServer http;
        // Port 0 lets the system pick a free port, which is read back below for the service
        // address. The body is declared before the server, so it outlives the handlers that hold
        // it by reference.
        http.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&http, &QTcpServer::newConnection, [&] {
            QTcpSocket *socket = http.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &body] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            });
        });
        QSettings().setValue("serviceUrl", QStringLiteral("http://127.0.0.1:%1").arg(http.serverPort()));
        for (int round = 0; round < 3; ++round) {
            QEventLoop loop;
            // The quit works once exec() runs: a QEventLoop told to quit earlier ignores it. The
            // load therefore has to answer from the event loop and not from within loadChats().
            auto c = QObject::connect(store, &Store::chatsChanged, &loop, &QEventLoop::quit);
            QElapsedTimer timer;
            timer.start();
            store->loadChats();
            loop.exec();
            QObject::disconnect(c);
            std::printf("chat list of %lld chats (%.1f MB) loaded through the store in %.2f ms\n",
                        qlonglong(store->chats.size()), body.size() / 1e6, timer.nsecsElapsed() / 1e6);
        }
    }
    {
        // The same list without HTTP or the JSON text: the objects are already parsed, so this
        // figure is parseChat plus the sort. Its distance from the figures above is the share of
        // transport and JSON parsing.
        QElapsedTimer timer;
        timer.start();
        QList<Chat> chats;
        for (const QJsonValue &v : list)
            chats.append(parseChat(v.toObject(), "u1"));
        store->chats = std::move(chats);
        store->sortChats();
        std::printf("chat list of %d chats: read and sorted in %.2f ms\n", chatCount, timer.nsecsElapsed() / 1e6);
    }

    // Connected after the loads, so their signals are not in the total.
    int emitted = 0;
    QObject::connect(store, &Store::chatsChanged, [&] { ++emitted; });
    QObject::connect(store, &Store::messagesChanged, [&] { ++emitted; });
    QObject::connect(store, &Store::incoming, [&] { ++emitted; });

    for (int loaded : {1000, 2500, 5000, 10000}) {
        const QString open = QStringLiteral("c%1").arg(chatCount / 2);
        QList<Message> history;
        history.reserve(loaded);
        for (int i = 0; i < loaded; ++i)
            history.append(parseMessage(messageJson(open, i, i % 2 ? "u1" : "u2"), "u1"));
        store->history.insert(open, history);
        store->viewOpened(open); // open: a view shows it, so the store keeps all of it

        const int events = 200;
        QList<QJsonArray> arrivals;
        // Arrivals are built before the timer starts, so making JSON is not measured. Odd events
        // go to the open chat c2500; even ones step through the list, c0, c74, c148 and on,
        // without meeting it. Indexes start 1000 past the loaded ones, so no id is already in the
        // history.
        for (int e = 0; e < events; ++e) {
            // alternate between the open chat and others spread over the list
            const QString chatId = e % 2 ? open : QStringLiteral("c%1").arg((e * 37) % chatCount);
            arrivals.append(QJsonArray{messageJson(chatId, loaded + 1000 + e, "u2")});
        }
        QElapsedTimer timer;
        timer.start();
        qint64 openNs = 0;
        for (int e = 0; e < events; ++e) {
            QElapsedTimer one;
            one.start();
            store->onHubEvent("ReceiveMessage", arrivals.at(e));
            if (e % 2)
                openNs += one.nsecsElapsed();
        }
        // The first figure is the mean over all 200 events, the second over the 100 that hit the
        // open chat.
        std::printf("%6d loaded messages: %.3f ms per ReceiveMessage (open chat %.3f ms)\n", loaded,
                    timer.nsecsElapsed() / 1e6 / events, openNs / 1e6 / (events / 2));
        store->viewClosed(open);
        store->history.remove(open);
    }
    std::printf("(%d emitted)\n", emitted);
    return 0;
}
