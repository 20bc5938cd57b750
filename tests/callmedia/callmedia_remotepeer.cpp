/*
 * Starts a peer program, accepts its loopback connection and drives it with one JSON command per
 * line. A command blocks until a result line comes back, and every line read on the way passes
 * through poll() to handle(), which files events, frame summaries and sound counts in local
 * copies. The query methods poll first and then answer from those copies. Results carry no
 * identifier, so commands are sent one at a time.
 */
#include "tests/callmedia/callmedia_remotepeer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>

RemotePeer::RemotePeer(const QString& program, const QString& libraryPath, const QStringList& environment)
{
    launch(program, {libraryPath}, environment);
}

RemotePeer::RemotePeer(const QString& program, const QStringList& arguments, const QStringList& environment)
{
    launch(program, arguments, environment);
}

void RemotePeer::launch(const QString& program, QStringList arguments, const QStringList& environment)
{
    // Port 0 lets the system pick a free port, so several peers can run side by side; the chosen
    // one is passed as the last argument.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        problem = server.errorString();
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Splits at the first equals sign only: "DISPLAY=" sets an empty value, and later equals signs
    // stay in the value.
    for (const QString& pair : environment)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    arguments.append(QString::number(server.serverPort()));
    process.start(program, arguments);
    if (!process.waitForStarted(5000) || !server.waitForNewConnection(10000)) {
        problem = QStringLiteral("peer did not start: ") + process.errorString();
        return;
    }
    // The server owns this socket as its child, so it is never deleted here. Until this line it is
    // null, which is what ok() tests.
    socket = server.nextPendingConnection();
}

RemotePeer::~RemotePeer()
{
    if (socket) {
        socket->write(R"({"op":"quit"})" "\n");
        socket->flush();
    }
    // The peer gets 15 seconds to stop its call and leave by itself before it is killed.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

int RemotePeer::command(const QJsonObject& c)
{
    // Without a connection the answer is 0, the same value a refused start gives.
    if (!socket)
        return 0;
    haveResult = false;
    socket->write(QJsonDocument(c).toJson(QJsonDocument::Compact) + '\n');
    QElapsedTimer timer;
    timer.start();
    // Waits in 50 ms slices, storing events as they come, and gives up after 30 seconds or as soon
    // as the connection drops.
    while (!haveResult && timer.elapsed() < 30000 && socket->state() == QAbstractSocket::ConnectedState) {
        socket->waitForReadyRead(50);
        poll();
    }
    return haveResult ? lastResult : 0;
}

int RemotePeer::begin(const QStringList& ice, bool video, int peerConnections)
{
    return command({{"op", "start"}, {"ice", QJsonArray::fromStringList(ice)}, {"video", video},
                    {"pcs", peerConnections}});
}

void RemotePeer::setRemote(int pc, const char* type, const char* sdp)
{
    command({{"op", "remote"}, {"pc", pc}, {"type", QString::fromUtf8(type)}, {"sdp", QString::fromUtf8(sdp)}});
}

void RemotePeer::addIce(int pc, const char* mid, int index, const char* candidate)
{
    command({{"op", "ice"}, {"pc", pc}, {"mid", QString::fromUtf8(mid)}, {"index", index},
             {"candidate", QString::fromUtf8(candidate)}});
}

void RemotePeer::poll()
{
    if (!socket)
        return;
    // Takes complete lines only and does not wait; a partial line stays buffered for a later call.
    while (socket->canReadLine())
        handle(QJsonDocument::fromJson(socket->readLine()).object());
}

void RemotePeer::handle(const QJsonObject& m)
{
    const QString op = m.value("op").toString();
    if (op == "event") {
        eventTexts.append(m.value("text").toString().toUtf8());
    } else if (op == "frame") {
        FrameRecord& r = frames[m.value("label").toString()];
        r.count = m.value("count").toInt();
        r.width = m.value("width").toInt();
        r.height = m.value("height").toInt();
        r.stride = m.value("stride").toInt();
        r.opaque = m.value("opaque").toBool();
        r.centrePixel = uint32_t(m.value("centre").toInteger());
    } else if (op == "audio") {
        audio[m.value("label").toString()] = m.value("count").toInt();
    } else if (op == "result") {
        haveResult = true;
        lastResult = m.value("value").toInt();
        // A result without text leaves this empty.
        lastText = m.value("text").toString().toUtf8();
    }
}

QList<QByteArray> RemotePeer::events()
{
    poll();
    return eventTexts;
}

QList<QByteArray> RemotePeer::eventsOfKind(const QByteArray& kind)
{
    QList<QByteArray> out;
    for (const QByteArray& e : events()) {
        // The newline after the kind keeps a kind from matching a longer one: "screen" does not
        // select "screenend\n0".
        if (e == kind || e.startsWith(kind + '\n'))
            out.append(e);
    }
    return out;
}

bool RemotePeer::hasEvent(const QByteArray& text)
{
    return events().contains(text);
}

FrameRecord RemotePeer::frame(const QString& label)
{
    poll();
    // An unknown label gives a default record with count 0, so callers can wait on the count
    // before the first frame.
    return frames.value(label);
}

int RemotePeer::audioBlocks(const QString& label)
{
    poll();
    return audio.value(label);
}

int RemotePeer::exitWithoutStop(int code, int waitMs)
{
    if (!socket)
        return -1;
    // Written directly, not through command(), because the peer exits without sending a result.
    socket->write(QJsonDocument(QJsonObject{{"op", "exit"}, {"code", code}}).toJson(QJsonDocument::Compact) + '\n');
    socket->flush();
    if (!process.waitForFinished(waitMs))
        return -1;
    // Keeps the destructor from writing a quit command to a process that has ended; ok() is false
    // from here on.
    socket = nullptr;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QByteArray RemotePeer::devices()
{
    // Cleared first, so a command that gets no result returns an empty list and not the previous
    // one.
    lastText.clear();
    command({{"op", "devices"}});
    return lastText;
}

QByteArray RemotePeer::screenSources()
{
    lastText.clear();
    command({{"op", "sources"}});
    return lastText;
}
