#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <functional>

// The checks and file work of an update, free of widgets and of the event loop so that the
// updater can run them on a worker thread: the manifest's signature, the archive's digest, a
// careful unpacking into a staging folder and the switch of the "current" link.
namespace update {

// Largest archive the program accepts, and the most its entries may unpack to.
inline constexpr qint64 maxArchiveBytes = 768LL * 1024 * 1024;
inline constexpr qint64 maxUnpackedBytes = 3LL * 1024 * 1024 * 1024;
inline constexpr int maxEntries = 100000;

// What the signature covers in front of the manifest text, so that a signature made for
// anything else with the same key never passes as a manifest's.
inline constexpr char signatureContext[] = "VornArdis update manifest v1\n";

// The program file inside an update and inside every version folder.
inline constexpr char programName[] = "VornArdis";

// The public key updates are checked against: 32 bytes, empty when the build has none (then
// nothing is ever installed). Compiled in; nothing at run time replaces it.
QByteArray publicKey();

// "linux-x86_64": which build a manifest must name.
QString platformId();

// The document served as the manifest: {"manifest": "<JSON text>", "signature": "<hex>"},
// the signature being Ed25519 over signatureContext followed by the manifest text's UTF-8
// bytes. Returns the parsed manifest object when the signature holds, else an empty object
// with *error set (a Russian text for the user).
QJsonObject openSignedManifest(const QByteArray &document, const QByteArray &key, QString *error);

// Strict version text: two to four dot-separated numbers of at most six digits ("1.0.13").
bool isVersionText(const QString &version);

// SHA-256 of the file as lower-case hex, streamed; empty when it cannot be read or cancel was
// set. progress (may be empty) gets the bytes hashed so far.
QString fileSha256(const QString &path, const std::atomic_bool *cancel = nullptr,
                   const std::function<void(qint64)> &progress = {});

struct Unpacked
{
    bool ok = false;
    QString error;      // for the user
    QString programDir; // the folder inside staging that holds the program
};

// The caps of one unpacking: bytes actually written, and entries.
struct UnpackLimits
{
    qint64 bytes = maxUnpackedBytes;
    int entries = maxEntries;
};

// Unpacks the archive (tar, plain, gzip or xz, or zip; no other format) into staging, which must
// not exist yet and is created private. Refuses the whole archive at the first entry that is
// absolute, climbs with "..", is a hard link, a device, fifo or socket, carries a set-user-id or
// set-group-id bit, or when the bytes written or the entries grow past the caps. Symbolic links
// are judged by where they lead, and a link that leaves the program folder (the folder that
// becomes the version folder) refuses the archive: as each link arrives and over all links at the
// end, by their names followed through the archive's other links; and finally on disk, where the
// kernel resolves every link below the unpacked program folder (a later folder entry can have
// replaced a link the names went through). On refusal staging is removed again. The program folder is staging when it holds the program
// file, else its only sub-folder when that holds it.
Unpacked unpack(const QString &archivePath, const QString &staging, const std::atomic_bool *cancel = nullptr,
                const std::function<void(qint64)> &progress = {}, const UnpackLimits &limits = {});

// Points root/current at the version folder root/<version> by renaming a fresh link over the
// old one (atomic: a start in between sees the old or the new build, never none).
bool switchCurrent(const QString &root, const QString &version, QString *error);

// Whether a path inside an archive stays inside it: relative, no "..", not empty.
bool safeEntryPath(const QString &path);

} // namespace update
