#include "core/jsonread.h"

#include "core/clock.h"
#include "core/markup.h"

#include <QRegularExpression>

#include <cmath>

namespace {

inline QJsonValue member(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1StringView(key));
}

inline QString str(const QJsonObject &o, const char *key) { return member(o, key).toString(); }
inline int integer(const QJsonObject &o, const char *key, int fallback = 0)
{
    return member(o, key).toInt(fallback);
}
inline bool boolean(const QJsonObject &o, const char *key, bool fallback = false)
{
    return member(o, key).toBool(fallback);
}
inline QDateTime timeOf(const QJsonObject &o, const char *key) { return parseTime(str(o, key)); }

// Two-digit and four-digit decimal fields of a time stamp; -1 when a unit is not a digit.
inline int digits(const QChar *p, int count)
{
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = p[i].unicode();
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The service writes "yyyy-MM-ddTHH:mm:ss", optionally with milliseconds and "Z". Reading that
// shape by hand keeps a history page cheap (and gives exactly what Qt's ISO reader gives for
// it); anything else goes to Qt's reader.
bool readCommonStamp(const QString &text, QDateTime &out)
{
    const qsizetype n = text.size();
    if (n < 19 || n > 40)
        return false;
    const QChar *p = text.constData();
    if (p[4] != u'-' || p[7] != u'-' || p[10] != u'T' || p[13] != u':' || p[16] != u':')
        return false;
    const int year = digits(p, 4), month = digits(p + 5, 2), day = digits(p + 8, 2);
    const int hour = digits(p + 11, 2), minute = digits(p + 14, 2), second = digits(p + 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return false;
    qsizetype i = 19;
    int ms = 0;
    if (i < n && p[i] == u'.') {
        // One to three digits give the milliseconds exactly; longer fractions are rounded, and
        // Qt's reader below does that.
        ++i;
        const qsizetype fracStart = i;
        int scale = 100;
        while (i < n && p[i] >= u'0' && p[i] <= u'9' && i - fracStart < 3) {
            ms += (p[i].unicode() - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == fracStart || (i < n && p[i] >= u'0' && p[i] <= u'9'))
            return false;
    }
    if (i == n - 1 && p[i] == u'Z')
        ++i;
    if (i != n)
        return false;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    if (!date.isValid() || !time.isValid())
        return false;
    out = QDateTime(date, time, Qt::UTC);
    return true;
}

} // namespace

QString jsonString(const QJsonObject &object, const char *key)
{
    return str(object, key);
}

QDateTime parseTime(const QString &text)
{
    if (text.isEmpty())
        return QDateTime();
    QDateTime fast;
    if (readCommonStamp(text, fast))
        return fast;
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if ((!t.isValid() || t.timeSpec() == Qt::LocalTime) && !text.endsWith(u'Z')
        && !text.contains(u'+')) {
        // Zone-less stamps are UTC. Reading them again with the zone named keeps the clock time
        // exactly: read as local time, a stamp inside the user's daylight-saving gap comes out
        // invalid.
        const QString named = text + u'Z';
        QDateTime utc = QDateTime::fromString(named, Qt::ISODateWithMs);
        if (!utc.isValid())
            utc = QDateTime::fromString(named, Qt::ISODate);
        if (utc.isValid() && utc.timeSpec() == Qt::UTC)
            return utc;
        if (t.isValid())
            t.setTimeSpec(Qt::UTC);
    }
    return t;
}

Person parsePerson(const QJsonObject &o)
{
    Person p;
    p.id = str(o, "id");
    p.username = str(o, "username");
    p.displayName = str(o, "displayName");
    if (p.displayName.isEmpty())
        p.displayName = p.username;
    p.avatarUrl = str(o, "avatarUrl");
    p.isBot = boolean(o, "isBot");
    p.isOnline = boolean(o, "isOnline");

    const QDateTime expiry = timeOf(o, "vipExpiresAt");
    const bool vipAhead = expiry.isValid() && expiry > Clock::instance().nowUtc();
    p.isVip = vipAhead || boolean(o, "isVip");
    if (vipAhead) {
        p.ringColors = str(o, "vipRingColors");
        if (p.ringColors.isEmpty())
            p.ringColors = QStringLiteral("default");
    }

    p.statusEmoji = str(o, "statusEmoji");
    p.lastSeenAt = timeOf(o, "lastSeenAt");
    p.lastSeenHidden = boolean(o, "lastSeenHidden");
    p.staffBadge = str(o, "staffBadge");
    p.isComposer = boolean(o, "isComposer");
    p.role = str(o, "role");
    p.adminPermissions = integer(o, "adminPermissions", p.role == QLatin1String("Owner") ? 255 : 0);
    return p;
}

QList<PinnedRef> parsePinned(const QJsonArray &array)
{
    QList<PinnedRef> out;
    for (const QJsonValue &v : array) {
        const QJsonObject o = v.toObject();
        PinnedRef ref;
        ref.messageId = str(o, "messageId");
        if (ref.messageId.isEmpty())
            continue;
        ref.content = str(o, "content");
        ref.sentAt = str(o, "sentAt");
        out.append(ref);
    }
    return out;
}

Chat parseChat(const QJsonObject &o, const QString &myId)
{
    Chat c;
    c.id = str(o, "id");
    c.type = str(o, "type");
    c.name = str(o, "name");
    c.avatarUrl = str(o, "avatarUrl");

    const bool direct = c.isDirect();
    const QJsonArray members = member(o, "members").toArray();
    for (const QJsonValue &v : members) {
        Person p = parsePerson(v.toObject());
        // A member without an id can be nobody's: keeping it would count a phantom member and,
        // in a direct chat, could blank the peer and turn the chat into "saved messages".
        if (p.id.isEmpty())
            continue;
        if (direct && p.id != myId)
            c.peerId = p.id;
        const QString id = p.id;
        c.members.insert(id, std::move(p));
    }

    const QJsonValue last = member(o, "lastMessage");
    if (last.isObject()) {
        c.lastMessage = parseMessage(last.toObject(), myId);
        c.hasLastMessage = !c.lastMessage.id.isEmpty();
    }

    c.unreadCount = integer(o, "unreadCount");
    c.isMuted = boolean(o, "isMuted");
    c.isPinned = boolean(o, "isPinned");
    c.pinnedAt = timeOf(o, "pinnedAt");
    c.createdAt = timeOf(o, "createdAt");
    c.archivedAt = timeOf(o, "archivedAt");
    c.memberCount = integer(o, "memberCount", int(c.members.size()));
    c.draft = str(o, "draft");
    c.description = str(o, "description");
    c.publicLink = str(o, "publicLink");
    c.myRole = str(o, "myRole");

    c.myAdminPermissions = integer(o, "myAdminPermissions", c.myRole == QLatin1String("Owner") ? 255 : 0);
    c.memberPermissions = integer(o, "memberPermissions", 255);
    c.slowModeSeconds = integer(o, "slowModeSeconds");
    c.allowComments = boolean(o, "allowComments");
    c.isPublic = boolean(o, "isPublic", true);
    c.autoDeleteSeconds = integer(o, "autoDeleteSeconds");
    c.protectedContent = boolean(o, "protectedContent");
    c.hasTopics = boolean(o, "hasTopics");
    c.parentChatId = str(o, "parentChatId");
    c.topicIcon = str(o, "topicIcon");

    // Colours with the top bit set arrive as large numbers or negative ones; keep the low 32
    // bits of the truncated value. A number beyond the 64-bit range has no meaningful bits.
    const double color = member(o, "topicColor").toDouble(0);
    if (std::isfinite(color) && color > -9.2e18 && color < 9.2e18)
        c.topicColor = quint32(quint64(qint64(color)) & 0xFFFFFFFFu);

    c.pinned = parsePinned(member(o, "pinnedMessages").toArray());
    if (c.pinned.isEmpty()) {
        const QJsonValue single = member(o, "pinnedMessage");
        if (single.isObject())
            c.pinned = parsePinned(QJsonArray{single});
    }
    return c;
}

namespace {

void readReplyMarkup(const QJsonObject &markup, Message &m)
{
    for (const QJsonValue &rowValue : markup.value(QLatin1StringView("inlineKeyboard")).toArray()) {
        QList<BotButton> row;
        for (const QJsonValue &b : rowValue.toArray()) {
            const QJsonObject o = b.toObject();
            BotButton button;
            button.text = str(o, "text");
            button.callbackData = str(o, "callbackData");
            button.url = str(o, "url");
            const QJsonValue web = member(o, "webApp");
            button.webApp = web.isObject() ? str(web.toObject(), "url") : web.toString();
            row.append(button);
        }
        if (!row.isEmpty())
            m.inlineKeyboard.append(row);
    }
    for (const QJsonValue &rowValue : markup.value(QLatin1StringView("keyboard")).toArray()) {
        QStringList row;
        for (const QJsonValue &b : rowValue.toArray())
            row.append(b.isObject() ? str(b.toObject(), "text") : b.toString());
        if (!row.isEmpty())
            m.replyKeyboard.append(row);
    }
    m.removeKeyboard = boolean(markup, "removeKeyboard");
    m.oneTimeKeyboard = boolean(markup, "oneTimeKeyboard");
    m.inputFieldPlaceholder = str(markup, "inputFieldPlaceholder");
}

// Custom emoji become U+E000 + n; the 4096th and later tokens stay in the body as tokens.
constexpr int maxCustomEmoji = 4095;

QString takeCustomEmoji(const QString &body, QStringList &refs)
{
    static const QLatin1StringView opener("![e](");
    qsizetype at = body.indexOf(opener);
    if (at < 0)
        return body;
    QString out;
    out.reserve(body.size());
    qsizetype copied = 0;
    while (at >= 0 && refs.size() < maxCustomEmoji) {
        const qsizetype refStart = at + opener.size();
        const qsizetype close = body.indexOf(u')', refStart);
        if (close < 0)
            break;
        out.append(body.constData() + copied, at - copied);
        out.append(QChar(char16_t(0xE000 + refs.size())));
        refs.append(body.mid(refStart, close - refStart));
        copied = close + 1;
        at = body.indexOf(opener, copied);
    }
    out.append(body.constData() + copied, body.size() - copied);
    return out;
}

} // namespace

Message parseMessage(const QJsonObject &o, const QString &myId)
{
    Message m;
    m.id = str(o, "id");
    m.chatId = str(o, "chatId");
    m.senderId = str(o, "senderId");
    m.senderName = str(o, "senderUsername");
    m.content = str(o, "content");
    m.sentAt = str(o, "sentAt");
    m.time = parseTime(m.sentAt);
    m.isRead = boolean(o, "isRead");
    m.isEdited = boolean(o, "isEdited");
    m.forwardedName = str(o, "forwardedName");
    m.effect = str(o, "effect");
    m.autoReply = boolean(o, "autoReply");
    m.viewCount = integer(o, "viewCount");
    m.senderStatusEmoji = str(o, "senderStatusEmoji");
    m.senderStaffBadge = str(o, "senderStaffBadge");
    m.senderIsComposer = boolean(o, "senderIsComposer");
    m.senderIsVip = boolean(o, "senderIsVip");

    const QJsonValue markupValue = member(o, "replyMarkup");
    if (markupValue.isObject()) {
        const QJsonObject markup = markupValue.toObject();
        if (!markup.isEmpty())
            readReplyMarkup(markup, m);
    }

    m.commentCount = integer(o, "commentCount");
    const QJsonValue commenters = member(o, "commenters");
    if (commenters.isArray()) {
        for (const QJsonValue &v : commenters.toArray()) {
            const QJsonObject c = v.toObject();
            QString avatar = str(c, "avatarUrl");
            if (avatar == QLatin1String("null"))
                avatar.clear();
            m.commenters.append({str(c, "name"), avatar});
        }
    }

    m.forwardedFrom = str(o, "forwardedFrom");

    const QString &content = m.content;
    if (content.startsWith(QLatin1StringView("[system]"))) {
        static const QRegularExpression tag(QStringLiteral(R"(^\[[a-z_]+:[^\]]*\]\s*)"));
        m.isSystem = true;
        m.text = content.mid(8).trimmed();
        const QRegularExpressionMatch match = tag.match(m.text);
        if (match.hasMatch())
            m.text.remove(0, match.capturedLength());
        return m;
    }

    QString body = content;
    if (content.startsWith(QLatin1StringView("> @"))) {
        const QuoteText quote = parseQuote(content);
        if (quote.found) {
            m.quoteAuthor = quote.author;
            m.quoteText = quote.text;
            m.quoteId = quote.messageId;
            body = stripQuote(content);
        }
    }

    if (!body.contains(u'!')) {
        // No token can be present: the common plain-text message.
        m.text = body.trimmed();
    } else {
        body = takeCustomEmoji(body, m.customEmoji);
        m.text = stripTokens(body).trimmed();
        m.attachments = splitAttachments(body);
    }

    const QJsonValue reactions = member(o, "reactions");
    if (reactions.isArray()) {
        for (const QJsonValue &v : reactions.toArray()) {
            const QJsonObject r = v.toObject();
            const QJsonArray users = member(r, "userIds").toArray();
            if (users.isEmpty())
                continue;
            Reaction reaction;
            reaction.emoji = str(r, "emoji");
            reaction.count = int(users.size());
            reaction.userIds.reserve(users.size());
            for (const QJsonValue &u : users) {
                QString id = u.toString();
                // An unknown user (empty myId) owns no reaction, whatever the list holds.
                if (!myId.isEmpty() && id == myId)
                    reaction.mine = true;
                reaction.userIds.append(std::move(id));
            }
            reaction.vip = boolean(r, "vip");
            reaction.paid = boolean(r, "paid");
            m.reactions.append(reaction);
        }
    }
    return m;
}

Message parseComment(const QJsonObject &o, const QString &myId)
{
    Message m = parseMessage(o, myId);
    m.senderName = str(o, "senderDisplayName");
    if (m.senderName.isEmpty())
        m.senderName = str(o, "senderUsername");
    m.senderAvatarUrl = str(o, "senderAvatarUrl");
    return m;
}
