// vorn-update-sign: the release side of the updater.
//
//   vorn-update-sign keygen SECRET-FILE
//       makes a key pair: the secret key goes to SECRET-FILE (hex, readable by the owner only),
//       the public key is printed; build the program with -DVORN_UPDATE_PUBLIC_KEY=<that hex>.
//   vorn-update-sign publish SECRET-FILE ARCHIVE VERSION URL [NOTES] [--required]
//       prints the signed manifest for ARCHIVE (its SHA-256 and size) offered as VERSION at URL
//       ("/downloads/desktop/…" is joined to the service's address); serve it as
//       /downloads/desktop/linux-<arch>.json.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: vorn-update-sign keygen SECRET-FILE\n"
                         "       vorn-update-sign publish SECRET-FILE ARCHIVE VERSION URL [NOTES] [--required]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || sodium_init() < 0)
        return usage();
    const QString command = args.takeFirst();
    if (command == QLatin1String("keygen") && args.size() == 1) {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        // Made new, owner-only from the first moment: nobody can open it before the key is in, and
        // a link planted at the name (even a dangling one) is refused rather than followed.
        const int fd = ::open(QFile::encodeName(args.first()).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            sodium_memzero(sk, sizeof sk);
            std::fprintf(stderr, "cannot create %s (it must not exist yet): %s\n", qPrintable(args.first()),
                         std::strerror(errno));
            return 1;
        }
        QByteArray hex = QByteArray(reinterpret_cast<const char *>(sk), sizeof sk).toHex() + '\n';
        sodium_memzero(sk, sizeof sk);
        const bool written = writeAll(fd, hex) && ::fsync(fd) == 0;
        sodium_memzero(hex.data(), size_t(hex.size()));
        if (::close(fd) != 0 || !written) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(args.first()));
            ::unlink(QFile::encodeName(args.first()).constData());
            return 1;
        }
        std::printf("%s\n", QByteArray(reinterpret_cast<const char *>(pk), sizeof pk).toHex().constData());
        return 0;
    }
    if (command == QLatin1String("publish") && args.size() >= 4) {
        const bool required = args.removeAll(QStringLiteral("--required")) > 0;
        QFile keyFile(args.at(0));
        QFile archive(args.at(1));
        if (!keyFile.open(QIODevice::ReadOnly) || !archive.open(QIODevice::ReadOnly))
            return usage();
        const QByteArray secret = QByteArray::fromHex(keyFile.readAll().trimmed());
        if (secret.size() != crypto_sign_SECRETKEYBYTES) {
            std::fprintf(stderr, "not a secret key: %s\n", qPrintable(args.at(0)));
            return 1;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&archive);
        const QJsonObject manifest{{"version", args.at(2)},
                                   {"platform", QStringLiteral("linux-") + QSysInfo::currentCpuArchitecture()},
                                   {"url", args.at(3)},
                                   {"notes", args.value(4)},
                                   {"required", required},
                                   {"sha256", QString::fromLatin1(hash.result().toHex())},
                                   {"size", double(archive.size())}};
        const QByteArray text = QJsonDocument(manifest).toJson(QJsonDocument::Compact);
        const QByteArray message = QByteArray("VornArdis update manifest v1\n") + text;
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
                             reinterpret_cast<const unsigned char *>(secret.constData()));
        const QJsonObject envelope{{"manifest", QString::fromUtf8(text)},
                                   {"signature", QString::fromLatin1(signature.toHex())}};
        std::printf("%s\n", QJsonDocument(envelope).toJson(QJsonDocument::Compact).constData());
        return 0;
    }
    return usage();
}
