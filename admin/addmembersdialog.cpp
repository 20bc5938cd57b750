// Adding people to a group or subscribers to a channel: the pool of people met in other chats,
// narrowed by name on every keystroke, widened by the service's user search after a pause, and
// one request per ticked person.

#include "admin/addmembersdialog.h"

#include "admin/managechatdialog.h"
#include "admin/memberorder.h"
#include "core/api.h"
#include "core/clock.h"
#include "core/jsonread.h"
#include "services/images.h"
#include "services/restpath.h"
#include "store/store.h"
#include "ui/frame.h"

#include <QCollator>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace addmembers {

// Keeps a pool of candidates keyed by id and shows the part of it that fits the typed text as
// checkable rows. Typing refills the list from the pool at once and restarts a pause timer, whose
// search puts its finds into the same pool and refills the list again. Ticks live in
// AddState::selection rather than in the rows, so they outlast a refill. The handlers share one
// AddState through a shared pointer, which keeps it alive for replies that come after the dialog
// is gone. Adding counts the replies down and settles the outcome at the last one.
QString searchText(const QString &typed)
{
    QString text = typed.trimmed();
    text.remove(QLatin1Char('@'));
    return text;
}

void Pool::insert(const Candidate &candidate)
{
    // Someone met in several chats stays a single entry, holding the fields of the latest insert.
    entries.remove(candidate.id);
    entries.insert(candidate.id, Entry{candidate, candidate.displayName.toCaseFolded(),
                                       candidate.username.toCaseFolded(),
                                       members::nameCollator().sortKey(candidate.displayName)});
    // The vector holds pointers into the hash, and a change to the hash may move or free entries.
    // The flag makes matching() rebuild them before it follows one.
    orderDirty = true;
}

void Pool::remove(const QString &id)
{
    if (entries.remove(id))
        orderDirty = true;
}

// Const for callers, yet it rebuilds the mutable order first when the pool has changed. After that
// a call is one or two linear passes with no sorting.
QList<Candidate> Pool::matching(const QString &text, const QSet<QString> &chosen) const
{
    if (orderDirty) {
        ordered.clear();
        ordered.reserve(entries.size());
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            ordered.push_back(&it.value());
        // A hash has no dependable iteration order, so equal name keys are settled by id;
        // otherwise namesakes could swap places from one rebuild to the next.
        std::sort(ordered.begin(), ordered.end(), [](const Entry *a, const Entry *b) {
            const int byName = a->key.compare(b->key);
            return byName != 0 ? byName < 0 : a->candidate.id < b->candidate.id;
        });
        orderDirty = false;
    }
    // Folded once here, like the stored names, so the comparison is a plain substring search:
    // "ANN" finds "Joanna".
    const QString folded = text.toCaseFolded();
    const auto matches = [&folded](const Entry *e) {
        return folded.isEmpty() || e->foldedName.contains(folded) || e->foldedUsername.contains(folded);
    };
    // The order of members::ByChosenFirst: ticked people first, each group by name.
    QList<Candidate> out;
    // Two passes over the same ordered vector put ticked people first without another sort: with
    // A, B, C in order and C ticked, the result is C, A, B. A ticked person who doesn't match the
    // text is left out of the result but stays in the selection.
    if (!chosen.isEmpty())
        for (const Entry *e : ordered)
            if (chosen.contains(e->candidate.id) && matches(e))
                out.append(e->candidate);
    for (const Entry *e : ordered)
        if (matches(e) && (chosen.isEmpty() || !chosen.contains(e->candidate.id)))
            out.append(e->candidate);
    return out;
}

} // namespace addmembers

namespace {

using addmembers::Candidate;

// Rows are added to the list a batch at a time, as the user scrolls towards the end.
constexpr int Batch = 60;

// Everything the dialog's handlers share. Rows mirror it: row i of the list shows listed.at(i) for
// each i below filled, so listed, filled and the rows have to change together.
struct AddState
{
    addmembers::Pool pool;
    // Ids, not rows: rows are destroyed at each keystroke, and a ticked person may have no row at
    // the moment.
    QSet<QString> selection;
    // A copy taken when the dialog opens, so it stays valid whatever happens to the store's own
    // chat.
    Chat target;
    QString me;
    QList<Candidate> listed; // the current filter's people, in order
    int filled = 0;          // how many of them have rows
    QHash<QString, QIcon> icons; // by id and photo address
};

// Both sources of people, the stored chats and the search replies, pass through here before they
// enter the pool. An empty id is refused because the pool is keyed by id.
bool offerable(const AddState &s, const Person &p)
{
    return !p.id.isEmpty() && p.id != s.me && !p.isBot && !s.target.members.contains(p.id);
}

// Draws a picture once per person and photo address. A changed address makes a new key, so the
// icon of the former photo isn't returned for it.
QIcon iconFor(AddState &s, const Candidate &c)
{
    const QString key = c.id + QLatin1Char('\n') + c.avatarUrl;
    auto it = s.icons.find(key);
    if (it == s.icons.end())
        it = s.icons.insert(key, QIcon(ManageChatDialog::avatarPixmap(c.avatarUrl, c.displayName, c.id, 34)));
    return it.value();
}

// Continues from filled, so repeated calls extend the list without duplicates. With 130 people
// listed, three calls bring filled to 60, 120 and 130, and a fourth adds nothing.
void appendRows(AddState &s, QListWidget *list)
{
    // Keeps the itemChanged handler from running while rows are made. The widget's model is a
    // separate object and still tells the view about the new rows.
    const QSignalBlocker quiet(list);
    const int end = std::min<int>(s.filled + Batch, int(s.listed.size()));
    for (; s.filled < end; ++s.filled) {
        const Candidate &c = s.listed.at(s.filled);
        auto *item = new QListWidgetItem(iconFor(s, c), c.username.isEmpty() ? c.displayName
                                                                              : c.displayName + QStringLiteral("   @") + c.username);
        // The tick handler finds the person by this id, not by the row's position, which changes
        // with the filter.
        item->setData(Qt::UserRole, c.id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(s.selection.contains(c.id) ? Qt::Checked : Qt::Unchecked);
        list->addItem(item);
    }
}

// Starts the list over for the typed text. It reads the ticks from the selection, so they come
// back on the new rows.
void fill(AddState &s, QListWidget *list, const QString &typed)
{
    {
        const QSignalBlocker quiet(list);
        list->clear();
    }
    s.listed = s.pool.matching(addmembers::searchText(typed), s.selection);
    // Must be reset before appendRows, which would otherwise start in the middle of the new list.
    s.filled = 0;
    appendRows(s, list);
}

} // namespace

// Does nothing if the store doesn't know the chat. Otherwise it opens the dialog and returns
// without waiting for an answer.
void ManageChatDialog::addMembers(QWidget *parent, const QString &chatId)
{
    const Store *store = Store::instance();
    const Chat *found = store->chat(chatId);
    if (!found)
        return;
    auto state = std::make_shared<AddState>();
    state->target = *found;
    state->me = store->myId();

    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("addMembers"));
    dialog->setWindowTitle(found->isChannel() ? QStringLiteral("Добавить подписчиков") : QStringLiteral("Добавить участников"));
    dialog->setStyleSheet(manageStyleSheet());
    frame::fitToWindow(dialog, parent, 0.3, 0.7, QSize(400, 480), QSize(560, 860));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 18);
    auto *search = new QLineEdit(dialog);
    search->setObjectName(QStringLiteral("search"));
    search->setPlaceholderText(QStringLiteral("Имя или @имя"));
    layout->addWidget(search);
    auto *list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("candidates"));
    list->setIconSize(QSize(34, 34));
    // The view measures one row and takes its size for the others, which suits these rows of one
    // icon and one line.
    list->setUniformItemSizes(true);
    layout->addWidget(list, 1);
    auto *bottom = new QHBoxLayout;
    auto *status = new QLabel(dialog);
    status->setObjectName(QStringLiteral("status"));
    bottom->addWidget(status, 1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    auto *add = new QPushButton(QStringLiteral("Добавить"), dialog);
    add->setObjectName(QStringLiteral("primary"));
    bottom->addWidget(cancel);
    bottom->addWidget(add);
    layout->addLayout(bottom);
    auto *pause = new Timer(dialog);
    pause->setSingleShot(true);
    pause->setInterval(400);

    // People from the target chat itself are met here too, and offerable() drops them.
    for (const Chat &c : store->chats)
        for (const Person &p : c.members)
            if (offerable(*state, p))
                state->pool.insert({p.id, p.displayName, p.username, p.avatarUrl});
    fill(*state, list, search->text());

    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(list->verticalScrollBar(), &QScrollBar::valueChanged, list, [state, list](int value) {
        // Fires within four steps of the bottom: with a maximum of 50, from 46 on. New rows raise
        // the maximum, so the next batch waits for further scrolling.
        if (state->filled < state->listed.size() && value >= list->verticalScrollBar()->maximum() - 4)
            appendRows(*state, list);
    });
    QObject::connect(Images::instance(), &Images::ready, list, [state, list](const QString &url) {
        for (int i = 0; i < list->count() && i < state->filled; ++i) {
            const Candidate &c = state->listed.at(i);
            // The announced address may be longer than the one stored with the person, so only its
            // end is compared. An empty address has to be skipped first, because every string ends
            // with an empty one.
            if (c.avatarUrl.isEmpty() || !url.endsWith(c.avatarUrl))
                continue;
            // Without this iconFor would return the cached icon drawn before the photo arrived.
            state->icons.remove(c.id + QLatin1Char('\n') + c.avatarUrl);
            // Setting an icon also emits itemChanged, which the dialog listens to for ticks.
            const QSignalBlocker quiet(list);
            list->item(i)->setIcon(iconFor(*state, c));
        }
    });
    QObject::connect(search, &QLineEdit::textChanged, dialog, [state, list, pause](const QString &text) {
        fill(*state, list, text);
        pause->start();
    });
    QObject::connect(pause, &Timer::timeout, dialog, [state, list, search, dialog] {
        const QString text = addmembers::searchText(search->text());
        // Counted after trimming and removing "@": "@a" leaves one character and sends no request.
        if (text.size() < 2)
            return;
        // Encoding keeps the text a single value of q: "a&b" becomes "a%26b". The result is plain
        // ASCII, so fromLatin1 loses nothing.
        const QString path = QStringLiteral("/users/search?q=") + QString::fromLatin1(QUrl::toPercentEncoding(text));
        Api::instance()->call(QStringLiteral("GET"), path, [state, list, search, dialog, text](const Reply &reply) {
            // The dialog is tested first, since search dies with it. A reply to an outdated text
            // is dropped: the one for "ann" is ignored once the field says "anna".
            if (!dialog || addmembers::searchText(search->text()) != text)
                return;
            // The people may come as a bare array or under "items" in an object. Anything else
            // turns into an empty array and adds no one.
            QJsonValue data = reply.data();
            if (data.isObject())
                data = data.toObject().value("items");
            for (const QJsonValue &v : data.toArray()) {
                const Person p = parsePerson(v.toObject());
                if (offerable(*state, p))
                    state->pool.insert({p.id, p.displayName, p.username, p.avatarUrl});
            }
            fill(*state, list, search->text());
        });
    });
    QObject::connect(list, &QListWidget::itemChanged, dialog, [state, status](QListWidgetItem *item) {
        const QString id = item->data(Qt::UserRole).toString();
        if (item->checkState() == Qt::Checked)
            state->selection.insert(id);
        else
            state->selection.remove(id);
        status->setText(state->selection.isEmpty() ? QString() : QStringLiteral("Выбрано: %1").arg(state->selection.size()));
    });
    QObject::connect(add, &QPushButton::clicked, dialog, [state, status, dialog, list, search] {
        if (state->selection.isEmpty()) {
            status->setText(QStringLiteral("Никто не выбран"));
            return;
        }
        const QString chatSegment = pathSegment(state->target.id);
        if (chatSegment.isEmpty()) {
            status->setText(QStringLiteral("Неверный идентификатор"));
            return;
        }
        // Shared by the callbacks of one press of the button: how many replies are still due, and
        // the text of the latest failure.
        struct Round
        {
            int left = 0;
            QString error;
        };
        auto round = std::make_shared<Round>();
        // The loop walks a copy because the callbacks take ids out of the selection.
        const QSet<QString> chosen = state->selection;
        // Set in full before the first request, so an early reply can't bring the count to zero
        // while others are still to be sent.
        round->left = int(chosen.size());
        QPointer<QLabel> line(status);
        for (const QString &id : chosen) {
            Api::instance()->authorized(
                QStringLiteral("POST"), QStringLiteral("/chats/%1/members").arg(chatSegment), QJsonObject{{"userId", id}},
                [state, round, id, dialog, line, list, search](const Reply &reply) {
                    if (reply.ok()) {
                        // Added: a retry of the others must not send this one again.
                        state->selection.remove(id);
                        state->pool.remove(id);
                    } else {
                        round->error = reply.errorText();
                    }
                    // Replies may come in any order; only the last one goes on. With three people
                    // the count goes 2, 1, 0, and the first two return here.
                    if (--round->left > 0)
                        return;
                    // Comes before the dialog check: people may have been added even if the dialog
                    // was closed meanwhile.
                    Store::instance()->loadChats();
                    if (!dialog)
                        return;
                    if (round->error.isEmpty()) {
                        dialog->accept();
                        return;
                    }
                    // Those who were added have left the selection and the pool, so the failed
                    // ones remain ticked, and pressing the button again sends just those.
                    fill(*state, list, search->text());
                    if (line)
                        line->setText(round->error);
                });
        }
    });

    // Without waiting: the dialog is the parent's child and goes with it, however it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}
