#pragma once

#include "core/guarded.h"
#include "core/reply.h"
#include "core/serviceaddress.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class AccountSession;
class NetReply;
struct NetRequest;

// The process-wide REST client. Every request goes to baseUrl() + "/api" + path with the fixed
// headers; authorized calls carry the bearer token and survive one expired token: on 401 the
// tokens are refreshed once (however many requests wait) and each request is repeated once.
class Api : public QObject
{
    Q_OBJECT
public:
    static Api *instance();

    // Sends for the account signed in now (authorizedFor the active session).
    void authorized(const QString &verb, const QString &path, const QJsonObject &body, ReplyCallback done);
    // Sends with the session's own token; on 401 refreshes once and repeats once. A request of a
    // session that has ended, or that ends before the answer, completes once as cancelled; one
    // sent while its session is ending (its last words) goes out but is not repeated. Without a
    // session (the sign-in page, tools) the session store's token is used.
    void authorizedFor(AccountSession *session, const QString &verb, const QString &path, const QJsonObject &body,
                       ReplyCallback done);
    // authorized() without a body of its own (GET/DELETE send none, other verbs "{}").
    void call(const QString &verb, const QString &path, ReplyCallback done);
    // No Authorization header, no refresh (sign-in).
    void anonymous(const QString &verb, const QString &path, const QJsonObject &body, ReplyCallback done);
    // Multipart POST of one local file; done gets the stored file's URL, or empty on failure.
    void upload(const QString &path, const QString &filePath, const QString &field,
                std::function<void(const QString &url)> done);
    // Refreshes the tokens once, however many callers wait; continuation(renewed) runs for each.
    // For requests built outside this class (multipart uploads) that got a 401.
    void renew(std::function<void(bool renewed)> continuation) { refresh(std::move(continuation)); }
    // Builds and sends one request; an empty token sends no Authorization header. The caller
    // owns the returned reply.
    NetReply *send(const QString &verb, const QString &path, const QJsonObject &body, const QString &token);
    // A request to baseUrl() + "/api" + path with the program's User-Agent and device id, for
    // callers that build their own (multipart uploads); token empty: no Authorization header.
    static NetRequest request(const QString &path, const QString &token);

    // The reply's outcome; schedules the network reply for deletion.
    static Reply replyOf(NetReply *reply);

Q_SIGNALS:
    // The service rejected the refresh token; the stored sign-in is already erased.
    void signedOut();
    // New tokens were stored.
    void renewed();

private:
    Api();
    void refresh(std::function<void(bool)> continuation);
    void finishRefresh(bool ok);
    void whenFinished(NetReply *reply, std::function<void(const Reply &)> handler);

    bool refreshing = false;
    std::vector<std::function<void(bool)>> waiters;
};
