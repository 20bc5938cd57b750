// Reply and edit modes, and deleting messages (from the message list's context menu or the
// selection bar).

#include "chat/chatpane.h"

#include "chat/inputbox.h"
#include "core/accountsession.h"
#include "messages/messageview.h"
#include "store/store.h"
#include "ui/questioncard.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>

#include <memory>

// Answers or edits a message through the shared input, and deletes messages after a question.
// Replying and editing exclude each other: starting one ends the other, and both show their state
// in replyBar. A reply is typed over the conversation's draft, while an edit fills the input with
// the message's own text, so leaving an edit has to load the draft again. Deletion of one message
// goes through the same path as a selection.
QString ChatPane::authorName(const Message &message) const
{
    const Store *store = Store::instance();
    QString name;
    if (message.senderId == store->myId()) {
        name = store->me.displayName;
    } else if (const Chat *c = store->chat(currentKey)) {
        name = c->members.value(message.senderId).displayName;
    }
    return name.isEmpty() ? message.senderName : name;
}

// Pass true when the input holds an edited message's text. After a reply it already holds the
// draft, so nothing needs loading.
void ChatPane::leaveModes(bool restoreDraft)
{
    replying = false;
    editing = false;
    replyBar->hide();
    if (restoreDraft)
        loadDraft();
    // What the input holds now decides the button again, and wakes the rings it may bring back.
    updateSendButton();
}

void ChatPane::startReply(const Message &message)
{
    // The input still shows the message being edited; without this reload its text would become
    // the reply.
    if (editing) {
        editing = false;
        loadDraft();
    }
    editing = false;
    replyTo = message;
    replying = true;
    QString preview = message.plainText();
    if (preview.isEmpty())
        preview = QStringLiteral("Вложение");
    preview = preview.left(120);
    preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Both values go into one arg() call, so a "%2" inside an author's name is not taken for a
    // place to fill.
    replyLabel->setText(QStringLiteral("↩ Ответ %1: %2").arg(authorName(message), preview));
    replyBar->show();
    input->setFocus(Qt::OtherFocusReason);
}

void ChatPane::startEdit(const Message &message)
{
    replying = false;
    editing = true;
    edited = message;
    replyLabel->setText(QStringLiteral("✎ Изменение сообщения — Enter сохранить, Esc отменить"));
    replyBar->show();
    // Bringing the message in is not typing: no notice goes out for it.
    loadingDraft = true;
    input->setMarkup(message.sourceText());
    input->moveCursor(QTextCursor::End);
    loadingDraft = false;
    input->setFocus(Qt::OtherFocusReason);
    updateSendButton();
}

void ChatPane::removeMessage(const Message &message)
{
    removeMessages({message});
}

void ChatPane::removeMessages(const QList<Message> &messages)
{
    if (messages.isEmpty())
        return;
    Store *store = Store::instance();
    const QString me = store->myId();
    const bool allMine = std::all_of(messages.begin(), messages.end(), [&](const Message &m) { return m.senderId == me; });
    const Chat *c = store->chat(currentKey);
    const QString key = currentKey;
    // In the saved chat nobody else is concerned, so the messages go at once, without a question.
    if (c && c->isSaved(me) && !selfDeleteTest) {
        for (const Message &m : messages)
            store->deleteMessage(key, m.id, true);
        view->clearSelection();
        return;
    }
    const bool one = messages.size() == 1;
    QStringList ids;
    for (const Message &m : messages)
        ids.append(m.id);
    // The answer handler is built before the check box exists, so both share this holder and it is
    // filled in below. If it stays empty, or the box is gone, the handler deletes with everyone
    // set to false.
    auto forAll = std::make_shared<QPointer<QCheckBox>>();
    QuestionCard *card = QuestionCard::ask(
        this, one ? QStringLiteral("Удалить сообщение?") : QStringLiteral("Удалить сообщения?"),
        one ? QStringLiteral("Удалить это сообщение?") : QStringLiteral("Удалить выбранные сообщения (%1)?").arg(messages.size()),
        {{QStringLiteral("Отмена"), QuestionCard::No}, {QStringLiteral("Удалить"), QuestionCard::Yes, QuestionCard::Danger}},
        [this, key, ids, forAll](int answer) {
            if (answer != QuestionCard::Yes)
                return;
            const bool everyone = *forAll && (*forAll)->isChecked();
            for (const QString &id : ids)
                Store::instance()->deleteMessage(key, id, everyone);
            view->clearSelection();
        });
    // The pane stays for the whole run; its question goes with the account it was asked for.
    AccountSession::adopt(card);
    // One message by somebody else in the selection is enough to leave the box out.
    if (allMine)
        *forAll = card->addCheckBox(c && c->isDirect() ? QStringLiteral("Также удалить для %1").arg(c->title(me))
                                                      : QStringLiteral("Удалить у всех"),
                                    true);
}
