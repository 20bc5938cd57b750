#pragma once

// Shared set-up of the settings and updater tests: private folders, a stand-in signed in as the
// demo user, a release key pair made when the test starts (linked in place of the build's own
// key, see updatekey.cpp), and update archives built at test time with Python's tarfile, whose
// program file writes a marker when it is ever run.

#include "devserver/devserver.h"
#include "devserver/updates.h"
#include "settings/updatepackage.h"
#include "settings/updater.h"
#include "tests/services/services_env.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <sodium.h>

namespace settingstest {

struct KeyPair
{
    QByteArray publicKey;
    QByteArray secretKey;
};

inline KeyPair &testKey()
{
    static KeyPair pair = [] {
        KeyPair k;
        if (sodium_init() < 0)
            return k;
        k.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        k.secretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(k.publicKey.data()),
                            reinterpret_cast<unsigned char *>(k.secretKey.data()));
        return k;
    }();
    return pair;
}

inline QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Runs a Python script with the arguments, the entries as JSON on its input; false when it failed.
inline bool runPython(const char *script, const QStringList &arguments, const QJsonArray &entries)
{
    QProcess python;
    python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + arguments);
    if (!python.waitForStarted())
        return false;
    python.write(QJsonDocument(entries).toJson());
    python.closeWriteChannel();
    python.waitForFinished(60000);
    if (python.exitCode() != 0)
        qWarning("%s", python.readAllStandardError().constData());
    return python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// Builds a tar.gz at path from entries: each {"name", "type": "file"|"dir"|"symlink"|"hardlink"|"char"
// "fifo", "data", "mode", "target"}. Returns false when Python failed.
inline bool makeArchive(const QString &path, const QJsonArray &entries, const QString &format = QStringLiteral("w:gz"))
{
    static const char *script = R"PY(
import io, json, sys, tarfile
out, mode, entries = sys.argv[1], sys.argv[2], json.loads(sys.stdin.read())
with tarfile.open(out, mode, format=tarfile.PAX_FORMAT) as tar:
    for e in entries:
        info = tarfile.TarInfo(e["name"])
        info.mode = int(e.get("mode", "644"), 8)
        kind = e.get("type", "file")
        data = e.get("data", "").encode()
        if kind == "dir":
            info.type = tarfile.DIRTYPE
        elif kind == "symlink":
            info.type = tarfile.SYMTYPE
            info.linkname = e["target"]
        elif kind == "hardlink":
            info.type = tarfile.LNKTYPE
            info.linkname = e["target"]
        elif kind == "char":
            info.type = tarfile.CHRTYPE
            info.devmajor, info.devminor = 1, 3
        elif kind == "fifo":
            info.type = tarfile.FIFOTYPE
        else:
            info.size = len(data)
        tar.addfile(info, io.BytesIO(data) if kind == "file" else None)
)PY";
    return runPython(script, {path, format}, entries);
}

enum class ZipSizes {
    Stated,   // in each entry's header and in the directory at the end
    AfterData // as a zip written to a pipe: each size only after its data, and no end-of-directory record
};

// Builds a zip at path from {"name", "data"} entries (Python's zipfile, deflated).
inline bool makeZip(const QString &path, const QJsonArray &entries, ZipSizes sizes = ZipSizes::Stated)
{
    static const char *script = R"PY(
import io, json, sys, zipfile
class Pipe(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def seekable(self): return False
    def write(self, b): self.data += b; return len(b)
out = Pipe()
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for e in json.loads(sys.stdin.read()):
        info = zipfile.ZipInfo(e["name"])
        info.external_attr = int(e.get("mode", "644"), 8) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        if sys.argv[2] == "after":
            with z.open(info, "w") as f:
                f.write(e.get("data", "").encode())
        else:
            z.writestr(info, e.get("data", ""))
data = bytes(out.data)
if sys.argv[2] == "after":
    end = data.rfind(b"PK\x05\x06")
    data = data[:end]
open(sys.argv[1], "wb").write(data)
)PY";
    return runPython(script, {path, sizes == ZipSizes::AfterData ? QStringLiteral("after") : QStringLiteral("stated")},
                     entries);
}

// The program file of a test update: a script that appends its arguments to the marker.
inline QString programScript(const QString &marker)
{
    return QStringLiteral("#!/bin/sh\necho \"ran $*\" >> '%1'\n").arg(marker);
}

inline QJsonObject fileEntry(const QString &name, const QString &data, const QString &mode = QStringLiteral("755"))
{
    return QJsonObject{{"name", name}, {"data", data}, {"mode", mode}};
}

// An installed layout as the updater expects it: root/1.0.12/VornArdis and root/current -> 1.0.12.
inline QString makeInstallRoot(const QString &root)
{
    QDir().mkpath(root + QStringLiteral("/1.0.12"));
    QFile program(root + QStringLiteral("/1.0.12/VornArdis"));
    if (program.open(QIODevice::WriteOnly))
        program.write("#!/bin/sh\nexit 0\n");
    program.close();
    QFile::link(QStringLiteral("1.0.12"), root + QStringLiteral("/current"));
    return root;
}

inline QString currentTarget(const QString &root)
{
    return QFileInfo(QFileInfo(root + QStringLiteral("/current")).symLinkTarget()).fileName();
}

} // namespace settingstest

// The build's release key is replaced in a test program by the one made above: its one use of
// this macro defines update::publicKey, so the linker never takes the build's key unit.
#define SETTINGSTEST_USE_TEST_KEY()                                                                  \
    QByteArray update::publicKey()                                                                   \
    {                                                                                                \
        return settingstest::testKey().publicKey;                                                    \
    }
