// Pending attachments of each conversation: the one gate every file passes (limits, edit mode),
// the file dialogs, the attach menu by the chat's rights, and the attachment strip.

#include "chat/chatpane.h"

#include "chat/inputbox.h"
#include "chat/pastedimages.h"
#include "compose/attach.h"
#include "compose/attachmenu.h"
#include "core/accountsession.h"
#include "services/voicerecorder.h"
#include "store/store.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QPushButton>

namespace {

// Files reach a message by one path. A pick in the attach menu goes to attachPicked, which for
// media and files opens a dialog through chooseFiles, and the chosen paths end in addFiles. That
// method fills the attachments map, keyed by conversation, so files waiting in one chat stay there
// while another is open. After a change to the open conversation's list, refreshAttachments
// redraws the strip and the controls that depend on it. Thumbnails may come later, through
// thumbnailArrived.
bool isOwnerOrAdmin(const Chat &c)
{
    return c.myRole == QLatin1String("Owner") || c.myRole == QLatin1String("Admin");
}

// The pane stays for the whole run: the dialog goes with the account it was opened for, and what
// is picked joins the conversation it was picked for.
void chooseFiles(ChatPane *pane, const QString &title, const QString &filter, bool asFile)
{
    auto *dialog = new QFileDialog(pane, title, QString(), filter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    const QString key = pane->currentKey;
    // The dialog does not block, so the lambda runs after this function has returned and captures
    // by value. If another conversation is open by then, the picked files are dropped.
    QObject::connect(dialog, &QFileDialog::filesSelected, pane, [pane, key, asFile](const QStringList &files) {
        if (pane->currentKey == key)
            pane->addFiles(files, asFile);
    });
    AccountSession::adopt(dialog);
    dialog->open();
}

} // namespace

void ChatPane::addFiles(const QStringList &paths, bool asFile)
{
    if (currentKey.isEmpty() || paths.isEmpty())
        return;
    Store *store = Store::instance();
    // Attachments are refused while a message is being edited. Pasted images among the paths are
    // discarded here, because no strip item will exist through which they could be removed later.
    if (editing) {
        Q_EMIT store->problem(QStringLiteral("Сначала сохраните правку сообщения"));
        for (const QString &path : paths)
            if (PastedImages::instance()->owns(path))
                PastedImages::instance()->discard(path);
        return;
    }
    const int capacity = attachmentCapacity();
    // operator[] creates an empty entry for a conversation that had none; it is taken out again
    // below if no path is accepted.
    QList<AttachStrip::Item> &list = attachments[currentKey];
    QStringList thumbnails;
    for (const QString &path : paths) {
        // Checked before each path, so a batch can be taken in part: with 2 items waiting and a
        // capacity of 3, the first of four files is added and the second stops the loop with a
        // message.
        if (list.size() >= capacity) {
            Q_EMIT store->problem(capacity == 3 ? QStringLiteral("К одному сообщению — до 3 вложений (с VIP — до 5)")
                                                : QStringLiteral("К одному сообщению — до 5 вложений"));
            for (const QString &rest : paths.mid(paths.indexOf(path)))
                if (PastedImages::instance()->owns(rest))
                    PastedImages::instance()->discard(rest);
            break;
        }
        // Folders and missing paths are skipped silently and use up no place.
        if (!QFileInfo(path).isFile())
            continue;
        AttachStrip::Item item = AttachStrip::Item::make(path, asFile);
        // Pasted images already have a thumbnail in PastedImages; other images are queued for
        // loading.
        if (PastedImages::instance()->owns(path)) {
            item.isImage = !asFile;
            item.thumbnail = PastedImages::instance()->thumbnail(path);
        } else if (item.isImage) {
            thumbnails.append(path);
        }
        list.append(item);
    }
    // list refers into the map, so it must not be used after this removal.
    if (list.isEmpty())
        attachments.remove(currentKey);
    // Loading starts once the items are in the map, because thumbnailArrived finds them there by
    // path.
    for (const QString &path : thumbnails)
        AttachStrip::loadThumbnail(path, this, [this, path](const QImage &image) { thumbnailArrived(path, image); });
    refreshAttachments();
    input->setFocus(Qt::OtherFocusReason);
}

// Searches every conversation, since the user may have switched while the image was loading. An
// item removed meanwhile simply matches nothing, and the strip is redrawn only if the open
// conversation was touched.
void ChatPane::thumbnailArrived(const QString &path, const QImage &image)
{
    bool changed = false;
    for (auto it = attachments.begin(); it != attachments.end(); ++it) {
        for (AttachStrip::Item &item : *it) {
            if (item.path != path)
                continue;
            item.thumbnail = image;
            item.size = QFileInfo(path).size();
            changed = it.key() == currentKey || changed;
        }
    }
    if (changed)
        refreshAttachments();
}

int ChatPane::attachmentCapacity() const
{
    return Store::instance()->me.ringColors.isEmpty() ? 3 : 5;
}

void ChatPane::refreshAttachments()
{
    // value() gives an empty list for a conversation without an entry, which clears the strip
    // without adding to the map.
    attachStrip->setItems(attachments.value(currentKey));
    refreshVoiceRetry();
    refreshFailedFiles();
    updateSendButton();
}

void ChatPane::removeAttachment(int index)
{
    auto it = attachments.find(currentKey);
    if (it == attachments.end() || index < 0 || index >= it->size())
        return;
    // The path is copied out before the item goes, as it is still needed to release a pasted
    // image.
    const QString path = it->takeAt(index).path;
    if (PastedImages::instance()->owns(path))
        PastedImages::instance()->discard(path);
    if (it->isEmpty())
        attachments.erase(it);
    refreshAttachments();
}

void ChatPane::pickFiles()
{
    attachMenu->hide();
    chooseFiles(this, QStringLiteral("Прикрепить"), QString(), false);
}

void ChatPane::showAttachMenu()
{
    const Store *store = Store::instance();
    const Chat *c = store->chat(currentKey);
    if (!c || VoiceRecorder::instance()->recording)
        return;
    const bool admin = isOwnerOrAdmin(*c);
    QList<AttachItem> rows;
    // Direct chats and admins skip the permission bits. For a plain group member with
    // memberPermissions 6, 6 & 2 and 6 & 4 are non-zero but 6 & 32 is 0, so media and file are
    // offered and the poll is not.
    if (c->isDirect() || admin || (c->memberPermissions & 2))
        rows.append({QStringLiteral("media"), QStringLiteral("Фото или видео"), QStringLiteral("photo")});
    if (c->isDirect() || admin || (c->memberPermissions & 4))
        rows.append({QStringLiteral("file"), QStringLiteral("Файл"), QStringLiteral("file")});
    if ((c->isChannel() && admin) || (c->isGroup() && (admin || (c->memberPermissions & 32))))
        rows.append({QStringLiteral("poll"), QStringLiteral("Опрос"), QStringLiteral("poll")});
    rows.append({QStringLiteral("contact"), QStringLiteral("Контакт"), QStringLiteral("person")});
    if (c->isDirect() && !c->isSaved(store->myId()) && !c->members.value(c->peerId).isBot)
        rows.append({QStringLiteral("gift"), QStringLiteral("Подарок"), QStringLiteral("gift")});
    attachMenu->setItems(rows);
    const QPoint at = attachButton->mapTo(this, QPoint(0, 0));
    attachMenu->popup(QRect(at.x() - 4, plate ? plate->y() : at.y(), attachButton->width(), attachButton->height()));
}

// The ids are the first strings of the rows built in showAttachMenu, so a new row needs a branch
// here; an unknown id does nothing.
void ChatPane::attachPicked(const QString &id)
{
    if (currentKey.isEmpty())
        return;
    if (id == QLatin1String("media")) {
        chooseFiles(this, QStringLiteral("Фото или видео"),
                    QStringLiteral("Фото и видео (*.jpg *.jpeg *.png *.webp *.gif *.heic *.bmp *.mp4 *.mov *.webm *.mkv *.avi"
                                   " *.m4v);;Все файлы (*)"),
                    false);
    } else if (id == QLatin1String("file")) {
        chooseFiles(this, QStringLiteral("Файл"), QString(), true);
    } else if (id == QLatin1String("poll")) {
        attach::askPoll(this, currentKey);
    } else if (id == QLatin1String("contact")) {
        attach::pickContact(this, currentKey);
    } else if (id == QLatin1String("gift")) {
        if (const Chat *c = Store::instance()->chat(currentKey))
            attach::giveGift(this, currentKey, c->peerId);
    }
}
