#pragma once

// The loopback stand-in of the VornArdis service: real HTTP/1.1 and WebSocket on 127.0.0.1,
// in-memory state seeded with demo data, rights enforced the way the real service does.
//
// Writing a module (one file per feature area, devserver/<area>.cpp):
//
//     #include "devserver/devserver.h"
//     namespace {
//     struct Polls { QHash<QString, QJsonObject> byId; };      // per-server state of the module
//     void install(dev::Server &server)
//     {
//         server.route("GET", "/api/polls/:id", [&server](const dev::Request &req) {
//             auto &polls = server.ext<Polls>();
//             if (!polls.byId.contains(req.param("id")))
//                 return dev::Response::error(404, "Опрос не найден");
//             return dev::Response::json(polls.byId.value(req.param("id")));
//         });                                                 // Auth::Required is the default
//         server.onHubInvocation("Vote", [&server](const QString &userId, const QJsonArray &args)
//                                            -> dev::HubResult {
//             server.invokeOnUser(userId, "PollUpdated", {args.at(0)});
//             return {};                                      // completion without a result
//         });
//     }
//     }
//     VORN_DEV_MODULE(50, install)
//
// Every dev::Server instance (the program, and each test that starts one in-process) runs every
// registered module's install function once, in ascending order (ties by name), after the
// framework's own routes and the demo users exist. Modules keep their state in server.ext<T>(),
// never in globals, so parallel servers in one test process stay apart.
//
// Paths: routes are registered with their full path, "/api" included ("/api/chats/:id").
// ":name" matches one path segment (percent-decoded, read with Request::param); a final "*name"
// matches the rest of the path, slashes included. When several routes match, the one with more
// literal segments wins, so "/api/chats/folders" beats "/api/chats/:id".
//
// Everything runs on the thread that owns the Server (the GUI thread in tests); handlers must not
// block. A slow answer uses the asynchronous route form and responds later.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeindex>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace dev {

class Server;

// One part of a multipart/form-data body.
struct FormPart
{
    QByteArray name;        // the form field name
    QString fileName;       // empty for a plain field
    QByteArray contentType; // as the client sent it; empty when it sent none
    QByteArray body;
};

struct Request
{
    QByteArray method;                       // "GET", "POST", … exactly as sent
    QString path;                            // decoded path without the query: "/api/chats/7"
    QUrlQuery query;                         // the query string
    QHash<QByteArray, QByteArray> headers;   // names in lower case: "authorization"
    QByteArray body;
    QString userId;   // from the bearer token; empty on Auth::None routes without a valid token
    QString deviceId; // the device the token was issued to, else the "X-Device-Id" header
    QHash<QString, QString> params;          // ":name" and "*name" segments of the route

    QString param(const QString &name) const { return params.value(name); }
    QByteArray header(const QByteArray &lowerCaseName) const { return headers.value(lowerCaseName); }
    // The body as a JSON object; an empty object when it is not one.
    QJsonObject json() const;
    // The body as multipart/form-data parts (empty when it is not multipart).
    QList<FormPart> multipart() const;
    // A query item, percent-decoded.
    QString queryValue(const QString &key) const;
};

struct Response
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Serve a file from disk instead of body (read when sent). With acceptRanges the framework
    // answers "Range: bytes=…" requests with 206 and the slice (or 416), for media seeking.
    QString filePath;
    bool acceptRanges = false;
    // Tests of interrupted downloads: send the headers and only this many bytes of the body
    // (after any range is applied), then close the connection. -1: the whole body.
    qint64 cutAfter = -1;
    // Tests of a download in progress: send the headers and only this many bytes of the body,
    // then send nothing more and keep the connection open (the client waits until it gives up).
    qint64 holdAfter = -1;

    // The value as it stands: {"id":…} or […].
    static Response json(const QJsonValue &value, int status = 200);
    // The value wrapped: {"data": value}.
    static Response data(const QJsonValue &value, int status = 200);
    // {"error": message} with the status (400, 403, 404, 409, 500 …).
    static Response error(int status, const QString &message);
    static Response noContent();
    // Raw bytes, ranged (images, voice, video kept in memory).
    static Response bytes(const QByteArray &body, const QByteArray &contentType);
    // A file on disk, ranged; 404 when it does not exist.
    static Response file(const QString &path, const QByteArray &contentType = {});

    Response &withHeader(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }
};

enum class Auth {
    Required, // a valid, unexpired bearer token, else 401
    Optional, // userId filled when a valid token came, else empty
    None,     // no token looked at
};

using Responder = std::function<void(const Response &)>;
using Handler = std::function<Response(const Request &)>;
// Delayed answer: call respond exactly once (later is fine; the connection may be gone by then,
// the call is then dropped).
using AsyncHandler = std::function<void(const Request &, Responder respond)>;

// Outcome of a client hub invocation. Only sent back when the client gave an "invocationId".
struct HubResult
{
    QJsonValue result = QJsonValue::Undefined; // Undefined: a completion without "result"
    QString error;                             // non-empty: a completion with "error"
    static HubResult fail(const QString &message)
    {
        HubResult r;
        r.error = message;
        return r;
    }
    static HubResult ok(const QJsonValue &value)
    {
        HubResult r;
        r.result = value;
        return r;
    }
};
using HubHandler = std::function<HubResult(const QString &userId, const QJsonArray &args)>;

// A user of the service. Shared by every module: modules may read and change the table through
// Server::users(), Server::user() and Server::addUser().
struct User
{
    QString id;
    QString displayName;
    QString username;
    QString phone;          // "+79990000001"
    QString avatarUrl;      // a service path ("/uploads/…") or empty
    QString bio;
    bool isBot = false;
    bool lastSeenHidden = false;
    QDateTime lastSeenAt;   // UTC; refreshed when the last hub connection of the user ends
    QString statusEmoji;
    QString staffBadge;
    bool isComposer = false;
    QDateTime vipExpiresAt; // invalid: no VIP
    QString vipRingColors;
    QJsonObject extra;      // further members a module wants in the user's JSON

    // The person record as the client reads it ("id", "displayName", "username", "avatarUrl",
    // "isBot", "isOnline", "lastSeenAt", "lastSeenHidden", "statusEmoji", "staffBadge",
    // "isComposer", "isVip", "vipExpiresAt", "vipRingColors"). isOnline comes from the hub.
    QJsonObject toJson(bool online) const;
};

// Demo data every server starts with. "u1" is the account a developer signs in as.
namespace demo {
inline constexpr const char *meId = "u1";
inline constexpr const char *mePhone = "+79990000001";
// u2 … u6 are people, u7 a bot; see Server::seedUsers for their names.
} // namespace demo

// Ways to make the service misbehave, for tests. All off by default; change any time.
struct Faults
{
    // Hub: after accepting the WebSocket upgrade, close at once with this code (e.g. 1008,
    // before any handshake). 0: off.
    int hubCloseCode = 0;
    // Hub: answer the WebSocket upgrade with this HTTP status instead (e.g. 401, 503). 0: off.
    int hubUpgradeStatus = 0;
    // Hub: read the client's handshake but never answer it.
    bool hubNoHandshakeReply = false;
    // Hub: answer the handshake with {"error": text}.
    QString hubHandshakeError;
    // Hub: send nothing at all on any connection (no pings, no replies, no events).
    bool hubSilent = false;
    // Hub: cut every outgoing text into frames of at most this many bytes (whole UTF-8
    // characters per frame). 0: off.
    int hubSplitBytes = 0;
    // Hub: hold outgoing records for one turn of the event loop and send all that piled up in
    // one frame (the handshake reply and the first event then share a frame).
    bool hubMergeRecords = false;
    // Hub: ping interval (15000 in the real service); 0 disables server pings.
    int hubPingMs = 15000;
    // Hub: answer the handshake, then fall silent on every connection: no pings, no events, no
    // completions, while the connection stays open.
    bool hubMuteAfterHandshake = false;
};

// One HTTP misbehaviour: requests whose path starts with pathPrefix (empty: every request) are
// answered with status (0: handled normally) after delayMs, at most count times (-1: always).
struct HttpFault
{
    QString pathPrefix;
    int status = 0;
    int delayMs = 0;
    int count = -1;
    QByteArray method; // empty: any method
    // With delayMs: a client that gives up while its request is held (an upload cut off, a
    // request aborted) gets it never handled, so a held upload stores nothing unless it completes.
    bool dropWhenGone = false;
    bool wholePath = false; // pathPrefix is the whole path, not a prefix
    // Shapes of the normal answer (status 0): the headers promise the whole body, and then
    // cutBodyAt >= 0: only that many bytes of it come, and the connection closes;
    // stallBodyAt >= 0: only that many bytes come, and the connection stays open, silent;
    // padBytes > 0: the body comes whole, followed by that many bytes of JSON white space
    // (an answer far larger than the request called for, still well-formed).
    qint64 cutBodyAt = -1;
    qint64 stallBodyAt = -1;
    qint64 padBytes = 0;
};

struct TlsOptions
{
    QString certPath; // PEM leaf certificate (may hold the chain)
    QString keyPath;  // PEM private key
};

// What the server saw: one entry per HTTP request, for tests.
struct LoggedRequest
{
    QByteArray method;
    QString path;
    QString query;
    QString userId;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

class Server : public QObject
{
    Q_OBJECT
public:
    // Seeds the demo users and runs every registered module (unless installModules is false,
    // for framework tests).
    explicit Server(QObject *parent = nullptr, bool installModules = true);
    ~Server() override;

    // Listens on 127.0.0.1 (port 0: a free port). With tls, https/wss only.
    bool listen(quint16 port = 0, const TlsOptions &tls = {});
    quint16 port() const;
    bool secure() const { return m_secure; }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>"
    QString baseUrl() const;

    // ---- routes
    void route(const QByteArray &method, const QString &pattern, Handler handler, Auth auth = Auth::Required);
    void routeAsync(const QByteArray &method, const QString &pattern, AsyncHandler handler,
                    Auth auth = Auth::Required);

    // ---- tokens
    // New access and refresh tokens for a user on a device: {"accessToken", "refreshToken",
    // "expiresIn" (seconds), "user": the user's JSON}. This is also the answer of the sign-in
    // routes and of "/api/auth/refresh".
    QJsonObject issueTokens(const QString &userId, const QString &deviceId);
    // The user of a valid access token, else empty.
    QString userForAccessToken(const QString &token) const;
    // Lifetime of new access tokens (default one hour); tests make it short.
    void setAccessTokenLifetimeMs(qint64 ms) { m_accessLifetimeMs = ms; }
    // Makes every access token issued so far invalid (as if they expired); refresh tokens stay.
    void expireAccessTokens();
    // Revokes one refresh token (and the access tokens issued with it); false when unknown.
    bool revokeRefreshToken(const QString &refreshToken);
    // Revokes every token of a user on one device (empty deviceId: all devices).
    void revokeUser(const QString &userId, const QString &deviceId = {});
    // The devices a user holds refresh tokens on, with their last use.
    struct Session { QString refreshToken; QString userId; QString deviceId; QString userAgent; QDateTime createdAt; };
    QList<Session> sessions(const QString &userId) const;
    std::optional<Session> refreshSession(const QString &refreshToken) const;

    // The code the phone sign-in accepts for every number (a development service prints it).
    QString demoCode() const { return m_demoCode; }
    void setDemoCode(const QString &code) { m_demoCode = code; }

    // ---- users
    QMap<QString, User> &users() { return m_users; }
    const QMap<QString, User> &users() const { return m_users; }
    User *user(const QString &id);               // nullptr when unknown
    const User *user(const QString &id) const;
    User *userByPhone(const QString &phone);     // digits compared, "+" and spaces ignored
    User &addUser(const User &user);             // a new id is made when user.id is empty
    QJsonObject userJson(const QString &id) const; // {} when unknown

    // ---- hub ("/hubs/chat")
    // One invocation to every accepted hub connection of the user (or users).
    void invokeOnUser(const QString &userId, const QString &target, const QJsonArray &args);
    void invokeOnUsers(const QStringList &userIds, const QString &target, const QJsonArray &args);
    void invokeOnAll(const QString &target, const QJsonArray &args);
    // Handles a client invocation of target; the result goes back as a completion when the
    // client asked for one. Unknown targets get an error completion.
    void onHubInvocation(const QString &target, HubHandler handler);
    bool isOnline(const QString &userId) const;
    QStringList onlineUsers() const;
    int hubConnectionCount(const QString &userId = {}) const; // every connection when empty
    // Sends a close message ({"type":7}, with "error" when given) to every connection of the user
    // (all users when userId is empty), then closes the WebSocket.
    // With a deviceId only that device's connections of the user are closed.
    void sendHubClose(const QString &userId = {}, const QString &error = {}, bool allowReconnect = true,
                      const QString &deviceId = {});
    // Sends text as one WebSocket text frame, exactly as given, to every connection of the user,
    // handshake done or not (tests of the client's record parsing).
    void sendHubRaw(const QString &userId, const QByteArray &text);
    // Drops the user's hub connections without a close message (a network loss).
    void dropHubConnections(const QString &userId = {});

    // ---- misbehaviour for tests
    Faults &faults() { return m_faults; }
    void addHttpFault(const HttpFault &fault) { m_httpFaults.append(fault); }
    void clearFaults();

    // ---- what the server saw
    const QList<LoggedRequest> &requestLog() const { return m_log; }
    int requestCount(const QByteArray &method, const QString &path) const;
    void clearRequestLog() { m_log.clear(); }

    // ---- in-memory files, served under "/uploads/<id>/<name>" with Range support
    // Returns the service path of the stored file.
    QString storeFile(const QByteArray &bytes, const QString &fileName, const QByteArray &contentType);
    struct StoredFile { QByteArray bytes; QString fileName; QByteArray contentType; QString ownerId; };
    const StoredFile *storedFile(const QString &servicePath) const;

    // ---- per-module state: one T per server, default-constructed on first use
    template<class T>
    T &ext()
    {
        auto &slot = m_ext[std::type_index(typeid(T))];
        if (!slot) {
            slot = std::make_shared<T>();
            m_extOrder.push_back(slot);
        }
        return *static_cast<T *>(slot.get());
    }

Q_SIGNALS:
    void requestReceived(const QByteArray &method, const QString &path);
    void hubConnected(const QString &userId);        // handshake accepted
    void hubDisconnected(const QString &userId);     // an accepted connection ended
    void hubInvoked(const QString &userId, const QString &target, const QJsonArray &args);
    void userOnlineChanged(const QString &userId, bool online);

private:
    struct Route;
    struct Connection;
    struct HubConn;
    friend struct Connection;

    void seedUsers();
    void onNewConnection();
    void readHttp(Connection *c);
    void dispatch(Connection *c, Request req, const QStringList &segments);
    void finish(Connection *c, const Request &req, Response resp);
    void writeResponse(Connection *c, const Request &req, const Response &resp);
    void upgradeHub(Connection *c, const Request &req);
    void readWs(HubConn *h);
    void onWsText(HubConn *h, const QByteArray &text);
    void onHubRecord(HubConn *h, const QJsonObject &msg);
    void sendRecord(HubConn *h, const QJsonObject &msg);
    void sendText(HubConn *h, const QByteArray &text);
    void sendFrame(HubConn *h, int opcode, const QByteArray &payload);
    void closeHub(HubConn *h, int code);
    void hubGone(HubConn *h);
    QString authenticate(const Request &req, QString *deviceId) const;
    QList<HubConn *> hubsOf(const QString &userId, bool acceptedOnly) const;

    QTcpServer *m_listener = nullptr;
    bool m_secure = false;
    std::vector<std::shared_ptr<Route>> m_routes;
    QHash<QString, HubHandler> m_hubHandlers;
    QMap<QString, User> m_users;
    struct AccessToken { QString userId; QString deviceId; QString refresh; qint64 expiresAtMs; };
    QHash<QString, AccessToken> m_access;
    QHash<QString, Session> m_refresh;
    qint64 m_accessLifetimeMs = 3600 * 1000;
    QString m_demoCode = QStringLiteral("123456");
    QList<HubConn *> m_hubs;
    QList<Connection *> m_connections;
    Faults m_faults;
    QList<HttpFault> m_httpFaults;
    QList<LoggedRequest> m_log;
    QHash<QString, StoredFile> m_files;
    std::map<std::type_index, std::shared_ptr<void>> m_ext;
    std::vector<std::shared_ptr<void>> m_extOrder;
};

// ---- self-registering modules
using ModuleInstall = void (*)(Server &);
// Registers a module; returns true so it can initialise a static. Use VORN_DEV_MODULE.
bool registerModule(int order, const char *name, ModuleInstall install);

} // namespace dev

#define VORN_DEV_CONCAT_(a, b) a##b
#define VORN_DEV_CONCAT(a, b) VORN_DEV_CONCAT_(a, b)
// In any devserver/*.cpp: VORN_DEV_MODULE(order, installFunction), installFunction being
// void(dev::Server &). Lower orders install first; the framework's own modules use 0–9.
#define VORN_DEV_MODULE(order, fn)                                                              \
    namespace {                                                                                 \
    [[maybe_unused]] const bool VORN_DEV_CONCAT(vornDevModule_, __LINE__) =                     \
        ::dev::registerModule(order, __FILE__ ":" #fn, fn);                                     \
    }
