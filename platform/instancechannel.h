#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <sys/types.h>

class QSocketNotifier;

// The channel through which a second start of the program asks the running one to come to the
// front: a local stream socket named like a Qt local server of the same name (on Unix the file
// QDir::tempPath()/name), so that either end may also be a QLocalSocket or a QLocalServer.
// Only this user's own: the socket file is made with no rights for anyone else, a connection
// from another account is dropped unheard, and a file at that path that is not this user's
// socket is neither handed over to nor removed.
class InstanceChannel : public QObject
{
    Q_OBJECT
public:
    explicit InstanceChannel(QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Where a channel of that name lives: an absolute name as it stands, any other in the
    // temporary folder.
    static QString pathFor(const QString &name);

    // Connects to a running channel of this user (waiting at most waitMs), writes "show" (waiting
    // at most waitMs more for the write) and closes. True once connected: the connection itself
    // is the request. False when nothing of this user's listens there.
    static bool handOver(const QString &name, int waitMs);

    // Listens on name, first removing a socket of this user that nobody listens on any more
    // (the caller has found no running channel there). Anything else at the path is left as it
    // is and the channel does not listen: false, and errorString() says why.
    bool listen(const QString &name);
    bool isListening() const { return fd >= 0; }
    QString errorString() const { return error; }
    // Stops listening and removes the socket file, if it is still the one this channel made.
    void close();

Q_SIGNALS:
    // Someone of this user connected (once for the connections that arrived together); what
    // they send is never read.
    void requested();

private:
    void acceptWaiting();

    int fd = -1;
    QSocketNotifier *notifier = nullptr;
    QByteArray path;   // the socket file this channel made
    dev_t device = 0;  // and which file that is, so that close() never removes another's
    ino_t inode = 0;
    QString error;
};
