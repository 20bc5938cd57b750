#pragma once

// Test knobs of the sign-in routes, reached through server.ext<dev::LoginOptions>().

#include <QString>

namespace dev {

struct LoginOptions
{
    // The next "/api/auth/qr/create" hands out this token instead of a random one (once).
    QString nextQrToken;
    // Sign-in answers leave out the refresh token (a broken service).
    bool omitRefreshToken = false;
};

} // namespace dev
