/*
 * Carries length-prefixed JSON objects over a non-blocking stream socket. Going out, send()
 * appends a frame to outgoing and writeSome() pushes it at once, with the write notifier taking
 * over while the socket is full. Coming in, readSome() gathers bytes in pending and parse() cuts
 * complete frames from it, one received() for each. Faults in either direction go to fail(), which
 * raises broken() at most once.
 */
#include "bots/webhost/framedchannel.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSocketNotifier>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Plain reads and writes on the socket rather than QLocalSocket: a peer that writes and then
// ends at once must still be heard to the last byte, and a failed write must not throw away
// what it sent before.
FramedChannel::FramedChannel(int socketDescriptor, QObject *parent) : QObject(parent), fd(socketDescriptor)
{
    // A descriptor that cannot be made non-blocking leaves both notifiers null, hence the null
    // tests further down. No broken() comes from here, so the creator has to ask isOpen().
    const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        failed = true;
        return;
    }
    readable = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(readable, &QSocketNotifier::activated, this, &FramedChannel::readSome);
    writable = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // Armed only while output waits: a socket with room counts as writable all the time and would
    // fire without end.
    writable->setEnabled(false);
    connect(writable, &QSocketNotifier::activated, this, &FramedChannel::writeSome);
}

FramedChannel::~FramedChannel()
{
    failed = true;
    if (fd >= 0)
        ::close(fd);
}

bool FramedChannel::isOpen() const
{
    return !failed && !ended;
}

bool FramedChannel::send(const QJsonObject &message)
{
    if (!isOpen())
        return false;
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    if (body.size() > maxFrameBytes)
        return false;
    char head[4];
    qToBigEndian<quint32>(quint32(body.size()), head);
    outgoing.append(head, sizeof head);
    outgoing.append(body);
    // True means queued, not delivered. A failed write runs signal handlers from in here, and one
    // may delete this object, so no member is touched afterwards.
    writeSome();
    return true;
}

void FramedChannel::writeSome()
{
    while (!failed && !outgoing.isEmpty()) {
        const ssize_t n = ::send(fd, outgoing.constData(), size_t(outgoing.size()), MSG_NOSIGNAL);
        if (n > 0) {
            outgoing.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writable->setEnabled(true);
            return;
        }
        // The other side is gone: what it said before counts, then the link ends.
        const QPointer<FramedChannel> alive(this);
        readSome();
        if (alive)
            fail(QStringLiteral("write failed"));
        return;
    }
    if (writable)
        writable->setEnabled(false);
}

void FramedChannel::flush(int waitMs)
{
    const qint64 until = waitMs;
    for (int spent = 0; isOpen() && !outgoing.isEmpty() && spent < until; spent += 10) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 10);
        writeSome();
    }
}

void FramedChannel::close()
{
    // Set directly rather than through fail(), so closing from this side raises no broken(). The
    // descriptor stays open until the destructor; shutdown() already lets the peer see the end.
    failed = true;
    if (readable)
        readable->setEnabled(false);
    if (writable)
        writable->setEnabled(false);
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void FramedChannel::feed(const QByteArray &bytes)
{
    pending.append(bytes);
    parse();
}

void FramedChannel::readSome()
{
    char buffer[16384];
    while (!failed && !ended) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            pending.append(buffer, n);
            // The limit is 4 + 65536 + 16384 = 81924 bytes. Beyond it pending surely starts with a
            // whole frame or a bad length, so parse() can always get on.
            if (pending.size() > 4 + maxFrameBytes + qsizetype(sizeof buffer))
                break; // parse what is complete before reading on
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // From here isOpen() is false and send() refuses, yet parse() still delivers the last
        // frames because failed is not set.
        ended = true; // end of stream or a broken socket
    }
    const QPointer<FramedChannel> alive(this);
    parse();
    if (alive && ended && !failed) {
        readable->setEnabled(false);
        fail(QStringLiteral("disconnected"));
    }
}

void FramedChannel::parse()
{
    while (!failed && pending.size() >= 4) {
        const quint32 length = qFromBigEndian<quint32>(pending.constData());
        // Judged from the head alone, before any body is waited for. For {} the head is 00 00 00
        // 02 and the whole frame 6 bytes.
        if (length == 0 || length > quint32(maxFrameBytes)) {
            fail(QStringLiteral("frame of %1 bytes").arg(length));
            return;
        }
        if (pending.size() < qsizetype(4 + length))
            return;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(pending.mid(4, length), &error);
        // Taken out before the signal: a handler that reads again, through drain() for one, then
        // starts at the next frame instead of getting this one twice.
        pending.remove(0, 4 + length);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            fail(QStringLiteral("a frame that is not a JSON object"));
            return;
        }
        const QPointer<FramedChannel> alive(this);
        Q_EMIT received(doc.object());
        if (!alive)
            return;
    }
}

void FramedChannel::fail(const QString &reason)
{
    if (failed)
        return;
    failed = true;
    if (readable)
        readable->setEnabled(false);
    if (writable)
        writable->setEnabled(false);
    Q_EMIT broken(reason);
}
