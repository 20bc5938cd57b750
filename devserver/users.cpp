// The signed-in user's own record and other people's profiles.
#include "devserver/account.h"
#include "devserver/devserver.h"

#include <QRegularExpression>

namespace {

bool isVip(const dev::User *u)
{
    // A null user or an unset expiry counts as no VIP, so callers need no check of their own. The
    // expiry must lie strictly in the future.
    return u && u->vipExpiresAt.isValid() && u->vipExpiresAt > QDateTime::currentDateTimeUtc();
}

// Two to six colours of six hexadecimal digits, comma-separated; or "default" or empty.
bool validRing(const QString &spec)
{
    // Both values pass without a colour check and are later stored as sent.
    if (spec.isEmpty() || spec == QLatin1String("default"))
        return true;
    static const QRegularExpression colour(QStringLiteral("^#?[0-9A-Fa-f]{6}$"));
    const QStringList parts = spec.split(QLatin1Char(','));
    if (parts.size() < 2 || parts.size() > 7)
        return false;
    // Spaces around a colour are ignored and the "#" is optional: "ff0000, #00ff00" splits into
    // two parts and both match. A trailing comma leaves an empty part, which fails the pattern.
    for (const QString &part : parts)
        if (!colour.match(part.trimmed()).hasMatch())
            return false;
    return true;
}

// The user's own record: the public one with the phone and what only the user sees.
QJsonObject ownJson(dev::Server &server, const dev::User &u)
{
    // Starts from the public record and adds the private fields on top, so the phone and birth
    // date added here stay out of the UserUpdated broadcasts, which send userJson() alone.
    QJsonObject me = server.userJson(u.id);
    me.insert("phoneNumber", u.phone);
    // Verification has no state of its own here: a non-empty phone number counts as verified.
    me.insert("isPhoneVerified", !u.phone.isEmpty());
    const QJsonObject own = dev::Account::of(server).profile.value(u.id);
    // The key is present in each answer, with null standing for a date that was never set or was
    // cleared.
    me.insert("birthDate", own.value("birthDate").isString() ? own.value("birthDate") : QJsonValue(QJsonValue::Null));
    for (const char *key : {"city", "cityRegion"})
        me.insert(QLatin1String(key), own.value(QLatin1String(key)).toString());
    // Unlike the city names, which fall back to empty strings, missing coordinates are left out,
    // so a client cannot take an absent position for 0, 0.
    for (const char *key : {"cityLat", "cityLon"})
        if (own.contains(QLatin1String(key)))
            me.insert(QLatin1String(key), own.value(QLatin1String(key)));
    return me;
}

void install(dev::Server &server)
{
    server.route("GET", "/api/users/me", [&server](const dev::Request &req) {
        const dev::User *u = server.user(req.userId);
        if (!u)
            return dev::Response::error(404, QStringLiteral("Пользователь не найден"));
        return dev::Response::json(ownJson(server, *u));
    });

    // Serves both PUT and PATCH, and both act as a partial update: a key missing from the body
    // leaves its field as it was.
    auto update = [&server](const dev::Request &req) {
        dev::User *u = server.user(req.userId);
        if (!u)
            return dev::Response::error(404, QStringLiteral("Пользователь не найден"));
        const QJsonObject body = req.json();
        // Everything is checked before anything is stored, so a refused request changes nothing.
        static const QRegularExpression usernameChars(QStringLiteral("^[A-Za-z0-9_]*$"));
        if (body.contains("username")) {
            // A value that is not a string reads as empty. The pattern accepts an empty name, so
            // sending one clears the user name.
            const QString name = body.value("username").toString().trimmed();
            if (name.size() > 32 || !usernameChars.match(name).hasMatch())
                return dev::Response::error(400, QStringLiteral("Никнейм: латиница, цифры и «_», до 32 символов"));
        }
        // Null is let through because it is the way to clear the date; anything else must parse as
        // a date.
        if (body.contains("birthDate") && !body.value("birthDate").isNull()) {
            // Only the first ten characters count, so "1990-05-17T00:00:00Z" is read as
            // 1990-05-17. A number or other non-string becomes an empty string and is refused as
            // an invalid date.
            const QDate date = QDate::fromString(body.value("birthDate").toString().left(10), Qt::ISODate);
            if (!date.isValid() || date > QDate::currentDate() || date.year() < 1900)
                return dev::Response::error(400, QStringLiteral("Неверная дата рождения"));
        }
        if (body.contains("vipRingColors")) {
            // VIP is checked before the format, and for an empty value too, so a user without VIP
            // gets 403 whatever the ring holds.
            if (!isVip(u))
                return dev::Response::error(403, QStringLiteral("Обводка доступна с VIP"));
            if (!validRing(body.value("vipRingColors").toString()))
                return dev::Response::error(400, QStringLiteral("Обводка — от двух до шести цветов"));
        }
        // An empty emoji skips the VIP check, so a user whose VIP has run out can still remove the
        // badge.
        if (body.contains("statusEmoji") && !body.value("statusEmoji").toString().isEmpty()) {
            if (!isVip(u))
                return dev::Response::error(403, QStringLiteral("Значок доступен с VIP"));
            // QString::size() counts UTF-16 units, so one emoji outside the basic plane takes two
            // of the 64.
            if (body.value("statusEmoji").toString().size() > 64)
                return dev::Response::error(400, QStringLiteral("Неверный значок"));
        }
        if (body.contains("displayName")) {
            const QString name = body.value("displayName").toString().trimmed();
            // The length is measured after trimming, so a name made only of spaces is refused as
            // empty.
            if (name.isEmpty() || name.size() > 64)
                return dev::Response::error(400, QStringLiteral("Имя должно быть от 1 до 64 символов"));
            u->displayName = name;
        }
        if (body.contains("username")) {
            const QString name = body.value("username").toString().trimmed();
            // The comparison ignores case, so "Anna" blocks "anna". The user's own record is
            // skipped, which lets them change just the case of their name, and empty names never
            // clash, so several users can have none.
            for (const dev::User &other : server.users())
                if (other.id != u->id && !name.isEmpty() && other.username.compare(name, Qt::CaseInsensitive) == 0)
                    return dev::Response::error(409, QStringLiteral("Это имя пользователя уже занято"));
            u->username = name;
        }
        if (body.contains("avatarUrl")) {
            u->avatarUrl = body.value("avatarUrl").toString();
            // The photo history, newest first: the main photo leads it.
            QJsonArray photos{u->avatarUrl};
            // The rest of the history follows without the new main photo, which avoids a
            // duplicate: with [b, a] stored, choosing a gives [a, b].
            for (const QJsonValue &v : u->extra.value("avatars").toArray())
                if (v.toString() != u->avatarUrl)
                    photos.append(v);
            // Clearing the avatar would otherwise put an empty string at the head of the history.
            // The older photos stay.
            if (u->avatarUrl.isEmpty())
                photos.removeFirst();
            u->extra.insert("avatars", photos);
        }
        // Overlong text is cut to 500 characters here, not refused as an overlong name is.
        if (body.contains("bio"))
            u->bio = body.value("bio").toString().left(500);
        if (body.contains("statusEmoji"))
            u->statusEmoji = body.value("statusEmoji").toString();
        if (body.contains("lastSeenHidden"))
            u->lastSeenHidden = body.value("lastSeenHidden").toBool();
        if (body.contains("vipRingColors"))
            u->vipRingColors = body.value("vipRingColors").toString();
        // This is a reference into the account's profile store, so the inserts and removals below
        // change the stored record directly.
        QJsonObject &own = dev::Account::of(server).profile[u->id];
        if (body.contains("birthDate")) {
            const QJsonValue date = body.value("birthDate");
            // Stores the same ten characters that were checked above, or an explicit null for a
            // cleared date.
            own.insert("birthDate", date.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(date.toString().left(10)));
        }
        // City, region and coordinates change as one group, and only when "city" is sent; a region
        // or coordinates without it are ignored.
        if (body.contains("city")) {
            own.insert("city", body.value("city").toString().left(100));
            own.insert("cityRegion", body.value("cityRegion").toString().left(100));
            // Coordinates are kept only as a pair of numbers. If either is missing, both old ones
            // go, or a new city would keep the position of the previous one.
            if (body.value("cityLat").isDouble() && body.value("cityLon").isDouble()) {
                own.insert("cityLat", body.value("cityLat").toDouble());
                own.insert("cityLon", body.value("cityLon").toDouble());
            } else {
                own.remove("cityLat");
                own.remove("cityLon");
            }
        }
        // Everyone online learns the new profile (clients pick the members they hold).
        server.invokeOnAll(QStringLiteral("UserUpdated"), QJsonArray{server.userJson(u->id)});
        return dev::Response::json(ownJson(server, *u));
    };
    server.route("PUT", "/api/users/me", update);
    server.route("PATCH", "/api/users/me", update);

    server.route("DELETE", "/api/users/me/avatars", [&server](const dev::Request &req) {
        dev::User *u = server.user(req.userId);
        if (!u)
            return dev::Response::error(404, QStringLiteral("Пользователь не найден"));
        const QString url = req.queryValue("url");
        QJsonArray photos;
        bool found = false;
        // Each entry equal to the address is dropped, so a photo listed twice disappears in one
        // request.
        for (const QJsonValue &v : u->extra.value("avatars").toArray()) {
            if (v.toString() == url)
                found = true;
            else
                photos.append(v);
        }
        // The main photo may be missing from the history, for example when the avatar was set
        // without one, so a match with avatarUrl is enough to go on.
        if (!found && u->avatarUrl != url)
            return dev::Response::error(404, QStringLiteral("Снимок не найден"));
        u->extra.insert("avatars", photos);
        // When the main photo is deleted, the newest remaining one takes its place: [a, b] without
        // a makes b the avatar, and an empty list clears it. This relies on photos already being
        // filtered. Deleting an older photo leaves the avatar alone.
        if (u->avatarUrl == url)
            u->avatarUrl = photos.isEmpty() ? QString() : photos.first().toString();
        server.invokeOnAll(QStringLiteral("UserUpdated"), QJsonArray{server.userJson(u->id)});
        return dev::Response::noContent();
    });

    server.route("GET", "/api/users/:id", [&server](const dev::Request &req) {
        QString id = req.param("id");
        // "/api/users/@name": the user of that user name.
        if (id.startsWith(QLatin1Char('@'))) {
            const QString name = id.mid(1);
            // Cleared before the search, so an unmatched "@name" is looked up as an empty id and
            // never as an id that begins with "@".
            id.clear();
            // The search ignores case, as the uniqueness check in the update does. The empty-name
            // test keeps a bare "@" from matching users who have no user name.
            for (const dev::User &u : server.users())
                if (!name.isEmpty() && u.username.compare(name, Qt::CaseInsensitive) == 0)
                    id = u.id;
        }
        const QJsonObject user = server.userJson(id);
        if (user.isEmpty())
            return dev::Response::error(404, QStringLiteral("Пользователь не найден"));
        return dev::Response::json(user);
    });
}

} // namespace

VORN_DEV_MODULE(2, install)
