#include "core/api.h"

#include "core/accountscope.h"
#include "core/serviceregistry.h"
#include "core/sessionstore.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

constexpr int transferTimeoutMs = 30000;

// Errors of the connection (a close, a timeout, the transfer timeout's abort) or a broken
// message, as opposed to those Qt derives from an HTTP status (a 400 among them).
bool answerBrokeOff(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code > 0 && code < 100) || error == QNetworkReply::ProtocolFailure
           || error == QNetworkReply::ProtocolUnknownError;
}

QNetworkRequest baseRequest(const QString &path)
{
    QNetworkRequest request(QUrl(baseUrl() + QStringLiteral("/api") + path, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    return request;
}

} // namespace

Api *Api::instance()
{
    static QPointer<Api> api;
    if (!api)
        api = ServiceRegistry::adopt(new Api);
    return api;
}

Api::Api()
{
    manager = new QNetworkAccessManager(this);
    manager->setTransferTimeout(transferTimeoutMs);
    // A refresh in flight, and the requests waiting for it, belong to the account that ended:
    // its reply is dropped unanswered, and the next account starts with no refresh pending.
    AccountScope::onEnd(this, [this] {
        refreshing = false;
        waiters.clear();
    });
}

QNetworkReply *Api::send(const QString &verb, const QString &path, const QJsonObject &body, const QString &token)
{
    QNetworkRequest request = baseRequest(path);
    request.setRawHeader("Accept", "application/json");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("X-Device-Id", SessionStore::instance().deviceId.toUtf8());

    const bool withBody = verb != QLatin1String("GET") && (verb != QLatin1String("DELETE") || !body.isEmpty());
    if (!withBody)
        return manager->sendCustomRequest(request, verb.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    return manager->sendCustomRequest(request, verb.toUtf8(), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

Reply Api::replyOf(QNetworkReply *reply)
{
    Reply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    // The status line came, but the body was cut, timed out or broke off: no whole answer
    // arrived, so none is handed on (a part of a list would pass for the whole of it).
    if (answerBrokeOff(reply->error())) {
        r.status = 0;
        r.body.clear();
    }
    if (r.status == 0)
        r.error = reply->errorString();
    reply->deleteLater();
    return r;
}

void Api::whenFinished(QNetworkReply *reply, std::function<void(const Reply &)> handler)
{
    // The Api as context: the handler runs once, on the GUI thread, and never after the Api.
    connect(reply, &QNetworkReply::finished, this, [reply, handler = std::move(handler)] {
        handler(replyOf(reply));
    });
}

void Api::authorized(const QString &verb, const QString &path, const QJsonObject &body, ReplyCallback done)
{
    QNetworkReply *reply = send(verb, path, body, SessionStore::instance().accessToken);
    QPointer<AccountScope> scope = AccountScope::current();
    whenFinished(reply, [this, verb, path, body, scope, done = std::move(done)](const Reply &first) {
        // The account that asked is gone: the answer, and any second try with the next
        // account's token, would act on the wrong account.
        if (!scope || scope->hasEnded())
            return;
        if (first.status != 401) {
            if (done)
                done(first);
            return;
        }
        refresh([this, verb, path, body, scope, done, first](bool renewed) {
            if (!scope || scope->hasEnded())
                return;
            if (!renewed) {
                if (done)
                    done(first);
                return;
            }
            QNetworkReply *again = send(verb, path, body, SessionStore::instance().accessToken);
            whenFinished(again, [done](const Reply &second) {
                if (done)
                    done(second);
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
    QNetworkReply *reply = send(QStringLiteral("POST"), QStringLiteral("/auth/refresh"),
                                QJsonObject{{QStringLiteral("refreshToken"), token}}, QString());
    AccountScope::current()->track(reply);
    whenFinished(reply, [this, token](const Reply &r) {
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
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QMimeDatabase().mimeTypeForFile(filePath).name());
    QString name = QFileInfo(filePath).fileName();
    name.replace(QLatin1Char('"'), QLatin1Char('_'));
    // Line breaks in a name would end the part header early.
    name.replace(QLatin1Char('\r'), QLatin1Char('_')).replace(QLatin1Char('\n'), QLatin1Char('_'));
    QString fieldName = field;
    fieldName.replace(QLatin1Char('"'), QLatin1Char('_'));
    // UTF-8, as browsers send it: a Cyrillic file name must arrive intact.
    part.setRawHeader("Content-Disposition",
                      QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(fieldName, name).toUtf8());
    part.setBodyDevice(file);
    file->setParent(multi);
    multi->append(part);

    QNetworkRequest request = baseRequest(path);
    request.setRawHeader("Authorization", "Bearer " + SessionStore::instance().accessToken.toUtf8());
    request.setRawHeader("X-Device-Id", SessionStore::instance().deviceId.toUtf8());
    QNetworkReply *reply = manager->post(request, multi);
    multi->setParent(reply);
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        QString url = body.value(QLatin1String("url")).toString();
        if (url.isEmpty())
            url = body.value(QLatin1String("data")).toObject().value(QLatin1String("url")).toString();
        if (done)
            done(reply->error() != QNetworkReply::NoError ? QString() : url);
    });
}
