// The administrators page: the owner and the admins as the store holds them, appointing a member,
// demoting an admin and opening an admin's rights.

#include "admin/managechatdialog.h"
#include "admin/memberorder.h"

#include "core/clock.h"
#include "services/restpath.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

namespace {

// Takes every item out of layout, deleting its widget.
void clearRows(QVBoxLayout *layout)
{
    // takeAt gives the item to the caller but doesn't delete its widget, so both are deleted here.
    // It returns null once the layout is empty, and deleting the null widget of a spacer does
    // nothing.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// Builds the fixed parts of the page once. The rows come from fillAdmins, called here for the
// first time and then at each chatsChanged.
QWidget *ManageChatDialog::adminsPage()
{
    QBoxLayout *body = nullptr;
    QScrollArea *area = makePage(QStringLiteral("Администраторы"), &body);
    QWidget *page = area->widget();
    // The rows have a container and layout of their own, so clearing them leaves the appoint
    // button below alone.
    auto *rows = new QWidget(page);
    adminList = new QVBoxLayout(rows);
    adminList->setContentsMargins(0, 0, 0, 0);
    adminList->setSpacing(6);
    body->addWidget(rows);
    auto *appoint = new QPushButton(tintedIcon(QStringLiteral("person"), Theme::instance().accent),
                                    QStringLiteral("Назначить администратора"), page);
    appoint->setObjectName(QStringLiteral("appoint"));
    body->addWidget(appoint, 0, Qt::AlignLeft);
    connect(appoint, &QPushButton::clicked, this, &ManageChatDialog::appointAdmin);
    body->addStretch(1);
    fillAdmins();
    connect(Store::instance(), &Store::chatsChanged, this, &ManageChatDialog::fillAdmins);
    return area;
}

// Collects and sorts the admins, then either updates the existing rows in place or makes them
// anew. Safe to call repeatedly: the store is read afresh each time, and nothing is added to rows
// that already fit.
void ManageChatDialog::fillAdmins()
{
    if (!adminList || deferFill(FillAdmins))
        return;
    const Chat *found = Store::instance()->chat(chatId);
    // A chat that has left the store becomes an empty one, which gives no admins and leads to an
    // empty list below.
    const Chat c = found ? *found : Chat();
    QList<Person> admins;
    for (const Person &p : c.members)
        if (p.role == QLatin1String("Owner") || p.role == QLatin1String("Admin"))
            admins.append(p);
    // Has to come before the key is built, because the order of the rows is part of the key.
    std::sort(admins.begin(), admins.end(), members::byAdminOrder);
    // Every change of any chat lands here. The rows are made again only when who is listed, in
    // which order and role, changed; a new name or photo is written into the rows in place. The
    // buttons read the person and the chat at the click, as a copy, from what was shown last.
    QStringList shape{found ? c.id : QString(), c.type};
    // With an owner u1 and an admin u2 the key is chat id, type, u1, Owner, u2, Admin. Appointing
    // u3 adds two strings, demoting u2 removes two, and either one leads to new rows.
    for (const Person &p : std::as_const(admins))
        shape << p.id << p.role;
    // Refreshed before the early return below, so that the buttons of rows that are kept also act
    // on the current chat and people.
    adminChat = c;
    adminPeople.clear();
    for (const Person &p : std::as_const(admins))
        adminPeople.insert(p.id, p);
    // Equal keys mean row i belongs to admins.at(i). The count is compared as well, so itemAt(i)
    // finds an item for each admin.
    if (found && shape == adminRowsKey && adminList->count() == admins.size()) {
        for (int i = 0; i < admins.size(); ++i) {
            const Person &person = admins.at(i);
            QWidget *row = adminList->itemAt(i)->widget();
            // The labels are found by the object names given when the row was made; renaming them
            // there would stop these updates.
            if (auto *name = row->findChild<QLabel *>(QStringLiteral("name")); name && name->text() != person.displayName)
                name->setText(person.displayName);
            if (auto *picture = row->findChild<QLabel *>(QStringLiteral("avatar")))
                picture->setPixmap(avatarPixmap(person.avatarUrl, person.displayName, person.id, 36));
        }
        return;
    }
    // Remembered even when the chat is missing, so its return gives a different key and the rows
    // are built again.
    adminRowsKey = shape;
    clearRows(adminList);
    if (!found)
        return;
    QWidget *parent = adminList->parentWidget();
    for (const Person &person : std::as_const(admins)) {
        auto *row = new QFrame(parent);
        row->setObjectName(QStringLiteral("row"));
        // Ties the row widget to the person it shows.
        row->setProperty("memberId", person.id);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(12, 8, 10, 8);
        auto *picture = new QLabel(row);
        picture->setObjectName(QStringLiteral("avatar"));
        picture->setPixmap(avatarPixmap(person.avatarUrl, person.displayName, person.id, 36));
        line->addWidget(picture);
        line->addSpacing(8);
        auto *text = new QVBoxLayout;
        text->setSpacing(0);
        auto *name = new QLabel(person.displayName, row);
        name->setObjectName(QStringLiteral("name"));
        text->addWidget(name);
        const bool owner = person.role == QLatin1String("Owner");
        text->addWidget(mutedLabel(owner ? (c.isChannel() ? QStringLiteral("владелец") : QStringLiteral("создатель"))
                                         : QStringLiteral("администратор"),
                                   row));
        line->addLayout(text, 1);
        // The owner's row has no buttons: these rights can be neither edited nor taken away here.
        if (!owner) {
            auto *edit = new QPushButton(QStringLiteral("Права"), row);
            edit->setObjectName(QStringLiteral("small"));
            auto *demote = new QPushButton(QStringLiteral("Снять"), row);
            demote->setObjectName(QStringLiteral("danger"));
            line->addWidget(edit);
            line->addWidget(demote);
            // Copies taken now: the rows may change while the rights dialog is up.
            const QString id = person.id;
            // Looks the person up by id at the click. If they are no longer among the admins,
            // value() gives an empty Person and nothing opens. The chat and the person are local
            // copies, so a fill that replaces adminChat and adminPeople doesn't alter what
            // editAdmin was given.
            connect(edit, &QPushButton::clicked, this, [this, id] {
                const Chat chat = adminChat;
                const Person admin = adminPeople.value(id);
                if (admin.id.isEmpty())
                    return;
                holdRowsWhileOpen(editAdmin(this, chat, admin));
            });
            connect(demote, &QPushButton::clicked, this, [this, id] {
                const Person admin = adminPeople.value(id);
                if (!admin.id.isEmpty())
                    demoteAdmin(admin);
            });
        }
        adminList->addWidget(row);
    }
}

// Offers the members who are neither owner, admin nor bot in a picker, and sends the role change
// once the picker is accepted. With nobody to offer it only says so in the status line.
void ManageChatDialog::appointAdmin()
{
    const Chat *found = Store::instance()->chat(chatId);
    if (!found)
        return;
    QList<Person> candidates;
    for (const Person &p : found->members)
        if (p.role != QLatin1String("Owner") && p.role != QLatin1String("Admin") && !p.isBot)
            candidates.append(p);
    if (candidates.isEmpty()) {
        status->setText(QStringLiteral("Некого назначать — все участники уже администраторы"));
        return;
    }
    // Namesakes keep one order between openings of the picker: by id.
    std::sort(candidates.begin(), candidates.end(), [](const Person &a, const Person &b) {
        // If neither name sorts before the other they count as equal, and the id decides: of two
        // namesakes with ids "3" and "7", "3" comes first.
        if (members::byName(a, b))
            return true;
        return !members::byName(b, a) && a.id < b.id;
    });
    // Label i describes candidates.at(i). The accepted handler relies on this, so the two lists
    // must keep the same order and length.
    QStringList labels;
    for (const Person &p : std::as_const(candidates))
        labels.append(p.username.isEmpty() ? p.displayName : p.displayName + QStringLiteral("  @") + p.username);

    // Opened without a nested event loop: the method returns while the picker is up, and the
    // answer arrives through accepted.
    auto *picker = new QInputDialog(this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setObjectName(QStringLiteral("appointPicker"));
    picker->setWindowTitle(QStringLiteral("Назначить администратора"));
    picker->setLabelText(QStringLiteral("Кого:"));
    picker->setComboBoxItems(labels);
    picker->setComboBoxEditable(false);
    // first() needs a non-empty list, which the early return above ensures.
    picker->setTextValue(labels.first());
    // The candidates are captured by value. The store may change while the picker is open, but the
    // chosen index still points to the person shown under that label.
    connect(picker, &QDialog::accepted, this, [this, picker, candidates] {
        // The chosen row, not its label: two members may carry the same name.
        auto *combo = picker->findChild<QComboBox *>();
        // Without a combo box the index is -1, and the range check turns that into no action.
        const int chosen = combo ? combo->currentIndex() : -1;
        if (chosen < 0 || chosen >= candidates.size())
            return;
        const Person person = candidates.at(chosen);
        const QString member = pathSegment(person.id);
        // An id that gives no usable path segment makes the whole path empty, so no address with a
        // gap in it is built.
        send(QStringLiteral("PUT"), member.isEmpty() ? QString() : chatPath(QStringLiteral("/members/%1/role").arg(member)),
             QJsonObject{{"userId", person.id}, {"role", QStringLiteral("Admin")}}, [this](const Reply &) {
                 flash(QStringLiteral("Назначен(а)"));
                 // A second fill after 800 ms, in addition to those that chatsChanged triggers.
                 Timer::singleShot(800, this, [this] { fillAdmins(); });
             });
    });
    picker->open();
}

// Uses the same address as appointing, with the role Member. The row isn't removed here; it goes
// when a later fill finds the new role in the store.
void ManageChatDialog::demoteAdmin(const Person &person)
{
    const QString member = pathSegment(person.id);
    send(QStringLiteral("PUT"), member.isEmpty() ? QString() : chatPath(QStringLiteral("/members/%1/role").arg(member)),
         QJsonObject{{"userId", person.id}, {"role", QStringLiteral("Member")}},
         [this](const Reply &) { flash(QStringLiteral("Снят(а) с администраторов")); });
}
