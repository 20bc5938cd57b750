#include "core/api.h"

#include "core/accountsession.h"
#include "core/serviceregistry.h"
#include "core/sessionstore.h"

#include "platform/network.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QPointer>

Api *Api::instance()
{
    static QPointer<Api> api;
    if (!api)
        api = ServiceRegistry::adopt(new Api);
    return api;
}

Api::Api()
{
    // A refresh in flight, and the requests waiting for it, belong to the account that ends:
    // they complete as not renewed (and so as cancelled), and the next account starts with no
    // refresh pending. They complete a turn later, as the session's other requests do, once the
    // windows that asked for them have gone.
    AccountSession::onBegin(this, [this](AccountSession *session) {
        connect(session, &AccountSession::ended, this, [this] {
            refreshing = false;
            std::vector<std::function<void(bool)>> queued;
            queued.swap(waiters);
            QMetaObject::invokeMethod(this, [queued = std::move(queued)] {
                for (const auto &continuation : queued)
                    continuation(false);
            }, Qt::QueuedConnection);
        });
    });
}

NetRequest Api::request(const QString &path, const QString &token)
{
    NetRequest request;
    request.url = QUrl(baseUrl() + QStringLiteral("/api") + path, QUrl::TolerantMode);
    request.setHeader("User-Agent", userAgent().toUtf8());
    if (!token.isEmpty())
        request.setHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader("X-Device-Id", SessionStore::instance().deviceId.toUtf8());
    return request;
}

NetReply *Api::send(const QString &verb, const QString &path, const QJsonObject &body, const QString &token)
{
    NetRequest made = request(path, token);
    made.setHeader("Accept", "application/json");
    made.verb = verb.toUtf8();
    const bool withBody = verb != QLatin1String("GET") && (verb != QLatin1String("DELETE") || !body.isEmpty());
    if (withBody) {
        made.setHeader("Content-Type", "application/json; charset=utf-8");
        made.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    return net::send(made, this);
}

Reply Api::replyOf(NetReply *reply)
{
    Reply r;
    r.status = reply->status();
    r.body = reply->readAll();
    // The status line came, but the body was cut, timed out or broke off: no whole answer
    // arrived, so none is handed on (a part of a list would pass for the whole of it).
    if (reply->brokeOff()) {
        r.status = 0;
        r.body.clear();
    }
    if (r.status == 0)
        r.error = reply->errorString();
    r.cancelled = AccountSession::wasCancelled(reply);
    reply->deleteLater();
    return r;
}

void Api::whenFinished(NetReply *reply, std::function<void(const Reply &)> handler)
{
    // The Api as context: the handler runs once, on the GUI thread, and never after the Api.
    connect(reply, &NetReply::finished, this, [reply, handler = std::move(handler)] {
        handler(replyOf(reply));
    });
}

void Api::authorized(const QString &verb, const QString &path, const QJsonObject &body, ReplyCallback done)
{
    authorizedFor(AccountSession::active(), verb, path, body, std::move(done));
}

void Api::authorizedFor(AccountSession *session, const QString &verb, const QString &path, const QJsonObject &body,
                        ReplyCallback done)
{
    // A last word of an ending account (a call's hang-up, a group call's notice) is answered
    // whatever comes after.
    const bool forSession = session != nullptr && session->isLive();
    QPointer<AccountSession> owner = session;
    // Whether the account that asked is still the one to answer: gone or ended, the answer (and
    // a second try with the next account's token) would act on the wrong account.
    auto over = [forSession, owner] { return forSession && (!owner || owner->hasEnded()); };
    auto cancel = [done] {
        if (done)
            done(Reply::cancellation());
    };
    if (session && session->hasEnded()) {
        QMetaObject::invokeMethod(this, cancel, Qt::QueuedConnection);
        return;
    }
    const QString token = session ? session->accessToken() : SessionStore::instance().accessToken;
    NetReply *reply = send(verb, path, body, token);
    if (session)
        session->track(reply);
    whenFinished(reply, [this, verb, path, body, owner, over, cancel, done](const Reply &first) {
        if (first.cancelled || over()) {
            cancel();
            return;
        }
        // A last word of an ending account is not repeated: a refresh now would renew the next one.
        if (first.status != 401 || (owner && !owner->isLive())) {
            if (done)
                done(first);
            return;
        }
        refresh([this, verb, path, body, owner, over, cancel, done, first](bool renewed) {
            if (over()) {
                cancel();
                return;
            }
            if (!renewed) {
                if (done)
                    done(first);
                return;
            }
            const QString again = owner ? owner->accessToken() : SessionStore::instance().accessToken;
            NetReply *second = send(verb, path, body, again);
            if (owner)
                owner->track(second);
            whenFinished(second, [over, cancel, done](const Reply &answer) {
                if (answer.cancelled || over()) {
                    cancel();
                    return;
                }
                if (done)
                    done(answer);
            });
        });
    });
}

void Api::call(const QString &verb, const QString &path, ReplyCallback done)
{
    authorized(verb, path, QJsonObject(), std::move(done));
}

void Api::anonymous(const QString &verb, const QString &path, const QJsonObject &body, ReplyCallback done)
{
    whenFinished(send(verb, path, body, QString()), [done = std::move(done)](const Reply &reply) {
        if (done)
            done(reply);
    });
}

void Api::refresh(std::function<void(bool)> continuation)
{
    waiters.push_back(std::move(continuation));
    if (refreshing)
        return;
    const QString token = SessionStore::instance().refreshToken;
    if (token.isEmpty()) {
        finishRefresh(false);
        return;
    }
    refreshing = true;
    NetReply *reply = send(QStringLiteral("POST"), QStringLiteral("/auth/refresh"),
                                QJsonObject{{QStringLiteral("refreshToken"), token}}, QString());
    AccountSession *session = AccountSession::active();
    if (session)
        session->track(reply);
    QPointer<AccountSession> owner = session;
    whenFinished(reply, [this, token, owner, forSession = session != nullptr](const Reply &r) {
        // The account ended while its refresh was under way: its waiters were told already, and
        // its new tokens must not land over the next account's.
        if (r.cancelled || (forSession && (!owner || owner->hasEnded())))
            return;
        const QJsonObject data = r.data().toObject();
        const QString access = data.value(QLatin1String("accessToken")).toString();
        if (access.isEmpty()) {
            if (r.error.isEmpty() && (r.status == 400 || r.status == 401 || r.status == 403)) {
                SessionStore::instance().clear(QStringLiteral("продление отклонено"));
                emit signedOut();
            }
            finishRefresh(false);
            return;
        }
        QString newRefresh = data.value(QLatin1String("refreshToken")).toString();
        if (newRefresh.isEmpty())
            newRefresh = token;
        const QString userId = data.value(QLatin1String("user")).toObject().value(QLatin1String("id")).toString();
        SessionStore::instance().save(access, newRefresh, userId);
        emit renewed();
        finishRefresh(true);
    });
}

void Api::finishRefresh(bool ok)
{
    refreshing = false;
    std::vector<std::function<void(bool)>> queued;
    queued.swap(waiters);
    for (auto &continuation : queued)
        continuation(ok);
}

void Api::upload(const QString &path, const QString &filePath, const QString &field,
                 std::function<void(const QString &url)> done)
{
    auto *file = new QFile(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        if (done)
            done(QString());
        return;
    }
    NetPart part;
    part.headers.append({"Content-Type", QMimeDatabase().mimeTypeForFile(filePath).name().toUtf8()});
    QString name = QFileInfo(filePath).fileName();
    name.replace(QLatin1Char('"'), QLatin1Char('_'));
    // Line breaks in a name would end the part header early.
    name.replace(QLatin1Char('\r'), QLatin1Char('_')).replace(QLatin1Char('\n'), QLatin1Char('_'));
    QString fieldName = field;
    fieldName.replace(QLatin1Char('"'), QLatin1Char('_'));
    // UTF-8, as browsers send it: a Cyrillic file name must arrive intact.
    part.headers.append({"Content-Disposition",
                         QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(fieldName, name).toUtf8()});
    part.device = file;

    NetRequest made = request(path, SessionStore::instance().accessToken);
    made.verb = "POST";
    made.parts.append(part);
    NetReply *reply = net::send(made, this);
    connect(reply, &NetReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        QString url = body.value(QLatin1String("url")).toString();
        if (url.isEmpty())
            url = body.value(QLatin1String("data")).toObject().value(QLatin1String("url")).toString();
        if (done)
            done(reply->failed() ? QString() : url);
    });
}
