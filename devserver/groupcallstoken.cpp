/*
 * Turns a media grant into a signed text token and back. The token is the base64url form of a
 * compact JSON object, a dot, and the base64url HMAC-SHA256 of that encoded text. Checking
 * recomputes the code before it decodes the JSON, so the fields are read only from a payload
 * signed with the same secret.
 */
#include "devserver/groupcallstoken.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

namespace {

constexpr auto encoding = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray mac(const QByteArray &payload, const QByteArray &secret)
{
    return QMessageAuthenticationCode::hash(payload, secret, QCryptographicHash::Sha256);
}

// Compares in time independent of where the first difference lies.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of every byte pair; it stays 0 only if all are equal.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QString dev::signMediaGrant(const MediaGrant &grant, const QByteArray &secret)
{
    const QJsonObject o{{QStringLiteral("sub"), grant.userId},
                        {QStringLiteral("name"), grant.name},
                        {QStringLiteral("room"), grant.room},
                        {QStringLiteral("mode"), grant.mode},
                        {QStringLiteral("exp"), double(grant.expires)}};
    const QByteArray payload = QJsonDocument(o).toJson(QJsonDocument::Compact).toBase64(encoding);
    return QString::fromLatin1(payload + '.' + mac(payload, secret).toBase64(encoding));
}

bool dev::checkMediaGrant(const QString &token, const QByteArray &secret, qint64 now, MediaGrant *grant)
{
    // With an empty secret anyone could compute a matching signature, so nothing is accepted.
    if (secret.isEmpty() || token.size() > 4096)
        return false;
    const QByteArray raw = token.toLatin1();
    const qsizetype dot = raw.indexOf('.');
    // Covers both a missing dot (-1) and an empty payload (0).
    if (dot <= 0)
        return false;
    const QByteArray payload = raw.left(dot);
    const auto signature = QByteArray::fromBase64Encoding(raw.mid(dot + 1), encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || !sameBytes(*signature, mac(payload, secret)))
        return false;
    const auto json = QByteArray::fromBase64Encoding(payload, encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!json)
        return false;
    const QJsonObject o = QJsonDocument::fromJson(*json).object();
    MediaGrant g;
    g.userId = o.value(QLatin1String("sub")).toString();
    g.name = o.value(QLatin1String("name")).toString();
    g.room = o.value(QLatin1String("room")).toString();
    g.mode = o.value(QLatin1String("mode")).toString();
    // A missing or non-numeric "exp" becomes 0 and fails as expired. A grant whose expiry equals
    // now still passes.
    g.expires = qint64(o.value(QLatin1String("exp")).toDouble());
    if (g.userId.isEmpty() || g.room.isEmpty() || g.expires < now)
        return false;
    if (g.mode != QLatin1String("call") && g.mode != QLatin1String("host") && g.mode != QLatin1String("watch"))
        return false;
    // Written only after every check has passed, so a failed call leaves the caller's grant
    // unchanged; null asks for the verdict alone.
    if (grant)
        *grant = g;
    return true;
}
