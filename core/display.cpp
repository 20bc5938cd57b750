// Display texts derived from the records of core/model.h: chat titles, avatars and preview lines,
// a user's presence line, and the two forms of a message's display text.

#include "core/model.h"

#include "core/clock.h"
#include "core/markup.h"

#include <QLocale>

namespace {

// Text unit 0xE000 + i stands for customEmoji[i]; the range begins at Unicode's Private Use Area.
constexpr char16_t firstEmojiUnit = 0xE000;

} // namespace

QString Chat::title(const QString &myId) const
{
    if (isSaved(myId))
        return QStringLiteral("Избранное");
    if (isDirect()) {
        // A peer missing from members, or one without a display name, falls through to the chat's
        // own name.
        const QString peerName = members.value(peerId).displayName;
        if (!peerName.isEmpty())
            return peerName;
    }
    return name.isEmpty() ? QStringLiteral("Чат") : name;
}

QString Chat::avatar() const
{
    if (isDirect()) {
        const QString peerAvatar = members.value(peerId).avatarUrl;
        if (!peerAvatar.isEmpty())
            return peerAvatar;
    }
    return avatarUrl;
}

QString Chat::preview(const QString &myId) const
{
    if (!hasLastMessage)
        return isChannel() ? QStringLiteral("Канал создан") : QStringLiteral("Нет сообщений");
    if (lastMessage.isSystem)
        return lastMessage.text;
    QString line = previewText(lastMessage.content, 120);
    if (isGroup() && !lastMessage.senderId.isEmpty()) {
        // The name in members wins over the one carried by the message, which covers a sender not
        // listed there.
        QString sender;
        if (lastMessage.senderId == myId)
            sender = QStringLiteral("Вы");
        else
            sender = members.value(lastMessage.senderId).displayName;
        if (sender.isEmpty())
            sender = lastMessage.senderName;
        // Only the part before the first space is kept: "Team Lead" gives "Team: ". A name that
        // starts with a space gives an empty word and so no prefix.
        const qsizetype blank = sender.indexOf(u' ');
        const QString word = blank < 0 ? sender : sender.left(blank);
        if (!word.isEmpty())
            line = word + QStringLiteral(": ") + line;
    }
    return line;
}

// The first match wins: a bot is not shown as online, and an online user is shown so even when
// last seen is hidden.
QString Person::presence() const
{
    if (isBot)
        return QStringLiteral("бот");
    if (isOnline)
        return QStringLiteral("в сети");
    if (lastSeenHidden || !lastSeenAt.isValid())
        return QStringLiteral("был(а) недавно");
    const QDateTime seen = lastSeenAt.toLocalTime();
    const QString clock = seen.toString(QStringLiteral("HH:mm"));
    // Local calendar days are compared, not elapsed hours: someone seen at 23:50 reads as
    // yesterday at 00:10, twenty minutes later.
    const QDate today = Clock::instance().now().date();
    if (seen.date() == today)
        return QStringLiteral("был(а) в ") + clock;
    if (seen.date() == today.addDays(-1))
        return QStringLiteral("был(а) вчера в ") + clock;
    // Keeps the month names Russian whatever the system locale.
    static const QLocale russian(QLocale::Russian);
    return QStringLiteral("был(а) ") + russian.toString(seen.date(), QStringLiteral("d MMMM"))
        + QStringLiteral(" в ") + clock;
}

QString Message::plainText() const
{
    const qsizetype n = customEmoji.size();
    if (n == 0)
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // With two custom emoji, 0xE000 and 0xE001 are dropped, while 0xE002 has no entry and
        // stays as ordinary text.
        if (u >= firstEmojiUnit && u - firstEmojiUnit < n)
            continue;
        out.append(c);
    }
    return out;
}

QString Message::sourceText() const
{
    const qsizetype n = customEmoji.size();
    if (n == 0)
        return text;
    QString out;
    out.reserve(text.size() + n * 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= firstEmojiUnit && u - firstEmojiUnit < n) {
            // With "42" as customEmoji[0], the text "hi " followed by 0xE000 becomes "hi
            // ![e](42)".
            out.append(QLatin1StringView("![e]("));
            out.append(customEmoji.at(u - firstEmojiUnit));
            out.append(u')');
            continue;
        }
        out.append(c);
    }
    return out;
}
