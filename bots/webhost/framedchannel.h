#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>

class QSocketNotifier;

// One end of the private link between the program and its web page host: JSON objects in
// frames of a four-byte big-endian length and that many bytes of compact UTF-8 JSON. A frame
// longer than maxFrameBytes, an empty one, or one that is not a JSON object breaks the link:
// the other side is then treated as faulty, never read on.
class FramedChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxFrameBytes = 64 * 1024;

    // Takes over a connected local stream socket (one end of a socket pair); closes it when done.
    explicit FramedChannel(int socketDescriptor, QObject *parent = nullptr);
    ~FramedChannel() override;

    bool isOpen() const;
    // Queues one message; false (nothing sent) when it is larger than a frame may be or the link is down.
    bool send(const QJsonObject &message);
    // Writes what is queued before returning (at most waitMs).
    void flush(int waitMs = 1000);
    void close();

    // Reads what has arrived without waiting for the event loop (before judging a peer that ended).
    void drain() { readSome(); }
    // For tests of the reading side: raw bytes as if they had come from the other end.
    void feed(const QByteArray &bytes);

Q_SIGNALS:
    void received(const QJsonObject &message);
    // The link ended or the other side broke the framing (reason is for logs and tests).
    void broken(const QString &reason);

private:
    void readSome();
    void writeSome();
    void parse();
    void fail(const QString &reason);

    int fd = -1;
    QSocketNotifier *readable = nullptr;
    QSocketNotifier *writable = nullptr;
    QByteArray pending;
    QByteArray outgoing;
    bool failed = false;
    bool ended = false; // the other side closed its end (what it sent before is still read)
};
