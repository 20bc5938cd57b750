#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The service's desktop update feed: "/downloads/desktop/<platform>.json" (the manifest, signed
// with the release key when one is set) and "/downloads/desktop/<archiveName>" (the archive,
// with byte ranges). A fresh server publishes nothing; tests fill the feed through
// server.ext<dev::UpdateFeed>().
namespace dev {

struct UpdateFeed
{
    QByteArray secretKey;             // Ed25519 secret key (64 bytes); empty: the manifest goes out unsigned
    QJsonObject manifest;             // served as is inside the envelope; empty: 404
    QByteArray archive;               // empty: 404
    QString archiveName = QStringLiteral("VornArdis-update.tar.gz");
    bool corruptSignature = false;    // one bit of the signature flipped
    qint64 cutOnce = -1;              // the next archive answer stops after this many bytes
    qint64 holdOnce = -1;             // the next archive answer sends this many bytes, then waits
    bool ignoreRange = false;         // range requests get the whole file with 200
    int archiveRequests = 0;
    QByteArray lastRange;             // the Range header of the last archive request

    // {"manifest": "<the object as compact JSON>", "signature": "<hex>"}; without a key the
    // signature member is left out.
    static QByteArray envelope(const QJsonObject &manifest, const QByteArray &secretKey, bool corrupt = false);
};

} // namespace dev
