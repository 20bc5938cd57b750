// Sign-in without a password: a code sent to the phone number (the stand-in accepts its demo
// code for every number), and the QR hand-over where a signed-in phone confirms a desktop.

#include "devserver/devserver.h"
#include "devserver/login.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace {

// A ticket is dead once its age exceeds this limit, so one aged exactly 120 000 ms still works.
// Creating, polling and confirming all measure age from createdAtMs against the same constant,
// which keeps the three routes in agreement about when a ticket ends.
constexpr qint64 QrLifetimeMs = 120 * 1000;
// Serves two purposes: how long a sent code stays valid, and how far back earlier code requests
// count towards StartsPerWindow. Changing it moves both.
constexpr qint64 CodeLifetimeMs = 10 * 60 * 1000;
constexpr int CodeAttempts = 5;
constexpr int StartsPerWindow = 5;

// One entry exists per phone that asked for a code. The code itself is not stored here, because
// checkCode compares with the server's demo code; the entry only says when it was sent, how often
// it was mistyped and how often it was requested.
struct PendingCode
{
    qint64 sentAtMs = 0;
    int wrongAttempts = 0;
    QList<qint64> starts; // times of recent code requests, for the rate limit
};

// A ticket goes from waiting (confirmedBy empty) to confirmed (confirmedBy set by the phone), and
// is erased by the poll that hands out the tokens.
struct QrTicket
{
    qint64 createdAtMs = 0;
    QString confirmedBy; // the user who scanned it; empty while waiting
    QString deviceId;    // the desktop that asked for it
};

// Shared by all the handlers below through server.ext, so what one request writes the next one
// finds: start fills codes for checkCode, and create, confirm and poll pass a ticket along through
// qr.
struct LoginState
{
    QHash<QString, PendingCode> codes; // by normalised phone
    QHash<QString, QrTicket> qr;       // by token
};

// What a sign-in answers: the framework's tokens, unless a test asked for a broken answer.
QJsonObject signInAnswer(dev::Server &server, const QString &userId, const QString &deviceId)
{
    // The tokens are issued in full first and the refresh token is cut from the answer afterwards,
    // so the test option changes only what the client sees.
    QJsonObject auth = server.issueTokens(userId, deviceId);
    if (server.ext<dev::LoginOptions>().omitRefreshToken)
        auth.remove(QStringLiteral("refreshToken"));
    return auth;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// "+7 912 345-67-89" → "+79123456789"; empty when it is not a plausible international number.
QString normalisedPhone(const QString &raw)
{
    // Only whitespace, brackets and hyphens are stripped; any other stray character makes the
    // match below fail. The pattern wants a plus, a non-zero digit and 6 to 14 more digits, so 7
    // to 15 digits in total. A national number such as "8 912 345-67-89" has no plus and gives an
    // empty string.
    QString digits = raw;
    digits.remove(QRegularExpression(QStringLiteral("[\\s()\\-]")));
    static const QRegularExpression valid(QStringLiteral("^\\+[1-9][0-9]{6,14}$"));
    return valid.match(digits).hasMatch() ? digits : QString();
}

QString newQrToken()
{
    // 16 random bytes in hex: short enough for the sign-in code, long enough not to be guessed.
    QByteArray raw(16, Qt::Uninitialized);
    // The generator fills whole 32-bit words between the two pointers, so the buffer size must
    // stay a multiple of four. Sixteen bytes make four words, and 32 hex characters after
    // conversion.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(raw.data()),
                                         reinterpret_cast<quint32 *>(raw.data() + raw.size()));
    return QString::fromLatin1(raw.toHex());
}

// Checks the code for a phone that asked for one; an error response when it must be refused.
std::optional<dev::Response> checkCode(dev::Server &server, const QString &phone, const QString &code)
{
    // The order of the checks matters: the iterator may be dereferenced only after the comparison
    // with end() has passed, and the attempt limit is tested before the code is compared.
    auto &state = server.ext<LoginState>();
    auto it = state.codes.find(phone);
    if (phone.isEmpty())
        return dev::Response::error(400, QStringLiteral("Неверный номер телефона"));
    if (it == state.codes.end() || nowMs() - it->sentAtMs > CodeLifetimeMs)
        return dev::Response::error(400, QStringLiteral("Код устарел, запросите новый"));
    // After five wrong codes even the right one is refused with 429. Only a new start request,
    // which resets the counter, opens the phone again.
    if (it->wrongAttempts >= CodeAttempts)
        return dev::Response::error(429, QStringLiteral("Слишком много попыток, запросите новый код"));
    if (code != server.demoCode()) {
        ++it->wrongAttempts;
        return dev::Response::error(400, QStringLiteral("Неверный код"));
    }
    // Success leaves the entry in place, so a client can call check-code first and then send the
    // same code to otp-login or otp-register. Those two routes remove it themselves.
    return std::nullopt;
}

void install(dev::Server &server)
{
    server.route("POST", "/api/auth/phone/start", [&server](const dev::Request &req) {
        const QString phone = normalisedPhone(req.json().value(QStringLiteral("phone")).toString());
        if (phone.isEmpty())
            return dev::Response::error(400, QStringLiteral("Неверный номер телефона"));
        // Creates the entry on the first request for this phone. The reference is used for the
        // rest of the handler, so nothing may add to or remove from codes before the last write
        // through it.
        auto &pending = server.ext<LoginState>().codes[phone];
        const qint64 now = nowMs();
        // Times older than ten minutes are dropped before counting, which makes the limit a
        // sliding window. With starts at minutes 0, 1, 2, 3 and 4, a sixth request at minute 9
        // gets 429, while one at minute 11 passes because the first two have aged out.
        pending.starts.erase(std::remove_if(pending.starts.begin(), pending.starts.end(),
                                            [now](qint64 t) { return now - t > CodeLifetimeMs; }),
                             pending.starts.end());
        if (pending.starts.size() >= StartsPerWindow)
            return dev::Response::error(429, QStringLiteral("Слишком много запросов кода, попробуйте позже"));
        // A refused request never gets here, so it neither lengthens the wait nor renews the code
        // already sent.
        pending.starts.append(now);
        pending.sentAtMs = now;
        pending.wrongAttempts = 0;
        return dev::Response::data(QJsonObject{{"userExists", server.userByPhone(phone) != nullptr}});
    }, dev::Auth::None);

    server.route("POST", "/api/auth/phone/check-code", [&server](const dev::Request &req) {
        const QJsonObject body = req.json();
        const QString phone = normalisedPhone(body.value(QStringLiteral("phone")).toString());
        if (auto refused = checkCode(server, phone, body.value(QStringLiteral("code")).toString()))
            return *refused;
        return dev::Response::data(QJsonObject{{"ok", true}});
    }, dev::Auth::None);

    server.route("POST", "/api/auth/phone/otp-login", [&server](const dev::Request &req) {
        const QJsonObject body = req.json();
        const QString phone = normalisedPhone(body.value(QStringLiteral("phone")).toString());
        if (auto refused = checkCode(server, phone, body.value(QStringLiteral("code")).toString()))
            return *refused;
        // An unknown number gets 404 with its code still valid, so the client can go on to
        // otp-register without requesting another.
        const dev::User *user = server.userByPhone(phone);
        if (!user)
            return dev::Response::error(404, QStringLiteral("Номер не зарегистрирован"));
        // Makes the code single-use. The wrong attempts and the recent start times go with the
        // entry.
        server.ext<LoginState>().codes.remove(phone);
        return dev::Response::data(signInAnswer(server, user->id, req.deviceId));
    }, dev::Auth::None);

    server.route("POST", "/api/auth/phone/otp-register", [&server](const dev::Request &req) {
        const QJsonObject body = req.json();
        const QString phone = normalisedPhone(body.value(QStringLiteral("phone")).toString());
        const QString name = body.value(QStringLiteral("displayName")).toString().trimmed();
        if (auto refused = checkCode(server, phone, body.value(QStringLiteral("code")).toString()))
            return *refused;
        // The name and the duplicate check come after the code check but before the code is
        // removed, so a client can correct the name and retry with the same code. The length is
        // counted in UTF-16 units.
        if (name.isEmpty() || name.size() > 64)
            return dev::Response::error(400, QStringLiteral("Укажите имя до 64 символов"));
        if (server.userByPhone(phone))
            return dev::Response::error(409, QStringLiteral("Номер уже зарегистрирован"));
        dev::User fresh;
        fresh.displayName = name;
        fresh.phone = phone;
        const QString id = server.addUser(fresh).id;
        server.ext<LoginState>().codes.remove(phone);
        return dev::Response::data(signInAnswer(server, id, req.deviceId));
    }, dev::Auth::None);

    server.route("POST", "/api/auth/qr/create", [&server](const dev::Request &req) {
        auto &qr = server.ext<LoginState>().qr;
        const qint64 now = nowMs();
        // Expired tickets are swept here, whenever a new one is made, rather than by a timer. The
        // loop takes its next position from erase, since the erased iterator can't be advanced.
        for (auto it = qr.begin(); it != qr.end();)
            it = now - it->createdAtMs > QrLifetimeMs ? qr.erase(it) : std::next(it);
        QString token = newQrToken();
        if (auto &options = server.ext<dev::LoginOptions>(); !options.nextQrToken.isEmpty())
            token = std::exchange(options.nextQrToken, QString());
        qr.insert(token, QrTicket{now, {}, req.deviceId});
        return dev::Response::data(QJsonObject{{"token", token}, {"expiresIn", int(QrLifetimeMs / 1000)}});
    }, dev::Auth::None);

    server.route("GET", "/api/auth/qr/poll/:token", [&server](const dev::Request &req) {
        auto &qr = server.ext<LoginState>().qr;
        const QString token = req.param(QStringLiteral("token"));
        auto it = qr.find(token);
        // Unknown, spent and outdated tokens all read as "expired" to the desktop, which then
        // needs a new ticket.
        if (it == qr.end() || nowMs() - it->createdAtMs > QrLifetimeMs) {
            qr.remove(token);
            return dev::Response::data(QJsonObject{{"status", "expired"}});
        }
        if (it->confirmedBy.isEmpty())
            return dev::Response::data(QJsonObject{{"status", "waiting"}});
        // The tokens are handed out once; the ticket is spent.
        const QString userId = it->confirmedBy;
        // The tokens belong to the desktop that created the ticket; the polling device is used
        // only when the ticket holds no device id. Both ids are copied out before the erase below,
        // which destroys the ticket they come from.
        const QString deviceId = it->deviceId.isEmpty() ? req.deviceId : it->deviceId;
        qr.erase(it);
        return dev::Response::data(QJsonObject{{"status", "confirmed"},
                                               {"auth", signInAnswer(server, userId, deviceId)}});
    }, dev::Auth::None);

    // The phone side: a signed-in device scanned the code and lets the desktop in.
    server.route("POST", "/api/auth/qr/confirm", [&server](const dev::Request &req) {
        // Accepts the token bare or with the "qr:" prefix; tickets are stored under the bare form.
        QString token = req.json().value(QStringLiteral("token")).toString();
        if (token.startsWith(QLatin1String("qr:")))
            token = token.mid(3);
        auto &qr = server.ext<LoginState>().qr;
        auto it = qr.find(token);
        if (it == qr.end() || nowMs() - it->createdAtMs > QrLifetimeMs)
            return dev::Response::error(404, QStringLiteral("Код устарел, обновите его на компьютере"));
        // The first confirmation wins. A second phone, or the same one again, gets 409 and can't
        // change which user the desktop is signed in as.
        if (!it->confirmedBy.isEmpty())
            return dev::Response::error(409, QStringLiteral("Код уже использован"));
        it->confirmedBy = req.userId;
        return dev::Response::data(QJsonObject{{"ok", true}});
    });
}

} // namespace

VORN_DEV_MODULE(20, install)
