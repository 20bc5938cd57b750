#include "platform/instancechannel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A connection that brings the window up carries nothing worth reading, and a flood of them must
// still leave the event loop its turn: this many are taken per wake-up, the rest at the next.
constexpr int acceptsPerWakeUp = 64;
// Out of descriptors, the waiting connection stays queued and would wake the loop at once again.
constexpr int pauseWhenOutOfDescriptorsMs = 1000;

#ifdef MSG_NOSIGNAL
constexpr int sendFlags = MSG_NOSIGNAL; // a peer gone meanwhile is a failed write, not SIGPIPE
#else
constexpr int sendFlags = 0; // SO_NOSIGPIPE on the socket instead
#endif

class Descriptor
{
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd; }
    int release() { return std::exchange(fd, -1); }

private:
    int fd;
};

// A non-blocking stream socket that no program this one starts inherits.
int openSocket()
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    const int descriptorFlags = ::fcntl(fd, F_GETFD);
    const int statusFlags = ::fcntl(fd, F_GETFL);
    if (descriptorFlags < 0 || statusFlags < 0 || ::fcntl(fd, F_SETFD, descriptorFlags | FD_CLOEXEC) < 0
        || ::fcntl(fd, F_SETFL, statusFlags | O_NONBLOCK) < 0) {
        ::close(fd);
        return -1;
    }
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return fd;
}

bool addressFor(const QString &name, sockaddr_un &address, socklen_t &length)
{
    const QByteArray native = QFile::encodeName(InstanceChannel::pathFor(name));
    if (native.isEmpty() || native.contains('\0') || size_t(native.size()) >= sizeof address.sun_path)
        return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(native.size()) + 1);
    return true;
}

// The path itself, not what a link there points to, is a socket of this user.
bool isOwnSocket(const char *path)
{
    struct stat st {};
    return ::lstat(path, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

// The account on the other end: for an accepted connection the one that connected, for a
// connection made here the one that listens. Taken by the system when the connection was made,
// so it holds even for a peer that has gone since.
bool peerIsThisUser(int fd)
{
#ifdef SO_PEERCRED
    ucred credentials {};
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && size == sizeof credentials
        && credentials.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::geteuid();
#endif
}

// Waits until fd is ready for events or deadline passes; true when it is ready (an error or hang-up
// on it counts: the next call on it says which).
bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd entry {fd, events, 0};
        const int n = ::poll(&entry, 1, int(deadline.remainingTime()));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

bool connectWithin(int fd, const sockaddr_un &address, socklen_t length, int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0 || errno == EISCONN)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == EINPROGRESS || errno == EALREADY) {
            int failure = 0;
            socklen_t size = sizeof failure;
            return waitFor(fd, POLLOUT, deadline) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) == 0
                && failure == 0;
        }
        // The listener's queue is full: it lives, and may yet take the connection.
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && !deadline.hasExpired()) {
            ::poll(nullptr, 0, int(qMin<qint64>(10, deadline.remainingTime())));
            continue;
        }
        return false; // nobody listens (refused), no such file, or no time left
    }
}

QString systemError(const QString &what, int code)
{
    return QStringLiteral("%1: %2").arg(what, qt_error_string(code));
}

} // namespace

InstanceChannel::InstanceChannel(QObject *parent) : QObject(parent) {}

InstanceChannel::~InstanceChannel()
{
    close();
}

QString InstanceChannel::pathFor(const QString &name)
{
    return name.startsWith(QLatin1Char('/')) ? name : QDir::tempPath() + QLatin1Char('/') + name;
}

bool InstanceChannel::handOver(const QString &name, int waitMs)
{
    sockaddr_un address {};
    socklen_t length = 0;
    // Anything else at the path (a file, a folder, a link, another account's socket) is not a
    // running instance of this user's, whatever would answer there.
    if (!addressFor(name, address, length) || !isOwnSocket(address.sun_path))
        return false;
    Descriptor socket(openSocket());
    if (socket.get() < 0 || !connectWithin(socket.get(), address, length, waitMs))
        return false;
    // The file was this user's a moment ago; the listener behind it must be too.
    if (!peerIsThisUser(socket.get()))
        return false;

    static constexpr char message[] = {'s', 'h', 'o', 'w'};
    const QDeadlineTimer writing(waitMs);
    size_t sent = 0;
    while (sent < sizeof message) {
        const ssize_t n = ::send(socket.get(), message + sent, sizeof message - sent, sendFlags);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(socket.get(), POLLOUT, writing))
            continue;
        break; // the connection is the request; a write that did not get through changes nothing
    }
    return true;
}

bool InstanceChannel::listen(const QString &name)
{
    close();
    error.clear();
    const QString where = pathFor(name);
    sockaddr_un address {};
    socklen_t length = 0;
    if (!addressFor(name, address, length)) {
        error = QStringLiteral("путь «%1» не годится для сокета").arg(where);
        return false;
    }

    struct stat st {};
    if (::lstat(address.sun_path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
            error = QStringLiteral("по пути «%1» лежит не сокет программы; он оставлен как есть").arg(where);
            return false;
        }
        // A socket of this user's that nobody answered on: what a run that ended without closing
        // it left behind.
        if (::unlink(address.sun_path) != 0 && errno != ENOENT) {
            error = systemError(QStringLiteral("старый сокет «%1» не удалить").arg(where), errno);
            return false;
        }
    } else if (errno != ENOENT) {
        error = systemError(QStringLiteral("путь «%1» недоступен").arg(where), errno);
        return false;
    }

    Descriptor socket(openSocket());
    if (socket.get() < 0) {
        error = systemError(QStringLiteral("сокет не создан"), errno);
        return false;
    }
    // The socket is made with no rights for anyone else, as Qt's UserAccessOption makes it too;
    // that option gets there through a folder of its own that it makes and removes at once, and
    // removing a folder waits on the disk (milliseconds of every start where freed blocks are
    // discarded). The mask is the process's for that moment: a file another thread makes
    // meanwhile is only the more private for it.
    const mode_t previous = ::umask(S_IRWXG | S_IRWXO);
    const int bound = ::bind(socket.get(), reinterpret_cast<const sockaddr *>(&address), length);
    const int bindError = errno;
    ::umask(previous);
    if (bound != 0) {
        // EADDRINUSE: something took the path since it was looked at; it is not removed either.
        error = systemError(QStringLiteral("сокет «%1» не создан").arg(where), bindError);
        return false;
    }
    if (::listen(socket.get(), SOMAXCONN) != 0 || ::lstat(address.sun_path, &st) != 0) {
        error = systemError(QStringLiteral("сокет «%1» не слушает").arg(where), errno);
        ::unlink(address.sun_path);
        return false;
    }

    fd = socket.release();
    path = QByteArray(address.sun_path);
    device = st.st_dev;
    inode = st.st_ino;
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &InstanceChannel::acceptWaiting);
    return true;
}

void InstanceChannel::close()
{
    delete notifier;
    notifier = nullptr;
    if (fd < 0)
        return;
    // Removed first, so that a start meanwhile finds no socket rather than one that refuses; and
    // only if it is still the file made here (a start that found this one stale may have made its
    // own since).
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == device && st.st_ino == inode)
        ::unlink(path.constData());
    ::close(fd);
    fd = -1;
    path.clear();
}

void InstanceChannel::acceptWaiting()
{
    bool asked = false;
    for (int i = 0; i < acceptsPerWakeUp; ++i) {
        const int peer = ::accept(fd, nullptr, nullptr);
        if (peer < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                notifier->setEnabled(false);
                QTimer::singleShot(pauseWhenOutOfDescriptorsMs, notifier,
                                   [n = notifier] { n->setEnabled(true); });
            }
            break; // EAGAIN: none left
        }
        // Another account's connection (possible only where the socket's rights were widened
        // since) is dropped without a word.
        if (peerIsThisUser(peer))
            asked = true;
        ::close(peer);
    }
    if (asked)
        emit requested();
}
