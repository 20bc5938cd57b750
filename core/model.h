#pragma once

// The value records of what the service tells us about people, chats and messages. They are
// plain values: copied member by member, passed by value or const reference, no pointers. The
// readers that build them from the service's JSON live in core/jsonread.h.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <utility>

// One user: a chat member, the signed-in user or a profile.
struct Person
{
    QString id;
    QString displayName;      // the user name when the service sends none
    QString username;
    QString avatarUrl;        // a service path goes through mediaUrl before loading
    bool isBot = false;
    bool isOnline = false;
    QString ringColors;       // VIP avatar ring; only while the VIP expiry lies ahead
    QString statusEmoji;
    QString staffBadge;       // empty: no badge
    bool isComposer = false;
    bool isVip = false;
    QString role;             // role inside the chat whose member list this came from
    int adminPermissions = 0; // bit set; 255 for an "Owner" unless the service says otherwise
    QDateTime lastSeenAt;
    bool lastSeenHidden = false;

    // Status line under the user's name: "бот", "в сети", "был(а) …".
    QString presence() const;
};

// One attachment token of a message's content.
struct Attachment
{
    QString kind; // "image", "file", "voice", "videocircle", "sticker", "gift", "poll", … any a-z word
    QString url;  // already passed through fixLink
    QString name; // a file's display name; empty when the token carries none
};

struct Reaction
{
    QString emoji;
    int count = 0;       // number of userIds
    bool mine = false;   // the signed-in user is among userIds
    QStringList userIds;
    bool vip = false;
    bool paid = false;
};

// One inline button under a bot's message.
struct BotButton
{
    QString text;
    QString callbackData;
    QString url;
    QString webApp; // mini-app address
};

// One pinned message of a chat, kept as the service wrote it (time not parsed).
struct PinnedRef
{
    QString messageId;
    QString content;
    QString sentAt;
};

// One message, or one comment of a comment thread.
struct Message
{
    QString id;          // "local-<uuid>" while our own send is unconfirmed
    QString chatId;
    QString senderId;
    QString senderName;  // "senderUsername"; comments prefer "senderDisplayName"
    QString content;     // as stored by the service, in message markup
    // Display text: content without the quote header and markup tokens; the n-th custom emoji
    // stands here as the single UTF-16 unit U+E000 + n (see customEmoji).
    QString text;
    QString sentAt;      // the service's own text of the send time
    QDateTime time;      // sentAt parsed; UTC
    bool isRead = false;
    bool isEdited = false;
    QString forwardedName;
    QString forwardedFrom;
    QString quoteAuthor;
    QString quoteText;
    QString quoteId;
    QList<Attachment> attachments;
    QStringList customEmoji; // entry n is drawn where text holds U+E000 + n
    QList<Reaction> reactions;
    bool pending = false;    // sent by us, not yet confirmed
    QString effect;
    bool autoReply = false;
    int viewCount = 0;
    int commentCount = 0;
    QList<std::pair<QString, QString>> commenters; // (name, avatar)
    QString senderAvatarUrl; // only comments carry it
    bool isThreadHead = false;
    bool isSystem = false;   // a service message; text is what to show
    QString senderStatusEmoji;
    QString senderStaffBadge;
    bool senderIsComposer = false;
    bool senderIsVip = false;
    QList<QList<BotButton>> inlineKeyboard;
    QList<QStringList> replyKeyboard;
    bool removeKeyboard = false;
    bool oneTimeKeyboard = false;
    QString inputFieldPlaceholder;

    // text without the custom-emoji characters.
    QString plainText() const;
    // text with each custom emoji written back as its "![e](…)" token, for editing.
    QString sourceText() const;
};

// One chat: direct, group, channel, or a topic of a group with topics.
struct Chat
{
    QString id;
    QString type; // "Direct", "Channel"; anything else (empty too) is a group
    QString name;
    QString avatarUrl;
    QHash<QString, Person> members; // by user id
    QString peerId;                 // direct chats: the other member; empty for the chat with oneself
    bool hasLastMessage = false;
    Message lastMessage;
    int unreadCount = 0;
    bool isMuted = false;
    bool isPinned = false;
    QDateTime pinnedAt;
    QDateTime createdAt;
    QDateTime archivedAt; // invalid while not archived
    int memberCount = 0;
    QString description;
    QString publicLink;
    QString myRole;
    QList<PinnedRef> pinned;
    int myAdminPermissions = 0;
    int memberPermissions = 255;
    int slowModeSeconds = 0;
    bool allowComments = false;
    bool isPublic = true;
    int autoDeleteSeconds = 0;
    bool protectedContent = false;
    QString draft;
    bool hasTopics = false;
    QString parentChatId; // a topic's group
    QString topicIcon;
    quint32 topicColor = 0; // 0xRRGGBB, drawn opaque; 0 means the theme's colour

    bool isDirect() const { return type == QLatin1String("Direct"); }
    bool isChannel() const { return type == QLatin1String("Channel"); }
    bool isGroup() const { return !isDirect() && !isChannel(); }
    // A topic of a group; the group's general topic carries the group's own id and is not one.
    bool isTopic() const { return !parentChatId.isEmpty() && parentChatId != id; }
    // The chat with oneself (saved messages).
    bool isSaved(const QString &myId) const { return isDirect() && (peerId.isEmpty() || peerId == myId); }

    // Name shown for the chat.
    QString title(const QString &myId) const;
    // Avatar address to draw: the peer's for a direct chat when it has one.
    QString avatar() const;
    // The chat list's second line.
    QString preview(const QString &myId) const;
};

Q_DECLARE_METATYPE(Person)
Q_DECLARE_METATYPE(Attachment)
Q_DECLARE_METATYPE(BotButton)
Q_DECLARE_METATYPE(Message)
Q_DECLARE_METATYPE(Chat)
