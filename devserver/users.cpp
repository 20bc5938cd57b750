// The signed-in user's own record and other people's profiles.
#include "devserver/devserver.h"

namespace {

void install(dev::Server &server)
{
    server.route("GET", "/api/users/me", [&server](const dev::Request &req) {
        QJsonObject me = server.userJson(req.userId);
        if (me.isEmpty())
            return dev::Response::error(404, QStringLiteral("Пользователь не найден"));
        me.insert("phoneNumber", server.user(req.userId)->phone);
        return dev::Response::json(me);
    });

    auto update = [&server](const dev::Request &req) {
        dev::User *u = server.user(req.userId);
        if (!u)
            return dev::Response::error(404, QStringLiteral("Пользователь не найден"));
        const QJsonObject body = req.json();
        if (body.contains("displayName")) {
            const QString name = body.value("displayName").toString().trimmed();
            if (name.isEmpty() || name.size() > 64)
                return dev::Response::error(400, QStringLiteral("Имя должно быть от 1 до 64 символов"));
            u->displayName = name;
        }
        if (body.contains("username")) {
            const QString name = body.value("username").toString().trimmed();
            for (const dev::User &other : server.users())
                if (other.id != u->id && !name.isEmpty() && other.username.compare(name, Qt::CaseInsensitive) == 0)
                    return dev::Response::error(409, QStringLiteral("Это имя пользователя уже занято"));
            u->username = name;
        }
        if (body.contains("avatarUrl")) {
            u->avatarUrl = body.value("avatarUrl").toString();
            // The photo history, newest first: the main photo leads it.
            QJsonArray photos{u->avatarUrl};
            for (const QJsonValue &v : u->extra.value("avatars").toArray())
                if (v.toString() != u->avatarUrl)
                    photos.append(v);
            if (u->avatarUrl.isEmpty())
                photos.removeFirst();
            u->extra.insert("avatars", photos);
        }
        if (body.contains("bio"))
            u->bio = body.value("bio").toString().left(500);
        if (body.contains("statusEmoji"))
            u->statusEmoji = body.value("statusEmoji").toString();
        if (body.contains("lastSeenHidden"))
            u->lastSeenHidden = body.value("lastSeenHidden").toBool();
        QJsonObject me = server.userJson(u->id);
        // Everyone online learns the new profile (clients pick the members they hold).
        server.invokeOnAll(QStringLiteral("UserUpdated"), QJsonArray{me});
        me.insert("phoneNumber", u->phone);
        return dev::Response::json(me);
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
        for (const QJsonValue &v : u->extra.value("avatars").toArray()) {
            if (v.toString() == url)
                found = true;
            else
                photos.append(v);
        }
        if (!found && u->avatarUrl != url)
            return dev::Response::error(404, QStringLiteral("Снимок не найден"));
        u->extra.insert("avatars", photos);
        if (u->avatarUrl == url)
            u->avatarUrl = photos.isEmpty() ? QString() : photos.first().toString();
        server.invokeOnAll(QStringLiteral("UserUpdated"), QJsonArray{server.userJson(u->id)});
        return dev::Response::noContent();
    });

    server.route("GET", "/api/users/:id", [&server](const dev::Request &req) {
        const QJsonObject user = server.userJson(req.param("id"));
        if (user.isEmpty())
            return dev::Response::error(404, QStringLiteral("Пользователь не найден"));
        return dev::Response::json(user);
    });
}

} // namespace

VORN_DEV_MODULE(2, install)
