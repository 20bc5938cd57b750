// The road out of the pane: what the user prepared (markup, pending attachments, a reply target
// or a message being edited) becomes messages. Uploads of one send run side by side; the messages
// are built once the last has answered: one with the text and every picture, then one per file.

#include "chat/chatpane.h"

#include "chat/inputbox.h"
#include "chat/pastedimages.h"
#include "chat/upload.h"
#include "compose/schedulesheet.h"
#include "core/accountsession.h"
#include "core/api.h"
#include "core/hub.h"
#include "core/markup.h"
#include "messages/messageview.h"
#include "stickers/chatgreeting.h"
#include "stickers/emojipanel.h"
#include "store/store.h"

#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextCursor>

#include <algorithm>
#include <memory>

namespace {

// One send with attachments: a slot per upload, filled as the answers come.
struct Batch
{
    // items and results run in parallel: results[i] is the answer for items[i], whatever order the
    // answers come in.
    QList<AttachStrip::Item> items;
    QList<upload::Result> results;
    // Uploads still unanswered; the one that brings it to 0 builds the messages.
    int remaining = 0;
    QString key;
    QString text;
    ChatPane::How how = ChatPane::Normal;
    QDateTime when;
    bool silent = false;
    // The text as the user wrote it, without the reply's quote that text may contain. This is what
    // returns to the input if the message is refused.
    QString typed;
    Message replyTo;
    // One cancelled upload is enough to set this, and it stops the whole send.
    bool cancelled = false;
};

} // namespace

// Takes the input's content through one of three ways: saving an edit, uploading attachments
// first, or delivering plain text at once. The effect reaches only the plain text way, since
// sendItems has no parameter for it.
void ChatPane::sendWith(How how, const QDateTime &when, const QString &effect, bool silent)
{
    QString content = input->markup().trimmed();
    const QString typed = content;
    if (currentKey.isEmpty())
        return;
    const QString key = currentKey;
    // While a message is being edited the strip is left out, so pending attachments stay for the
    // next real send. An edit emptied of all text therefore stops at the check below and leaves
    // the edit open.
    const QList<AttachStrip::Item> items = editing ? QList<AttachStrip::Item>() : attachments.value(key);
    if (content.isEmpty() && items.isEmpty())
        return;

    if (editing) {
        // An unchanged text is not sent to the store, but the edit mode still ends.
        if (content != edited.sourceText())
            Store::instance()->editMessage(key, edited.id, content);
        leaveModes(true);
        return;
    }

    Message answered;
    if (replying) {
        // Copied before leaveModes ends the reply, so that a refused message can bring its reply
        // target back.
        answered = replyTo;
        QString quoted = replyTo.plainText();
        if (quoted.isEmpty())
            quoted = QStringLiteral("Вложение");
        const QString header = quoteHeader(authorName(replyTo), replyTo.id, quoted, 100);
        content = content.isEmpty() ? header : header + QLatin1Char('\n') + content;
        leaveModes(false);
    }

    // Cleared first: a send refused at once gives its text back into the input.
    input->clear();
    if (!items.isEmpty()) {
        // Taken off the strip before the uploads begin, so files added meanwhile form a new set;
        // failures are put in front of them later.
        attachments.remove(key);
        refreshAttachments();
        sendItems(key, items, content, how, when, silent, typed, answered);
    } else {
        deliver({key, content, typed, answered, {}}, how, when, effect, silent);
    }

    if (typingSent) {
        Hub::instance()->typing(key, false);
        typingSent = false;
    }
    view->scrollToBottom();
}

// Starts all uploads and leaves the rest to the last answer. Every callback shares the batch,
// which lives as long as one of them does. The messages are built from answers, so an empty list
// would send nothing, not even the text; both callers pass at least one item.
void ChatPane::sendItems(const QString &key, const QList<AttachStrip::Item> &items, const QString &content, How how,
                         const QDateTime &when, bool silent, const QString &typed, const Message &replyTo)
{
    auto batch = std::make_shared<Batch>();
    batch->items = items;
    // Sized up front, so each answer can be stored by index and the messages keep the strip's
    // order, not the order of arrival.
    batch->results.resize(items.size());
    batch->remaining = int(items.size());
    batch->key = key;
    batch->text = content;
    batch->how = how;
    batch->when = when;
    batch->silent = silent;
    batch->typed = typed;
    batch->replyTo = replyTo;
    for (int i = 0; i < items.size(); ++i) {
        upload::file(this, items.at(i).path, items.at(i).asFile, [this, batch, i](const upload::Result &result) {
            batch->results[i] = result;
            batch->cancelled = batch->cancelled || result.cancelled;
            if (--batch->remaining > 0)
                return;
            // The account it was for has ended: nothing of it is sent, kept or offered again.
            if (batch->cancelled) {
                // Only files kept by PastedImages are deleted. Anything else is the user's own
                // file on disk and must stay.
                for (const AttachStrip::Item &item : std::as_const(batch->items))
                    if (PastedImages::instance()->owns(item.path))
                        PastedImages::instance()->discard(item.path);
                return;
            }
            QStringList failed;
            QStringList images;
            QList<AttachStrip::Item> imageItems;
            QList<QPair<QString, AttachStrip::Item>> files;
            QList<AttachStrip::Item> keep;
            for (int n = 0; n < batch->results.size(); ++n) {
                const upload::Result &r = batch->results.at(n);
                // An empty address marks a failed upload. Its name comes from the result if there
                // is one, otherwise from the strip item.
                if (r.url.isEmpty()) {
                    failed.append(r.originalName.isEmpty() ? batch->items.at(n).name : r.originalName);
                    keep.append(batch->items.at(n));
                    continue;
                }
                // A pasted picture's file stays until its message has gone: a message that fails
                // brings it back.
                if (r.isImage) {
                    images.append(QStringLiteral("![image](%1)").arg(r.url));
                    imageItems.append(batch->items.at(n));
                } else {
                    files.append({QStringLiteral("![file](%1|%2)").arg(r.url, r.originalName), batch->items.at(n)});
                }
            }
            if (!failed.isEmpty()) {
                Q_EMIT Store::instance()->problem(QStringLiteral("Не удалось отправить: %1")
                                                      .arg(failed.join(QStringLiteral(", "))));
                // Only the failed items return; those that were uploaded still go out below, with
                // the text.
                putBackFailed(batch->key, keep, batch->how, batch->when, batch->silent);
            }
            // The text (with the reply's quote) rides on the first message; the others carry
            // only their attachments.
            QString text = batch->text;
            // text is captured by reference and emptied after the first call, so the quote, the
            // typed text and the reply target travel once. "hi" with pictures a and b and a file c
            // gives "hi" followed by both image tokens, then a second message with the token of c
            // alone.
            auto next = [&](const QString &tokens, const QList<AttachStrip::Item> &carried) {
                const bool first = !text.isEmpty();
                // The carried items let giveBack restore the attachments of exactly this message
                // if it is refused.
                Outbox::Prepared p{batch->key, first ? text + QLatin1Char('\n') + tokens : tokens,
                                   first ? batch->typed : QString(), first ? batch->replyTo : Message(), carried};
                text.clear();
                deliver(p, batch->how, batch->when, QString(), batch->silent);
            };
            if (!images.isEmpty())
                next(images.join(QLatin1Char('\n')), imageItems);
            for (const auto &[token, item] : files)
                next(token, {item});
            // Still filled only if no attachment got through: the text then goes out alone.
            if (!text.isEmpty())
                deliver({batch->key, text, batch->typed, batch->replyTo, {}}, batch->how, batch->when, QString(),
                        batch->silent);
        });
    }
}

void ChatPane::putBackFailed(const QString &key, const QList<AttachStrip::Item> &items, How how, const QDateTime &when,
                             bool silent)
{
    // What did not go out stays ready for another try: in front of what the user has added
    // since, as far as the strip has room; the rest waits on the retry bar, sent again as it
    // was asked for (silent, at its time).
    QList<AttachStrip::Item> &pending = attachments[key];
    // With a capacity of 10, 8 items on the strip and 3 failed ones, room is 2: two go back to the
    // strip and the third to the retry bar. A strip already full gives 0, never a negative count.
    const qsizetype room = std::max<qsizetype>(0, attachmentCapacity() - pending.size());
    pending = items.mid(0, room) + pending;
    // The lookup by key above creates an entry even for nothing, so an empty one is removed.
    // pending refers into the map and must not be used after this.
    if (pending.isEmpty())
        attachments.remove(key);
    // Strip items do not remember how they were sent, so only the files on the retry bar keep
    // their mode and time.
    for (qsizetype i = room; i < items.size(); ++i)
        failedFiles[key].append(FailedFile{items.at(i), how, when, silent});
    if (key == currentKey)
        refreshAttachments();
}

void ChatPane::retryFiles()
{
    const QString key = currentKey;
    // Taken out before sending, so a repeated click finds nothing and files that fail again are
    // not listed twice.
    const QList<FailedFile> waiting = failedFiles.take(key);
    refreshFailedFiles();
    if (key.isEmpty())
        return;
    // One send per kind of send and per strip's worth of files, as many as a message may carry.
    const qsizetype capacity = attachmentCapacity();
    QList<AttachStrip::Item> batch;
    for (qsizetype i = 0; i < waiting.size(); ++i) {
        const FailedFile &f = waiting.at(i);
        batch.append(f.item);
        const bool last = i + 1 == waiting.size();
        // Only neighbours are compared, which keeps the order of the files: a silent one between
        // two normal ones makes three sends. With a capacity of 10, twelve files of one kind go as
        // 10 and 2.
        const bool sameNext = !last && waiting.at(i + 1).how == f.how && waiting.at(i + 1).when == f.when
                              && waiting.at(i + 1).silent == f.silent;
        if (last || !sameNext || batch.size() == capacity) {
            // Sent without text or reply: those have already gone with the first attempt.
            sendItems(key, batch, QString(), f.how, f.when, f.silent, QString(), Message());
            batch.clear();
        }
    }
}

void ChatPane::dropFailedFiles()
{
    // Pasted pictures lose their stored file; for other files only the entry is forgotten.
    for (const FailedFile &f : failedFiles.take(currentKey))
        if (PastedImages::instance()->owns(f.item.path))
            PastedImages::instance()->discard(f.item.path);
    refreshFailedFiles();
}

// Works for the open chat only. The bar is created at the first failure, names the file if there
// is just one and gives the count otherwise.
void ChatPane::refreshFailedFiles()
{
    const QList<FailedFile> waiting = failedFiles.value(currentKey);
    if (!fileRetry && waiting.isEmpty())
        return;
    if (!fileRetry)
        fileRetry = makeRetryBar(QStringLiteral("fileRetry"), &ChatPane::retryFiles, &ChatPane::dropFailedFiles);
    fileRetry->setVisible(!waiting.isEmpty());
    if (auto *label = fileRetry->findChild<QLabel *>(QStringLiteral("fileRetryText")))
        label->setText(waiting.size() == 1 ? QStringLiteral("📎 Не отправилось: %1").arg(waiting.first().item.name)
                                           : QStringLiteral("📎 Не отправились файлы: %1").arg(waiting.size()));
}

// Hands one finished message over by one of two roads: normal and silent ones through the store,
// the others as a request to the schedule. prepared is taken by value because the road is noted in
// it before it is kept.
void ChatPane::deliver(Outbox::Prepared prepared, How how, const QDateTime &when, const QString &effect,
                       bool silent)
{
    const QString key = prepared.key;
    const QString content = prepared.content;
    prepared.throughStore = how == Normal || how == Silent;
    // Kept before anything is sent, so that even an immediate refusal finds what has to be given
    // back.
    outbox->keep(prepared);
    if (prepared.throughStore) {
        Store::instance()->send(key, content, how == Silent, effect);
        return;
    }
    const Store *store = Store::instance();
    const Chat *c = store->chat(key);
    QJsonObject body{{"chatId", key}, {"content", content}, {"silent", how == Scheduled && silent}};
    QString confirmation;
    if (how == Scheduled) {
        // The server gets the time in UTC, while the confirmation shows the user's local time.
        body.insert(QStringLiteral("sendAt"), when.toUTC().toString(Qt::ISODate));
        confirmation = QStringLiteral("Отправится ")
                       + QLocale(QLocale::Russian).toString(when.toLocalTime(), QStringLiteral("d MMMM в HH:mm"));
    } else if (c) {
        body.insert(QStringLiteral("whenOnlineUserId"), c->peerId);
        confirmation = QStringLiteral("Отправится, когда %1 появится в сети").arg(c->title(store->myId()));
    }
    Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/scheduled"), body,
                                guarded(this, [this, confirmation, key, content](const Reply &reply) {
        // Called with the same key and content that were kept above, for success and failure
        // alike.
        outbox->settled(key, content, reply.ok());
        Q_EMIT Store::instance()->problem(reply.ok() ? confirmation : reply.errorText());
    }));
}

// Undoes what sendWith took away from a refused message: first the text, then the reply target,
// then the attachments.
void ChatPane::giveBack(const Outbox::Prepared &prepared)
{
    const QString &key = prepared.key;
    restoreRefused(key, prepared.typed);
    // An empty id means there was no reply, which is also the case for the later messages of a
    // batch.
    if (!prepared.replyTo.id.isEmpty()) {
        // For a chat that is not open the target is held in the outbox. In the open chat a reply
        // or an edit the user has begun since takes precedence.
        if (key != currentKey)
            outbox->holdReply(key, prepared.replyTo);
        else if (!replying && !editing)
            startReply(prepared.replyTo);
    }
    if (!prepared.items.isEmpty())
        putBackFailed(key, prepared.items, Normal, QDateTime(), false);
}

// Puts the text back where the user will find it: in the input if its chat is open, otherwise in
// that chat's draft. During an edit the input holds another message's text, so the draft is used
// then too.
void ChatPane::restoreRefused(const QString &key, const QString &text)
{
    if (text.isEmpty())
        return;
    Store *store = Store::instance();
    if (key == currentKey && !editing) {
        // Whatever the user has typed since stays; the refused text comes back in front of it.
        const QString now = input->markup().trimmed();
        input->setMarkup(now.isEmpty() ? text : text + QLatin1Char('\n') + now);
        input->moveCursor(QTextCursor::End);
        return;
    }
    const QString draft = store->draft(key).trimmed();
    // The refused text comes before the draft: "a" refused with "b" in the draft gives two lines,
    // "a" and "b".
    store->setDraft(key, draft.isEmpty() ? text : text + QLatin1Char('\n') + draft);
}

void ChatPane::scheduleSend()
{
    // The sheet answers later, and the pane may be gone by then; the choice is then ignored.
    QPointer<ChatPane> self(this);
    ScheduleSheet::open(this, [self](const QDateTime &when, bool silent) {
        if (self)
            self->sendWith(Scheduled, when, QString(), silent);
    });
}

// Goes straight to the server and not through deliver, so a failed sticker is not kept for another
// try.
void ChatPane::sendSticker(const QString &stickerId, bool fromSuggestion)
{
    if (currentKey.isEmpty() || stickerId.isEmpty())
        return;
    // The greeting takes one pick per showing: a sticker that did not go lets it be picked again.
    Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/stickers/send"),
                                QJsonObject{{"chatId", currentKey}, {"stickerId", stickerId}},
                                guarded(this, [this, key = currentKey, fromSuggestion](const Reply &reply) {
                                    if (!reply.ok() && !fromSuggestion)
                                        greeting->pickFailed(key);
                                }));
    // A suggested sticker replaces the typed text that led to it. The input is cleared at once,
    // without waiting for the answer.
    if (fromSuggestion) {
        input->clear();
        view->scrollToBottom();
    }
}

void ChatPane::openEmojiPanel()
{
    // Built on first use and kept, so its signals are connected only once.
    if (!emojiPanel) {
        emojiPanel = AccountSession::adopt(new EmojiPanel(this));
        emojiPanel->returnTypingTo(input);
        connect(emojiPanel, &EmojiPanel::emoji, input, &InputBox::insertEmoji);
        connect(emojiPanel, &EmojiPanel::customEmoji, input, &InputBox::insertCustomEmoji);
        connect(emojiPanel, &EmojiPanel::sent, view, &MessageView::scrollToBottom);
    }
    // Lines the panel up with the button's right edge, 6 px above its top: an edge at x 900 and a
    // panel 340 wide give x 560.
    const QPoint at = emojiButton->mapToGlobal(QPoint(emojiButton->width(), -6));
    emojiPanel->popupFor(at - QPoint(emojiPanel->width(), 0), currentKey);
}
