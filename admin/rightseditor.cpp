// Rights and permissions: the bit tables, the member permissions page with slow mode, and the
// administrator rights dialog.

#include "admin/rightseditor.h"

#include "admin/managechatdialog.h"
#include "core/api.h"
#include "services/restpath.h"
#include "store/store.h"
#include "ui/frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

namespace rights {

// The bits are not contiguous: 0x8 is left out, so shownBits gives 0xF7 for this table, and
// savedMask carries 0x8 over from the old mask. Adding a row here makes its bit editable and ends
// that carrying over.
const QList<Row> &adminRightRows()
{
    static const QList<Row> rows{
        {0x1, QStringLiteral("Менять сведения: название, описание, снимок, ссылку")},
        {0x2, QStringLiteral("Закреплять и удалять чужие сообщения")},
        {0x4, QStringLiteral("Публиковать истории")},
        {0x10, QStringLiteral("Приглашать людей и управлять ссылками")},
        {0x20, QStringLiteral("Вести трансляции")},
        {0x40, QStringLiteral("Назначать администраторов")},
        {0x80, QStringLiteral("Удалять и блокировать участников")},
    };
    return rows;
}

const QList<Row> &memberPermissionRows()
{
    static const QList<Row> rows{
        {0x1, QStringLiteral("Писать сообщения")},
        {0x2, QStringLiteral("Отправлять снимки, видео и кружки")},
        {0x4, QStringLiteral("Отправлять файлы")},
        {0x8, QStringLiteral("Отправлять голосовые")},
        {0x10, QStringLiteral("Отправлять стикеры и подарки")},
        {0x20, QStringLiteral("Создавать опросы")},
        {0x40, QStringLiteral("Отправлять ссылки")},
        {0x80, QStringLiteral("Добавлять участников")},
    };
    return rows;
}

// Row is reused with another meaning: bit holds seconds, not a flag, so this table must not go
// through shownBits or savedMask. The zero entry has to stay first, because membersPage falls back
// to index 0.
const QList<Row> &slowModeChoices()
{
    static const QList<Row> rows{
        {0, QStringLiteral("Выключен")},       {10, QStringLiteral("10 секунд")}, {30, QStringLiteral("30 секунд")},
        {60, QStringLiteral("1 минута")},      {300, QStringLiteral("5 минут")},  {900, QStringLiteral("15 минут")},
        {3600, QStringLiteral("1 час")},
    };
    return rows;
}

int shownBits(const QList<Row> &rows)
{
    int bits = 0;
    for (const Row &r : rows)
        bits |= r.bit;
    return bits;
}

// With old 0x9, shown 0xF7 and checked 0x2, the first half keeps 0x8 and drops the old 0x1, the
// second half adds 0x2, and the result is 0xA. Masking checked with shown means a stray bit in it
// cannot change a hidden one.
int savedMask(int old, int shown, int checked)
{
    return (old & ~shown) | (checked & shown);
}

} // namespace rights

namespace {

using Checklist = QList<QPair<QPointer<QCheckBox>, int>>;

// Reads the boxes at the moment of the call, so it belongs in the save handler and not where the
// list is built. A disabled box counts by its check mark like the others; a box that no longer
// exists counts as unchecked.
int checkedBits(const Checklist &list)
{
    int mask = 0;
    for (const auto &[box, bit] : list)
        if (box && box->isChecked())
            mask |= bit;
    return mask;
}

} // namespace

QWidget *ManageChatDialog::membersPage()
{
    const Chat *found = Store::instance()->chat(chatId);
    // The page works from its own copy, so it does not depend on the store's pointer staying
    // valid. A chat the store does not know gives a default Chat.
    const Chat c = found ? *found : Chat();
    QBoxLayout *body = nullptr;
    QScrollArea *area = makePage(QStringLiteral("Права участников"), &body);
    QWidget *page = area->widget();
    body->addWidget(mutedLabel(QStringLiteral("Что можно всем участникам. Администраторам эти запреты не мешают."), page));
    Checklist checklist;
    for (const rights::Row &row : rights::memberPermissionRows()) {
        auto *box = new QCheckBox(row.text, page);
        box->setChecked(c.memberPermissions & row.bit);
        box->setProperty("bit", row.bit);
        body->addWidget(box);
        checklist.append({box, row.bit});
    }
    body->addWidget(heading(QStringLiteral("Медленный режим"), page));
    auto *slow = new QComboBox(page);
    slow->setObjectName(QStringLiteral("slowMode"));
    for (const rights::Row &choice : rights::slowModeChoices())
        slow->addItem(choice.text, choice.bit);
    // findData gives -1 for an interval outside the table, such as 45, and the list then shows its
    // first choice, off.
    const int current = slow->findData(c.slowModeSeconds);
    slow->setCurrentIndex(current < 0 ? 0 : current);
    body->addWidget(slow);
    body->addWidget(mutedLabel(QStringLiteral("Как часто участник может писать."), page));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *save = new QPushButton(QStringLiteral("Сохранить"), page);
    save->setObjectName(QStringLiteral("primary"));
    row->addWidget(save);
    body->addLayout(row);
    body->addStretch(1);

    // Bits above the table's eight stay as the chat had them.
    const int old = c.memberPermissions;
    // The mask is combined from the value read when the page was built and the boxes as they are
    // at the click. The button and the slow-mode list share one page as parent, so the plain
    // pointer to the list lasts as long as the button can be clicked.
    connect(save, &QPushButton::clicked, this, [this, checklist, slow, old] {
        const int shown = rights::shownBits(rights::memberPermissionRows());
        const QJsonObject request{{"memberPermissions", rights::savedMask(old, shown, checkedBits(checklist))},
                                  {"slowModeSeconds", slow->currentData().toInt()}};
        send(QStringLiteral("PUT"), chatPath(QStringLiteral("/member-permissions")), request,
             [this](const Reply &) { flash(QStringLiteral("Права сохранены")); });
    });
    return area;
}

// Returns while the dialog is still open. The dialog deletes itself once it is accepted, rejected
// or closed, so a caller that keeps the pointer needs a QPointer. The chat and the administrator
// are read only while the dialog is built; the save handler works from copied values.
QDialog *ManageChatDialog::editAdmin(QWidget *parent, const Chat &chat, const Person &admin)
{
    // Shown without waiting; a child of the parent (a panel or the administration dialog), it goes
    // with it however it closes.
    auto *alive = new QDialog(parent);
    alive->setAttribute(Qt::WA_DeleteOnClose);
    QDialog &dialog = *alive;
    dialog.setWindowTitle(QStringLiteral("Права администратора"));
    dialog.setStyleSheet(manageStyleSheet());
    frame::fitToWindow(&dialog, parent, 0.3, 0.5, QSize(420, 400), QSize(560, 600));
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 20, 24, 20);
    auto *title = new QLabel(admin.displayName, &dialog);
    title->setObjectName(QStringLiteral("title"));
    layout->addWidget(title);
    layout->addWidget(mutedLabel(QStringLiteral("Что ещё можно этому администратору в «%1»:").arg(chat.name), &dialog));
    const bool owner = chat.myRole == QLatin1String("Owner");
    Checklist checklist;
    for (const rights::Row &row : rights::adminRightRows()) {
        auto *box = new QCheckBox(row.text, &dialog);
        box->setChecked(admin.adminPermissions & row.bit);
        // The owner may change every listed right, another administrator only those they hold:
        // with myAdminPermissions 0x3 just the first two boxes are enabled. A disabled box still
        // shows and saves the right as it was, because checkedBits ignores the enabled state.
        box->setEnabled(owner || (chat.myAdminPermissions & row.bit));
        box->setProperty("bit", row.bit);
        layout->addWidget(box);
        checklist.append({box, row.bit});
    }
    layout->addStretch(1);
    auto *bottom = new QHBoxLayout;
    auto *status = new QLabel(&dialog);
    status->setObjectName(QStringLiteral("status"));
    bottom->addWidget(status, 1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), &dialog);
    auto *save = new QPushButton(QStringLiteral("Сохранить"), &dialog);
    save->setObjectName(QStringLiteral("primary"));
    bottom->addWidget(cancel);
    bottom->addWidget(save);
    layout->addLayout(bottom);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    const QString chatSegment = pathSegment(chat.id), adminSegment = pathSegment(admin.id);
    // Bit 0x8 has no box: the mask keeps it as the service reported it.
    const int old = admin.adminPermissions;
    // The reply can come after the dialog has closed and deleted itself, so the handlers hold
    // guarded pointers and test them before use.
    QPointer<QDialog> self(&dialog);
    QObject::connect(save, &QPushButton::clicked, &dialog, [self, status, checklist, chatSegment, adminSegment, old] {
        // An empty segment would leave a hole in the request path, so nothing is sent and the
        // dialog stays open with the message.
        if (chatSegment.isEmpty() || adminSegment.isEmpty()) {
            status->setText(QStringLiteral("Неверный идентификатор"));
            return;
        }
        const int shown = rights::shownBits(rights::adminRightRows());
        const int mask = rights::savedMask(old, shown, checkedBits(checklist));
        QPointer<QLabel> line(status);
        Api::instance()->authorized(QStringLiteral("PUT"),
                                    QStringLiteral("/chats/%1/members/%2/permissions").arg(chatSegment, adminSegment),
                                    QJsonObject{{"adminPermissions", mask}}, [self, line](const Reply &reply) {
                                        if (!self)
                                            return;
                                        // Success reloads the chats, so the store can pick up the
                                        // new rights, and then closes the dialog. A failure leaves
                                        // it open with the boxes as set, ready for another try.
                                        if (reply.ok()) {
                                            Store::instance()->loadChats();
                                            self->accept();
                                        } else if (line) {
                                            line->setText(reply.errorText());
                                        }
                                    });
    });
    dialog.open();
    return alive;
}
