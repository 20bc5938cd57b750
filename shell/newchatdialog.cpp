/*
 * Runs the dialog that names a new group or channel and asks the store to make it. For a group,
 * people starts with members of the stored chats and grows with server search replies, while
 * rebuild() turns it into the visible list through the current search text. Ticks are kept apart
 * in selected, by id, so they outlive a list that is cleared and refilled on every edit. create()
 * checks the input, hands it to the store and waits for a callback with the new id; that id goes
 * into createdId before the dialog is accepted, because the handler set up by open() reads it from
 * there.
 */
#include "shell/newchatdialog.h"

#include "core/accountsession.h"
#include "core/api.h"
#include "core/clock.h"
#include "core/guarded.h"
#include "core/reply.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/frame.h"
#include "ui/theme.h"

#include <QCollator>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int SearchDelayMs = 400;

// Theme colours are copied into the text at the call, and the argument order must follow the
// placeholders: %1 window, %2 text, %3 muted, %4 popup, %5 panel, %6 accent. The #muted and
// #primary rules match the object names set in the constructor.
QString dialogStyle()
{
    const Theme &t = Theme::instance();
    return QStringLiteral(
               "QDialog { background: %1; }"
               "QLabel { color: %2; font-size: 14px; }"
               " QLabel#muted { color: %3; font-size: 13px; }"
               "QLineEdit, QPlainTextEdit { background: %4; color: %2; border: none; border-radius: 10px; padding: 9px 12px; font-size: 14px; }"
               "QListWidget { background: %1; color: %2; border: none; font-size: 14px; outline: 0; }"
               "QListWidget::item { padding: 5px; border-radius: 8px; }"
               " QListWidget::item:hover { background: %5; }"
               // The platform's tick boxes vanish on the dark palette: draw them in theme colours.
               "QListWidget::indicator { width: 14px; height: 14px; border-radius: 5px; border: 2px solid %3; }"
               "QListWidget::indicator:checked { background: %6; border-color: %6; }"
               "QPushButton { border: none; border-radius: 10px; padding: 9px 18px; font-size: 14px; font-weight: 600; background: %5; color: %2; }"
               "QPushButton#primary { background: %6; color: white; }")
        .arg(t.window.name(), t.text.name(), t.muted.name(), t.popup.name(), t.panel.name(),
             t.accent.name());
}

// Draws at 68 pixels and then marks the pixmap as double density, giving 68 / 2 = 34 logical
// pixels, the list's icon size. The ratio is set after painting so that the painter works in plain
// 68-pixel coordinates, and the inner scope ends the painter before the pixmap is used.
QIcon avatarIcon(const NewChatDialog::Candidate &c)
{
    QPixmap pm(68, 68);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        paintAvatar(&p, QRectF(0, 0, 68, 68), c.avatarUrl, c.name, c.id, QString());
    }
    pm.setDevicePixelRatio(2);
    return QIcon(pm);
}

} // namespace

// Only one branch of widgets is built: a channel has no search field, list or timer, and a group
// has no description, so those pointers stay null and shared methods must allow for it.
NewChatDialog::NewChatDialog(int kind, QWidget *parent)
    : QDialog(parent)
    , kind(kind)
{
    const bool group = kind == 0;
    setWindowTitle(group ? QStringLiteral("Новая группа") : QStringLiteral("Новый канал"));
    if (group)
        frame::fitToWindow(this, parent, 0.3, 0.7, QSize(400, 520), QSize(560, 860));
    else
        frame::fitToWindow(this, parent, 0.3, 0.4, QSize(400, 340), QSize(560, 520));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(8);

    m_name = new QLineEdit(this);
    m_name->setMaxLength(64);
    m_name->setPlaceholderText(group ? QStringLiteral("Название группы") : QStringLiteral("Название канала"));
    layout->addWidget(m_name);

    if (!group) {
        m_description = new QPlainTextEdit(this);
        m_description->setPlaceholderText(QStringLiteral("Описание (необязательно)"));
        m_description->setFixedHeight(100);
        layout->addWidget(m_description);
        auto *hint = new QLabel(QStringLiteral("Подписчиков можно будет позвать ссылкой на канал."), this);
        hint->setObjectName(QStringLiteral("muted"));
        hint->setWordWrap(true);
        layout->addWidget(hint);
        layout->addStretch();
    } else {
        m_search = new QLineEdit(this);
        m_search->setPlaceholderText(QStringLiteral("Кого добавить — имя или @имя"));
        layout->addWidget(m_search);
        m_list = new QListWidget(this);
        m_list->setIconSize(QSize(34, 34));
        layout->addWidget(m_list, 1);

        const Store *store = Store::instance();
        const QString myId = store->myId();
        // The same person can sit in several chats; the first entry met is kept. Bots, the user
        // and members without an id are never offered.
        for (const Chat &c : store->chats) {
            for (const Person &p : c.members) {
                if (p.id.isEmpty() || p.id == myId || p.isBot || people.contains(p.id))
                    continue;
                people.insert(p.id, Candidate{p.id, p.displayName, p.username, p.avatarUrl});
            }
        }
        searchTimer = new Timer(this);
        searchTimer->setSingleShot(true);
        searchTimer->setInterval(SearchDelayMs);
        // Each edit filters the known people at once and restarts the single-shot timer, so the
        // server is asked only after 400 ms without typing.
        connect(m_search, &QLineEdit::textChanged, this, [this] {
            rebuild();
            searchTimer->start();
        });
        connect(searchTimer, &Timer::timeout, this, &NewChatDialog::searchServer);
        connect(m_list, &QListWidget::itemChanged, this, &NewChatDialog::ticked);
        rebuild();
    }

    auto *row = new QHBoxLayout;
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("muted"));
    row->addWidget(m_status, 1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    m_create = new QPushButton(QStringLiteral("Создать"), this);
    m_create->setObjectName(QStringLiteral("primary"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter in the name or search
    // field would then press one of them.
    m_create->setAutoDefault(false);
    cancel->setAutoDefault(false);
    connect(m_create, &QPushButton::clicked, this, &NewChatDialog::create);
    row->addWidget(m_create);
    layout->addLayout(row);

    setStyleSheet(dialogStyle());
    m_name->setFocus();
}

NewChatDialog::~NewChatDialog() = default;

// The handler uses the dialog as its context, so the connection goes away with it. An acceptance
// that left createdId empty does not reach the caller.
NewChatDialog *NewChatDialog::open(int kind, QWidget *parent, std::function<void(const QString &id)> created)
{
    auto *dialog = AccountSession::adopt(new NewChatDialog(kind, parent));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (created)
        connect(dialog, &QDialog::accepted, dialog, [dialog, created = std::move(created)] {
            if (!dialog->createdId.isEmpty())
                created(dialog->createdId);
        });
    // Qualified because the static open() above hides the base class method of the same name.
    dialog->QDialog::open();
    return dialog;
}

// Typing "@ann" searches for "ann", as usernames are compared without the sign. A channel dialog
// has no search field and gets an empty string.
QString NewChatDialog::searchText() const
{
    return m_search ? m_search->text().trimmed().remove(QLatin1Char('@')) : QString();
}

// Refills the list from people; an empty query shows everyone. Ticked people who don't match the
// query are hidden but stay in selected.
void NewChatDialog::rebuild()
{
    if (!m_list)
        return;
    const QString q = searchText();
    QList<Candidate> shown;
    for (const Candidate &c : std::as_const(people)) {
        if (q.isEmpty() || c.name.contains(q, Qt::CaseInsensitive)
            || c.username.contains(q, Qt::CaseInsensitive))
            shown.append(c);
    }
    QCollator collator;
    // Ticked people come first, then names in locale order. The id breaks ties, since the hash
    // gives no stable order and people with equal names could otherwise swap places between
    // rebuilds.
    std::sort(shown.begin(), shown.end(), [this, &collator](const Candidate &a, const Candidate &b) {
        const bool ta = selected.contains(a.id);
        const bool tb = selected.contains(b.id);
        if (ta != tb)
            return ta;
        const int byName = collator.compare(a.name, b.name);
        return byName != 0 ? byName < 0 : a.id < b.id;
    });

    // Setting a check state emits itemChanged, which would call ticked() for every row being
    // filled. The first rebuild also runs in the constructor before m_status exists, and ticked()
    // writes to it.
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const Candidate &c : shown) {
        const QString text = c.username.isEmpty() ? c.name : c.name + QStringLiteral("   @") + c.username;
        auto *item = new QListWidgetItem(avatarIcon(c), text, m_list);
        item->setData(Qt::UserRole, c.id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(selected.contains(c.id) ? Qt::Checked : Qt::Unchecked);
    }
}

// Updates the selection only and does not re-sort, so a row stays under the cursor when ticked and
// moves to the top at the next rebuild.
void NewChatDialog::ticked(QListWidgetItem *item)
{
    const QString id = item->data(Qt::UserRole).toString();
    if (item->checkState() == Qt::Checked)
        selected.insert(id);
    else
        selected.remove(id);
    m_status->setText(selected.isEmpty() ? QString()
                                         : QStringLiteral("Выбрано: %1").arg(selected.size()));
}

// Queries under two characters stay local. This also covers the channel dialog, whose search text
// is always empty.
void NewChatDialog::searchServer()
{
    const QString q = searchText();
    if (q.size() < 2)
        return;
    const QString path = QStringLiteral("/users/search?q=") + QString::fromLatin1(QUrl::toPercentEncoding(q));
    Api::instance()->authorized(QStringLiteral("GET"), path, QJsonObject(),
                                guarded(this, [this, q](const Reply &reply) {
        // The text may have changed while the request was under way: a reply for "an" is dropped
        // once the field says "ann".
        if (searchText() != q)
            return;
        const QJsonValue data = reply.data();
        // Accepts a bare array or an object with an "items" array; anything else becomes an empty
        // array and adds nobody.
        const QJsonArray items = data.isArray() ? data.toArray()
                                                : data.toObject().value(QStringLiteral("items")).toArray();
        const QString myId = Store::instance()->myId();
        for (const QJsonValue &v : items) {
            const QJsonObject o = v.toObject();
            const QString id = o.value(QStringLiteral("id")).toString();
            if (id.isEmpty() || id == myId || o.value(QStringLiteral("isBot")).toBool())
                continue;
            QString name = o.value(QStringLiteral("displayName")).toString();
            const QString username = o.value(QStringLiteral("username")).toString();
            if (name.isEmpty())
                name = username;
            // Replaces an entry already known from a chat, so the server's name and avatar win.
            // Entries are never removed, which keeps earlier results available to later local
            // filtering.
            people.insert(id, Candidate{id, name, username, o.value(QStringLiteral("avatarUrl")).toString()});
        }
        rebuild();
    }));
}

// The name is required, and a group also needs one ticked member. A failed check leaves the dialog
// open with the reason in the status line.
void NewChatDialog::create()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_status->setText(QStringLiteral("Нужно название"));
        return;
    }
    if (kind == 0 && selected.isEmpty()) {
        m_status->setText(QStringLiteral("Выберите хотя бы одного участника"));
        return;
    }
    // Stays disabled until the callback runs, so a second click can't create a second chat.
    m_create->setEnabled(false);
    m_status->setText(QStringLiteral("Создаём…"));
    // The dialog deletes itself on close and may be gone before the store answers, so the callback
    // holds a guarded pointer instead of this.
    QPointer<NewChatDialog> self(this);
    auto done = [self](const QString &id) {
        if (!self)
            return;
        self->m_create->setEnabled(true);
        // An empty id means failure: the dialog stays open with its input intact and the button
        // enabled for another try.
        if (id.isEmpty()) {
            self->m_status->setText(QStringLiteral("Не получилось"));
            return;
        }
        // Must come before accept(), which emits the signal whose handler reads createdId.
        self->createdId = id;
        self->accept();
    };
    if (kind == 1)
        Store::instance()->createChannel(name, m_description->toPlainText().trimmed(), done);
    else
        Store::instance()->createGroup(name, QStringList(selected.begin(), selected.end()), done);
}
