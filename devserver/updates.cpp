// The desktop update feed of the stand-in: a signed manifest and its archive, for the updater's
// tests and for trying an update by hand.
#include "devserver/updates.h"

#include "devserver/devserver.h"

#include <QJsonDocument>

#include <sodium.h>

namespace dev {

// The manifest travels as a JSON string rather than a nested object, so the receiver gets the
// exact bytes that were signed and need not serialise the object again.
QByteArray UpdateFeed::envelope(const QJsonObject &manifest, const QByteArray &secretKey, bool corrupt)
{
    const QByteArray text = QJsonDocument(manifest).toJson(QJsonDocument::Compact);
    QJsonObject out{{"manifest", QString::fromUtf8(text)}};
    // A key of another length, including an empty one, or a failed library start leaves the
    // envelope unsigned instead of failing. sodium_init() returns 1 when it has already run, so
    // repeated calls pass.
    if (secretKey.size() == crypto_sign_SECRETKEYBYTES && sodium_init() >= 0) {
        // The signed message is the prefix line plus the manifest text, but only the text is sent;
        // a verifier has to put the same prefix, newline included, in front.
        const QByteArray message = QByteArray("VornArdis update manifest v1\n") + text;
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
        // The flip comes after signing, so the signature keeps its length and hex form and fails
        // only in verification.
        if (corrupt)
            signature[5] = char(signature.at(5) ^ 0x10);
        out.insert("signature", QString::fromLatin1(signature.toHex()));
    }
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

} // namespace dev

namespace {

void install(dev::Server &server)
{
    server.route("GET", "/downloads/desktop/:name", [&server](const dev::Request &req) {
        dev::UpdateFeed &feed = server.ext<dev::UpdateFeed>();
        const QString name = req.param("name");
        if (name.endsWith(QLatin1String(".json"))) {
            if (feed.manifest.isEmpty())
                return dev::Response::error(404, QStringLiteral("Обновлений нет"));
            dev::Response r;
            r.contentType = "application/json";
            r.body = dev::UpdateFeed::envelope(feed.manifest, feed.secretKey, feed.corruptSignature);
            return r;
        }
        if (name != feed.archiveName || feed.archive.isEmpty())
            return dev::Response::error(404, QStringLiteral("Файл не найден"));
        // Only requests that get the archive are counted; a wrong name or an empty archive has
        // already returned 404.
        ++feed.archiveRequests;
        feed.lastRange = req.header("range");
        dev::Response r = dev::Response::bytes(feed.archive, "application/octet-stream");
        r.acceptRanges = !feed.ignoreRange;
        r.cutAfter = feed.cutOnce;
        r.holdAfter = feed.holdOnce;
        // Both limits serve one answer: they are copied into the response and then reset to -1.
        feed.cutOnce = feed.holdOnce = -1;
        return r;
    }, dev::Auth::None);
}

} // namespace

VORN_DEV_MODULE(60, install)
