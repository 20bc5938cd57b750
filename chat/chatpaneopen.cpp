// Opening chats and conversations, the draft in the input, typing notices, read marks, the block
// state of a direct chat's peer, the emoji suggestion and the Esc chain.

#include "chat/chatpane.h"

#include "bots/botpanel.h"
#include "chat/chatheader.h"
#include "chat/inputbox.h"
#include "chat/pinnedbar.h"
#include "chat/searchbar.h"
#include "chat/topicbar.h"
#include "compose/attachmenu.h"
#include "core/api.h"
#include "core/hub.h"
#include "groupcall/callbar.h"
#include "messages/messageview.h"
#include "services/restpath.h"
#include "services/voicerecorder.h"
#include "stickers/chatgreeting.h"
#include "stickers/emojisuggest.h"
#include "store/store.h"
#include "ui/emojitext.h"

#include <QCoreApplication>
#include <QFrame>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>

// Moves the pane between chats and the conversations inside them, and keeps the draft, typing
// notices and read marks in step with what is shown. chatId is the outer chat, while currentKey is
// the conversation in front: the chat itself, one of its topics or the comments of a message.
// openChat settles the outer chat and hands over to showConversation, which switches everything
// that depends on currentKey. Input changes are stored as a draft under that key, except during an
// edit.
void ChatPane::openChat(const QString &requested)
{
    Store *store = Store::instance();
    // A topic opens its group. Parents are followed while they lead somewhere new: two chats
    // that name each other as parent (bad data from the service) must not loop for ever.
    QString id = requested;
    QSet<QString> seen{id};
    while (const Chat *c = store->chat(id)) {
        if (c->parentChatId.isEmpty() || c->parentChatId == c->id || seen.contains(c->parentChatId))
            break;
        // Remembers the way down. Opening topic T of group G stores G → T and goes on with G; the
        // look-up further below then turns G back into T.
        lastConversation.insert(c->parentChatId, id);
        id = c->parentChatId;
        seen.insert(id);
    }

    // The notice must end under the old key, so this comes before currentKey is cleared.
    if (typingSent && !currentKey.isEmpty())
        Hub::instance()->typing(currentKey, false);
    typingSent = false;
    if (VoiceRecorder::instance()->recording)
        stopRecording(false);

    chatId = id;
    chatListed = store->chat(id) != nullptr;
    // showConversation returns early when the key is already current; clearing it here makes
    // reopening the same chat do the full work.
    currentKey.clear();
    // These widgets have visibility rules of their own, so opening a chat must not force them into
    // view with the rest.
    const QSet<QWidget *> keep{searchBar, selectionBar, pinnedBar, topicBar, attachMenu, greeting};
    for (QObject *child : children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w || w->isWindow() || keep.contains(w) || w == emojiSuggest || w == callBar
            || w->objectName() == QLatin1String("pulse") || w->objectName() == QLatin1String("recLock"))
            continue;
        w->setVisible(!id.isEmpty());
    }
    if (id.isEmpty()) {
        searchBar->hide();
        pinnedBar->hide();
        if (selectionBar)
            selectionBar->hide();
        emojiSuggest->hide();
        attachMenu->hide();
        greeting->setChat(QString());
        // No chat, no call bar: hidden, and no longer asking after the closed chat's call.
        callBar->setChat(QString());
    }
    replyBar->hide();
    replying = false;
    if (id.isEmpty()) {
        editing = false;
        topicBar->setGroup(QString());
        view->setChat(QString());
        update();
        return;
    }

    header->setChat(id);
    const Chat *c = store->chat(id);
    if (c && c->hasTopics) {
        topicBar->setGroup(id);
        store->loadTopics(id);
    } else {
        topicBar->setGroup(QString());
    }
    // Shown afresh even when it is the conversation already in front: the draft, the messages
    // and the read mark are taken again.
    const QString key = c && c->hasTopics ? lastConversation.value(id, id) : id;
    showConversation(key);
    placePlate();
    runAutomation(QCoreApplication::arguments());
}

void ChatPane::showConversation(const QString &key)
{
    if (key == currentKey)
        return;
    if (typingSent && !currentKey.isEmpty())
        Hub::instance()->typing(currentKey, false);
    typingSent = false;
    typingTimer->stop();
    if (VoiceRecorder::instance()->recording)
        stopRecording(false);

    currentKey = key;
    // A chat shown as itself gets no entry unless it already has one. After G → T, going back to
    // the group's own conversation has to overwrite it with G → G, or the next opening would lead
    // to T again.
    if (key != chatId || lastConversation.contains(chatId))
        lastConversation.insert(chatId, key);
    topicBar->select(key);
    replyBar->hide();
    replying = editing = false;
    // Needs the new currentKey, and editing already cleared.
    loadDraft();
    // A reply handed back by the outbox is taken up again after the draft is in place.
    if (const Message back = outbox->takeReply(key); !back.id.isEmpty())
        startReply(back);
    updateSendButton();
    pinnedBar->setChat(key);
    botPanel->setChat(key);
    const Chat *c = Store::instance()->chat(key);
    callBar->setChat(c && c->isTopic() ? c->parentChatId : key);
    view->setChat(key);
    greeting->setChat(key);
    searchBar->hide();
    peerBlocked = false;
    askBlockState(key);

    Store::instance()->loadMessages(key);
    Store::instance()->markRead(key);
    // Connected once for the pane's life. The handler compares with currentKey when the signal
    // comes, so it follows every later switch.
    if (!readConnection) {
        readConnection = connect(Store::instance(), &Store::messagesChanged, this, [this](const QString &k) {
            if (k == currentKey && !k.startsWith(QLatin1String("c:")) && window()->isActiveWindow() && isVisible())
                Store::instance()->markRead(k);
        });
    }
    // Comes after greeting->setChat, because the bot's start button depends on whether the
    // greeting is visible.
    updateBottomAction();
    input->setFocus(Qt::OtherFocusReason);
    update();
}

void ChatPane::askBlockState(const QString &key)
{
    const Store *store = Store::instance();
    const Chat *c = store->chat(key);
    if (!c || !c->isDirect() || c->isSaved(store->myId()))
        return;
    const QString peer = pathSegment(c->peerId);
    if (peer.isEmpty())
        return;
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/users/%1/block").arg(peer),
                          guarded(this, [this, key](const Reply &reply) {
        // The user may have moved on before the answer came; a late or failed one leaves
        // peerBlocked alone.
        if (currentKey != key || !reply.ok())
            return;
        const QJsonValue data = reply.data();
        peerBlocked = data.isBool() && data.toBool();
    }));
}

void ChatPane::openMessage(const QString &id, const QString &messageId)
{
    if (id != currentKey)
        openChat(id);
    view->jumpTo(messageId);
}

void ChatPane::openComments(const QString &messageId)
{
    // Comments do not nest: from inside a comments conversation this does nothing.
    if (currentKey.isEmpty() || splitCommentsKey(currentKey, nullptr, nullptr))
        return;
    pinnedBar->hide();
    searchBar->hide();
    const QString key = commentsKey(currentKey, messageId);
    // showConversation does not touch the header, so callers that stay within the same chat set it
    // themselves.
    header->setChat(key);
    showConversation(key);
}

void ChatPane::loadDraft()
{
    refreshAttachments();
    // While the flag is set, inputChanged ignores the new text, so loading a draft neither stores
    // it again nor sends a typing notice.
    loadingDraft = true;
    input->setMarkup(Store::instance()->draft(currentKey));
    input->moveCursor(QTextCursor::End);
    loadingDraft = false;
}

void ChatPane::inputChanged()
{
    if (loadingDraft || currentKey.isEmpty())
        return;
    // During an edit the input holds the message's text; storing it would destroy the draft that
    // leaveModes brings back.
    if (!editing)
        Store::instance()->typeDraft(currentKey, input->markup());
    // Checked after the draft is stored, so clearing the input is saved too, but it does not count
    // as typing.
    if (input->isBlank())
        return;
    // The notice goes out on the first change only; later ones just restart the timer.
    if (!typingSent) {
        Hub::instance()->typing(currentKey, true);
        typingSent = true;
    }
    typingTimer->start();
}

// Each press undoes one layer, from the suggestion popup inwards to the chat itself, so the order
// of these checks is the order in which things close.
void ChatPane::escape()
{
    if (emojiSuggest->isVisible()) {
        emojiSuggest->dismiss();
        return;
    }
    if (view->isSelecting()) {
        view->clearSelection();
        return;
    }
    if (VoiceRecorder::instance()->recording) {
        stopRecording(false);
        return;
    }
    if (replying || editing) {
        // Only an edit replaced the draft, so only an edit asks for it back.
        leaveModes(editing);
        return;
    }
    QString chat;
    if (splitCommentsKey(currentKey, &chat, nullptr)) {
        header->setChat(chat);
        showConversation(chat);
        return;
    }
    if (!chatId.isEmpty()) {
        openChat(QString());
        Q_EMIT closedByEsc();
    }
}

// Gives the letters just before the cursor: "hi smi" with the cursor at the end gives "smi". A
// selection, or a letter right after the cursor, gives nothing, so the middle of a word is never
// looked up.
QString ChatPane::emojiQuery() const
{
    const QTextCursor c = input->textCursor();
    if (c.hasSelection())
        return {};
    const QString text = c.block().text();
    const int at = c.positionInBlock();
    if (at < text.size() && text.at(at).isLetter())
        return {};
    int from = at;
    while (from > 0 && text.at(from - 1).isLetter())
        --from;
    return text.mid(from, at - from);
}

void ChatPane::updateSuggest()
{
    if (!emojiSuggest || !plate)
        return;
    // A keystroke reports a change of the text and a move of the cursor: one look-up for both.
    const QTextCursor cursor = input->textCursor();
    const SuggestFor state{input->changes(), cursor.position(), cursor.anchor()};
    if (state == suggestedFor)
        return;
    suggestedFor = state;
    emojiSuggest->place(plate->geometry().topLeft() + QPoint(8, -6), plate->width() - 16);
    const QString text = input->markup().trimmed();
    // No emoji sequence is longer than this; a long draft is never asked.
    if (text.size() <= 32 && isSingleEmoji(text)) {
        emojiSuggest->setText(text, true);
        return;
    }
    const QString q = emojiQuery();
    // The flag tells whether the word is the whole input: true for "cat", false for "my cat".
    emojiSuggest->setText(q, !q.isEmpty() && q == text);
}

void ChatPane::suggestionPicked(const QString &emoji)
{
    // Counted before the text changes: for "hi smi" it is 3, so "smi" is removed and the emoji
    // lands after "hi ".
    const int n = int(emojiQuery().size());
    QTextCursor c = input->textCursor();
    c.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, n);
    c.removeSelectedText();
    input->setTextCursor(c);
    input->insertEmoji(emoji);
}
