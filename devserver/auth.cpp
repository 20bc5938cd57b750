// Token refresh and sign-out. The sign-in routes themselves (phone code, QR) live with the
// sign-in page's module and call Server::issueTokens.
#include "devserver/devserver.h"

namespace {

void install(dev::Server &server)
{
    server.route("POST", "/api/auth/refresh", [&server](const dev::Request &req) {
        const QString refresh = req.json().value("refreshToken").toString();
        if (refresh.isEmpty())
            return dev::Response::error(400, QStringLiteral("Нет токена продления"));
        const auto session = server.refreshSession(refresh);
        const QString userId = session ? session->userId : QString();
        const QString deviceId = session ? session->deviceId : QString();
        if (userId.isEmpty() || !server.user(userId))
            return dev::Response::error(401, QStringLiteral("Сессия истекла, войдите заново"));
        // Refresh tokens are single use: the old one goes, a new pair comes back.
        server.revokeRefreshToken(refresh);
        return dev::Response::json(server.issueTokens(userId, deviceId.isEmpty() ? req.deviceId : deviceId));
    }, dev::Auth::None);

    server.route("POST", "/api/auth/logout", [&server](const dev::Request &req) {
        const QString refresh = req.json().value("refreshToken").toString();
        // Only the owner of the refresh token (or a holder of the token itself) ends it.
        server.revokeRefreshToken(refresh);
        return dev::Response::noContent();
    }, dev::Auth::Optional);

    server.route("GET", "/api/health", [](const dev::Request &) {
        return dev::Response::json(QJsonObject{{"ok", true}});
    }, dev::Auth::None);
}

} // namespace

VORN_DEV_MODULE(1, install)
