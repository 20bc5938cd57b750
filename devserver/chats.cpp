/*
 * Keeps chat rooms in memory, decides who may write or manage, builds per-reader JSON and pushes
 * events to members. Each topic is a room in the same map, so membership questions go through
 * membershipRoom(), which swaps a topic for its parent group, while messages and read marks come
 * from the room passed in. Permission checks answer with refusal text, an empty string meaning
 * yes; post() makes no such check itself, so it has to be asked beforehand. Lists grow through
 * appendInOrder(), and the strictly rising times it gives are what read marks, clearing and
 * last-message lookups compare against.
 */
#include "devserver/chats.h"
#include "devserver/search.h"

#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace dev {

namespace {

// Milliseconds are kept because neighbouring messages may differ by a single one; with whole
// seconds, 12:00:00.005 and 12:00:00.006 would give the same text. An invalid time becomes an
// empty string.
QString timeText(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// For optional dates: an unset one goes out as JSON null instead of the empty string timeText()
// gives.
QJsonValue timeValue(const QDateTime &t)
{
    return t.isValid() ? QJsonValue(timeText(t)) : QJsonValue(QJsonValue::Null);
}

QDateTime nowUtc()
{
    return QDateTime::currentDateTimeUtc();
}

} // namespace

QString ChatMessage::sentAtText() const
{
    return timeText(sentAt);
}

Chats &Chats::of(Server &server)
{
    Chats &chats = server.ext<Chats>();
    // The back pointer is set on each access. A Chats not reached this way has a null server, and
    // the JSON and delivery methods then leave out user details or send nothing.
    chats.server = &server;
    return chats;
}

// The pointer leads into the map, so edits through it change the stored room. An unknown id gives
// null.
ChatRoom *Chats::room(const QString &id)
{
    auto it = rooms.find(id);
    return it == rooms.end() ? nullptr : &it.value();
}

const ChatRoom *Chats::membershipRoom(const ChatRoom &r) const
{
    if (!r.isTopic())
        return &r;
    auto it = rooms.constFind(r.parentChatId);
    // A topic whose group is no longer in the map has no membership at all, so callers must handle
    // null here.
    return it == rooms.constEnd() ? nullptr : &it.value();
}

ChatRoom *Chats::membershipRoom(const ChatRoom &r)
{
    // Shares the const lookup and casts the constness away. For a room that is not a topic the
    // result is r itself, so r must refer to an object that may really be modified.
    return const_cast<ChatRoom *>(std::as_const(*this).membershipRoom(r));
}

const ChatMember *Chats::member(const ChatRoom &r, const QString &userId) const
{
    const ChatRoom *m = membershipRoom(r);
    // An empty user id never matches, even if a member record were to hold an empty id.
    if (!m || userId.isEmpty())
        return nullptr;
    for (const ChatMember &member : m->members)
        if (member.userId == userId)
            return &member;
    return nullptr;
}

bool Chats::isMember(const ChatRoom &r, const QString &userId) const
{
    return member(r, userId) != nullptr;
}

QStringList Chats::memberIds(const ChatRoom &r) const
{
    QStringList ids;
    if (const ChatRoom *m = membershipRoom(r))
        for (const ChatMember &member : m->members)
            ids.append(member.userId);
    return ids;
}

// right is a bit mask, and one shared bit is enough: asking for 0x6 succeeds for an admin holding
// just 0x2. The owner passes whatever bits are stored for it.
bool Chats::isAdmin(const ChatRoom &r, const QString &userId, int right) const
{
    const ChatMember *m = member(r, userId);
    if (!m)
        return false;
    if (m->role == QLatin1String("Owner"))
        return true;
    return m->role == QLatin1String("Admin") && (m->adminPermissions & right);
}

namespace {

// The member permission bits a message's content needs beyond writing: attachment tokens
// "![kind](…)" and web links.
int permissionsFor(const QString &content)
{
    // Group 1 is the kind, group 2 the target up to "|" or ")", group 3 the optional text after
    // "|". In "![file:12](a/b.mp4?x=1|clip.mp4)" these are "file", "a/b.mp4?x=1" and "clip.mp4";
    // the ":12" is matched but not captured.
    static const QRegularExpression token(QStringLiteral("!\\[([a-z]+)(?::[^\\]]*)?\\]\\(([^)|]*)(?:\\|([^)]*))?\\)"));
    static const QRegularExpression video(QStringLiteral("\\.(mp4|mov|m4v|webm|ogv|3gp|mkv)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression link(QStringLiteral("(https?://|www\\.)[^\\s]+"),
                                         QRegularExpression::CaseInsensitiveOption);
    int bits = 0;
    // Tokens are blanked out of this copy, so an address inside an attachment does not also count
    // as a web link. Matching runs over the untouched content, which keeps the iterator
    // independent of the replacements.
    QString rest = content;
    for (auto it = token.globalMatch(content); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString kind = m.captured(1);
        if (kind == QLatin1String("image") || kind == QLatin1String("videocircle"))
            bits |= 0x2;
        else if (kind == QLatin1String("file"))
            bits |= video.match(m.captured(2).section(QLatin1Char('?'), 0, 0)).hasMatch()
                            || video.match(m.captured(3)).hasMatch()
                        ? 0x2
                        : 0x4;
        else if (kind == QLatin1String("voice"))
            bits |= 0x8;
        else if (kind == QLatin1String("sticker") || kind == QLatin1String("gift"))
            bits |= 0x10;
        else if (kind == QLatin1String("poll"))
            bits |= 0x20;
        rest.replace(m.captured(0), QStringLiteral(" "));
    }
    if (link.match(rest).hasMatch())
        bits |= 0x40;
    return bits;
}

// Pairs one content bit with the text shown when the group withholds it. The text is UTF-8 and is
// decoded when returned.
struct PermissionText
{
    int bit;
    const char *refusal;
};

// The order decides which refusal is shown when several bits are missing: a photo with a link gets
// the photo text if both are forbidden. A bit returned by permissionsFor() without a row here
// would not be enforced.
const PermissionText permissionTexts[] = {
    {0x2, "В этом чате нельзя отправлять снимки и видео"},
    {0x4, "В этом чате нельзя отправлять файлы"},
    {0x8, "В этом чате нельзя отправлять голосовые"},
    {0x10, "В этом чате нельзя отправлять стикеры и подарки"},
    {0x20, "В этом чате нельзя создавать опросы"},
    {0x40, "В этом чате нельзя отправлять ссылки"},
};

} // namespace

// The checks run from the general to the specific and the first failure is the answer. Rights are
// tested before the target is looked up, so someone without them does not learn whether the target
// is a member.
QString Chats::refusalToManage(const ChatRoom &r, const QString &actorId, const QString &targetId, int right) const
{
    const ChatRoom *base = membershipRoom(r);
    if (!base || base->type == QLatin1String("Direct"))
        return QStringLiteral("В личном чате нет участников для управления");
    if (!isAdmin(*base, actorId, right))
        return QStringLiteral("Недостаточно прав");
    if (targetId == actorId)
        return QStringLiteral("Нельзя применить это к себе");
    const ChatMember *target = member(*base, targetId);
    if (!target)
        return QStringLiteral("Участник не найден");
    if (target->role == QLatin1String("Owner"))
        return QStringLiteral("Владельца изменить нельзя");
    // Cannot be null: isAdmin() has already found this actor in the same room.
    const ChatMember *actor = member(*base, actorId);
    // If the owner appointed both A and B, A cannot act on B, because B's entry names the owner.
    // An admin with no entry yields an empty string, which leaves that admin to the owner alone.
    if (actor->role != QLatin1String("Owner") && target->role == QLatin1String("Admin")
        && base->appointedBy.value(targetId) != actorId)
        return QStringLiteral("Этого администратора назначили не вы");
    return {};
}

QString Chats::refusalToWrite(const ChatRoom &r, const QString &userId, const QString &content) const
{
    const ChatMember *m = member(r, userId);
    if (!m)
        return QStringLiteral("Вы не участник этого чата");
    // Not null here, since member() found the user through the same lookup.
    const ChatRoom *base = membershipRoom(r);
    if (base->banned.contains(userId))
        return QStringLiteral("Вы заблокированы в этом чате");
    // Channels are settled completely in this branch, so member permission bits and slow mode
    // further down do not affect them.
    if (base->type == QLatin1String("Channel")) {
        if (m->role != QLatin1String("Owner") && m->role != QLatin1String("Admin"))
            return QStringLiteral("В канале пишут только администраторы");
        return {};
    }
    if (base->type == QLatin1String("Direct")) {
        // Blocking is silent: the text does not say who did what.
        const Blocks &blocks = Blocks::of(*server);
        // In a chat with oneself there is no other member, so the loop refuses nothing.
        for (const ChatMember &other : base->members)
            if (other.userId != userId && blocks.isBlocked(other.userId, userId))
                return QStringLiteral("Вы не можете написать этому пользователю");
    }
    const bool admin = m->role == QLatin1String("Owner") || m->role == QLatin1String("Admin");
    // Bit 0x1 is the right to write at all. It is tested before the content bits, and admins and
    // direct chats are exempt from both.
    if (base->type != QLatin1String("Direct") && !admin && !(base->memberPermissions & 0x1))
        return QStringLiteral("В этом чате нельзя писать");
    // Without content just the general right to write is tested, which lets a caller ask before
    // any text exists.
    if (base->type != QLatin1String("Direct") && !admin && !content.isEmpty()) {
        const int needed = permissionsFor(content);
        for (const PermissionText &p : permissionTexts)
            if ((needed & p.bit) && !(base->memberPermissions & p.bit))
                return QString::fromUtf8(p.refusal);
    }
    // The interval comes from the group, but the search runs over r's own messages, so each topic
    // has its own waiting time. With an interval of 10, a message sent 4 seconds ago refuses the
    // next one, and one sent 10 seconds ago does not.
    if (base->slowModeSeconds > 0 && !admin) {
        for (auto it = r.messages.crbegin(); it != r.messages.crend(); ++it) {
            if (it->senderId != userId)
                continue;
            if (it->sentAt.secsTo(QDateTime::currentDateTimeUtc()) < base->slowModeSeconds)
                return QStringLiteral("Включён медленный режим, подождите немного");
            // The newest own message decides; older ones lie further back and cannot change the
            // answer.
            break;
        }
    }
    return {};
}

// The result points into r.messages, so it must not be kept across a change to that list.
QList<const ChatMessage *> Chats::visibleMessages(const ChatRoom &r, const QString &userId) const
{
    QList<const ChatMessage *> out;
    // value() gives a default state for a user without an entry, so reading does not create one;
    // its unset time means nothing was cleared.
    const QDateTime cleared = r.state.value(userId).clearedAt;
    for (const ChatMessage &m : r.messages) {
        if (m.hiddenFor.contains(userId))
            continue;
        // The boundary is inclusive: a message stamped exactly at the clearing time is gone as
        // well.
        if (cleared.isValid() && m.sentAt <= cleared)
            continue;
        out.append(&m);
    }
    return out;
}

// Searches the room's own list, not the comments nested in its messages. Appending to the list can
// move the elements, so look the message up again afterwards.
ChatMessage *Chats::message(ChatRoom &r, const QString &messageId)
{
    for (ChatMessage &m : r.messages)
        if (m.id == messageId)
            return &m;
    return nullptr;
}

// Own messages do not count, and a user without a read mark has everything else unread. A group
// adds its topics, each measured against the mark in that topic: 2 unread in the group and 3 in a
// topic give 5.
int Chats::unreadCount(const ChatRoom &r, const QString &userId) const
{
    const QDateTime readAt = r.state.value(userId).lastReadAt;
    int count = 0;
    for (const ChatMessage *m : visibleMessages(r, userId))
        if (m->senderId != userId && (!readAt.isValid() || m->sentAt > readAt))
            ++count;
    if (r.hasTopics)
        for (const ChatRoom &t : rooms)
            if (t.isTopic() && t.parentChatId == r.id)
                count += unreadCount(t, userId);
    return count;
}

// The order is the map's text order of ids, not creation time: "t10000" comes before "t9999". The
// pointers lead to the stored rooms.
QList<ChatRoom *> Chats::topicsOf(const QString &groupId)
{
    QList<ChatRoom *> out;
    for (ChatRoom &t : rooms)
        if (t.isTopic() && t.parentChatId == groupId)
            out.append(&t);
    return out;
}

QJsonArray Chats::reactionsJson(const QList<ChatReaction> &reactions) const
{
    QJsonArray out;
    for (const ChatReaction &r : reactions) {
        // A reaction whose last user withdrew may remain in the list with no users; it is not
        // sent.
        if (r.userIds.isEmpty())
            continue;
        out.append(QJsonObject{{"emoji", r.emoji},
                               {"userIds", QJsonArray::fromStringList(r.userIds)},
                               {"vip", r.vip},
                               {"paid", r.paid}});
    }
    return out;
}

QJsonObject Chats::messageJson(const ChatRoom &r, const ChatMessage &m, const QString &forUser) const
{
    const User *sender = server ? server->user(m.senderId) : nullptr;
    bool read = false;
    // "isRead" has two meanings. On the reader's own message it tells that at least one other
    // member has read that far; on someone else's it tells whether the reader has.
    if (m.senderId == forUser) {
        for (const QString &other : memberIds(r)) {
            if (other == forUser)
                continue;
            const QDateTime at = r.state.value(other).lastReadAt;
            if (at.isValid() && at >= m.sentAt) {
                read = true;
                break;
            }
        }
    } else {
        const QDateTime at = r.state.value(forUser).lastReadAt;
        read = at.isValid() && at >= m.sentAt;
    }
    QJsonObject o{{"id", m.id},
                  {"chatId", r.id},
                  {"senderId", m.senderId},
                  {"senderUsername", sender ? sender->displayName : QString()},
                  {"content", m.content},
                  {"sentAt", m.sentAtText()},
                  {"isRead", read},
                  {"isEdited", m.isEdited},
                  {"autoReply", m.autoReply},
                  {"viewCount", m.viewCount},
                  {"reactions", reactionsJson(m.reactions)}};
    if (!m.effect.isEmpty())
        o.insert("effect", m.effect);
    // Either field marks a forward, and both keys are then written, so one of them may be empty.
    if (!m.forwardedFrom.isEmpty() || !m.forwardedName.isEmpty()) {
        o.insert("forwardedFrom", m.forwardedFrom);
        o.insert("forwardedName", m.forwardedName);
    }
    // For an unknown sender these keys are absent altogether, while "senderUsername" is still
    // present but empty.
    if (sender) {
        o.insert("senderStatusEmoji", sender->statusEmoji);
        o.insert("senderStaffBadge", sender->staffBadge);
        o.insert("senderIsComposer", sender->isComposer);
        o.insert("senderIsVip", sender->vipExpiresAt.isValid() && sender->vipExpiresAt > nowUtc());
    }
    if (!m.replyMarkup.isEmpty())
        o.insert("replyMarkup", m.replyMarkup);
    if (!m.comments.isEmpty()) {
        o.insert("commentCount", int(m.comments.size()));
        QJsonArray commenters;
        // Walks back from the newest comment and stops at three, with one entry per comment.
        for (auto it = m.comments.crbegin(); it != m.comments.crend() && commenters.size() < 3; ++it) {
            const User *u = server ? server->user(it->senderId) : nullptr;
            commenters.append(QJsonObject{{"name", u ? u->displayName : QString()},
                                          {"avatarUrl", u ? u->avatarUrl : QString()}});
        }
        o.insert("commenters", commenters);
    }
    // Inserted last, so an entry in extra replaces a standard member of the same name.
    for (auto it = m.extra.constBegin(); it != m.extra.constEnd(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

QJsonObject Chats::commentJson(const ChatRoom &r, const ChatMessage &post, const ChatMessage &c,
                               const QString &forUser) const
{
    // The general record comes first because the inserts below overwrite parts of it:
    // "senderUsername" holds the display name there, but the username here, with the display name
    // under its own key.
    QJsonObject o = messageJson(r, c, forUser);
    const User *u = server ? server->user(c.senderId) : nullptr;
    o.insert("parentMessageId", post.id);
    o.insert("senderUsername", u ? u->username : QString());
    o.insert("senderDisplayName", u ? u->displayName : QString());
    o.insert("senderAvatarUrl", u ? u->avatarUrl : QString());
    o.insert("isRead", true);
    return o;
}

QJsonObject Chats::chatJson(const ChatRoom &r, const QString &forUser) const
{
    const ChatRoom *base = membershipRoom(r);
    const ChatUserState st = r.state.value(forUser);
    QJsonArray members;
    QString name = r.name;
    QString avatar = r.avatarUrl;
    if (base) {
        for (const ChatMember &m : base->members) {
            QJsonObject person = server ? server->userJson(m.userId) : QJsonObject{{"id", m.userId}};
            person.insert("role", m.role);
            // The owner is reported with all eight bits set, whatever number is stored, matching
            // isAdmin(), which ignores the stored bits for owners.
            person.insert("adminPermissions", m.role == QLatin1String("Owner") ? 255 : m.adminPermissions);
            members.append(person);
            // A direct chat is shown under the other person's name and picture, so the two members
            // see different titles for the same room.
            if (r.type == QLatin1String("Direct") && m.userId != forUser && server) {
                if (const User *u = server->user(m.userId)) {
                    name = u->displayName;
                    avatar = u->avatarUrl;
                }
            }
        }
    }
    const ChatMember *me = member(r, forUser);
    // A topic sends an empty member list but still the group's member count, role and permissions.
    QJsonObject o{{"id", r.id},
                  {"type", r.type},
                  {"name", name},
                  {"avatarUrl", avatar},
                  {"members", r.isTopic() ? QJsonArray() : members},
                  {"memberCount", base ? int(base->members.size()) : 0},
                  {"unreadCount", unreadCount(r, forUser)},
                  {"isMuted", st.isMuted},
                  {"isPinned", st.isPinned},
                  {"pinnedAt", timeValue(st.pinnedAt)},
                  {"createdAt", timeValue(r.createdAt)},
                  {"archivedAt", timeValue(st.archivedAt)},
                  {"draft", st.draft},
                  {"description", r.description},
                  {"publicLink", r.publicLink},
                  {"isPublic", r.isPublic},
                  {"myRole", me ? me->role : QString()},
                  {"myAdminPermissions", me ? (me->role == QLatin1String("Owner") ? 255 : me->adminPermissions) : 0},
                  {"memberPermissions", base ? base->memberPermissions : 255},
                  {"slowModeSeconds", r.slowModeSeconds},
                  {"allowComments", r.allowComments},
                  {"autoDeleteSeconds", r.autoDeleteSeconds},
                  {"protectedContent", r.protectedContent},
                  {"hasTopics", r.hasTopics},
                  {"parentChatId", r.parentChatId},
                  {"topicIcon", r.topicIcon},
                  {"topicColor", double(r.topicColor)}};
    // A group with topics shows the newest message of any of its topics.
    const ChatRoom *lastRoom = &r;
    const ChatMessage *last = nullptr;
    // Compares the last visible message of each room. The room is remembered with it because
    // messageJson() takes the chat id and read marks from there. On equal times the first one
    // considered stays, which is the group's own.
    const auto consider = [&](const ChatRoom &room) {
        const QList<const ChatMessage *> visible = visibleMessages(room, forUser);
        if (!visible.isEmpty() && (!last || visible.last()->sentAt > last->sentAt)) {
            last = visible.last();
            lastRoom = &room;
        }
    };
    consider(r);
    if (r.hasTopics)
        for (const ChatRoom &t : rooms)
            if (t.isTopic() && t.parentChatId == r.id)
                consider(t);
    // With nothing visible, for example after clearing the history, the key is left out.
    if (last)
        o.insert("lastMessage", messageJson(*lastRoom, *last, forUser));
    QJsonArray pins;
    // Follows the pin order, not the message order; an id with no matching message is skipped.
    for (const QString &id : r.pinnedIds)
        for (const ChatMessage &m : r.messages)
            if (m.id == id)
                pins.append(QJsonObject{{"messageId", m.id}, {"content", m.content}, {"sentAt", m.sentAtText()}});
    o.insert("pinnedMessages", pins);
    for (auto it = r.extra.constBegin(); it != r.extra.constEnd(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

ChatRoom &Chats::createRoom(const QString &type, const QString &name, const QString &ownerId,
                            const QStringList &ids)
{
    ChatRoom r;
    r.id = newId(QStringLiteral("c"));
    r.type = type;
    r.name = name;
    r.createdAt = nowUtc();
    // Direct chats have no owner: both sides are plain members, so isAdmin() is false for either.
    if (type != QLatin1String("Direct"))
        r.members.append({ownerId, QStringLiteral("Owner"), 255});
    else
        r.members.append({ownerId, QStringLiteral("Member"), 0});
    for (const QString &id : ids) {
        // Skips the creator and repeated ids: owner a with the list b, b, a gives the members a
        // and b.
        if (id == ownerId || std::any_of(r.members.cbegin(), r.members.cend(),
                                         [&](const ChatMember &m) { return m.userId == id; }))
            continue;
        r.members.append({id, QStringLiteral("Member"), 0});
    }
    // The map holds its own copy, so later changes have to go through the returned reference.
    return rooms.insert(r.id, r).value();
}

// Finds the existing chat or creates one. Both id lists are sorted, so the order of a and b does
// not matter. With a equal to b the wanted list shrinks to one id, which matches a chat with
// oneself and not a chat with someone else.
ChatRoom &Chats::directBetween(const QString &a, const QString &b)
{
    for (ChatRoom &r : rooms) {
        if (r.type != QLatin1String("Direct"))
            continue;
        QStringList ids = memberIds(r);
        ids.sort();
        QStringList want{a, b};
        want.removeDuplicates();
        want.sort();
        if (ids == want)
            return r;
    }
    return createRoom(QStringLiteral("Direct"), QString(), a, a == b ? QStringList() : QStringList{b});
}

ChatRoom &Chats::createTopic(const QString &groupId, const QString &name, const QString &icon,
                             quint32 color)
{
    ChatRoom t;
    t.id = newId(QStringLiteral("t"));
    t.type = QStringLiteral("Group");
    t.name = name;
    t.parentChatId = groupId;
    t.topicIcon = icon;
    t.topicColor = color;
    t.createdAt = nowUtc();
    // The flag is what makes unreadCount() and chatJson() look at topics. If the group is unknown
    // the topic is still stored, but it has no members.
    if (ChatRoom *g = room(groupId))
        g->hasTopics = true;
    return rooms.insert(t.id, t).value();
}

void Chats::deliver(const ChatRoom &r, const QString &target, const QJsonObject &event)
{
    if (server)
        server->invokeOnUsers(memberIds(r), target, QJsonArray{event});
}

void Chats::deliverEach(const ChatRoom &r, const QString &target,
                        const std::function<QJsonObject(const QString &)> &eventFor)
{
    if (!server)
        return;
    // eventFor runs once per member, and each result goes to that member alone.
    for (const QString &id : memberIds(r))
        server->invokeOnUser(id, target, QJsonArray{eventFor(id)});
}

ChatMessage &appendInOrder(QList<ChatMessage> &list, ChatMessage m)
{
    // Covers two messages within one millisecond and a clock that moved back. If the newest is at
    // .500 and two more arrive at .500, they are stored as .501 and .502. With equal times, a read
    // mark on the first would cover the second as well.
    if (!list.isEmpty() && m.sentAt <= list.last().sentAt)
        m.sentAt = list.last().sentAt.addMSecs(1);
    list.append(std::move(m));
    return list.last();
}

// The time set here is provisional: appendInOrder() may move it, so read it from the stored
// message.
ChatMessage Chats::newMessage(const QString &idPrefix, const QString &roomId, const QString &senderId,
                              const QString &content)
{
    ChatMessage m;
    m.id = newId(idPrefix);
    m.chatId = roomId;
    m.senderId = senderId;
    m.content = content;
    m.sentAt = nowUtc();
    return m;
}

ChatMessage &Chats::post(const QString &roomId, const QString &senderId, const QString &content,
                         const QString &effect, bool silent)
{
    // The room must exist, as the pointer is used without a test; look it up with room() first.
    ChatRoom &r = *room(roomId);
    ChatMessage m = newMessage(QStringLiteral("m"), r.id, senderId, content);
    m.effect = effect;
    m.silent = silent;
    const ChatMessage &stored = appendInOrder(r.messages, std::move(m));
    // Brings the chat back for users who had deleted it; this has to cover all states, since
    // either side may have done so.
    for (ChatUserState &st : r.state)
        st.removed = false;
    // The sender has read everything up to their own message.
    ChatUserState &st = r.state[senderId];
    // Uses the stored time rather than the clock, because the message may have been moved later
    // and the mark would then fall short of it.
    st.lastReadAt = stored.sentAt;
    // Comes after storing and marking, since messageJson() reads both the message and the read
    // marks to fill in each member's copy.
    deliverEach(r, QStringLiteral("ReceiveMessage"),
                [&](const QString &userId) { return messageJson(r, stored, userId); });
    return r.messages.last();
}

void Chats::markRead(ChatRoom &r, const QString &userId, const QDateTime &upTo, const QString &messageId)
{
    ChatUserState &st = r.state[userId];
    // The mark moves forward only. With a mark at 10:05, a late request for 10:03 changes nothing
    // and sends no events, and neither does a repeated one.
    if (!upTo.isValid() || (st.lastReadAt.isValid() && st.lastReadAt >= upTo))
        return;
    st.lastReadAt = upTo;
    if (!server)
        return;
    // The reader is told which chat was read, the others up to which message. messageId is just
    // passed on; the mark itself comes from upTo.
    server->invokeOnUser(userId, QStringLiteral("ChatRead"), QJsonArray{QJsonObject{{"chatId", r.id}}});
    QStringList others = memberIds(r);
    others.removeAll(userId);
    server->invokeOnUsers(others, QStringLiteral("MessageRead"),
                          QJsonArray{QJsonObject{{"chatId", r.id}, {"messageId", messageId}}});
}

} // namespace dev
