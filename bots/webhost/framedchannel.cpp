#include "bots/webhost/framedchannel.h"

#include <QJsonDocument>
#include <QPointer>
#include <QLocalSocket>
#include <QtEndian>

FramedChannel::FramedChannel(qintptr socketDescriptor, QObject *parent) : QObject(parent), socket(new QLocalSocket(this))
{
    socket->setReadBufferSize(0);
    if (!socket->setSocketDescriptor(socketDescriptor, QLocalSocket::ConnectedState, QIODevice::ReadWrite))
        failed = true;
    connect(socket, &QLocalSocket::readyRead, this, &FramedChannel::readSome);
    connect(socket, &QLocalSocket::disconnected, this, [this] { fail(QStringLiteral("disconnected")); });
    connect(socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        fail(QStringLiteral("socket error: ") + socket->errorString());
    });
}

FramedChannel::~FramedChannel()
{
    failed = true; // no signals from the socket's own teardown
    socket->disconnect(this);
}

bool FramedChannel::isOpen() const
{
    return !failed && socket->state() == QLocalSocket::ConnectedState;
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
    socket->write(head, sizeof head);
    socket->write(body);
    return true;
}

void FramedChannel::flush(int waitMs)
{
    if (isOpen() && socket->bytesToWrite() > 0)
        socket->waitForBytesWritten(waitMs);
}

void FramedChannel::close()
{
    failed = true;
    socket->disconnect(this);
    socket->abort();
}

void FramedChannel::feed(const QByteArray &bytes)
{
    pending.append(bytes);
    readSome();
}

void FramedChannel::readSome()
{
    if (failed)
        return;
    pending.append(socket->readAll());
    while (!failed && pending.size() >= 4) {
        const quint32 length = qFromBigEndian<quint32>(pending.constData());
        if (length == 0 || length > quint32(maxFrameBytes)) {
            fail(QStringLiteral("frame of %1 bytes").arg(length));
            return;
        }
        if (pending.size() < qsizetype(4 + length))
            return;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(pending.mid(4, length), &error);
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
    Q_EMIT broken(reason);
}
