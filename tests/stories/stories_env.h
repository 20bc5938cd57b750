#pragma once

// What the story tests share: another user's client talking REST to the stand-in, and the
// uploads of stories the stand-in logged, taken apart into their form parts.

#include "devserver/devserver.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace storiestest {

// One call as userId (a device of its own); the HTTP status, and in *answer the reply's "data"
// (or the whole object when it has none).
inline int requestAs(dev::Server *server, QNetworkAccessManager &net, const QString &userId, const QByteArray &verb, const QString &path,
                     QJsonValue *answer = nullptr)
{
    const QString access = server->issueTokens(userId, QStringLiteral("other-1")).value("accessToken").toString();
    QNetworkRequest request(QUrl(server->baseUrl() + QStringLiteral("/api") + path));
    request.setRawHeader("Authorization", "Bearer " + access.toUtf8());
    QNetworkReply *reply = net.sendCustomRequest(request, verb);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    if (answer)
        *answer = doc.isObject() && doc.object().contains("data") ? doc.object().value("data") : QJsonValue(doc.object());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

inline QJsonValue getAs(dev::Server *server, QNetworkAccessManager &net, const QString &userId, const QString &path)
{
    QJsonValue answer;
    requestAs(server, net, userId, "GET", path, &answer);
    return answer;
}

// The story uploads in the stand-in's log, oldest first.
inline QList<const dev::LoggedRequest *> uploads(const dev::Server *server)
{
    QList<const dev::LoggedRequest *> out;
    for (const dev::LoggedRequest &r : server->requestLog())
        if (r.method == "POST" && r.path == QLatin1String("/api/stories"))
            out << &r;
    return out;
}

inline QList<dev::FormPart> formParts(const dev::LoggedRequest &r)
{
    dev::Request req;
    req.headers = r.headers;
    req.body = r.body;
    return req.multipart();
}

// A text part's value; for the file part its file name.
inline QByteArray field(const dev::LoggedRequest &r, const QByteArray &name)
{
    for (const dev::FormPart &p : formParts(r))
        if (p.name == name)
            return p.fileName.isEmpty() ? p.body : p.fileName.toUtf8();
    return QByteArray();
}

inline dev::FormPart filePart(const dev::LoggedRequest &r)
{
    for (const dev::FormPart &p : formParts(r))
        if (p.name == "file")
            return p;
    return {};
}

// The next story upload is answered only after ms.
inline void delayNextUpload(dev::Server *server, int ms)
{
    dev::HttpFault slow;
    slow.pathPrefix = "/api/stories";
    slow.method = "POST";
    slow.delayMs = ms;
    slow.count = 1;
    server->addHttpFault(slow);
}

// The bytes written to path (for the tools that look at a received file).
inline bool save(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace storiestest
