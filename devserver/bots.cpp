// Bots: bot-info for a chat, launch data for mini-apps, data sent back from them, and the demo
// weather bot's reply keyboard and answers.
#include "devserver/bots.h"

#include "devserver/chats.h"
#include "devserver/devserver.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

namespace dev {

// Seeds the weather bot's profile and a message with its keyboard, then serves the bot routes and
// answers what is sent to that bot. install fills the Bots state kept with the server, and
// signedInitData reads the secret back through Bots::of, so the secret has to be filled before
// launch data is signed. botRoom is the common gate of the info route, the data route and the
// message listener: it passes only a direct chat of the caller with a bot. A chat message runs
// through botRoom and answerTo, and its answer leaves from a timer.
Bots &Bots::of(Server &server)
{
    return server.ext<Bots>();
}

} // namespace dev

namespace {

using namespace dev;

// Counted in UTF-8 bytes, not characters: 4096 leaves room for 2048 Cyrillic letters at two bytes
// each.
constexpr int maxDataBytes = 4096;
// botcallback.cpp tests for the same user id with a literal of its own, so the two have to change
// together.
const char *weatherBot = "u7";

QJsonArray keyboard(const QList<QStringList> &rows)
{
    QJsonArray out;
    for (const QStringList &row : rows)
        out.append(QJsonArray::fromStringList(row));
    return out;
}

// The labels are also the lookup keys of answerTo, letter for letter: a label changed here alone
// gets no answer. The rows sit under "keyboard", while botcallback.cpp searches "inlineKeyboard",
// so SendCallbackQuery does not find these buttons.
QJsonObject cityKeyboard()
{
    return QJsonObject{{"keyboard", keyboard({{QStringLiteral("Москва"), QStringLiteral("Санкт-Петербург")},
                                              {QStringLiteral("Казань"), QStringLiteral("Сочи"), QStringLiteral("Новосибирск")},
                                              {QStringLiteral("Дождь & ветер")}})}};
}

// "query_id=…&user=…&auth_date=…&hash=…": the hash is an HMAC of the other pairs, sorted, joined
// by newlines, so a bot can tell the data came from this service.
QString signedInitData(Server &server, const QString &userId, const QString &botId, const QString &chatId)
{
    Bots &bots = Bots::of(server);
    const User *u = server.user(userId);
    const QJsonObject user{{"id", userId}, {"first_name", u ? u->displayName : QString()},
                           {"username", u ? u->username : QString()}, {"language_code", "ru"}};
    QList<QPair<QString, QString>> pairs{
        {"auth_date", QString::number(QDateTime::currentSecsSinceEpoch())},
        {"bot_id", botId},
        {"query_id", QString::number(QRandomGenerator::global()->generate64(), 36)},
        {"user", QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact))},
    };
    if (!chatId.isEmpty())
        pairs.append({"chat_instance", chatId});
    // The names differ, so they alone decide the order: auth_date, bot_id, chat_instance if there
    // is a chat, query_id, user. Whoever checks the hash has to rebuild the same order.
    std::sort(pairs.begin(), pairs.end());
    QStringList lines;
    for (const auto &p : pairs)
        lines.append(p.first + QLatin1Char('=') + p.second);
    const QByteArray hash = QMessageAuthenticationCode::hash(lines.join(QLatin1Char('\n')).toUtf8(), bots.secret,
                                                             QCryptographicHash::Sha256).toHex();
    QUrlQuery q;
    // Encoding each value first keeps an "&" or "=" inside it, for instance in a display name,
    // from splitting the pair. The hash above was taken over the unencoded values.
    for (const auto &p : pairs)
        q.addQueryItem(p.first, QString::fromLatin1(QUrl::toPercentEncoding(p.second)));
    // Added after the hash is computed and so not covered by it: a checker takes this pair out
    // before joining the rest.
    q.addQueryItem(QStringLiteral("hash"), QString::fromLatin1(hash));
    return q.toString(QUrl::FullyEncoded);
}

// The direct chat of user with a bot, else null.
const ChatRoom *botRoom(Chats &chats, const QString &chatId, const QString &userId, QString *botId)
{
    const ChatRoom *r = chats.room(chatId);
    if (!r || r->type != QLatin1String("Direct") || !chats.isMember(*r, userId))
        return nullptr;
    // botId is written only on success. The caller's own id is skipped, so a bot asking about its
    // chat with a person gets null.
    for (const QString &id : chats.memberIds(*r)) {
        const User *u = chats.server->user(id);
        if (id != userId && u && u->isBot) {
            *botId = id;
            return r;
        }
    }
    return nullptr;
}

// The match is exact and case-sensitive, on text the caller has already trimmed. An empty result
// means the bot stays silent, as it does for free text such as "привет".
QString answerTo(const QString &text)
{
    static const QHash<QString, QString> forecasts{
        {QStringLiteral("Москва"), QStringLiteral("Москва: +18°, переменная облачность ⛅")},
        {QStringLiteral("Санкт-Петербург"), QStringLiteral("Санкт-Петербург: +14°, дождь 🌧")},
        {QStringLiteral("Казань"), QStringLiteral("Казань: +20°, ясно ☀️")},
        {QStringLiteral("Сочи"), QStringLiteral("Сочи: +26°, солнечно ☀️")},
        {QStringLiteral("Новосибирск"), QStringLiteral("Новосибирск: +11°, ветрено 💨")},
        {QStringLiteral("Дождь & ветер"), QStringLiteral("Сегодня без зонта можно: осадков не ждём, ветер до 5 м/с.")},
    };
    if (forecasts.contains(text))
        return forecasts.value(text);
    if (text == QLatin1String("/help"))
        return QStringLiteral("Выберите город на клавиатуре или откройте «Прогноз» кнопкой меню.");
    if (text == QLatin1String("/start") || text == QLatin1String("/city"))
        return QStringLiteral("Выберите город:");
    return {};
}

void install(Server &server)
{
    Chats &chats = Chats::of(server);
    Bots &bots = Bots::of(server);
    // Four 64-bit values make a 32-byte key, drawn anew whenever the module is installed, so
    // launch data signed in an earlier run no longer matches.
    for (int i = 0; i < 4; ++i) {
        const quint64 v = QRandomGenerator::system()->generate64();
        bots.secret.append(reinterpret_cast<const char *>(&v), sizeof v);
    }
    bots.profiles.insert(weatherBot, BotProfile{
        QStringLiteral("Погода в вашем городе: прогноз на сегодня и на неделю. Выберите город на клавиатуре или откройте «Прогноз»."),
        QStringLiteral("/webapps/demo/weather"),
        QStringLiteral("Прогноз"),
        QJsonArray{QJsonObject{{"command", "/start"}, {"description", QStringLiteral("Начать сначала")}},
                   QJsonObject{{"command", "city"}, {"description", QStringLiteral("Выбрать город")}},
                   QJsonObject{{"command", "/help"}, {"description", QStringLiteral("Что умеет бот")}}},
    });

    // The demo chat with the weather bot ends with a reply keyboard.
    const QString me = QString::fromLatin1(demo::meId);
    ChatRoom &room = chats.directBetween(me, weatherBot);
    ChatMessage ask = chats.newMessage(QStringLiteral("m"), room.id, weatherBot, QStringLiteral("Выберите город:"));
    // The message has to sort after those already there, so it is dated one millisecond past the
    // last: 12:00:00.000 gives 12:00:00.001. In an empty chat it is dated one minute back.
    ask.sentAt = room.messages.isEmpty() ? QDateTime::currentDateTimeUtc().addSecs(-60) : room.messages.last().sentAt.addMSecs(1);
    ask.replyMarkup = cityKeyboard();
    const ChatMessage &stored = appendInOrder(room.messages, ask);
    room.state[me].lastReadAt = stored.sentAt;

    server.route("GET", "/api/chats/:id/bot-info", [&server, &chats, &bots](const Request &req) {
        const ChatRoom *r = chats.room(req.param("id"));
        if (!r || !chats.isMember(*r, req.userId))
            return Response::error(404, QStringLiteral("Чат не найден"));
        QString botId;
        // A group or a chat with a person is no error here: the answer is just isBot false. A
        // missing chat and a non-member get the same 404.
        if (!botRoom(chats, r->id, req.userId, &botId))
            return Response::json(QJsonObject{{"isBot", false}});
        // A bot without a profile gets an empty one: its description falls back to the user's bio,
        // and the menu address stays empty instead of becoming the bare base address.
        const BotProfile p = bots.profiles.value(botId);
        const User *bot = server.user(botId);
        return Response::json(QJsonObject{
            {"isBot", true},
            {"botId", botId},
            {"description", p.description.isEmpty() && bot ? bot->bio : p.description},
            {"menuAppUrl", p.menuAppPath.isEmpty() ? QString() : server.baseUrl() + p.menuAppPath},
            {"menuAppText", p.menuAppText},
            {"commands", p.commands},
        });
    });

    server.route("POST", "/api/webapps/init", [&server, &chats](const Request &req) {
        const QJsonObject body = req.json();
        const QString botId = body.value("botId").toString();
        const QString chatId = body.value("chatId").toString();
        const User *bot = server.user(botId);
        if (!bot || !bot->isBot)
            return Response::error(404, QStringLiteral("Бот не найден"));
        if (!chatId.isEmpty()) {
            const ChatRoom *r = chats.room(chatId);
            if (!r || !chats.isMember(*r, req.userId))
                return Response::error(403, QStringLiteral("Нет доступа к чату"));
        }
        return Response::data(QJsonObject{{"initData", signedInitData(server, req.userId, botId, chatId)}});
    });

    server.route("POST", "/api/webapps/data", [&server, &chats, &bots](const Request &req) {
        const QJsonObject body = req.json();
        const QString botId = body.value("botId").toString();
        const QString chatId = body.value("chatId").toString();
        const QString data = body.value("data").toString();
        if (data.isEmpty() || data.toUtf8().size() > maxDataBytes)
            return Response::error(400, QStringLiteral("Данные пустые или слишком длинные"));
        QString peer;
        // botRoom proves that the chat is the caller's direct chat with some bot. Comparing peer
        // then ties it to the bot named in the request, under whose id the reply is posted.
        if (!botRoom(chats, chatId, req.userId, &peer) || peer != botId)
            return Response::error(403, QStringLiteral("Нет доступа к чату"));
        bots.received.append({req.userId, botId, chatId, data});
        chats.post(chatId, botId, QStringLiteral("Получено из мини-приложения: %1").arg(data));
        return Response::json(QJsonObject{{"ok", true}});
    });

    server.route("GET", "/webapps/demo/weather", [](const Request &) {
        return Response::bytes(demoAppPage(), "text/html; charset=utf-8")
            .withHeader("Content-Security-Policy", "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'")
            .withHeader("Cache-Control", "no-store");
    }, Auth::None);
    // The same page under the other name of this machine, reached through a redirect: a launch
    // address that moves to another host on its first load.
    server.route("GET", "/webapps/demo/moved", [&server](const Request &) {
        QUrl target(server.baseUrl() + QStringLiteral("/webapps/demo/weather"));
        target.setHost(QStringLiteral("localhost"));
        Response moved = Response::bytes(QByteArray(), "text/plain");
        moved.status = 302;
        return moved.withHeader("Location", target.toEncoded()).withHeader("Cache-Control", "no-store");
    }, Auth::None);

    // The weather bot answers what its keyboard and commands send.
    QObject::connect(&server, &Server::hubInvoked, &server, [&chats](const QString &userId, const QString &target,
                                                                      const QJsonArray &args) {
        if (target != QLatin1String("SendMessage"))
            return;
        const QJsonObject o = args.at(0).toObject();
        const QString chatId = o.value("chatId").toString();
        const QString text = o.value("content").toString().trimmed();
        QString botId;
        if (!botRoom(chats, chatId, userId, &botId) || botId != QLatin1String(weatherBot))
            return;
        const QString answer = answerTo(text);
        if (answer.isEmpty())
            return;
        // A slash text that has an answer can only be "/start", "/city" or "/help", so the
        // keyboard goes with the first two; "/help" and "Сочи" get a plain post.
        const bool withKeyboard = text.startsWith(QLatin1Char('/')) && text != QLatin1String("/help");
        // Puts the answer off until control is back in the event loop, so it is not posted from
        // inside the signal. The lambda outlives this call, hence the copied strings and the fresh
        // lookup of the room, which may be gone by then.
        QTimer::singleShot(0, chats.server, [&chats, chatId, answer, botId, withKeyboard] {
            ChatRoom *r = chats.room(chatId);
            if (!r)
                return;
            if (!withKeyboard) {
                chats.post(chatId, botId, answer);
                return;
            }
            ChatMessage m = chats.newMessage(QStringLiteral("m"), chatId, botId, answer);
            m.replyMarkup = cityKeyboard();
            const ChatMessage &stored = appendInOrder(r->messages, std::move(m));
            // Each recipient gets JSON built for its own uid from the stored message; m has been
            // moved from and must not be read here.
            chats.deliverEach(*r, QStringLiteral("ReceiveMessage"),
                              [&](const QString &uid) { return chats.messageJson(*r, stored, uid); });
        });
    });
}

} // namespace

VORN_DEV_MODULE(50, install)
