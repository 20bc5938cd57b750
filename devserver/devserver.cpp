/*
 * Runs an HTTP/1.1 server and a SignalR chat hub over WebSocket on one listening port, keeping its
 * state in memory. Bytes of a socket collect in a Connection until readHttp() can cut out a whole
 * request; dispatch() picks the route and finish() writes the answer, one request at a time per
 * connection. An upgrade request for the hub moves the socket to a HubConn, whose frames pass
 * through readWs(), onWsText() and onHubRecord() to the registered handlers. Fault settings can
 * delay, replace, cut or silence traffic on both paths. Sockets may close inside many of these
 * calls and take their Connection or HubConn with them, so the code checks membership in
 * m_connections or m_hubs before touching one again.
 */
#include "devserver/devserver.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace dev {

namespace {

// Applies while the blank line that ends the headers has not arrived yet; a client that sends more
// than this without it is cut off.
constexpr qsizetype maxHeaderBytes = 64 * 1024;
constexpr qsizetype maxBodyBytes = 512LL * 1024 * 1024;
// Bounds a single frame and also the text waiting for its record separator.
constexpr qsizetype maxWsPayload = 16 * 1024 * 1024;
// SignalR's JSON protocol ends each record with this byte, so one WebSocket message may hold
// several records or part of one.
const char recordSeparator = '\x1e';

// One registered module. The order decides when it installs, and the name breaks ties so that the
// sequence doesn't depend on the order of registration.
struct ModuleEntry
{
    int order;
    QByteArray name;
    ModuleInstall install;
};

std::vector<ModuleEntry> &moduleRegistry()
{
    // A static inside the function is built on first use, so modules can register during static
    // initialisation, whichever source file is initialised first.
    static std::vector<ModuleEntry> entries;
    return entries;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // A code without an entry still gets a phrase, which keeps the status line well formed;
    // clients act on the number.
    default: return "Status";
    }
}

QString randomToken(int bytes = 32)
{
    // The buffer is filled in 32-bit words, so bytes should be a multiple of 4. The default of 32
    // bytes takes 8 words and gives 43 characters of URL-safe Base64 without padding.
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString digitsOf(const QString &phone)
{
    // Reduces a phone number to its digits so that differently written numbers compare equal: "+1
    // (23) 4-5" becomes "12345".
    QString out;
    for (QChar ch : phone)
        if (ch.isDigit())
            out.append(ch);
    return out;
}

QString isoUtc(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// Parameters of a header value such as `multipart/form-data; boundary="x"`.
QByteArray headerParam(const QByteArray &value, const QByteArray &name)
{
    // The loop starts at 1 because part 0 is the main value, such as the media type. The name
    // found is lower-cased before the comparison, so callers must pass theirs in lower case.
    const QList<QByteArray> parts = value.split(';');
    for (int i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const int eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != name)
            continue;
        QByteArray v = part.mid(eq + 1).trimmed();
        // One pair of surrounding quotes is removed: boundary="x" and boundary=x both give x.
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

// Cuts text into pieces of at most limit bytes without splitting a UTF-8 character.
QList<QByteArray> utf8Chunks(const QByteArray &text, int limit)
{
    QList<QByteArray> out;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = std::min<qsizetype>(pos + limit, text.size());
        // Bytes of the form 10xxxxxx continue a character. If the cut would fall before one, it
        // moves back to the character's start: two 2-byte characters with a limit of 3 give an end
        // of 3, which moves to 2, and so two chunks of 2 bytes.
        while (end < text.size() && end > pos && (uchar(text[end]) & 0xC0) == 0x80)
            --end;
        if (end == pos) { // a character longer than the limit: send it whole
            // Moving back reached the start of the piece, so the limit is smaller than this
            // character. Taking it whole guarantees progress; with end equal to pos the loop would
            // never finish.
            end = pos + 1;
            while (end < text.size() && (uchar(text[end]) & 0xC0) == 0x80)
                ++end;
        }
        out.append(text.mid(pos, end - pos));
        pos = end;
    }
    return out;
}

} // namespace

bool registerModule(int order, const char *name, ModuleInstall install)
{
    // Just records the entry; the install function runs later, in the constructor of each Server
    // that asks for modules. The constant result lets the call serve as the initialiser of a
    // variable.
    moduleRegistry().push_back({order, QByteArray(name), install});
    return true;
}

// ---------------------------------------------------------------- Request / Response / User

QJsonObject Request::json() const
{
    // A body that is not valid JSON, or whose top level is not an object, gives an empty object.
    // Handlers therefore see missing fields, not a parse error.
    return QJsonDocument::fromJson(body).object();
}

QString Request::queryValue(const QString &key) const
{
    // FullyDecoded resolves percent codes, so a handler gets "a b" for "a%20b".
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

QList<FormPart> Request::multipart() const
{
    // Walks the body from delimiter to delimiter. An unsuitable content type or a missing boundary
    // gives an empty list, and a part that no further delimiter closes is dropped.
    QList<FormPart> parts;
    const QByteArray type = header("content-type");
    if (!type.trimmed().toLower().startsWith("multipart/"))
        return parts;
    const QByteArray boundary = headerParam(type, "boundary");
    if (boundary.isEmpty())
        return parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // Two dashes right after the delimiter mark the end of the form.
        if (body.mid(pos, 2) == "--")
            break;
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            break;
        // The line break before the next delimiter belongs to the delimiter. Searching for both
        // together keeps those two bytes out of the part's content, which matters for binary
        // files.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd + 4);
        if (next < 0)
            break;
        FormPart part;
        const QList<QByteArray> lines = body.mid(pos, headEnd - pos).split('\n');
        for (QByteArray line : lines) {
            line = line.trimmed();
            const int colon = line.indexOf(':');
            // A line without a colon is not a header and is skipped, as is the empty rest of a
            // line after trimming.
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = headerParam(value, "name");
                part.fileName = QString::fromUtf8(headerParam(value, "filename"));
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        part.body = body.mid(headEnd + 4, next - (headEnd + 4));
        parts.append(part);
        // Steps over the line break so that the search below finds the delimiter that ended this
        // part, which also opens the next one.
        pos = next + 2;
        pos = body.indexOf(delimiter, pos);
    }
    return parts;
}

Response Response::json(const QJsonValue &value, int status)
{
    Response r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    // Objects and arrays each need their own QJsonDocument constructor, and a document can't hold
    // a bare scalar, hence the three branches.
    if (value.isObject())
        r.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        r.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else {
        // A bare scalar: wrap it in an array and strip the brackets.
        const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // For true the text is "[true]", and dropping the first and last character leaves "true".
        r.body = text.mid(1, text.size() - 2);
    }
    return r;
}

Response Response::data(const QJsonValue &value, int status)
{
    return json(QJsonObject{{QStringLiteral("data"), value}}, status);
}

Response Response::error(int status, const QString &message)
{
    return json(QJsonObject{{QStringLiteral("error"), message}}, status);
}

Response Response::noContent()
{
    Response r;
    r.status = 204;
    return r;
}

Response Response::bytes(const QByteArray &body, const QByteArray &contentType)
{
    Response r;
    r.body = body;
    // Unknown content falls back to the generic binary type. Setting acceptRanges lets
    // writeResponse() serve parts of the body.
    r.contentType = contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType;
    r.acceptRanges = true;
    return r;
}

Response Response::file(const QString &path, const QByteArray &contentType)
{
    // Existence is checked now, but the content is read in writeResponse(). A file that disappears
    // in between is answered with 404 there.
    if (!QFileInfo(path).isFile())
        return error(404, QStringLiteral("Файл не найден"));
    Response r;
    r.filePath = path;
    r.contentType = contentType.isEmpty() ? QMimeDatabase().mimeTypeForFile(path).name().toUtf8() : contentType;
    r.acceptRanges = true;
    return r;
}

QJsonObject User::toJson(bool online) const
{
    // VIP status is derived from the expiry at the moment of the call, so it lapses by itself. An
    // expired date is still reported in vipExpiresAt, with isVip false.
    const bool vip = vipExpiresAt.isValid() && vipExpiresAt > QDateTime::currentDateTimeUtc();
    // The extra fields go in first, so the fixed fields inserted below win when a key appears in
    // both.
    QJsonObject o = extra;
    o.insert("id", id);
    o.insert("displayName", displayName);
    o.insert("username", username);
    o.insert("avatarUrl", avatarUrl);
    o.insert("bio", bio);
    o.insert("isBot", isBot);
    o.insert("isOnline", online);
    o.insert("lastSeenHidden", lastSeenHidden);
    // A hidden or unknown time is sent as null, so the key is present in either case.
    if (lastSeenAt.isValid() && !lastSeenHidden)
        o.insert("lastSeenAt", isoUtc(lastSeenAt));
    else
        o.insert("lastSeenAt", QJsonValue::Null);
    o.insert("statusEmoji", statusEmoji);
    o.insert("staffBadge", staffBadge);
    o.insert("isComposer", isComposer);
    o.insert("isVip", vip);
    o.insert("vipExpiresAt", vipExpiresAt.isValid() ? QJsonValue(isoUtc(vipExpiresAt)) : QJsonValue(QJsonValue::Null));
    o.insert("vipRingColors", vipRingColors);
    return o;
}

// ---------------------------------------------------------------- internals

struct Server::Route
{
    // A registered pattern, split into segments once so that matching is a comparison segment by
    // segment. The literals count ranks several matching routes in dispatch().
    QByteArray method;
    QStringList segments; // ":name", "*name" or literal
    int literals = 0;
    Auth auth = Auth::Required;
    AsyncHandler handler;

    bool match(const QStringList &path, QHash<QString, QString> *params) const
    {
        // Parameters gather in a local table and reach *params only on a full match, so a failed
        // attempt leaves the caller's table alone.
        QHash<QString, QString> found;
        for (int i = 0; i < segments.size(); ++i) {
            const QString &seg = segments[i];
            if (seg.startsWith('*')) {
                found.insert(seg.mid(1), path.mid(i).join('/'));
                *params = found;
                return i < path.size() || i == path.size();
            }
            if (i >= path.size())
                return false;
            if (seg.startsWith(':')) {
                if (path[i].isEmpty())
                    return false;
                found.insert(seg.mid(1), path[i]);
            } else if (seg != path[i]) {
                return false;
            }
        }
        // The loop proves that the pattern's segments match; a longer path still has to be refused
        // here, so "/api/coins/x" does not match "/api/coins".
        if (segments.size() != path.size())
            return false;
        *params = found;
        return true;
    }
};

struct Server::Connection
{
    // State of one HTTP connection. Busy holds back further requests in the buffer until the
    // current one is answered. The serial number ties an answer to its request, so one that
    // arrives late can't be sent for the next.
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool busy = false;
    bool closeAfter = false;
    quint64 requestSerial = 0;
};

struct Server::HubConn
{
    // State of one hub connection. Incoming data passes three stages: wsBuffer holds bytes of an
    // incomplete frame, fragments a message split over frames, and textBuffer text without its
    // separator yet. The connection counts for presence and pushes only once accepted is set by
    // the SignalR handshake.
    QPointer<QTcpSocket> socket;
    QString userId;
    QString deviceId;
    QByteArray wsBuffer;
    QByteArray fragments;
    bool fragmenting = false;
    QByteArray textBuffer;
    bool handshakeSeen = false;
    bool accepted = false;
    bool closeSent = false;
    bool muted = false; // accepted, and then silent on purpose
    QTimer *pingTimer = nullptr;
    // Outgoing records waiting to be sent together, used when hubMergeRecords is on.
    QByteArray merged;
};

Server::Server(QObject *parent, bool installModules)
    : QObject(parent)
{
    // The accounts come before the modules, so an install function can already look them up.
    seedUsers();
    if (!installModules)
        return;
    // Sorts a copy, which leaves the registry as it was for another Server in the same process.
    std::vector<ModuleEntry> modules = moduleRegistry();
    std::stable_sort(modules.begin(), modules.end(), [](const ModuleEntry &a, const ModuleEntry &b) {
        return a.order != b.order ? a.order < b.order : a.name < b.name;
    });
    for (const ModuleEntry &m : modules)
        m.install(*this);
}

Server::~Server()
{
    for (HubConn *h : std::as_const(m_hubs)) {
        if (h->socket) {
            // Disconnecting first is essential: abort() can emit disconnected, and its slot would
            // remove and delete h while this loop still uses it. The HTTP connections below need
            // the same order.
            h->socket->disconnect(this);
            h->socket->abort();
            delete h->socket;
        }
        delete h;
    }
    m_hubs.clear();
    for (Connection *c : std::as_const(m_connections)) {
        if (c->socket) {
            c->socket->disconnect(this);
            c->socket->abort();
            delete c->socket;
        }
        delete c;
    }
    m_connections.clear();
    // Module state goes in reverse order of creation: later modules may refer to earlier ones.
    m_ext.clear();
    while (!m_extOrder.empty())
        m_extOrder.pop_back();
}

void Server::seedUsers()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // add() returns a reference into m_users. Each of these references is used up before the next
    // add(), so none has to survive a later insertion.
    auto add = [this](const char *id, const QString &name, const char *username, const char *phone) -> User & {
        User u;
        u.id = QString::fromLatin1(id);
        u.displayName = name;
        u.username = QString::fromLatin1(username);
        u.phone = QString::fromLatin1(phone);
        return m_users[u.id] = u;
    };
    User &me = add(demo::meId, QStringLiteral("Алексей Ворнов"), "alexey", demo::mePhone);
    me.bio = QStringLiteral("Разработчик ВорнАрдиса");
    me.lastSeenAt = now;
    User &maria = add("u2", QStringLiteral("Мария Иванова"), "maria", "+79990000002");
    maria.lastSeenAt = now.addSecs(-5 * 60);
    maria.statusEmoji = QStringLiteral("🌸");
    User &dmitry = add("u3", QStringLiteral("Дмитрий Петров"), "dmitry", "+79990000003");
    dmitry.lastSeenAt = now.addSecs(-3 * 3600);
    User &olga = add("u4", QStringLiteral("Ольга Кузнецова"), "olga", "+79990000004");
    olga.lastSeenAt = now.addDays(-1);
    olga.vipExpiresAt = now.addDays(30);
    olga.vipRingColors = QStringLiteral("#FF4D7A,#7C4DFF");
    olga.isComposer = true;
    User &ivan = add("u5", QStringLiteral("Иван Соколов"), "ivan", "+79990000005");
    ivan.lastSeenHidden = true;
    User &anna = add("u6", QStringLiteral("Анна Морозова"), "anna", "+79990000006");
    anna.lastSeenAt = now.addDays(-8);
    anna.staffBadge = QStringLiteral("Команда");
    User &bot = add("u7", QStringLiteral("Погодный бот"), "weather_bot", "");
    bot.isBot = true;
}

bool Server::listen(quint16 port, const TlsOptions &tls)
{
    // A second call changes nothing: it reports the state of the existing listener and ignores the
    // new port and TLS options.
    if (m_listener)
        return m_listener->isListening();
    if (!tls.certPath.isEmpty()) {
        QFile certFile(tls.certPath), keyFile(tls.keyPath);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            qWarning("devserver: cannot read the TLS certificate or key");
            return false;
        }
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
        const QByteArray keyPem = keyFile.readAll();
        // The PEM key is tried as RSA first and then as an elliptic curve key, because QSslKey has
        // to be told the algorithm.
        QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
        // The failures up to this point return before m_listener is set, so listen() can be called
        // again with other files.
        if (chain.isEmpty() || key.isNull()) {
            qWarning("devserver: the TLS certificate or key is not valid PEM");
            return false;
        }
        auto *ssl = new QSslServer(this);
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // The first certificate in the file must be the server's own; any that follow are sent
        // along as the chain.
        conf.setLocalCertificate(chain.first());
        if (chain.size() > 1)
            conf.setLocalCertificateChain(chain);
        conf.setPrivateKey(key);
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->setSslConfiguration(conf);
        m_listener = ssl;
        m_secure = true;
    } else {
        m_listener = new QTcpServer(this);
    }
    // For a QSslServer this signal comes once the connection is queued after its TLS handshake, so
    // the slot finds a socket it can take.
    connect(m_listener, &QTcpServer::pendingConnectionAvailable, this, &Server::onNewConnection);
    // Binds to the loopback interface, so other machines can't connect. With port 0 the system
    // picks a free one, which port() then reports.
    return m_listener->listen(QHostAddress::LocalHost, port);
}

quint16 Server::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

QString Server::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_secure ? "https" : "http").arg(port());
}

void Server::route(const QByteArray &method, const QString &pattern, Handler handler, Auth auth)
{
    // A plain handler is wrapped as an asynchronous one that answers before it returns, so
    // dispatch() deals with a single kind.
    routeAsync(method, pattern, [handler = std::move(handler)](const Request &req, Responder respond) {
        respond(handler(req));
    }, auth);
}

void Server::routeAsync(const QByteArray &method, const QString &pattern, AsyncHandler handler, Auth auth)
{
    auto r = std::make_shared<Route>();
    r->method = method;
    // Empty parts are skipped, so the leading slash adds no segment: "/api/users/:id/block"
    // becomes 4 segments, 3 of them literal.
    r->segments = pattern.split('/', Qt::SkipEmptyParts);
    for (const QString &s : std::as_const(r->segments))
        if (!s.startsWith(':') && !s.startsWith('*'))
            ++r->literals;
    r->auth = auth;
    r->handler = std::move(handler);
    m_routes.push_back(std::move(r));
}

// ---------------------------------------------------------------- tokens and users

QJsonObject Server::issueTokens(const QString &userId, const QString &deviceId)
{
    // Two independent random tokens. The access entry remembers the refresh token it came with,
    // which is how revokeRefreshToken() finds the access tokens to remove.
    const QString refresh = randomToken();
    const QString access = randomToken();
    Session s;
    s.refreshToken = refresh;
    s.userId = userId;
    s.deviceId = deviceId;
    s.createdAt = QDateTime::currentDateTimeUtc();
    m_refresh.insert(refresh, s);
    m_access.insert(access, {userId, deviceId, refresh, QDateTime::currentMSecsSinceEpoch() + m_accessLifetimeMs});
    // The lifetime is reported in whole seconds and at least 1: a setting of 500 ms would
    // otherwise be announced as 0. The real expiry stays at 500 ms.
    return QJsonObject{
        {"accessToken", access},
        {"refreshToken", refresh},
        {"expiresIn", qMax<qint64>(1, m_accessLifetimeMs / 1000)},
        {"user", userJson(userId)},
    };
}

QString Server::userForAccessToken(const QString &token) const
{
    const auto it = m_access.constFind(token);
    // The comparison includes equality, so a token is already invalid in the millisecond it
    // expires.
    if (it == m_access.cend() || it->expiresAtMs <= QDateTime::currentMSecsSinceEpoch())
        return {};
    return it->userId;
}

void Server::expireAccessTokens()
{
    // Refresh tokens remain, so clients can go through the refresh path instead of signing in
    // again.
    m_access.clear();
}

bool Server::revokeRefreshToken(const QString &refreshToken)
{
    if (!m_refresh.remove(refreshToken))
        return false;
    // Access tokens issued together with this refresh token end with it. Assigning the result of
    // erase() keeps the iterator valid during the removal.
    for (auto it = m_access.begin(); it != m_access.end();)
        it = it->refresh == refreshToken ? m_access.erase(it) : std::next(it);
    return true;
}

void Server::revokeUser(const QString &userId, const QString &deviceId)
{
    for (auto it = m_refresh.begin(); it != m_refresh.end();) {
        // An empty deviceId matches every device, so the call signs the user out everywhere. Both
        // tables need the same test, or an access token would outlive its session.
        if (it->userId == userId && (deviceId.isEmpty() || it->deviceId == deviceId))
            it = m_refresh.erase(it);
        else
            ++it;
    }
    for (auto it = m_access.begin(); it != m_access.end();) {
        if (it->userId == userId && (deviceId.isEmpty() || it->deviceId == deviceId))
            it = m_access.erase(it);
        else
            ++it;
    }
}

std::optional<Server::Session> Server::refreshSession(const QString &refreshToken) const
{
    // A lookup that consumes nothing; revokeRefreshToken() is the call that ends a session.
    const auto it = m_refresh.constFind(refreshToken);
    if (it == m_refresh.cend())
        return std::nullopt;
    return *it;
}

QList<Server::Session> Server::sessions(const QString &userId) const
{
    QList<Session> out;
    for (const Session &s : m_refresh)
        if (s.userId == userId)
            out.append(s);
    // Sorted by creation time, oldest first, so callers don't depend on the order of the table.
    std::sort(out.begin(), out.end(), [](const Session &a, const Session &b) { return a.createdAt < b.createdAt; });
    return out;
}

User *Server::user(const QString &id)
{
    auto it = m_users.find(id);
    // The pointer leads into m_users and should not be kept across a call that adds users.
    return it == m_users.end() ? nullptr : &it.value();
}

const User *Server::user(const QString &id) const
{
    auto it = m_users.constFind(id);
    return it == m_users.cend() ? nullptr : &it.value();
}

User *Server::userByPhone(const QString &phone)
{
    const QString digits = digitsOf(phone);
    // Without this test, input that holds no digits would match an account whose phone has none
    // either.
    if (digits.isEmpty())
        return nullptr;
    for (User &u : m_users)
        if (digitsOf(u.phone) == digits)
            return &u;
    return nullptr;
}

User &Server::addUser(const User &user)
{
    User u = user;
    // An empty id is replaced by a generated one. A given id that already exists overwrites that
    // account.
    if (u.id.isEmpty())
        u.id = QStringLiteral("u-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return m_users[u.id] = u;
}

QJsonObject Server::userJson(const QString &id) const
{
    const User *u = user(id);
    // An unknown id gives an empty object, so callers need no null check. Presence is looked up at
    // this moment from the hub connections.
    return u ? u->toJson(isOnline(id)) : QJsonObject{};
}

QString Server::authenticate(const Request &req, QString *deviceId) const
{
    QByteArray auth = req.header("authorization");
    QString token;
    // The scheme is compared in lower case, while the token itself is cut from the original bytes,
    // because tokens are case-sensitive.
    if (auth.toLower().startsWith("bearer "))
        token = QString::fromUtf8(auth.mid(7).trimmed());
    // The query token is accepted for the hub address alone: SignalR clients in browsers can't set
    // headers on a WebSocket and send access_token instead.
    if (token.isEmpty() && req.path == QLatin1String("/hubs/chat"))
        token = req.queryValue(QStringLiteral("access_token"));
    if (token.isEmpty())
        return {};
    const auto it = m_access.constFind(token);
    if (it == m_access.cend() || it->expiresAtMs <= QDateTime::currentMSecsSinceEpoch())
        return {};
    // *deviceId is written on success only; on failure the caller's value stays.
    if (deviceId)
        *deviceId = it->deviceId;
    return it->userId;
}

// ---------------------------------------------------------------- files

QString Server::storeFile(const QByteArray &bytes, const QString &fileName, const QByteArray &contentType)
{
    QString name = QFileInfo(fileName).fileName();
    // Without the Unicode option \w covers ASCII only, so "my photo.jpg" becomes "my_photo.jpg"
    // and a letter outside ASCII also turns into an underscore. The original name is kept in the
    // stored record.
    name.replace(QRegularExpression(QStringLiteral("[^\\w.\\-]")), QStringLiteral("_"));
    // A name that starts with a dot gets a prefix: ".env" becomes "file.env".
    if (name.isEmpty() || name.startsWith('.'))
        name.prepend(QStringLiteral("file"));
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    const QString path = QStringLiteral("/uploads/%1/%2").arg(id, name);
    QByteArray type = contentType;
    // A missing or generic type is replaced by a guess from the name and the content; a specific
    // type given by the caller is trusted as it is.
    if (type.isEmpty() || type == "application/octet-stream")
        type = QMimeDatabase().mimeTypeForFileNameAndData(name, bytes).name().toUtf8();
    m_files.insert(path, {bytes, fileName, type, {}});
    return path;
}

const Server::StoredFile *Server::storedFile(const QString &servicePath) const
{
    QString path = servicePath;
    // The prefix covers http and https alike. Only the path of the address is used, so host and
    // port play no part in the lookup.
    if (path.startsWith(QLatin1String("http"))) // a full URL of this server
        path = QUrl(path).path();
    auto it = m_files.constFind(path);
    return it == m_files.cend() ? nullptr : &it.value();
}

// ---------------------------------------------------------------- faults and log

void Server::clearFaults()
{
    m_faults = Faults{};
    m_httpFaults.clear();
}

int Server::requestCount(const QByteArray &method, const QString &path) const
{
    int n = 0;
    // An empty method counts all methods. The logged path has no query string, so "/api/x?a=1" is
    // counted under "/api/x". Requests that ended in an error are in the log too.
    for (const LoggedRequest &r : m_log)
        if ((method.isEmpty() || r.method == method) && r.path == path)
            ++n;
    return n;
}

// ---------------------------------------------------------------- HTTP

void Server::onNewConnection()
{
    while (m_listener->hasPendingConnections()) {
        QTcpSocket *socket = m_listener->nextPendingConnection();
        if (!socket)
            break;
        auto *c = new Connection;
        c->socket = socket;
        m_connections.append(c);
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { readHttp(c); });
        // The one place where an HTTP connection's state is deleted. The socket is released with
        // deleteLater() because it is the sender of the signal being handled.
        connect(socket, &QTcpSocket::disconnected, this, [this, c] {
            m_connections.removeOne(c);
            if (c->socket)
                c->socket->deleteLater();
            delete c;
        });
        // Data may have arrived before readyRead was connected. No new signal would announce it,
        // so it is read here.
        if (socket->bytesAvailable())
            readHttp(c);
    }
}

void Server::readHttp(Connection *c)
{
    if (!c->socket)
        return;
    c->buffer.append(c->socket->readAll());
    // One pass per request, so pipelined requests are handled in order. The loop stops while an
    // asynchronous handler still owes its answer; finish() resumes it.
    while (!c->busy) {
        const qsizetype headEnd = c->buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (c->buffer.size() > maxHeaderBytes)
                c->socket->abort();
            return;
        }
        const QList<QByteArray> lines = c->buffer.left(headEnd).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        // The request line must have exactly three parts: method, target and an HTTP/1.x version.
        if (start.size() != 3 || !start[2].startsWith("HTTP/1.")) {
            c->socket->abort();
            return;
        }
        Request req;
        req.method = start[0];
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // Repeated headers are joined with a comma, as HTTP allows. For a repeated
            // Content-Length the result, such as "5, 5", no longer parses as a number and the
            // connection is dropped below.
            if (req.headers.contains(name))
                req.headers[name] += ", " + value;
            else
                req.headers.insert(name, value);
        }
        qsizetype consumed = headEnd + 4;
        // Chunked bodies are decoded from the start of the body each time data arrives, and
        // nothing is removed from the buffer until the last chunk is there.
        if (req.header("transfer-encoding").toLower().contains("chunked")) {
            QByteArray body;
            qsizetype pos = consumed;
            bool complete = false;
            for (;;) {
                const qsizetype lineEnd = c->buffer.indexOf("\r\n", pos);
                if (lineEnd < 0)
                    break;
                bool ok = false;
                // The size is hexadecimal, and anything after a semicolon is an extension that is
                // ignored: "1A;x=y" means 26 bytes.
                const qsizetype size = c->buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
                if (!ok || size < 0 || body.size() + size > maxBodyBytes) {
                    c->socket->abort();
                    return;
                }
                // The chunk must be present together with its closing line break before it is
                // taken; otherwise the loop ends incomplete and waits.
                if (c->buffer.size() < lineEnd + 2 + size + 2)
                    break;
                if (size == 0) {
                    const qsizetype trailerEnd = c->buffer.indexOf("\r\n", lineEnd + 2);
                    if (trailerEnd < 0)
                        break;
                    pos = trailerEnd + 2;
                    complete = true;
                    break;
                }
                body.append(c->buffer.mid(lineEnd + 2, size));
                // Moves past the size line, the data and the line break. For "4\r\nabcd\r\n" read
                // from 0, lineEnd is 1 and the next position is 1 + 2 + 4 + 2 = 9.
                pos = lineEnd + 2 + size + 2;
            }
            if (!complete)
                return;
            req.body = body;
            consumed = pos;
        } else {
            // Without a Content-Length header the body is empty and ok stays true.
            bool ok = true;
            const qsizetype length = req.headers.contains("content-length")
                                         ? req.header("content-length").toLongLong(&ok) : 0;
            if (!ok || length < 0 || length > maxBodyBytes) {
                c->socket->abort();
                return;
            }
            if (c->buffer.size() < consumed + length)
                return;
            req.body = c->buffer.mid(consumed, length);
            consumed += length;
        }
        // The whole request is now held in req, so its bytes can go. What remains is the start of
        // the next request or, after an upgrade, WebSocket data.
        c->buffer.remove(0, consumed);

        const QByteArray target = start[1];
        const qsizetype q = target.indexOf('?');
        const QByteArray rawPath = q < 0 ? target : target.left(q);
        QStringList segments;
        // The path is split before decoding, so an encoded slash stays inside its segment:
        // "/a%2Fb" matches as the single segment "a/b". Empty segments vanish, so "//api//x/" is
        // treated as "/api/x".
        for (const QByteArray &seg : rawPath.split('/'))
            if (!seg.isEmpty())
                segments.append(QUrl::fromPercentEncoding(seg));
        req.path = QLatin1Char('/') + segments.join('/');
        if (q >= 0)
            req.query = QUrlQuery(QString::fromUtf8(target.mid(q + 1)));

        const QByteArray connection = req.header("connection").toLower();
        // HTTP/1.1 connections stay open unless the client asks otherwise; with 1.0 it is the
        // other way round.
        c->closeAfter = connection.contains("close") || (start[2] == "HTTP/1.0" && !connection.contains("keep-alive"));
        c->busy = true;
        ++c->requestSerial;
        dispatch(c, std::move(req), segments);
        // Membership is tested first because c may have been deleted during dispatch(); the list
        // compares the pointer without following it.
        if (!m_connections.contains(c) || !c->socket || c->closeAfter)
            return; // upgraded to the hub, gone, or closing
    }
}

void Server::dispatch(Connection *c, Request req, const QStringList &segments)
{
    // Logged with headers and body before any handler runs, so tests see refused requests as well.
    LoggedRequest logged{req.method, req.path, req.query.toString(QUrl::FullyEncoded), {}, req.headers, req.body};

    // The hub upgrade is handled ahead of the routes and the HTTP fault rules, so neither affects
    // it.
    if (req.path == QLatin1String("/hubs/chat") && req.header("upgrade").toLower() == "websocket") {
        logged.userId = authenticate(req, nullptr);
        m_log.append(logged);
        emit requestReceived(req.method, req.path);
        upgradeHub(c, req);
        return;
    }

    // The most specific route that matches the path, preferring one of the same method.
    std::shared_ptr<Route> best;
    bool pathKnown = false;
    for (const auto &r : m_routes) {
        QHash<QString, QString> params;
        if (!r->match(segments, &params))
            continue;
        // Remembers that the path exists under some method, which later separates a 405 from a
        // 404.
        pathKnown = true;
        // HEAD may use a GET route; writeResponse() then leaves out the body.
        if (r->method != req.method && !(req.method == "HEAD" && r->method == "GET"))
            continue;
        // More literal segments win: "/api/users/me" with 3 beats "/api/users/:id" with 2. The
        // comparison is strict, so among equals the route registered first is used.
        if (!best || r->literals > best->literals) {
            best = r;
            req.params = params;
        }
    }

    // Routes with Auth::None get no userId, even if the request carries a valid token.
    if (!best || best->auth != Auth::None)
        req.userId = authenticate(req, &req.deviceId);
    // The token's device takes precedence; the header fills the gap for requests made without a
    // valid token.
    if (req.deviceId.isEmpty())
        req.deviceId = QString::fromUtf8(req.header("x-device-id"));
    logged.userId = req.userId;
    m_log.append(logged);
    emit requestReceived(req.method, req.path);

    const quint64 serial = c->requestSerial;
    QPointer<QTcpSocket> socket = c->socket;
    // The way back for handlers, possibly much later. It does nothing if the socket is gone, the
    // request was already answered or the connection has moved on to another one, so a handler
    // that responds twice does no harm.
    auto respond = [this, c, socket, serial, req](const Response &resp) {
        if (!socket || !m_connections.contains(c) || c->requestSerial != serial || !c->busy)
            return;
        finish(c, req, resp);
    };

    // Misbehaviour for tests: the first matching rule with uses left applies.
    for (HttpFault &f : m_httpFaults) {
        // A count of 0 means the rule is used up, while a negative count never runs out. wholePath
        // narrows the prefix test to the exact path, and an empty method fits any.
        if (f.count == 0 || !req.path.startsWith(f.pathPrefix) || (f.wholePath && req.path != f.pathPrefix)
            || (!f.method.isEmpty() && f.method != req.method))
            continue;
        if (f.count > 0)
            --f.count;
        // The rule's values are copied, because m_httpFaults may be cleared or changed before a
        // delayed run takes place.
        const int status = f.status;
        const bool dropWhenGone = f.dropWhenGone;
        const HttpFault shape = f;
        auto shaped = [respond, shape](const Response &answer) {
            Response shaped = answer;
            // Padding with spaces makes a JSON answer longer without changing its meaning.
            if (shape.padBytes > 0)
                shaped.body.append(QByteArray(shape.padBytes, ' '));
            if (shape.cutBodyAt >= 0)
                shaped.cutAfter = shape.cutBodyAt;
            if (shape.stallBodyAt >= 0)
                shaped.holdAfter = shape.stallBodyAt;
            respond(shaped);
        };
        auto run = [this, best, req, respond = shaped, status, dropWhenGone, c, socket, serial] {
            // For such a rule a client that has left is treated as if the request never arrived:
            // the handler is not run, so it has no side effects. Without the flag the handler
            // would run and just its answer would be dropped.
            if (dropWhenGone && (!socket || socket->state() != QAbstractSocket::ConnectedState
                                 || !m_connections.contains(c) || c->requestSerial != serial))
                return;
            // A status in the rule replaces the handler entirely. With status 0 the request takes
            // the normal course, checks for route and sign-in included, merely later or with a
            // reshaped answer.
            if (status)
                respond(Response::error(status, status >= 500 ? QStringLiteral("Сбой сервера") : QStringLiteral("Отказано")));
            else if (!best)
                respond(Response::error(404, QStringLiteral("Не найдено")));
            else if (best->auth == Auth::Required && req.userId.isEmpty())
                respond(Response::error(401, QStringLiteral("Нужно войти заново"))
                            .withHeader("WWW-Authenticate", "Bearer error=\"invalid_token\""));
            else
                best->handler(req, respond);
        };
        if (f.delayMs > 0)
            QTimer::singleShot(f.delayMs, this, run);
        else
            run();
        return;
    }

    if (!best) {
        respond(Response::error(pathKnown ? 405 : 404, pathKnown ? QStringLiteral("Метод не поддерживается")
                                                                 : QStringLiteral("Не найдено")));
        return;
    }
    if (best->auth == Auth::Required && req.userId.isEmpty()) {
        respond(Response::error(401, QStringLiteral("Нужно войти заново"))
                    .withHeader("WWW-Authenticate", "Bearer error=\"invalid_token\""));
        return;
    }
    best->handler(req, respond);
}

void Server::finish(Connection *c, const Request &req, Response resp)
{
    // Must come before the closeAfter test, since writeResponse() sets that flag itself when a
    // rule cuts the body short.
    writeResponse(c, req, resp);
    c->busy = false;
    if (c->closeAfter) {
        // disconnectFromHost() sends what is still queued before it closes, and it may lead to c
        // being deleted, so nothing follows it.
        c->socket->disconnectFromHost();
        return;
    }
    if (!c->buffer.isEmpty()) {
        QPointer<QTcpSocket> socket = c->socket;
        // Remaining requests are picked up from the event loop, not by a direct call, because
        // finish() may itself be running inside readHttp().
        QTimer::singleShot(0, this, [this, c, socket] {
            if (socket && m_connections.contains(c))
                readHttp(c);
        });
    }
}

void Server::writeResponse(Connection *c, const Request &req, const Response &original)
{
    Response resp = original;
    QByteArray body = resp.body;
    // The file is read now, in full, and replaces the body. If it can't be opened, the answer
    // turns into a 404, which has no ranges.
    if (!resp.filePath.isEmpty()) {
        QFile f(resp.filePath);
        if (f.open(QIODevice::ReadOnly)) {
            body = f.readAll();
        } else {
            resp = Response::error(404, QStringLiteral("Файл не найден"));
            body = resp.body;
        }
    }
    QList<QPair<QByteArray, QByteArray>> extra;
    if (resp.acceptRanges && resp.status == 200) {
        extra.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
        const QByteArray range = req.header("range").trimmed();
        // A list of several ranges is ignored and the full body is sent with status 200.
        if (range.startsWith("bytes=") && !range.contains(',')) {
            const QByteArray spec = range.mid(6);
            const qsizetype dash = spec.indexOf('-');
            const qsizetype total = body.size();
            qsizetype first = -1, last = -1;
            bool ok1 = true, ok2 = true;
            // A leading dash asks for the last bytes: "bytes=-500" of 1200 bytes gives first = 700
            // and last = 1199. A suffix longer than the body starts at 0.
            if (dash == 0) {
                const qsizetype suffix = spec.mid(1).toLongLong(&ok2);
                if (ok2 && suffix > 0) {
                    first = std::max<qsizetype>(0, total - suffix);
                    last = total - 1;
                }
            } else if (dash > 0) {
                first = spec.left(dash).toLongLong(&ok1);
                // An open end means up to the last byte, and an end beyond the body is pulled
                // back: "bytes=900-2000" of 1000 bytes gives 900 to 999.
                last = dash + 1 < spec.size() ? spec.mid(dash + 1).toLongLong(&ok2) : total - 1;
                if (ok1 && ok2)
                    last = std::min(last, total - 1);
            }
            if (ok1 && ok2 && first >= 0 && first < total && last >= first) {
                resp.status = 206;
                extra.append(qMakePair(QByteArray("Content-Range"),
                                       QByteArray("bytes ") + QByteArray::number(first) + '-'
                                           + QByteArray::number(last) + '/' + QByteArray::number(total)));
                body = body.mid(first, last - first + 1);
            } else {
                // The range can't be met, for example "bytes=1000-" for 1000 bytes. The answer is
                // empty and states the real size so the client can correct itself.
                resp.status = 416;
                extra.append(qMakePair(QByteArray("Content-Range"), "bytes */" + QByteArray::number(total)));
                body.clear();
            }
        }
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(resp.status) + ' ' + reasonPhrase(resp.status) + "\r\n";
    if (!resp.contentType.isEmpty() && resp.status != 204)
        out += "Content-Type: " + resp.contentType + "\r\n";
    // Computed before the body is cut or held back below, so the header still announces the full
    // length. A client can tell from it that bytes are missing.
    if (resp.status != 204 && resp.status != 304)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += c->closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    for (const auto &h : std::as_const(extra))
        out += h.first + ": " + h.second + "\r\n";
    for (const auto &h : std::as_const(resp.headers))
        out += h.first + ": " + h.second + "\r\n";
    out += "\r\n";
    if (resp.cutAfter >= 0 && resp.cutAfter < body.size()) {
        body.truncate(resp.cutAfter);
        // A cut answer has to end with a closed connection, or the client would go on waiting for
        // the rest. The held answer below does the opposite: the connection is left open and the
        // client does wait.
        c->closeAfter = true;
    } else if (resp.holdAfter >= 0 && resp.holdAfter < body.size()) {
        body.truncate(resp.holdAfter);
    }
    // HEAD gets the same headers as GET, length included, but no content; 204 and 304 never carry
    // a body.
    if (req.method != "HEAD" && resp.status != 204 && resp.status != 304)
        out += body;
    c->socket->write(out);
}

// ---------------------------------------------------------------- hub: WebSocket

void Server::upgradeHub(Connection *c, const Request &req)
{
    QTcpSocket *socket = c->socket;
    auto refuse = [&](int status, const QString &message) {
        // closeAfter is set before finish(), which reads it to write the Connection header and to
        // close the socket.
        c->closeAfter = true;
        finish(c, req, Response::error(status, message));
    };
    const QByteArray key = req.header("sec-websocket-key");
    if (key.isEmpty() || req.header("sec-websocket-version") != "13") {
        refuse(400, QStringLiteral("Ожидалось подключение WebSocket"));
        return;
    }
    if (m_faults.hubUpgradeStatus) {
        refuse(m_faults.hubUpgradeStatus, QStringLiteral("Подключение отклонено"));
        return;
    }
    QString deviceId;
    // The token is checked once, at the upgrade. From then on the connection acts for the user
    // stored in its HubConn.
    const QString userId = authenticate(req, &deviceId);
    if (userId.isEmpty()) {
        refuse(401, QStringLiteral("Нужно войти заново"));
        return;
    }

    // The fixed string is the one RFC 6455 defines for this handshake; a client compares the
    // result with its own and drops the connection on a mismatch.
    const QByteArray accept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                       QCryptographicHash::Sha1).toBase64();
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");

    // The socket now belongs to the hub.
    auto *h = new HubConn;
    h->socket = socket;
    h->userId = userId;
    h->deviceId = deviceId;
    // The client may have sent its first frames right behind the request; those bytes are carried
    // over instead of being lost with c.
    h->wsBuffer = c->buffer;
    m_connections.removeOne(c);
    delete c;
    // The HTTP slots captured c, which has just been deleted, so they must be gone before the
    // hub's own slots are connected below.
    socket->disconnect(this);
    m_hubs.append(h);
    // The socket owns the timer, so the timer goes away together with it.
    h->pingTimer = new QTimer(socket);
    connect(h->pingTimer, &QTimer::timeout, this, [this, h] {
        sendRecord(h, QJsonObject{{"type", 6}});
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, h] { readWs(h); });
    connect(socket, &QTcpSocket::disconnected, this, [this, h] { hubGone(h); });

    if (m_faults.hubCloseCode) {
        // The refusal comes after a successful upgrade, so the client sees an open WebSocket
        // closed with the chosen code. h may be gone after this call.
        closeHub(h, m_faults.hubCloseCode);
        return;
    }
    if (!h->wsBuffer.isEmpty())
        readWs(h);
}

void Server::readWs(HubConn *h)
{
    if (!h->socket)
        return;
    h->wsBuffer.append(h->socket->readAll());
    for (;;) {
        // Checked on every pass, because handling the previous frame may have closed the
        // connection and deleted h.
        if (!m_hubs.contains(h) || !h->socket)
            return;
        // A reference to the live buffer: mask and payload are copied out of it before the frame
        // is removed further down.
        const QByteArray &b = h->wsBuffer;
        if (b.size() < 2)
            return;
        const uchar b0 = uchar(b[0]), b1 = uchar(b[1]);
        const bool fin = b0 & 0x80;
        const int opcode = b0 & 0x0F;
        const bool masked = b1 & 0x80;
        quint64 len = b1 & 0x7F;
        qsizetype pos = 2;
        // The 7-bit length has two escape values: 126 puts the length in the next 2 bytes and 127
        // in the next 8. The bytes 0x01 0x2C after 126 give 1 * 256 + 44 = 300.
        if (len == 126) {
            if (b.size() < 4)
                return;
            len = (quint64(uchar(b[2])) << 8) | uchar(b[3]);
            pos = 4;
        } else if (len == 127) {
            if (b.size() < 10)
                return;
            len = 0;
            for (int i = 0; i < 8; ++i)
                len = (len << 8) | uchar(b[2 + i]);
            pos = 10;
        }
        // Clients must mask their frames, so an unmasked one is a protocol error (1002), and one
        // that is too large gets 1009. Checking here also keeps the sum below small, whatever
        // length the header claims.
        if (!masked || len > quint64(maxWsPayload)) {
            closeHub(h, masked ? 1009 : 1002);
            return;
        }
        if (b.size() < pos + 4 + qsizetype(len))
            return;
        const QByteArray mask = b.mid(pos, 4);
        QByteArray payload = b.mid(pos + 4, qsizetype(len));
        // Masking is an XOR with four repeating bytes, so applying it once more restores the data.
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(payload[i] ^ mask[i % 4]);
        h->wsBuffer.remove(0, pos + 4 + qsizetype(len));

        switch (opcode) {
        case 0x0: // continuation
            if (!h->fragmenting) {
                closeHub(h, 1002);
                return;
            }
            // Parts are joined until a frame with the final bit arrives. Control frames may come
            // in between, and they leave the fragments alone.
            h->fragments.append(payload);
            if (fin) {
                h->fragmenting = false;
                onWsText(h, std::exchange(h->fragments, {}));
            }
            break;
        case 0x1:
            if (fin) {
                onWsText(h, payload);
            } else {
                h->fragmenting = true;
                h->fragments = payload;
            }
            break;
        case 0x2: // SignalR JSON never uses binary frames
            closeHub(h, 1003);
            return;
        case 0x8: {
            int code = 1000;
            // A close frame may be empty; its code then counts as 1000. Otherwise the client's own
            // code is echoed back.
            if (payload.size() >= 2)
                code = (uchar(payload[0]) << 8) | uchar(payload[1]);
            closeHub(h, code);
            return;
        }
        case 0x9:
            sendFrame(h, 0xA, payload);
            break;
        case 0xA:
            break;
        default:
            closeHub(h, 1002);
            return;
        }
    }
}

void Server::sendFrame(HubConn *h, int opcode, const QByteArray &payload)
{
    if (!h->socket || h->closeSent)
        return;
    QByteArray frame;
    // The high bit marks the frame as final: the server never splits a message into fragments. Its
    // frames are unmasked, as the protocol demands of a server.
    frame.append(char(0x80 | opcode));
    const qsizetype n = payload.size();
    // The shortest of the three length forms is used: 125 bytes fit in the first byte, 300 need
    // 126 plus 2 bytes, and 70000 need 127 plus 8 bytes.
    if (n < 126) {
        frame.append(char(n));
    } else if (n <= 0xFFFF) {
        frame.append(char(126));
        frame.append(char((n >> 8) & 0xFF));
        frame.append(char(n & 0xFF));
    } else {
        frame.append(char(127));
        for (int i = 7; i >= 0; --i)
            frame.append(char((quint64(n) >> (8 * i)) & 0xFF));
    }
    frame.append(payload);
    h->socket->write(frame);
}

void Server::closeHub(HubConn *h, int code)
{
    if (!h->socket)
        return;
    if (!h->closeSent) {
        QByteArray payload;
        payload.append(char((code >> 8) & 0xFF));
        payload.append(char(code & 0xFF));
        // The close frame is sent before closeSent is set, since sendFrame() drops everything once
        // that flag is up. The code goes high byte first: 1002 becomes 0x03 0xEA.
        sendFrame(h, 0x8, payload);
        h->closeSent = true;
    }
    h->pingTimer->stop();
    // May lead straight to hubGone(), which deletes h, so callers must not use h after closeHub()
    // without checking m_hubs.
    h->socket->disconnectFromHost();
}

void Server::hubGone(HubConn *h)
{
    // Removing h first makes a second call for the same connection harmless, and it means
    // isOnline() below counts just the user's other connections.
    if (!m_hubs.removeOne(h))
        return;
    const bool wasAccepted = h->accepted;
    const QString userId = h->userId;
    h->pingTimer->stop(); // its slot refers to h, which goes now; the socket goes later
    h->pingTimer->disconnect(this);
    if (h->socket)
        h->socket->deleteLater();
    delete h;
    // A connection that never finished the handshake was not announced, so its end isn't announced
    // either.
    if (!wasAccepted)
        return;
    emit hubDisconnected(userId);
    if (!isOnline(userId)) {
        // The last-seen time is stored before the signal goes out, so listeners that build the
        // user's JSON find the new value.
        if (User *u = user(userId))
            u->lastSeenAt = QDateTime::currentDateTimeUtc();
        emit userOnlineChanged(userId, false);
    }
}

void Server::sendText(HubConn *h, const QByteArray &text)
{
    if (m_faults.hubSilent || !h->socket || (h->accepted && h->muted))
        return;
    if (m_faults.hubMergeRecords) {
        const bool first = h->merged.isEmpty();
        h->merged.append(text);
        // The first record starts a zero timer and later ones join it, so everything sent in the
        // same turn of the event loop leaves as one message.
        if (first) {
            QPointer<QTcpSocket> socket = h->socket;
            QTimer::singleShot(0, this, [this, h, socket] {
                if (!socket || !m_hubs.contains(h))
                    return;
                const QByteArray all = std::exchange(h->merged, {});
                const int split = m_faults.hubSplitBytes;
                // Merging and splitting combine: the joined text is cut into several messages, so
                // the cuts can fall in the middle of a record.
                for (const QByteArray &chunk : split > 0 ? utf8Chunks(all, split) : QList<QByteArray>{all})
                    sendFrame(h, 0x1, chunk);
            });
        }
        return;
    }
    if (m_faults.hubSplitBytes > 0) {
        for (const QByteArray &chunk : utf8Chunks(text, m_faults.hubSplitBytes))
            sendFrame(h, 0x1, chunk);
        return;
    }
    sendFrame(h, 0x1, text);
}

void Server::sendRecord(HubConn *h, const QJsonObject &msg)
{
    sendText(h, QJsonDocument(msg).toJson(QJsonDocument::Compact) + recordSeparator);
}

// ---------------------------------------------------------------- hub: SignalR

void Server::onWsText(HubConn *h, const QByteArray &text)
{
    // Records need not line up with WebSocket messages. After one complete record followed by the
    // start of another, the first is handled and the rest waits here for more text.
    h->textBuffer.append(text);
    for (;;) {
        const qsizetype sep = h->textBuffer.indexOf(recordSeparator);
        if (sep < 0)
            break;
        const QByteArray record = h->textBuffer.left(sep);
        h->textBuffer.remove(0, sep + 1);
        if (record.trimmed().isEmpty())
            continue;
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(record, &err);
        if (!doc.isObject()) {
            // A broken record ends the connection, as the real hub does.
            if (!h->accepted && !h->handshakeSeen)
                sendRecord(h, QJsonObject{{"error", "Handshake request is not valid JSON."}});
            closeHub(h, 1002);
            return;
        }
        onHubRecord(h, doc.object());
        // A handler may have closed the connection, in which case h is possibly deleted and the
        // remaining text must not be read.
        if (!m_hubs.contains(h) || !h->socket || h->closeSent)
            return;
    }
    if (h->textBuffer.size() > maxWsPayload)
        closeHub(h, 1009);
}

void Server::onHubRecord(HubConn *h, const QJsonObject &msg)
{
    if (!h->accepted) {
        // The first record counts as the handshake request. If a fault left it unanswered, later
        // records are ignored.
        if (h->handshakeSeen)
            return; // waiting forever (a test told the server not to answer)
        h->handshakeSeen = true;
        if (m_faults.hubNoHandshakeReply || m_faults.hubSilent)
            return;
        if (!m_faults.hubHandshakeError.isEmpty()) {
            sendRecord(h, QJsonObject{{"error", m_faults.hubHandshakeError}});
            closeHub(h, 1000);
            return;
        }
        const QString protocol = msg.value("protocol").toString();
        if (protocol != QLatin1String("json") || msg.value("version").toInt(-1) != 1) {
            sendRecord(h, QJsonObject{{"error", QStringLiteral("Requested protocol '%1' is not available.").arg(protocol)}});
            closeHub(h, 1000);
            return;
        }
        // Asked before accepted is set, because isOnline() counts accepted connections. Asked
        // afterwards it would always be true, and the online signal would never be sent.
        const bool wasOnline = isOnline(h->userId);
        h->accepted = true;
        sendText(h, QByteArray("{}") + recordSeparator);
        // Set after the handshake reply: sendText() discards everything on a muted, accepted
        // connection, the reply included.
        h->muted = m_faults.hubMuteAfterHandshake;
        if (m_faults.hubPingMs > 0 && !h->muted)
            h->pingTimer->start(m_faults.hubPingMs);
        emit hubConnected(h->userId);
        if (!wasOnline)
            emit userOnlineChanged(h->userId, true);
        return;
    }

    switch (msg.value("type").toInt(-1)) {
    case 1: {
        const QString target = msg.value("target").toString();
        const QJsonArray args = msg.value("arguments").toArray();
        const QString invocationId = msg.value("invocationId").toString();
        const QString userId = h->userId;
        emit hubInvoked(userId, target, args);
        // A listener of the signal may have dropped the connection. The user id was copied above,
        // so the code doesn't need h until this test has passed.
        if (!m_hubs.contains(h))
            return;
        QJsonObject completion{{"type", 3}, {"invocationId", invocationId}};
        const auto it = m_hubHandlers.constFind(target);
        if (it == m_hubHandlers.cend()) {
            completion.insert("error", QStringLiteral("Failed to invoke '%1' due to an error on the server. "
                                                      "HubException: Method does not exist.").arg(target));
        } else {
            const HubHandler handler = it.value(); // copy: the handler may register others
            const HubResult result = handler(userId, args);
            // An error and a result exclude each other in a completion. An undefined result is
            // left out, which a client reads as a call without a return value.
            if (!result.error.isEmpty())
                completion.insert("error", result.error);
            else if (!result.result.isUndefined())
                completion.insert("result", result.result);
        }
        // An invocation without an id expects no answer. The handler may also have ended the
        // connection, hence the second test.
        if (!invocationId.isEmpty() && m_hubs.contains(h))
            sendRecord(h, completion);
        break;
    }
    case 7:
        closeHub(h, 1000);
        break;
    default: // pings and anything else
        break;
    }
}

void Server::onHubInvocation(const QString &target, HubHandler handler)
{
    if (m_hubHandlers.contains(target))
        qWarning("devserver: hub target %s registered twice; the later handler wins", qPrintable(target));
    m_hubHandlers.insert(target, std::move(handler));
}

QList<Server::HubConn *> Server::hubsOf(const QString &userId, bool acceptedOnly) const
{
    QList<HubConn *> out;
    // An empty userId stands for all users. Connections that are closing are left out. The list is
    // a separate copy, so callers can close connections while looping over it.
    for (HubConn *h : m_hubs)
        if ((userId.isEmpty() || h->userId == userId) && (!acceptedOnly || h->accepted) && h->socket && !h->closeSent)
            out.append(h);
    return out;
}

void Server::invokeOnUser(const QString &userId, const QString &target, const QJsonArray &args)
{
    // Without this test an empty id would reach hubsOf() as a request for everyone, and a message
    // meant for one user would go to all.
    if (userId.isEmpty())
        return;
    const QJsonObject msg{{"type", 1}, {"target", target}, {"arguments", args}};
    for (HubConn *h : hubsOf(userId, true))
        sendRecord(h, msg);
}

void Server::invokeOnUsers(const QStringList &userIds, const QString &target, const QJsonArray &args)
{
    QStringList seen;
    for (const QString &id : userIds) {
        // A repeated id is skipped, so a user listed twice still gets the message once per
        // connection.
        if (seen.contains(id))
            continue;
        seen.append(id);
        invokeOnUser(id, target, args);
    }
}

void Server::invokeOnAll(const QString &target, const QJsonArray &args)
{
    const QJsonObject msg{{"type", 1}, {"target", target}, {"arguments", args}};
    for (HubConn *h : hubsOf({}, true))
        sendRecord(h, msg);
}

bool Server::isOnline(const QString &userId) const
{
    // A connection that is closing still counts until hubGone() removes it, so a user goes offline
    // at that point and not earlier.
    for (HubConn *h : m_hubs)
        if (h->userId == userId && h->accepted)
            return true;
    return false;
}

QStringList Server::onlineUsers() const
{
    QStringList out;
    for (HubConn *h : m_hubs)
        if (h->accepted && !out.contains(h->userId))
            out.append(h->userId);
    return out;
}

int Server::hubConnectionCount(const QString &userId) const
{
    int n = 0;
    // Counts connections that have not completed the handshake as well, unlike onlineUsers().
    for (HubConn *h : m_hubs)
        if (userId.isEmpty() || h->userId == userId)
            ++n;
    return n;
}

void Server::sendHubClose(const QString &userId, const QString &error, bool allowReconnect, const QString &deviceId)
{
    QJsonObject msg{{"type", 7}, {"allowReconnect", allowReconnect}};
    if (!error.isEmpty())
        msg.insert("error", error);
    const QByteArray text = QJsonDocument(msg).toJson(QJsonDocument::Compact) + recordSeparator;
    // Includes connections still in the handshake, and an empty userId addresses everyone. With a
    // deviceId given, the user's other devices stay connected.
    for (HubConn *h : hubsOf(userId, false)) {
        if (!deviceId.isEmpty() && h->deviceId != deviceId)
            continue;
        sendFrame(h, 0x1, text); // even when silent: the test asked for exactly this
        closeHub(h, 1000);
    }
}

void Server::sendHubRaw(const QString &userId, const QByteArray &text)
{
    // Goes past sendText(), so muting, merging and splitting don't apply. No separator is added
    // either: the caller supplies the exact text, which allows broken records to be sent.
    for (HubConn *h : hubsOf(userId, false))
        sendFrame(h, 0x1, text);
}

void Server::dropHubConnections(const QString &userId)
{
    // The sockets are aborted without a close frame, so clients see a lost connection and not an
    // orderly end. The list is a copy, which matters because hubGone() may shrink m_hubs during
    // the loop.
    for (HubConn *h : hubsOf(userId, false))
        if (h->socket)
            h->socket->abort();
}

} // namespace dev
