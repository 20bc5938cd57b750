/*
 * Encrypts and decrypts small byte strings with libsodium's secretbox, under a key file in the
 * user's config folder. Protecting, unprotecting and the state query each load the key anew
 * through loadKey(), which creates a missing file and checks its owner, mode and size before
 * reading it. Protected bytes are laid out as version byte, nonce, MAC and ciphertext, and both
 * directions depend on that order.
 */
#include "platform/userprotection.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// One version byte in front, so the format can change later without guessing.
constexpr char formatVersion = 1;

// read() may give fewer bytes than asked for, so this loops until size is reached. An interrupted
// call is retried; an end of file before that is a failure.
bool readAll(int fd, unsigned char *out, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Takes group and other access away from the key's folder; never adds any (a folder the user
// made read-only stays read-only).
void tightenFolder(const QString &dir)
{
    const QByteArray native = QFile::encodeName(dir);
    struct stat st {};
    // The mask keeps only owner bits that are already set: 0755 becomes 0700, and 0550 becomes
    // 0500.
    if (::stat(native.constData(), &st) == 0 && (st.st_mode & 077) != 0)
        ::chmod(native.constData(), st.st_mode & 0700);
}

// Loads the key, creating it on first use. A key file that others may read, or that is not
// ours, is refused: it would no longer tie the tokens to this account.
UserKeyState loadKey(unsigned char key[crypto_secretbox_KEYBYTES])
{
    // Repeated calls are fine: sodium_init() returns 1 when the library is already set up, and
    // only a negative result is a failure.
    if (sodium_init() < 0)
        return UserKeyState::Unavailable;
    const QString path = userKeyPath();
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        return UserKeyState::Unavailable;
    tightenFolder(dir);
    const QByteArray native = QFile::encodeName(path);

    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Only a missing file leads to a new key; any other error falls through to the failure below.
    if (fd < 0 && errno == ENOENT) {
        // Write the new key under a temporary name and link it in, so a racing second process
        // either sees no key or a whole one.
        const QByteArray temp = native + ".new." + QByteArray::number(qint64(::getpid()));
        // O_EXCL refuses a name that already exists, and the mode keeps others out from the moment
        // of creation.
        const int wfd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (wfd < 0)
            return UserKeyState::Unavailable;
        unsigned char fresh[crypto_secretbox_KEYBYTES];
        crypto_secretbox_keygen(fresh);
        // A short write counts as a failure. The bytes are flushed before link() gives them the
        // final name.
        const bool written = ::write(wfd, fresh, sizeof fresh) == ssize_t(sizeof fresh) && ::fsync(wfd) == 0;
        sodium_memzero(fresh, sizeof fresh);
        ::close(wfd);
        // link() never replaces an existing name, as rename() would. EEXIST means another process
        // was first: its key is opened below and ours is dropped, so both use the same one.
        if (!written || (::link(temp.constData(), native.constData()) != 0 && errno != EEXIST)) {
            ::unlink(temp.constData());
            return UserKeyState::Unavailable;
        }
        ::unlink(temp.constData());
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0)
        return errno == ELOOP ? UserKeyState::Refused : UserKeyState::Unavailable; // a link is refused
    // Checked on the open descriptor rather than the path, so the file examined is the one that is
    // read.
    struct stat st {};
    const bool sound = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
                       && (st.st_mode & 077) == 0 && st.st_size == off_t(crypto_secretbox_KEYBYTES);
    if (!sound)
        qWarning("token protection: the key file has the wrong owner, permissions or size; not used");
    const bool read = sound && readAll(fd, key, crypto_secretbox_KEYBYTES);
    ::close(fd);
    if (!sound)
        return UserKeyState::Refused;
    return read ? UserKeyState::Ready : UserKeyState::Unavailable;
}

} // namespace

QString userKeyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/VornArdis/protection.key");
}

UserKeyState userKeyState()
{
    // Loading is itself the check; the key is not needed here and is wiped at once.
    unsigned char key[crypto_secretbox_KEYBYTES];
    const UserKeyState state = loadKey(key);
    sodium_memzero(key, sizeof key);
    return state;
}

QByteArray protectForUser(const QByteArray &plain)
{
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (loadKey(key) != UserKeyState::Ready)
        return {};
    // The overhead is 1 + 24 + 16 = 41 bytes, so a 10-byte token becomes 51.
    QByteArray out(1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    auto *p = reinterpret_cast<unsigned char *>(out.data());
    p[0] = formatVersion;
    // A new nonce for each call, since one must not repeat under the same key. It is stored in
    // clear because opening needs it.
    randombytes_buf(p + 1, crypto_secretbox_NONCEBYTES);
    const int rc = crypto_secretbox_easy(p + 1 + crypto_secretbox_NONCEBYTES,
                                         reinterpret_cast<const unsigned char *>(plain.constData()),
                                         quint64(plain.size()), p + 1, key);
    sodium_memzero(key, sizeof key);
    return rc == 0 ? out : QByteArray();
}

QByteArray unprotectForUser(const QByteArray &protectedBytes)
{
    constexpr qsizetype overhead = 1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // The size is tested first, so an empty array is not indexed and the plain size below cannot
    // go negative.
    if (protectedBytes.size() < overhead || protectedBytes[0] != formatVersion)
        return {};
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (loadKey(key) != UserKeyState::Ready)
        return {};
    const auto *p = reinterpret_cast<const unsigned char *>(protectedBytes.constData());
    QByteArray plain(protectedBytes.size() - overhead, Qt::Uninitialized);
    // The length covers MAC and ciphertext: of 51 bytes, 51 - 1 - 24 = 26 are passed, 16 of MAC
    // and 10 of text.
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                              p + 1 + crypto_secretbox_NONCEBYTES,
                                              quint64(protectedBytes.size() - 1 - crypto_secretbox_NONCEBYTES),
                                              p + 1, key);
    sodium_memzero(key, sizeof key);
    if (rc != 0) {
        sodium_memzero(plain.data(), size_t(plain.size()));
        return {};
    }
    return plain;
}

} // namespace platform
