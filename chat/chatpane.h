#pragma once

#include "chat/attachstrip.h"
#include "chat/outbox.h"
#include "core/model.h"
#include "groupcall/groupcall.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QMetaObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class AttachMenu;
class BotPanel;
class CallBar;
class ChatGreeting;
class ChatHeader;
class EmojiPanel;
class EmojiSuggest;
class InputBox;
class MessageView;
class PinnedBar;
class QFrame;
class QLabel;
class QMenu;
class QPainter;
class QPushButton;
class QTimer;
class SearchBar;
class Timer;
class TopicBar;

// The right-hand side of the main window: one conversation (a chat, a topic of a group, or the
// comment thread of a post) with its header and bars, the message list, and the input plate that
// floats over the list's bottom. The widgets are built once; showConversation switches what they
// show.
//
// The implementation is split by concern: chatpane.cpp (widget tree, wiring, geometry, events),
// chatpaneopen.cpp (opening chats and conversations, drafts, typing, Esc), chatpaneplate.cpp
// (send button, pulse, bottom action, style, group calls), chatpanesend.cpp (sending, uploads,
// stickers), chatpanemodes.cpp (reply and edit, deletion, forwarding), chatpaneattach.cpp
// (pending attachments), chatpanerecording.cpp (voice recording), chatpanemenu.cpp (the chat's
// menu).
class ChatPane : public QWidget
{
    Q_OBJECT
public:
    enum How { Normal = 0, Silent = 1, Scheduled = 2, WhenOnline = 3 };

    explicit ChatPane(QWidget *parent = nullptr);
    ~ChatPane() override;

    // A chat, a topic (its group opens with the topic shown) or, with "", nothing.
    void openChat(const QString &chatId);
    // Opens the chat unless it is the conversation shown, then brings the message into view.
    void openMessage(const QString &chatId, const QString &messageId);

    QString currentChatId() const { return chatId; }
    // What the pane shows with no chat open (drawn in its place, too, before it is made).
    static void paintNoChat(QPainter &p, const QRect &area);
    // The conversation in front: a topic of a group with topics, a comment thread, else the chat.
    QString shownConversation() const { return currentKey.isEmpty() ? chatId : currentKey; }

    void startReply(const Message &message);
    void startEdit(const Message &message);
    void removeMessage(const Message &message);
    void removeMessages(const QList<Message> &messages);
    // Asks for the target chat (and a caption), then sends copies marked with their origin.
    void forward(const QList<Message> &messages);
    void forwardMessages(const QList<Message> &messages) { forward(messages); }
    // The gate every file passes to become a pending attachment of the conversation shown.
    void addFiles(const QStringList &paths, bool asFile);

    // Read by the main window: the chat open (for a topic its group), empty when none.
    QString chatId;
    bool chatListed = false; // the store listed the open chat when it opened: its leaving closes it
    // The conversation shown; empty when none.
    QString currentKey;
    bool replying = false;
    bool editing = false;
    Message replyTo;
    Message edited;
    bool peerBlocked = false;
    bool typingSent = false;
    QHash<QString, QList<AttachStrip::Item>> attachments;

Q_SIGNALS:
    void infoAsked();
    void profileAsked(const QString &userId);
    void closedByEsc();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    class Pulse;
    class RecLock;
    friend class TestChatPane;
    friend class TestChatCompose;
    friend class TestChatActions;

    // Opening and the Esc chain
    void showConversation(const QString &key);
    void openComments(const QString &messageId);
    void loadDraft();
    void escape();
    void inputChanged();
    void askBlockState(const QString &key);
    void updateSuggest();
    QString emojiQuery() const;
    void suggestionPicked(const QString &emoji);

    // Geometry of the floating children
    void placePlate();
    void schedulePlacement();
    void placeGreeting();

    // The plate
    void makePulse();
    void updateSendButton();
    bool canRecordVoice() const;
    void updateBottomAction();
    void applyStyle();
    void startGroupCall(GroupCall::Mode mode, const QPoint &at);
    void sendButtonClicked();
    void sendOptions(const QPoint &at);
    // The header's call button: a group call at once, a menu of audio and video for a direct chat.
    void showCallMenu(const QPoint &at);
    void callPeer(const QString &peerId, const QString &chat, const QString &title, const QString &avatar,
                  bool video, const QPoint &at);

    // Sending
    void sendWith(How how, const QDateTime &when, const QString &effect, bool silent);
    // What the user prepared for the message is kept in the outbox until it has gone: a message
    // that fails (the service refuses it or cannot be reached) comes back through giveBack.
    void deliver(Outbox::Prepared prepared, How how, const QDateTime &when, const QString &effect, bool silent);
    // The text in front of what is typed now (or into the draft), the reply, the attachments.
    void giveBack(const Outbox::Prepared &prepared);
    void restoreRefused(const QString &key, const QString &text);
    void scheduleSend();
    void sendSticker(const QString &stickerId, bool fromSuggestion);
    void openEmojiPanel();
    void uploadVoice(const QString &path);
    // Uploads the files side by side, then sends the text with every picture and one message per
    // file; what failed goes back through putBackFailed.
    void sendItems(const QString &key, const QList<AttachStrip::Item> &items, const QString &content, How how,
                   const QDateTime &when, bool silent, const QString &typed, const Message &replyTo);
    // A failed upload that waits on the retry bar, with how its send was asked for.
    struct FailedFile
    {
        AttachStrip::Item item;
        How how = Normal;
        QDateTime when;
        bool silent = false;
    };
    void putBackFailed(const QString &key, const QList<AttachStrip::Item> &items, How how, const QDateTime &when,
                       bool silent);
    void retryFiles();
    void dropFailedFiles();
    void refreshFailedFiles();
    // The account ended: what the pane kept of it per conversation goes.
    void forgetAccount();

    // The chat's menu
    void chatMenu(const QPoint &at);
    // The entries for the chat open; false (nothing added) when the store does not hold it.
    bool fillChatMenu(QMenu *menu, const QPoint &at);

    // Selection bar, bot buttons, previews of pending attachments
    void selectionChanged(int count);
    void buildSelectionBar();
    void copySelection();
    void botKey(const Message &message, const BotButton &button);
    void openPendingAttachment(int index);
    void openMessageVideo(const Attachment &video);

    // Command-line options that drive the pane in automated checks
    void runAutomation(const QStringList &arguments);
    void selfDeleteProbe();
    void selfDeleteRun();

    // Scheduled messages of the open conversation: asks the service, then runs the popup.
    void scheduledList();
    void showScheduled(const QJsonArray &items, const QString &error);
    static QString scheduledPreview(const QString &content);
    static QString scheduledWhen(const QString &sendAt);

    // Reply and edit
    void leaveModes(bool restoreDraft);
    QString authorName(const Message &message) const;

    // Attachments
    void refreshAttachments();
    // Pending attachments one message takes: 3, or 5 for a VIP user.
    int attachmentCapacity() const;
    void removeAttachment(int index);
    void pickFiles();
    void showAttachMenu();
    void attachPicked(const QString &id);
    void thumbnailArrived(const QString &path, const QImage &image);

    // Send effects on arrival
    void makeEffects();
    bool markEffectSeen(const QString &messageId);
    void playEffectSoon(const QString &messageId, const QString &effect);
    void checkChatEffect();

    // Voice recording
    void makeRecording();
    bool recordingGesture(QEvent *event);
    bool startRecording();
    void lockRecording();
    void stopRecording(bool send);
    void updateRecordingTime();
    static QString recordingTimeText(qint64 ms, bool dotOn);
    void placeRecLock();
    void retryVoice();
    void dropFailedVoice();
    void refreshVoiceRetry();
    // A bar above the input with a text ("<name>Text") and the buttons "Повторить" ("<name>Again")
    // and "Удалить" ("<name>Drop").
    QWidget *makeRetryBar(const QString &name, void (ChatPane::*again)(), void (ChatPane::*drop)());

    QString effectsKey;
    Pulse *pulse = nullptr;
    AttachStrip *attachStrip = nullptr;
    BotPanel *botPanel = nullptr;
    AttachMenu *attachMenu = nullptr;
    QPushButton *actionButton = nullptr;
    QHash<QString, QString> lastConversation;
    ChatHeader *header = nullptr;
    TopicBar *topicBar = nullptr;
    SearchBar *searchBar = nullptr;
    QWidget *selectionBar = nullptr;
    QLabel *selectionLabel = nullptr;
    QPushButton *selectionReply = nullptr;
    CallBar *callBar = nullptr;
    QMetaObject::Connection readConnection;
    bool selfDeleteTest = false;
    PinnedBar *pinnedBar = nullptr;
    MessageView *view = nullptr;
    QWidget *replyBar = nullptr;
    QFrame *plate = nullptr;
    QWidget *inputRow = nullptr;
    QLabel *replyLabel = nullptr;
    InputBox *input = nullptr;
    QPushButton *attachButton = nullptr;
    QPushButton *sendButton = nullptr;
    QPushButton *emojiButton = nullptr;
    QLabel *recLabel = nullptr;
    QPushButton *recCancel = nullptr;
    QPushButton *recHint = nullptr;
    Timer *recTimer = nullptr;
    bool recordLocked = false;
    bool holdRecording = false;
    qint64 pressTime = 0;
    QPoint pressPoint;
    RecLock *recLock = nullptr;
    // Recordings whose upload failed, per conversation; kept on disk for another try.
    QHash<QString, QStringList> failedVoices;
    QWidget *voiceRetry = nullptr;
    // Failed attachments that found no room in the strip again, per conversation.
    QHash<QString, QList<FailedFile>> failedFiles;
    QWidget *fileRetry = nullptr;
    Outbox *outbox = nullptr;
    QPointer<EmojiPanel> emojiPanel; // the account's packs: goes with its session
    EmojiSuggest *emojiSuggest = nullptr;
    ChatGreeting *greeting = nullptr;
    bool botStart = false;
    bool loadingDraft = false;
    Timer *typingTimer = nullptr;
    bool placementQueued = false;
    // The send button's look as last applied: style sheets are costly, so only a change is.
    int sendButtonState = -1;
    // The input (its change count and cursor) the suggestion strip was last fed for.
    struct SuggestFor
    {
        quint64 changes = 0;
        int position = -1;
        int anchor = -1;
        bool operator==(const SuggestFor &) const = default;
    };
    SuggestFor suggestedFor;
};
