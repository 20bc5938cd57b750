#pragma once

// Chats, messages, comments, topics, folders, drafts, typing, reactions and read marks of the
// stand-in service. Other modules reach the state through dev::Chats::of(server):
//
//     dev::Chats &chats = dev::Chats::of(server);
//     if (dev::ChatRoom *room = chats.room(id); room && chats.isMember(*room, req.userId)) …
//     chats.post(room->id, senderId, content);             // stores it and delivers "ReceiveMessage"
//     return dev::Response::json(chats.chatJson(*room, req.userId));
//
// Events other modules should send after changing the state: "TopicCreated"/"TopicUpdated"
// {parentChatId}, "TopicDeleted" {chatId: the group}, "ChatStateChanged" {chatId} (the client then
// reloads its chat list), "ReceiveMessage" through post().
//
// Messages are kept oldest first. A topic is a ChatRoom of its own whose parentChatId names the
// group; its members are the group's. The group itself doubles as its general topic (same id).

#include "devserver/devserver.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace dev {

struct ChatReaction
{
    QString emoji;
    QStringList userIds;
    bool vip = false;
    bool paid = false;
};

struct ChatMessage
{
    QString id;
    QString chatId;
    QString senderId;
    QString content;
    QDateTime sentAt;        // UTC, unique within a chat
    bool isEdited = false;
    QString effect;
    bool silent = false;
    QString forwardedFrom;
    QString forwardedName;
    bool autoReply = false;
    int viewCount = 0;
    QList<ChatReaction> reactions;
    QSet<QString> hiddenFor; // deleted "for me" by these users
    QJsonObject replyMarkup;
    QList<ChatMessage> comments; // channel posts only, oldest first
    QJsonObject extra;           // further members a module wants in the JSON

    // The exact text the client gets as "sentAt" (and sends back as "before" / "sentAt").
    QString sentAtText() const;
};

struct ChatMember
{
    QString userId;
    QString role = QStringLiteral("Member"); // "Owner", "Admin", "Member"
    int adminPermissions = 0;
};

// One user's own view of a chat.
struct ChatUserState
{
    bool isMuted = false;
    bool isPinned = false;
    QDateTime pinnedAt;
    QDateTime archivedAt;
    QString draft;
    QDateTime lastReadAt;    // messages up to this time are read
    QDateTime clearedAt;     // history cleared for this user up to here
    bool removed = false;    // a direct chat the user deleted; a new message brings it back
    QHash<QString, QDateTime> commentsReadAt; // parent message id -> read up to
};

struct ChatRoom
{
    QString id;
    QString type = QStringLiteral("Group"); // "Direct", "Group", "Channel"
    QString name;
    QString description;
    QString avatarUrl;
    QString publicLink;
    bool isPublic = false;
    QDateTime createdAt;
    QList<ChatMember> members; // empty for a topic: the group's count
    int memberPermissions = 255;
    int slowModeSeconds = 0;
    bool allowComments = false;
    int autoDeleteSeconds = 0;
    bool protectedContent = false;
    bool hasTopics = false;
    QString parentChatId;      // topics: the group
    QString topicIcon;
    quint32 topicColor = 0;
    QList<ChatMessage> messages;
    QStringList pinnedIds;     // pinned messages, oldest pin first
    QHash<QString, ChatUserState> state;
    QSet<QString> banned;
    QHash<QString, QDateTime> bannedAt; // UTC, by banned user
    QHash<QString, QString> appointedBy; // admin -> who appointed it; an admin acts only on its own
    QJsonObject extra;

    bool isTopic() const { return !parentChatId.isEmpty() && parentChatId != id; }
};

// Messages and comments are kept oldest first with times unique within their list: m goes last,
// its time moved just after the newest one's when it would not come later. Returns the stored one.
ChatMessage &appendInOrder(QList<ChatMessage> &list, ChatMessage m);

class Chats
{
public:
    static Chats &of(Server &server);

    Server *server = nullptr;
    QMap<QString, ChatRoom> rooms;                            // by id; topics included
    QHash<QString, QList<QJsonObject>> folders;               // user id -> folders in order
    QHash<QString, QHash<QString, QString>> contactNames;     // user id -> (user id -> name)
    int nextId = 1000;

    QString newId(const QString &prefix) { return prefix + QString::number(nextId++); }
    // A message ("m") or comment ("k") of sender in the room, sent now, not stored yet.
    ChatMessage newMessage(const QString &idPrefix, const QString &roomId, const QString &senderId,
                           const QString &content);

    ChatRoom *room(const QString &id);
    // A topic's membership is its group's.
    const ChatRoom *membershipRoom(const ChatRoom &room) const;
    ChatRoom *membershipRoom(const ChatRoom &room);
    const ChatMember *member(const ChatRoom &room, const QString &userId) const;
    bool isMember(const ChatRoom &room, const QString &userId) const;
    QStringList memberIds(const ChatRoom &room) const;
    bool isAdmin(const ChatRoom &room, const QString &userId, int right) const;
    // May the user write new messages into the room? Empty when yes, else the refusal text. With
    // content, the group's member permissions for what it carries (photos, files, voice,
    // stickers, polls, links) apply too.
    QString refusalToWrite(const ChatRoom &room, const QString &userId, const QString &content = {}) const;
    // May actor use right on the member target (remove, ban, change role or rights)? Empty when
    // yes. The owner acts on anyone but itself; an admin holding the right acts on ordinary
    // members and on the admins it appointed, never on the owner, itself or other admins.
    QString refusalToManage(const ChatRoom &room, const QString &actorId, const QString &targetId, int right) const;

    // Messages the user sees (not hidden, not cleared), oldest first.
    QList<const ChatMessage *> visibleMessages(const ChatRoom &room, const QString &userId) const;
    ChatMessage *message(ChatRoom &room, const QString &messageId);
    int unreadCount(const ChatRoom &room, const QString &userId) const;
    QList<ChatRoom *> topicsOf(const QString &groupId);

    // The records as the client reads them, as seen by forUser.
    QJsonObject chatJson(const ChatRoom &room, const QString &forUser) const;
    QJsonObject messageJson(const ChatRoom &room, const ChatMessage &message, const QString &forUser) const;
    QJsonObject commentJson(const ChatRoom &room, const ChatMessage &post, const ChatMessage &comment,
                            const QString &forUser) const;
    QJsonArray reactionsJson(const QList<ChatReaction> &reactions) const;

    // Creating. The new room is stored and returned; nothing is delivered.
    ChatRoom &createRoom(const QString &type, const QString &name, const QString &ownerId,
                         const QStringList &memberIds);
    ChatRoom &directBetween(const QString &a, const QString &b);
    ChatRoom &createTopic(const QString &groupId, const QString &name, const QString &icon,
                          quint32 color);

    // Stores a message from sender and delivers "ReceiveMessage" to every member, the sender
    // too. The time is now (kept strictly after the room's newest message).
    ChatMessage &post(const QString &roomId, const QString &senderId, const QString &content,
                      const QString &effect = {}, bool silent = false);
    // Sends target with one event object to every member of the room.
    void deliver(const ChatRoom &room, const QString &target, const QJsonObject &event);
    // The same, with a per-member object (messages carry the reader's own read and reaction marks).
    void deliverEach(const ChatRoom &room, const QString &target,
                     const std::function<QJsonObject(const QString &userId)> &eventFor);
    void markRead(ChatRoom &room, const QString &userId, const QDateTime &upTo,
                  const QString &messageId);

};

} // namespace dev
