// The contact picker: the people the user knows (saved contacts, direct-chat peers, members of
// groups and channels), filtered while typing, plus the service's user search; a click sends the
// person to the chat as a contact card.
#include "compose/attach.h"

#include "compose/attachcard.h"
#include "core/api.h"
#include "core/clock.h"
#include "core/serviceaddress.h"
#include "services/images.h"
#include "services/restpath.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/scrollthumb.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSet>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace attach {

namespace {

// Bounds the burst of requests when the picker opens: with 100 profiles missing, 80 are fetched
// and 20 rows keep just their saved name.
constexpr int ProfileFetchLimit = 80;

// One row's data. Rows are built with brace lists, so the order of these fields matters.
struct One
{
    QString id;
    QString name;
    QString username;
    QString avatarUrl;
};

using People = std::shared_ptr<QList<One>>;

// Stable, so people with equal names keep their incoming order.
void sortByName(QList<One> &list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const One &a, const One &b) { return a.name.localeAwareCompare(b.name) < 0; });
}

// Removes every "@", so " @Ivan " becomes "Ivan" and matches usernames, which are compared without
// the sign.
QString queryOf(const QLineEdit *search)
{
    return search->text().trimmed().remove(QLatin1Char('@'));
}

// Round avatars drawn once per person and picture: typing rebuilds the whole list on every key.
QIcon avatarIcon(const One &one)
{
    static QHash<QString, QIcon> cache;
    // Whether the picture is loaded is part of the key. An avatar drawn before it arrives is
    // cached under a key with no address, and the next rebuild after loading misses that entry and
    // draws the real picture.
    const bool hasPicture = !one.avatarUrl.isEmpty() && !Images::instance()->get(mediaUrl(one.avatarUrl)).isNull();
    const QString key = one.id + QLatin1Char('\n') + one.name + QLatin1Char('\n')
                        + (hasPicture ? one.avatarUrl : QString());
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return it.value();
    QPixmap pixmap(72, 72);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is turned into an icon.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        paintAvatar(&p, QRectF(0, 0, 72, 72), one.avatarUrl, one.name, one.id, QString());
    }
    // Set after painting, so the drawing above works in plain 72-pixel coordinates. The result
    // shows at 36 logical pixels, the list's icon size.
    pixmap.setDevicePixelRatio(2);
    const QIcon icon(pixmap);
    // Keeps the cache bounded by dropping it whole; avatars still in use are simply redrawn.
    if (cache.size() > 4000)
        cache.clear();
    cache.insert(key, icon);
    return icon;
}

// Returns three groups in order: saved contacts, direct-chat peers, then members of other chats.
// The seen set spans them, so a person appears once, in the earliest group that has them. Ids of
// saved contacts found in no chat are appended to missing for the caller to fetch.
QList<One> knownPeople(QList<QString> *missing, bool *noSavedContacts)
{
    const Store *store = Store::instance();
    const QString me = store->myId();
    // One lookup over the members of every chat; for a person in several chats the last one
    // visited wins.
    QHash<QString, Person> people;
    for (const Chat &c : store->chats)
        for (auto it = c.members.constBegin(); it != c.members.constEnd(); ++it)
            people.insert(it.key(), it.value());
    QSet<QString> seen;
    QList<One> saved;
    for (auto it = store->contactNames.constBegin(); it != store->contactNames.constEnd(); ++it) {
        if (it.key() == me)
            continue;
        const Person p = people.value(it.key());
        if (p.isBot)
            continue;
        // The saved name is used even when the person's own display name differs.
        saved.append({it.key(), it.value(), p.username, p.avatarUrl});
        seen.insert(it.key());
        if (!people.contains(it.key()))
            missing->append(it.key());
    }
    sortByName(saved);
    *noSavedContacts = saved.isEmpty();
    // Only the saved group has been sorted so far. Direct peers are appended in the store's chat
    // order.
    QList<One> known = saved;
    for (const Chat &c : store->chats) {
        if (!c.isDirect() || c.peerId.isEmpty() || c.peerId == me)
            continue;
        const Person p = c.members.value(c.peerId);
        if (p.isBot || seen.contains(c.peerId))
            continue;
        seen.insert(c.peerId);
        // The chat's avatar stands in when the peer's own is empty, as it may be if the member map
        // lacks them.
        known.append({c.peerId, c.title(me), p.username, p.avatarUrl.isEmpty() ? c.avatar() : p.avatarUrl});
    }
    QList<One> members;
    for (const Chat &c : store->chats) {
        if (c.isDirect())
            continue;
        for (auto it = c.members.constBegin(); it != c.members.constEnd(); ++it) {
            const Person &p = it.value();
            if (it.key() == me || p.isBot || p.displayName.isEmpty() || seen.contains(it.key()))
                continue;
            seen.insert(it.key());
            members.append({it.key(), p.displayName, p.username, p.avatarUrl});
        }
    }
    // Sorted apart from the others, so these people stay below contacts and direct peers.
    sortByName(members);
    known += members;
    return known;
}

// Refills the list from scratch. Known people are filtered here by name or username, while results
// are added as they come, because the service has already matched them to the query.
void rebuild(QListWidget *list, const QString &query, const QList<One> &known, const QList<One> &results)
{
    // Painting is held back until the list is refilled, so the emptied state is not drawn.
    list->setUpdatesEnabled(false);
    list->clear();
    QSet<QString> shown;
    auto add = [&](const One &one) {
        // Only identifiers that can stand in a path get a row: the card links to "/u/<id>".
        if (shown.contains(one.id) || !isPlainId(one.id))
            return;
        // Known people are added first, so someone also found by the search keeps the known row
        // and its saved name.
        shown.insert(one.id);
        const QString text =
            one.username.isEmpty() ? one.name : one.name + QStringLiteral("   @") + one.username;
        auto *item = new QListWidgetItem(avatarIcon(one), text);
        // The click handler reads the id and name from here, since the visible text may also carry
        // the username.
        item->setData(Qt::UserRole, one.id);
        item->setData(Qt::UserRole + 1, one.name);
        list->addItem(item);
    };
    for (const One &one : known)
        if (query.isEmpty() || one.name.contains(query, Qt::CaseInsensitive)
            || one.username.contains(query, Qt::CaseInsensitive))
            add(one);
    for (const One &one : results)
        add(one);
    list->setUpdatesEnabled(true);
}

} // namespace

// Returns an empty string when the id cannot form a path segment; the caller then sends nothing.
QString contactCard(const QString &name, const QString &userId)
{
    const QString segment = pathSegment(userId);
    if (segment.isEmpty())
        return {};
    return QStringLiteral("👤 ") + name + QLatin1Char('\n') + baseUrl() + QStringLiteral("/u/") + segment;
}

void pickContact(QWidget *from, const QString &chatId)
{
    QWidget *window = from ? from->window() : nullptr;
    if (!window)
        return;
    auto *card = Card::make(window, QStringLiteral("Отправить контакт"), QSize(420, 620));
    card->setObjectName(QStringLiteral("contactPicker"));
    auto *box = new QVBoxLayout;
    box->setContentsMargins(16, 0, 16, 4);
    auto *search = new QLineEdit(card->card);
    search->setObjectName(QStringLiteral("search"));
    search->setPlaceholderText(QStringLiteral("Поиск по имени или @нику"));
    auto *list = new QListWidget(card->card);
    list->setObjectName(QStringLiteral("people"));
    box->addWidget(search, 0);
    box->addWidget(list, 1);
    card->layout->addLayout(box, 1);

    list->setIconSize(QSize(36, 36));
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollThumb::attach(list);
    // Clicks still arrive through itemClicked; no row stays selected.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // Keeps the keyboard in the search field when a row is clicked.
    list->setFocusPolicy(Qt::NoFocus);
    list->setMouseTracking(true);
    // Lets the view measure one row for all, so rows must keep the same height.
    list->setUniformItemSizes(true);
    const Theme &t = Theme::instance();
    QPalette palette = list->palette();
    palette.setColor(QPalette::Highlight, t.hover);
    palette.setColor(QPalette::HighlightedText, t.text);
    palette.setColor(QPalette::Text, t.text);
    list->setPalette(palette);

    auto *note = new QLabel(card->card);
    note->setObjectName(QStringLiteral("heading"));
    note->setWordWrap(true);

    QList<QString> missing;
    bool noSaved = false;
    // Shared, because the callbacks below run after this function returns and must see each
    // other's changes.
    auto known = std::make_shared<QList<One>>(knownPeople(&missing, &noSaved));
    auto results = std::make_shared<QList<One>>();
    rebuild(list, QString(), *known, *results);

    if (noSaved) {
        note->setText(QStringLiteral("Адресная книга телефона ещё не пришла на сервер — откройте «Контакты» в "
                                     "приложении на телефоне. Пока здесь люди из ваших чатов, а поиском можно "
                                     "найти любого."));
        // Index 1 puts the note between the search field and the list.
        box->insertWidget(1, note);
    } else {
        delete note;
    }

    Api *api = Api::instance();
    for (const QString &id : missing.mid(0, ProfileFetchLimit)) {
        const QString segment = pathSegment(id);
        if (segment.isEmpty())
            continue;
        api->authorized(QStringLiteral("GET"), QStringLiteral("/users/") + segment, QJsonObject(),
                        guarded(card, [id, known, results, list, search](const Reply &reply) {
            if (!reply.ok())
                return;
            const QJsonObject o = reply.data().toObject();
            // Matched by id in the shared list, so later rebuilds see the picture and username
            // too. The saved name is left alone.
            for (One &one : *known) {
                if (one.id != id)
                    continue;
                one.avatarUrl = o.value(QStringLiteral("avatarUrl")).toString();
                one.username = o.value(QStringLiteral("username")).toString();
            }
            // Uses the text typed by now, which may have changed since the request was made.
            rebuild(list, queryOf(search), *known, *results);
        }));
    }

    auto *delay = new Timer(card);
    delay->setObjectName(QStringLiteral("searchDelay"));
    delay->setSingleShot(true);
    delay->setInterval(300);
    // Known people are filtered at once on each edit; the service is asked only after the delay.
    QObject::connect(search, &QLineEdit::textChanged, list, [=] {
        // Results are shown unfiltered, so those of the previous query must go before the rebuild.
        results->clear();
        rebuild(list, queryOf(search), *known, *results);
        delay->start();
    });
    QObject::connect(delay, &Timer::timeout, card, [=] {
        const QString query = queryOf(search);
        // A single character filters known people without a request; "@an" counts as two and is
        // searched.
        if (query.size() < 2)
            return;
        // Encoding keeps typed characters from altering the address: "a&b" is sent as "a%26b".
        const QString path =
            QStringLiteral("/users/search?q=") + QString::fromLatin1(QUrl::toPercentEncoding(query));
        Api::instance()->call(QStringLiteral("GET"), path, guarded(card, [=](const Reply &reply) {
            // Drops late answers: if "ann" has become "anna" by the time its reply arrives, the
            // reply is ignored.
            if (!reply.ok() || queryOf(search) != query)
                return;
            const QJsonValue data = reply.data();
            // Accepts a bare array or an object with "items"; any other shape gives no results.
            const QJsonArray items =
                data.isArray() ? data.toArray() : data.toObject().value(QStringLiteral("items")).toArray();
            const QString me = Store::instance()->myId();
            results->clear();
            for (const QJsonValue &v : items) {
                const QJsonObject o = v.toObject();
                const QJsonValue idValue = o.value(QStringLiteral("id"));
                // An id that is not a JSON string becomes empty and its entry is skipped.
                const QString id = idValue.isString() ? idValue.toString() : QString();
                if (id.isEmpty() || id == me || o.value(QStringLiteral("isBot")).toBool(false))
                    continue;
                QString name = o.value(QStringLiteral("displayName")).toString();
                if (name.isEmpty())
                    name = o.value(QStringLiteral("username")).toString();
                results->append({id, name, o.value(QStringLiteral("username")).toString(),
                                 o.value(QStringLiteral("avatarUrl")).toString()});
            }
            rebuild(list, query, *known, *results);
        }));
    });
    QObject::connect(list, &QListWidget::itemClicked, card, [card, chatId](QListWidgetItem *item) {
        const QString text = contactCard(item->data(Qt::UserRole + 1).toString(), item->data(Qt::UserRole).toString());
        if (!text.isEmpty())
            Store::instance()->send(chatId, text, false, QString());
        // The picker closes without waiting for the message to be delivered, and also when there
        // was no text to send.
        card->close();
    });

    card->show();
    card->raise();
    search->setFocus();
}

} // namespace attach
