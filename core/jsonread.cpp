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
inline bool boolean(const QJsonObject &o, const char *key, bool fallback = false)
{
    return member(o, key).toBool(fallback);
}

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

namespace {

// Finds a member name among a reader's known names. The readers walk each object once and ask
// this table for every name instead of looking each known name up: a history page holds tens of
// thousands of objects, and a lookup per known name costs more than the JSON parse did.
class KeyTable
{
public:
    KeyTable(std::initializer_list<const char *> names)
    {
        int id = 0;
        for (const char *name : names) {
            const QLatin1StringView view(name);
            const uint first = uchar(view.front().toLatin1());
            const uint last = uchar(view.back().toLatin1());
            m_buckets[bucketOf(view.size(), first, last)].append({view, id++});
            m_names.append(view);
        }
    }

    int size() const { return int(m_names.size()); }
    QLatin1StringView name(int id) const { return m_names.at(id); }

    // The name's position in the list given to the constructor, or -1.
    int find(QStringView key) const
    {
        if (key.isEmpty())
            return -1;
        const char16_t first = key.front().unicode();
        const char16_t last = key.back().unicode();
        if (first > 0x7F || last > 0x7F)
            return -1;
        for (const Entry &e : m_buckets[bucketOf(key.size(), first, last)]) {
            if (e.name.size() == key.size() && e.name == key)
                return e.id;
        }
        return -1;
    }

private:
    struct Entry
    {
        QLatin1StringView name;
        int id;
    };
    static int bucketOf(qsizetype size, uint first, uint last)
    {
        return int((size * 7 + first * 3 + last) & 63);
    }
    QList<Entry> m_buckets[64];
    QList<QLatin1StringView> m_names;
};

// Visits the members of o that the table knows, as (id, value). A walk over the object costs a
// key string per member; a lookup per known name costs a binary search. Objects with few members
// (the usual case) are walked, crowded ones looked up; both visit the same members.
template<class F>
void forEachMember(const QJsonObject &o, const KeyTable &table, F &&visit)
{
    if (o.size() * 4 < table.size() * 3) {
        for (auto it = o.constBegin(), end = o.constEnd(); it != end; ++it) {
            const int id = table.find(it.key());
            if (id >= 0)
                visit(id, it.value());
        }
        return;
    }
    for (int id = 0; id < table.size(); ++id) {
        const QJsonValue v = o.value(table.name(id));
        if (!v.isUndefined())
            visit(id, v);
    }
}

} // namespace

namespace {
struct CommentSender;
void readMessage(const QJsonObject &o, const QString &myId, Message &m, CommentSender *comment);
} // namespace

Person parsePerson(const QJsonObject &o)
{
    enum { Id, Username, DisplayName, AvatarUrl, IsBot, IsOnline, VipExpiresAt, IsVip, VipRingColors,
           StatusEmoji, LastSeenAt, LastSeenHidden, StaffBadge, IsComposer, Role, AdminPermissions };
    static const KeyTable keys{"id", "username", "displayName", "avatarUrl", "isBot", "isOnline",
                               "vipExpiresAt", "isVip", "vipRingColors", "statusEmoji", "lastSeenAt",
                               "lastSeenHidden", "staffBadge", "isComposer", "role", "adminPermissions"};
    Person p;
    QDateTime expiry;
    bool vipFlag = false;
    QString ringColors;
    QJsonValue rights;
    forEachMember(o, keys, [&](int key, const auto &v) {
        switch (key) {
        case Id: p.id = v.toString(); break;
        case Username: p.username = v.toString(); break;
        case DisplayName: p.displayName = v.toString(); break;
        case AvatarUrl: p.avatarUrl = v.toString(); break;
        case IsBot: p.isBot = v.toBool(false); break;
        case IsOnline: p.isOnline = v.toBool(false); break;
        case VipExpiresAt: expiry = parseTime(v.toString()); break;
        case IsVip: vipFlag = v.toBool(false); break;
        case VipRingColors: ringColors = v.toString(); break;
        case StatusEmoji: p.statusEmoji = v.toString(); break;
        case LastSeenAt: p.lastSeenAt = parseTime(v.toString()); break;
        case LastSeenHidden: p.lastSeenHidden = v.toBool(false); break;
        case StaffBadge: p.staffBadge = v.toString(); break;
        case IsComposer: p.isComposer = v.toBool(false); break;
        case Role: p.role = v.toString(); break;
        case AdminPermissions: rights = v; break;
        }
    });
    if (p.displayName.isEmpty())
        p.displayName = p.username;
    const bool vipAhead = expiry.isValid() && expiry > Clock::instance().nowUtc();
    p.isVip = vipAhead || vipFlag;
    if (vipAhead)
        p.ringColors = ringColors.isEmpty() ? QStringLiteral("default") : ringColors;
    p.adminPermissions = rights.toInt(p.role == QLatin1String("Owner") ? 255 : 0);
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

namespace {

// Colours with the top bit set arrive as large numbers or negative ones; keep the low 32 bits of
// the truncated value. A number beyond the 64-bit range has no meaningful bits.
quint32 colourOf(double value)
{
    if (std::isfinite(value) && value > -9.2e18 && value < 9.2e18)
        return quint32(quint64(qint64(value)) & 0xFFFFFFFFu);
    return 0;
}

} // namespace

Chat parseChat(const QJsonObject &o, const QString &myId)
{
    enum { Id, Type, Name, AvatarUrl, Members, LastMessage, UnreadCount, IsMuted, IsPinned, PinnedAt,
           CreatedAt, ArchivedAt, MemberCount, Draft, Description, PublicLink, MyRole,
           MyAdminPermissions, MemberPermissions, SlowModeSeconds, AllowComments, IsPublic,
           AutoDeleteSeconds, ProtectedContent, HasTopics, ParentChatId, TopicIcon, TopicColor,
           PinnedMessages, PinnedMessage };
    static const KeyTable keys{"id", "type", "name", "avatarUrl", "members", "lastMessage",
                               "unreadCount", "isMuted", "isPinned", "pinnedAt", "createdAt",
                               "archivedAt", "memberCount", "draft", "description", "publicLink",
                               "myRole", "myAdminPermissions", "memberPermissions",
                               "slowModeSeconds", "allowComments", "isPublic", "autoDeleteSeconds",
                               "protectedContent", "hasTopics", "parentChatId", "topicIcon",
                               "topicColor", "pinnedMessages", "pinnedMessage"};
    Chat c;
    QJsonValue members, memberCount, rights, pinnedList, pinnedSingle;
    forEachMember(o, keys, [&](int key, const auto &v) {
        switch (key) {
        case Id: c.id = v.toString(); break;
        case Type: c.type = v.toString(); break;
        case Name: c.name = v.toString(); break;
        case AvatarUrl: c.avatarUrl = v.toString(); break;
        case Members: members = v; break;
        case LastMessage:
            if (v.isObject()) {
                readMessage(v.toObject(), myId, c.lastMessage, nullptr);
                c.hasLastMessage = !c.lastMessage.id.isEmpty();
            }
            break;
        case UnreadCount: c.unreadCount = v.toInt(0); break;
        case IsMuted: c.isMuted = v.toBool(false); break;
        case IsPinned: c.isPinned = v.toBool(false); break;
        case PinnedAt: c.pinnedAt = parseTime(v.toString()); break;
        case CreatedAt: c.createdAt = parseTime(v.toString()); break;
        case ArchivedAt: c.archivedAt = parseTime(v.toString()); break;
        case MemberCount: memberCount = v; break;
        case Draft: c.draft = v.toString(); break;
        case Description: c.description = v.toString(); break;
        case PublicLink: c.publicLink = v.toString(); break;
        case MyRole: c.myRole = v.toString(); break;
        case MyAdminPermissions: rights = v; break;
        case MemberPermissions: c.memberPermissions = v.toInt(255); break;
        case SlowModeSeconds: c.slowModeSeconds = v.toInt(0); break;
        case AllowComments: c.allowComments = v.toBool(false); break;
        case IsPublic: c.isPublic = v.toBool(true); break;
        case AutoDeleteSeconds: c.autoDeleteSeconds = v.toInt(0); break;
        case ProtectedContent: c.protectedContent = v.toBool(false); break;
        case HasTopics: c.hasTopics = v.toBool(false); break;
        case ParentChatId: c.parentChatId = v.toString(); break;
        case TopicIcon: c.topicIcon = v.toString(); break;
        case TopicColor: c.topicColor = colourOf(v.toDouble(0)); break;
        case PinnedMessages: pinnedList = v; break;
        case PinnedMessage: pinnedSingle = v; break;
        }
    });

    const bool direct = c.isDirect();
    const QJsonArray memberList = members.toArray();
    if (!memberList.isEmpty())
        c.members.reserve(memberList.size());
    for (const QJsonValue &v : memberList) {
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
    c.memberCount = memberCount.toInt(int(c.members.size()));
    c.myAdminPermissions = rights.toInt(c.myRole == QLatin1String("Owner") ? 255 : 0);

    c.pinned = parsePinned(pinnedList.toArray());
    if (c.pinned.isEmpty() && pinnedSingle.isObject())
        c.pinned = parsePinned(QJsonArray{pinnedSingle});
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

namespace {

void readReactions(const QJsonArray &reactions, const QString &myId, Message &m)
{
    for (const QJsonValue &v : reactions) {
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

// The sender's display fields that only comments carry.
struct CommentSender
{
    QString displayName;
    QString username;
    QString avatarUrl;
};

void readMessage(const QJsonObject &o, const QString &myId, Message &m, CommentSender *comment)
{
    enum { Id, ChatId, SenderId, SenderUsername, Content, SentAt, IsRead, IsEdited, ForwardedName,
           Effect, AutoReply, ViewCount, SenderStatusEmoji, SenderStaffBadge, SenderIsComposer,
           SenderIsVip, ReplyMarkup, CommentCount, Commenters, ForwardedFrom, Reactions,
           SenderDisplayName, SenderAvatarUrl };
    static const KeyTable keys{"id", "chatId", "senderId", "senderUsername", "content", "sentAt",
                               "isRead", "isEdited", "forwardedName", "effect", "autoReply",
                               "viewCount", "senderStatusEmoji", "senderStaffBadge",
                               "senderIsComposer", "senderIsVip", "replyMarkup", "commentCount",
                               "commenters", "forwardedFrom", "reactions", "senderDisplayName",
                               "senderAvatarUrl"};
    QJsonValue reactions;
    forEachMember(o, keys, [&](int key, const auto &v) {
        switch (key) {
        case Id: m.id = v.toString(); break;
        case ChatId: m.chatId = v.toString(); break;
        case SenderId: m.senderId = v.toString(); break;
        case SenderUsername:
            m.senderName = v.toString();
            if (comment)
                comment->username = m.senderName;
            break;
        case Content: m.content = v.toString(); break;
        case SentAt: m.sentAt = v.toString(); break;
        case IsRead: m.isRead = v.toBool(false); break;
        case IsEdited: m.isEdited = v.toBool(false); break;
        case ForwardedName: m.forwardedName = v.toString(); break;
        case Effect: m.effect = v.toString(); break;
        case AutoReply: m.autoReply = v.toBool(false); break;
        case ViewCount: m.viewCount = v.toInt(0); break;
        case SenderStatusEmoji: m.senderStatusEmoji = v.toString(); break;
        case SenderStaffBadge: m.senderStaffBadge = v.toString(); break;
        case SenderIsComposer: m.senderIsComposer = v.toBool(false); break;
        case SenderIsVip: m.senderIsVip = v.toBool(false); break;
        case ReplyMarkup:
            if (v.isObject()) {
                const QJsonObject markup = v.toObject();
                if (!markup.isEmpty())
                    readReplyMarkup(markup, m);
            }
            break;
        case CommentCount: m.commentCount = v.toInt(0); break;
        case Commenters:
            for (const QJsonValue &e : v.toArray()) {
                const QJsonObject c = e.toObject();
                QString avatar = str(c, "avatarUrl");
                if (avatar == QLatin1String("null"))
                    avatar.clear();
                m.commenters.append({str(c, "name"), avatar});
            }
            break;
        case ForwardedFrom: m.forwardedFrom = v.toString(); break;
        case Reactions: reactions = v; break;
        case SenderDisplayName:
            if (comment)
                comment->displayName = v.toString();
            break;
        case SenderAvatarUrl:
            if (comment)
                comment->avatarUrl = v.toString();
            break;
        }
    });
    m.time = parseTime(m.sentAt);

    const QString &content = m.content;
    if (content.startsWith(QLatin1StringView("[system]"))) {
        static const QRegularExpression tag(QStringLiteral(R"(^\[[a-z_]+:[^\]]*\]\s*)"));
        m.isSystem = true;
        m.text = content.mid(8).trimmed();
        const QRegularExpressionMatch match = tag.match(m.text);
        if (match.hasMatch())
            m.text.remove(0, match.capturedLength());
        return;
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

    if (reactions.isArray())
        readReactions(reactions.toArray(), myId, m);
}

} // namespace

Message parseMessage(const QJsonObject &o, const QString &myId)
{
    Message m;
    readMessage(o, myId, m, nullptr);
    return m;
}

Message parseComment(const QJsonObject &o, const QString &myId)
{
    Message m;
    CommentSender sender;
    readMessage(o, myId, m, &sender);
    m.senderName = sender.displayName.isEmpty() ? sender.username : sender.displayName;
    m.senderAvatarUrl = sender.avatarUrl;
    return m;
}
