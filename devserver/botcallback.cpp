// Inline keyboard presses of the stand-in service: "SendCallbackQuery" [chatId, messageId, data].
// The press must come from a member of the chat, on a bot's message whose keyboard carries that
// data; the demo weather bot then answers in the chat.
#include "devserver/chats.h"
#include "devserver/devserver.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using dev::Chats;
using dev::ChatMessage;
using dev::ChatRoom;
using dev::HubResult;

bool keyboardCarries(const ChatMessage &message, const QString &data)
{
    const QJsonArray rows = message.replyMarkup.value(QStringLiteral("inlineKeyboard")).toArray();
    for (const QJsonValue &row : rows)
        for (const QJsonValue &button : row.toArray())
            if (button.toObject().value(QStringLiteral("callbackData")).toString() == data)
                return true;
    return false;
}

// What the demo weather bot says to each of its buttons.
QString weatherAnswer(const QString &data)
{
    if (data == QLatin1String("tomorrow"))
        return QStringLiteral("Завтра в Москве +16°, небольшой дождь 🌧");
    if (data == QLatin1String("week"))
        return QStringLiteral("На неделе от +12° до +19°, к выходным солнечно ☀️");
    return QStringLiteral("Не понимаю эту кнопку");
}

void install(dev::Server &server)
{
    Chats *c = &Chats::of(server);
    server.onHubInvocation(QStringLiteral("SendCallbackQuery"),
                           [c, &server](const QString &userId, const QJsonArray &args) -> HubResult {
        if (args.size() != 3 || !args.at(0).isString() || !args.at(1).isString() || !args.at(2).isString())
            return HubResult::fail(QStringLiteral("Неверный запрос"));
        const QString data = args.at(2).toString();
        if (data.isEmpty() || data.size() > 64)
            return HubResult::fail(QStringLiteral("Неверные данные кнопки"));
        ChatRoom *room = c->room(args.at(0).toString());
        if (!room || !c->isMember(*room, userId))
            return HubResult::fail(QStringLiteral("Чат не найден"));
        ChatMessage *message = c->message(*room, args.at(1).toString());
        const dev::User *bot = message ? server.user(message->senderId) : nullptr;
        if (!message || message->hiddenFor.contains(userId) || !bot || !bot->isBot || !keyboardCarries(*message, data))
            return HubResult::fail(QStringLiteral("Кнопка не найдена"));
        if (bot->id == QLatin1String("u7"))
            c->post(room->id, bot->id, weatherAnswer(data));
        return HubResult::ok(true);
    });
}

} // namespace

VORN_DEV_MODULE(61, install)
