/*
 * Sends a local file as a multipart POST and turns the service's JSON answer into a Result. file()
 * and voice() note the active account first and pass it to post(), which makes the request,
 * repeats it once after a 401, checks for an ended account and reports an internal Answer that
 * each caller maps to its Result. The outcome comes through callbacks: done may run before file()
 * or voice() returns, or much later.
 */
#include "chat/upload.h"

#include "chat/pastedimages.h"
#include "core/accountsession.h"
#include "core/api.h"
#include "core/serviceaddress.h"
#include "core/sessionstore.h"
#include "platform/network.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QPointer>

namespace upload {

namespace {

// Left at its defaults it stands for a plain failure: not cancelled, file readable, no body.
// post() reports it like that when the tokens could not be renewed.
struct Answer
{
    bool ok = false;
    bool cancelled = false;
    bool opened = true; // false: the file could not be read, and nothing was sent
    QJsonObject body;
};

using Session = QPointer<AccountSession>;

// The upload was for an account that has ended (none: the sign-in page, tools).
bool over(const Session &session, bool forSession)
{
    // forSession is noted at the start because a null pointer alone is ambiguous: with the flag
    // set the account object has since been destroyed, without it there was none to begin with.
    return forSession && (!session || session->hasEnded());
}

// One multipart POST of the file, with the token of the account it is for; on 401 the tokens are
// renewed and the POST made once more. An account that ends first cancels it.
void post(QObject *context, Session session, bool forSession, const QString &endpoint, const QString &localPath,
          const QString &contentType, const QString &fileName, bool repeated, std::function<void(const Answer &)> done)
{
    if (over(session, forSession)) {
        Answer cancelled;
        cancelled.cancelled = true;
        done(cancelled);
        return;
    }
    // Opened anew for each attempt, so the repeat sends the file from its first byte.
    auto *file = new QFile(localPath);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        Answer unread;
        unread.opened = false;
        done(unread);
        return;
    }
    // Read at each attempt, so that the repeat carries the renewed token.
    const QString token = session ? session->accessToken() : SessionStore::instance().accessToken;
    NetRequest request;
    request.url = QUrl(baseUrl() + endpoint);
    request.verb = "POST";
    request.setHeader("User-Agent", userAgent().toUtf8());
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    NetPart part;
    part.headers = {{"Content-Type", contentType.toUtf8()},
                    {"Content-Disposition",
                     QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(partFileName(fileName)).toUtf8()}};
    part.device = file;
    request.parts.append(part);
    // Api holds it: one still running when the program ends is freed with Api.
    NetReply *reply = net::send(request, Api::instance());
    if (session)
        session->track(reply);
    // The deletion is deferred to the event loop, so the handler connected next can still read the
    // reply.
    QObject::connect(reply, &NetReply::finished, reply, &QObject::deleteLater);
    // context is the receiver: once it is destroyed the connection is gone and done is not called.
    QObject::connect(reply, &NetReply::finished, context,
                     [context, session, forSession, reply, endpoint, localPath, contentType, fileName, repeated,
                      done = std::move(done)] {
        // Tested before the status, so that a request aborted with its account is reported as
        // cancelled and not as a failed upload.
        if (AccountSession::wasCancelled(reply) || over(session, forSession)) {
            Answer cancelled;
            cancelled.cancelled = true;
            done(cancelled);
            return;
        }
        const int status = reply->status();
        // A second 401 (repeated is set), or one for an account that is no longer live, skips the
        // renewal and ends as an ordinary failure.
        if (status == 401 && !repeated && (!session || session->isLive())) {
            // The renewal callback is not tied to context by a connection, so this guard tells
            // whether context still exists.
            QPointer<QObject> guard(context);
            Api::instance()->renew([guard, session, forSession, endpoint, localPath, contentType, fileName, done](bool renewed) {
                if (!guard)
                    return;
                // When the account ended during the renewal, the code goes on to post() instead,
                // whose first check reports the upload as cancelled without sending.
                if (!renewed && !over(session, forSession)) {
                    done(Answer());
                    return;
                }
                post(guard, session, forSession, endpoint, localPath, contentType, fileName, true, done);
            });
            return;
        }
        Answer answer;
        // A body that is not a JSON object becomes an empty one, so the callers find no url in it.
        answer.body = QJsonDocument::fromJson(reply->readAll()).object();
        answer.ok = !reply->failed() && status >= 200 && status <= 299;
        done(answer);
    });
}

} // namespace

// Replaces character for character, so the length stays the same: a"b.txt becomes a_b.txt. A raw
// quote would end the filename value early and a line break would end the header line. Letters
// outside ASCII are kept.
QString partFileName(const QString &name)
{
    QString out = name;
    for (QChar &c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('"') || c == QLatin1Char('\\')
            || c.category() == QChar::Other_Format || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char('_');
    return out;
}

void file(QObject *context, const QString &localPath, bool asFile, std::function<void(const Result &)> done)
{
    const QString localName = QFileInfo(localPath).fileName();
    // The account asking now: a pasted picture still being written goes out for it, or not at all.
    const Session session = AccountSession::active();
    const bool forSession = !session.isNull();
    auto go = [context, session, forSession, localPath, localName, asFile, done](bool written) {
        if (!written) {
            done(Result{QString(), localName, false});
            return;
        }
        const QString type = QMimeDatabase().mimeTypeForFile(localPath).name();
        post(context, session, forSession, QStringLiteral("/api/files/upload"), localPath, type, localName, false,
             [localName, asFile, done](const Answer &answer) {
            Result r;
            r.cancelled = answer.cancelled;
            const QJsonValue url = answer.body.value(QLatin1String("url"));
            if (answer.ok && url.isString())
                r.url = url.toString();
            const QJsonValue original = answer.body.value(QLatin1String("originalName"));
            // The service's name is taken only along with a url; after a failure, or with a
            // missing or empty name, the local one stands. In the same way asFile overrides the
            // service's isImage.
            r.originalName = !r.url.isEmpty() && original.isString() && !original.toString().isEmpty()
                                 ? original.toString()
                                 : localName;
            r.isImage = !r.url.isEmpty() && !asFile && answer.body.value(QLatin1String("isImage")).toBool();
            done(r);
        });
    };
    // A pasted picture may still be on its way to disk.
    if (PastedImages::instance()->isWriting(localPath))
        PastedImages::instance()->whenWritten(localPath, context, go);
    else
        go(true);
}

void voice(QObject *context, const QString &localPath, std::function<void(const Result &)> done)
{
    const Session session = AccountSession::active();
    // Type and name are fixed, so the recording's own file name and extension do not reach the
    // service.
    post(context, session, !session.isNull(), QStringLiteral("/api/files/upload-voice"), localPath, QStringLiteral("audio/mp4"),
         QStringLiteral("voice.m4a"), false, [done](const Answer &answer) {
        Result r;
        const QJsonValue url = answer.body.value(QLatin1String("url"));
        if (answer.ok && url.isString())
            r.url = url.toString();
        r.cancelled = answer.cancelled;
        r.opened = answer.opened;
        done(r);
    });
}

} // namespace upload
