/*
 * Shows a searchable list of the store's chats and hands the chosen chat's id, with an optional
 * caption, to a callback. pick opens the dialog and returns at once; Enter, the button and an
 * activated row lead to choose, which stores the id and accepts, and that runs the callback. The
 * list is rebuilt whenever the filter changes, with finished avatars cached by chat id. An icon
 * drawn before its picture has loaded is noted under the picture's address, and the picture's
 * arrival redraws the rows waiting for it.
 */
#include "chat/forwarddialog.h"

#include "core/accountsession.h"
#include "services/images.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/frame.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

ForwardDialog::ForwardDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Переслать"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    search = new QLineEdit(this);
    search->setPlaceholderText(QStringLiteral("Кому переслать"));
    list = new QListWidget(this);
    list->setIconSize(QSize(36, 36));
    list->setUniformItemSizes(true);
    captionField = new QLineEdit(this);
    captionField->setPlaceholderText(QStringLiteral("Добавить подпись…"));
    auto *send = new QPushButton(QStringLiteral("Переслать"), this);
    send->setObjectName(QStringLiteral("send"));
    send->setCursor(Qt::PointingHandCursor);
    // In a dialog, Enter would otherwise press this button as well, while the text fields already
    // call choose for that key.
    send->setAutoDefault(false);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(captionField, 1);
    row->addWidget(send);
    column->addWidget(search);
    column->addWidget(list, 1);
    column->addLayout(row);

    const Theme &t = Theme::instance();
    setStyleSheet(QStringLiteral("QDialog { background: %1; }"
                                 "QLineEdit { background: %2; color: %3; border: none; border-radius: 17px;"
                                 " padding: 8px 14px; font-size: 14px; }"
                                 "QListWidget { background: %1; color: %3; border: none; font-size: 15px; outline: 0; }"
                                 "QListWidget::item { padding: 6px; border-radius: 10px; }"
                                 "QListWidget::item:selected, QListWidget::item:hover { background: %4; color: %3; }"
                                 "QPushButton#send { background: %5; color: %7; border: none; border-radius: 17px;"
                                 " padding: 8px 18px; font-size: 14px; font-weight: 600; }"
                                 "QPushButton#send:hover { background: %6; }")
                      .arg(t.window.name(), t.popup.name(), t.text.name(), t.selection.name(QColor::HexArgb),
                           t.accent.name(), t.accent.lighter(115).name(), t.onAccent.name()));
    if (parent)
        frame::fitToWindow(this, parent, 0.28, 0.7, QSize(360, 460), QSize(520, 860));

    connect(search, &QLineEdit::textChanged, this, &ForwardDialog::rebuild);
    connect(search, &QLineEdit::returnPressed, this, &ForwardDialog::choose);
    connect(captionField, &QLineEdit::returnPressed, this, &ForwardDialog::choose);
    connect(send, &QPushButton::clicked, this, &ForwardDialog::choose);
    // choose reads the current row, so the activated one is made current first.
    connect(list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        list->setCurrentItem(item);
        choose();
    });
    // Connected before the first rebuild, which may already ask for pictures.
    connect(Images::instance(), &Images::ready, this, &ForwardDialog::pictureArrived);
    rebuild(QString());
    search->setFocus(Qt::OtherFocusReason);
}

ForwardDialog::~ForwardDialog() = default;

// Without a window to belong to, nothing opens and the result is null. The dialog deletes itself
// on closing, so the returned pointer must not be kept beyond that. The window is also the
// connection's context: if it is destroyed, the callback is not called.
ForwardDialog *ForwardDialog::pick(QWidget *from, std::function<void(const QString &, const QString &)> chosen)
{
    if (!from)
        return nullptr;
    auto *dialog = new ForwardDialog(from);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, from, [dialog, chosen = std::move(chosen)] {
        if (chosen && !dialog->chatId.isEmpty())
            chosen(dialog->chatId, dialog->caption());
    });
    AccountSession::adopt(dialog);
    dialog->open();
    return dialog;
}

QString ForwardDialog::caption() const
{
    return captionField->text().trimmed();
}

QIcon ForwardDialog::avatarIcon(const QString &id, const QString &avatar, const QString &title, const QString &colorKey)
{
    auto hit = icons.constFind(id);
    if (hit != icons.constEnd())
        return *hit;
    // Initials drawn while the picture loads are not kept: its arrival paints the row again.
    const bool pictured = avatar.isEmpty() || !Images::instance()->get(avatar).isNull();
    // Drawn at 72 px and marked as double density, which fills the list's 36 px icons and stays
    // sharp on dense screens.
    QPixmap pixmap(72, 72);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        paintAvatar(&p, QRectF(0, 0, 72, 72), avatar, title, colorKey, QString());
    }
    pixmap.setDevicePixelRatio(2);
    const QIcon icon(pixmap);
    // A chat without an avatar counts as finished, since its initials are final. Otherwise its id
    // waits under the address; several chats may wait for the same one.
    if (pictured)
        icons.insert(id, icon);
    else
        waiting[avatar].insert(id);
    return icon;
}

QIcon ForwardDialog::chatIcon(const Chat &c, const QString &me)
{
    // A direct chat takes its colour key from the other person, any other chat from its own id.
    return avatarIcon(c.id, c.avatar(), c.title(me), c.isDirect() ? c.peerId : c.id);
}

void ForwardDialog::pictureArrived(const QString &url)
{
    // Addresses nobody waits for end here. Taking the entry out means a repeated signal does no
    // work, unless chatIcon has to queue the row again.
    const QSet<QString> ids = waiting.take(url);
    if (ids.isEmpty())
        return;
    const Store *store = Store::instance();
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        // Rows are found by the stored id, not by position, because the filter may have rebuilt
        // the list since. A chat filtered out now gets its picture when it is next listed.
        const QString id = item->data(Qt::UserRole).toString();
        if (!ids.contains(id))
            continue;
        if (const Chat *c = store->chat(id))
            item->setIcon(chatIcon(*c, store->myId()));
    }
}

void ForwardDialog::rebuild(const QString &filter)
{
    // This deletes the row items, so no pointer to one may be kept across a rebuild.
    list->clear();
    const Store *store = Store::instance();
    const QString me = store->myId();
    const QList<Chat> chats = store->chats;
    const QString wanted = filter.trimmed();
    for (const Chat &c : chats) {
        const QString title = c.title(me);
        // Matches any part of the title regardless of case; a filter of spaces only is trimmed to
        // nothing and lists every chat.
        if (!wanted.isEmpty() && !title.contains(wanted, Qt::CaseInsensitive))
            continue;
        auto *item = new QListWidgetItem(chatIcon(c, me), title);
        item->setData(Qt::UserRole, c.id);
        list->addItem(item);
    }
    // The first match is selected, so Enter in the search field takes it straight away.
    if (list->count() > 0)
        list->setCurrentRow(0);
}

void ForwardDialog::choose()
{
    QListWidgetItem *item = list->currentItem();
    // With no match there is no current row, and the dialog stays open.
    if (!item)
        return;
    // Must be set before accept, because the handler in pick reads it while accept runs.
    chatId = item->data(Qt::UserRole).toString();
    accept();
}
