// Sessions by device ("/api/auth/sessions"), privacy ("/api/users/me/privacy"), city search
// ("/api/geo/cities"), account deletion ("/api/users/me/delete"), payments through the shop bot
// ("/api/payments/products", "/api/payments/offer") and feedback ("/api/feedback"). Demo data:
// the developer's account is also signed in on a phone, and the shop bot "shopbot" exists.
#include "devserver/account.h"

#include "devserver/chats.h"
#include "devserver/coins.h"
#include "devserver/devserver.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRegularExpression>

namespace dev {

// Gives a reference to state held by the server, so what one route stores the next request sees.
// The routes capture only the server and fetch this state anew when they run.
Account &Account::of(Server &server)
{
    return server.ext<Account>();
}

} // namespace dev

namespace {

using dev::Request;
using dev::Response;

// The only names the privacy PUT accepts. They have to match the keys of defaultPrivacy(), or a
// setting could be read but not changed.
const char *const privacyKeys[] = {"phoneVisibility", "birthDateVisibility", "lastSeenVisibility",
                                   "messagesPolicy", "groupsPolicy", "channelsPolicy"};

// Stands in for a user who has saved nothing yet. The routes pass it as the fallback of
// QHash::value, which does not store it, so an edit here also changes what those users read.
QJsonObject defaultPrivacy()
{
    return QJsonObject{{"phoneVisibility", "contacts"}, {"birthDateVisibility", "contacts"},
                       {"lastSeenVisibility", "everyone"}, {"messagesPolicy", "everyone"},
                       {"groupsPolicy", "everyone"}, {"channelsPolicy", "everyone"}};
}

// A session is named by its device: the id stays the same when the refresh token is renewed, and
// never reveals the token itself.
QString sessionId(const dev::Server::Session &s)
{
    // The separator keeps user and device apart: without it, user "ab" on device "c" and user "a"
    // on device "bc" would give the same digest.
    const QByteArray digest =
        QCryptographicHash::hash((s.userId + QLatin1Char('|') + s.deviceId).toUtf8(), QCryptographicHash::Sha256);
    // The id is "s" plus 16 hex digits, the first 8 of the digest's 32 bytes. It is not stored:
    // the DELETE route finds a session by computing it again, so listing and ending depend on the
    // same formula.
    return QStringLiteral("s") + QString::fromLatin1(digest.toHex().left(16));
}

// "VornArdish/1.0.12 (Debian GNU/Linux 12 (bookworm); host)" -> "Debian GNU/Linux 12".
QString deviceNameFromAgent(const QByteArray &agent)
{
    const QString text = QString::fromUtf8(agent);
    const int open = text.indexOf(QLatin1Char('('));
    // Searching from the end lets the system name contain semicolons of its own; only the part
    // after the last one, the host, is dropped.
    const int semi = text.lastIndexOf(QLatin1Char(';'));
    // An agent of another program, or one without a bracket followed by a semicolon, is shown as
    // it came, cut to 60 characters.
    if (!text.startsWith(QLatin1String("VornArdis")) || open < 0 || semi <= open)
        return text.left(60);
    QString system = text.mid(open + 1, semi - open - 1).trimmed();
    // The system part can carry its own bracket: in "Debian GNU/Linux 12 (bookworm)" it stands at
    // index 20, and the cut plus trimming leaves "Debian GNU/Linux 12". A bracket at index 0 is
    // left alone, since cutting there would leave an empty name.
    const int detail = system.indexOf(QLatin1Char('('));
    if (detail > 0)
        system = system.left(detail).trimmed();
    return system;
}

struct City
{
    const char *name;
    const char *region;
    double lat;
    double lon;
};

// Names and regions are UTF-8 and are decoded that way by the search, which answers in table
// order. Two rows may share a name, as "Троицк" does; the region then tells them apart.
const City cities[] = {
    {"Москва", "", 55.7558, 37.6173},
    {"Санкт-Петербург", "", 59.9343, 30.3351},
    {"Новосибирск", "Новосибирская область", 55.0084, 82.9357},
    {"Екатеринбург", "Свердловская область", 56.8389, 60.6057},
    {"Казань", "Республика Татарстан", 55.7961, 49.1064},
    {"Нижний Новгород", "Нижегородская область", 56.2965, 43.9361},
    {"Челябинск", "Челябинская область", 55.1644, 61.4368},
    {"Самара", "Самарская область", 53.1959, 50.1002},
    {"Омск", "Омская область", 54.9885, 73.3242},
    {"Ростов-на-Дону", "Ростовская область", 47.2357, 39.7015},
    {"Уфа", "Республика Башкортостан", 54.7388, 55.9721},
    {"Красноярск", "Красноярский край", 56.0153, 92.8932},
    {"Воронеж", "Воронежская область", 51.6720, 39.1843},
    {"Пермь", "Пермский край", 58.0105, 56.2502},
    {"Волгоград", "Волгоградская область", 48.7080, 44.5133},
    {"Краснодар", "Краснодарский край", 45.0355, 38.9753},
    {"Калининград", "Калининградская область", 54.7104, 20.4522},
    {"Владивосток", "Приморский край", 43.1155, 131.8855},
    {"Сочи", "Краснодарский край", 43.5855, 39.7231},
    {"Тверь", "Тверская область", 56.8587, 35.9176},
    {"Троицк", "Москва", 55.4848, 37.3050},
    {"Троицк", "Челябинская область", 54.0979, 61.5773},
};

// The unit of quantity depends on kind: days for "vip", coins for "coins". The offer text words
// any kind other than "vip" as coins, so a new kind needs its own wording there.
struct Product
{
    const char *id;
    const char *kind;
    int quantity;
    double priceRub;
};

const Product products[] = {
    {"coins-100", "coins", 100, 99},
    {"coins-550", "coins", 550, 449},
    {"coins-1200", "coins", 1200, 899},
    {"vip-month", "vip", 30, 299},
};

// Matches the id exactly, case included. The result points into the static table, so nobody frees
// it; an unknown id gives nullptr, which the caller must check.
const Product *productById(const QString &id)
{
    for (const Product &p : products)
        if (id == QLatin1String(p.id))
            return &p;
    return nullptr;
}

// The device's tokens stop working and its live connection closes; reconnecting then finds the
// sign-in gone.
void endDevice(dev::Server &server, const QString &userId, const QString &deviceId)
{
    // Revoking comes before closing: a client may reconnect as soon as its connection drops, and
    // by then its tokens must no longer work.
    server.revokeUser(userId, deviceId);
    server.sendHubClose(userId, QStringLiteral("Сеанс завершён"), true, deviceId);
}

void install(dev::Server &server)
{
    dev::Account &account = dev::Account::of(server);

    dev::User shop;
    shop.id = QString::fromLatin1(dev::shopBotId);
    shop.displayName = QStringLiteral("Магазин");
    shop.username = QString::fromLatin1(dev::shopBotUsername);
    shop.isBot = true;
    shop.bio = QStringLiteral("Монеты и VIP ВорнАрдис: выберите набор, оплатите картой или через СБП.");
    // The offer route opens a chat with this user and posts under its id, so the bot is added
    // before any route is registered.
    server.addUser(shop);

    // The developer's account is also signed in on a phone, so the devices page has another row.
    const QString phoneDevice = QStringLiteral("demo-phone");
    server.issueTokens(QString::fromLatin1(dev::demo::meId), phoneDevice);
    // The phone's details are entered by hand because its tokens are issued here without a
    // request, which leaves no logged user agent to take a name from.
    account.devices.insert(phoneDevice, {QStringLiteral("Android · Pixel 7"), QStringLiteral("Россия"),
                                         QStringLiteral("85.140.12.7")});

    // ---- sessions
    server.route("GET", "/api/auth/sessions", [&server](const Request &req) {
        const QString current = req.queryValue(QStringLiteral("currentToken"));
        const auto currentSession = server.refreshSession(current);
        // A token that is unknown or belongs to another user leaves this empty, and then no row is
        // marked as current. The request still succeeds.
        const QString currentDevice =
            currentSession && currentSession->userId == req.userId ? currentSession->deviceId : QString();
        // The latest request of each device tells when it was last used and what it runs.
        QHash<QString, const dev::LoggedRequest *> lastOf;
        // insert() replaces the earlier entry of the same device, so the one visited last in the
        // log remains.
        for (const dev::LoggedRequest &r : server.requestLog())
            if (r.userId == req.userId)
                lastOf.insert(QString::fromUtf8(r.headers.value("x-device-id")), &r);
        QHash<QString, QJsonObject> byDevice; // one row per device, the newest token's creation time
        // QHash keeps no order, so this list remembers the order in which devices first appear and
        // the answer is built from it.
        QStringList order;
        for (const dev::Server::Session &s : server.sessions(req.userId)) {
            if (!order.contains(s.deviceId))
                order.append(s.deviceId);
            // A device without an entry gives empty fields here, which the logged request below
            // may fill in.
            const dev::DeviceInfo info = dev::Account::of(server).devices.value(s.deviceId);
            QJsonObject row{{"id", sessionId(s)},
                            {"deviceName", info.name},
                            {"isCurrent", !currentDevice.isEmpty() && s.deviceId == currentDevice},
                            {"createdAt", s.createdAt.toString(Qt::ISODateWithMs)},
                            {"lastUsedAt", QString()},
                            {"country", info.country},
                            {"ipAddress", info.ipAddress}};
            if (const dev::LoggedRequest *last = lastOf.value(s.deviceId)) {
                // A name entered for the device wins over the one derived from its user agent; the
                // address below follows the same rule.
                if (info.name.isEmpty())
                    row.insert("deviceName", deviceNameFromAgent(last->headers.value("user-agent")));
                if (info.ipAddress.isEmpty())
                    row.insert("ipAddress", QStringLiteral("127.0.0.1"));
            }
            // Only the device making this request gets a time, the present moment. The other rows
            // keep the empty string set above.
            if (s.deviceId == req.deviceId)
                row.insert("lastUsedAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
            // Several tokens of one device share a key, so a later session replaces the whole row
            // and the device is listed once.
            byDevice.insert(s.deviceId, row);
        }
        QJsonArray out;
        for (const QString &device : order)
            out.append(byDevice.value(device));
        return Response::data(out);
    });

    server.route("DELETE", "/api/auth/sessions/:id", [&server](const Request &req) {
        const QString id = req.param("id");
        for (const dev::Server::Session &s : server.sessions(req.userId))
            if (!id.isEmpty() && sessionId(s) == id) {
                // The match is by device, so ending one listed row ends the device behind it.
                // Returning at once also stops the walk over the sessions after they have been
                // changed.
                endDevice(server, req.userId, s.deviceId);
                return Response::noContent();
            }
        return Response::error(404, QStringLiteral("Сеанс не найден"));
    });

    // Ends every session but the one of currentToken; without a token of this user nothing ends,
    // so a malformed request can never sign the caller out everywhere.
    server.route("DELETE", "/api/auth/sessions", [&server](const Request &req) {
        const QString current = req.json().value("currentToken").toString();
        // The token is looked up only when given, and the next check also demands that it belongs
        // to the caller. A missing, unknown or foreign token is answered with 400 before anything
        // is revoked.
        const auto session = current.isEmpty() ? std::nullopt : server.refreshSession(current);
        if (!session || session->userId != req.userId)
            return Response::error(400, QStringLiteral("Не указан текущий сеанс"));
        // The devices are gathered first and ended afterwards, so sessions are not revoked while
        // they are being walked. Each device counts once: three tokens on two other devices give
        // "ended" 2.
        QStringList others;
        for (const dev::Server::Session &s : server.sessions(req.userId))
            if (s.deviceId != session->deviceId && !others.contains(s.deviceId))
                others.append(s.deviceId);
        for (const QString &device : others)
            endDevice(server, req.userId, device);
        return Response::data(QJsonObject{{"ended", int(others.size())}});
    });

    // ---- privacy
    server.route("GET", "/api/users/me/privacy", [&server](const Request &req) {
        return Response::data(dev::Account::of(server).privacy.value(req.userId, defaultPrivacy()));
    });
    server.route("PUT", "/api/users/me/privacy", [&server](const Request &req) {
        const QJsonObject body = req.json();
        // This is a working copy. An error in the loop returns before it is saved, so one bad key
        // discards the whole request: a valid "phoneVisibility" sent along with an unknown name
        // stays unchanged.
        QJsonObject stored = dev::Account::of(server).privacy.value(req.userId, defaultPrivacy());
        bool any = false;
        for (auto it = body.begin(); it != body.end(); ++it) {
            bool known = false;
            for (const char *key : privacyKeys)
                known = known || it.key() == QLatin1String(key);
            if (!known)
                return Response::error(400, QStringLiteral("Неизвестная настройка: %1").arg(it.key()));
            // A value that is not a string reads as empty here and is refused below like any
            // unknown choice.
            const QString value = it.value().toString();
            // "nobody" is open to every setting but "messagesPolicy", which takes only "everyone"
            // or "contacts".
            const bool nobodyAllowed = it.key() != QLatin1String("messagesPolicy");
            if (value != QLatin1String("everyone") && value != QLatin1String("contacts")
                && !(nobodyAllowed && value == QLatin1String("nobody")))
                return Response::error(400, QStringLiteral("Такой выбор здесь недоступен"));
            stored.insert(it.key(), value);
            any = true;
        }
        // An empty object passes the loop without an error, so it is caught here instead of being
        // reported as a successful change.
        if (!any)
            return Response::error(400, QStringLiteral("Нечего менять"));
        dev::Account::of(server).privacy.insert(req.userId, stored);
        if (dev::User *u = server.user(req.userId)) {
            // The user record holds just a yes or no, so "contacts" hides the last-seen time as
            // much as "nobody" does. Going from one to the other leaves the flag as it is and
            // sends no UserUpdated.
            const bool hidden = stored.value("lastSeenVisibility").toString() != QLatin1String("everyone");
            if (u->lastSeenHidden != hidden) {
                u->lastSeenHidden = hidden;
                server.invokeOnAll(QStringLiteral("UserUpdated"), QJsonArray{server.userJson(u->id)});
            }
        }
        return Response::data(stored);
    });

    // ---- cities
    server.route("GET", "/api/geo/cities", [](const Request &req) {
        const QString q = req.queryValue(QStringLiteral("q")).trimmed();
        QJsonArray out;
        // The length is taken after trimming, so "М " counts as one character. Too short a query
        // is a normal empty answer, not an error.
        if (q.size() < 2)
            return Response::data(out);
        // Only the beginning of a name matches, in any letter case: "кра" finds Красноярск and
        // Краснодар, while "дар" finds nothing.
        for (const City &c : cities) {
            const QString name = QString::fromUtf8(c.name);
            if (!name.startsWith(q, Qt::CaseInsensitive))
                continue;
            out.append(QJsonObject{{"name", name}, {"region", QString::fromUtf8(c.region)},
                                   {"country", QStringLiteral("Россия")}, {"lat", c.lat}, {"lon", c.lon}});
            // Checked after appending, so the answer holds at most 20 cities.
            if (out.size() >= 20)
                break;
        }
        return Response::data(out);
    });

    // ---- account deletion: the profile is emptied, every session ends.
    server.route("POST", "/api/users/me/delete", [&server](const Request &req) {
        dev::User *u = server.user(req.userId);
        if (!u)
            return Response::error(404, QStringLiteral("Пользователь не найден"));
        // The user record stays under its id with its personal fields emptied, so whatever refers
        // to that id still finds a user, now marked by "isDeleted".
        u->displayName = QStringLiteral("Удалённый аккаунт");
        u->username.clear();
        u->phone.clear();
        u->bio.clear();
        u->avatarUrl.clear();
        u->statusEmoji.clear();
        u->extra.insert("isDeleted", true);
        u->extra.remove("avatars");
        dev::Account::of(server).privacy.remove(u->id);
        // The change is announced before the connections are closed, and the JSON is built after
        // the fields are emptied, so nobody is sent the old profile.
        server.invokeOnAll(QStringLiteral("UserUpdated"), QJsonArray{server.userJson(u->id)});
        // With no device named, this covers all of the user's devices.
        endDevice(server, u->id, QString());
        return Response::noContent();
    });

    // ---- payments
    server.route("GET", "/api/payments/products", [](const Request &) {
        QJsonArray list;
        for (const Product &p : products)
            list.append(QJsonObject{{"id", QString::fromLatin1(p.id)}, {"kind", QString::fromLatin1(p.kind)},
                                    {"quantity", p.quantity}, {"priceRub", p.priceRub}});
        return Response::data(QJsonObject{{"enabled", true}, {"products", list}});
    });

    // The shop bot writes the offer into the buyer's chat with it; paying there credits the coins
    // (or extends VIP) through the payment provider, which this stand-in does not have.
    server.route("POST", "/api/payments/offer", [&server](const Request &req) {
        const QString id = req.json().value("product").toString();
        // The product is checked before the chat is touched, so an unknown id neither opens a chat
        // nor posts a message.
        const Product *p = productById(id);
        if (!p)
            return Response::error(404, QStringLiteral("Такого набора нет"));
        dev::Chats &chats = dev::Chats::of(server);
        dev::ChatRoom &room = chats.directBetween(req.userId, QString::fromLatin1(dev::shopBotId));
        const QString what = QLatin1String(p->kind) == QLatin1String("vip")
                                 ? QStringLiteral("VIP на %1 дней").arg(p->quantity)
                                 : QStringLiteral("%1 монет").arg(p->quantity);
        // For "coins-550" the text reads "Счёт: 550 монет — 449 ₽". The first arg() fills the
        // goods and the second the price; this works because the goods text contains no place
        // marker of its own. The cast prints whole roubles and would drop kopecks.
        chats.post(room.id, QString::fromLatin1(dev::shopBotId),
                   QStringLiteral("Счёт: %1 — %2 ₽. Оплатите картой или через СБП, и я сразу начислю покупку.")
                       .arg(what)
                       .arg(qint64(p->priceRub)));
        // The number is taken before the append, so the first offer is "offer-1". Ids stay unique
        // only while offers are never removed from the list.
        const QJsonObject offer{{"id", QStringLiteral("offer-%1").arg(dev::Account::of(server).offers.size() + 1)},
                                {"product", id}, {"userId", req.userId}, {"chatId", room.id}};
        dev::Account::of(server).offers.append(offer);
        return Response::data(offer);
    });

    // ---- feedback
    server.route("POST", "/api/feedback", [&server](const Request &req) {
        const QJsonObject body = req.json();
        const QString message = body.value("message").toString().trimmed();
        if (message.isEmpty())
            return Response::error(400, QStringLiteral("Напишите, что случилось"));
        // An overlong message is refused rather than shortened, so the sender knows it was not
        // accepted. The device text below is merely cut to 300 characters.
        if (message.size() > 8000)
            return Response::error(400, QStringLiteral("Слишком длинное обращение"));
        dev::Account::of(server).feedback.append(
            {req.userId, message, body.value("deviceInfo").toString().left(300), QDateTime::currentDateTimeUtc()});
        return Response::data(QJsonObject{{"received", true}}, 201);
    });
}

} // namespace

VORN_DEV_MODULE(45, install)
