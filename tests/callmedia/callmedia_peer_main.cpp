// A call peer in a process of its own, for the two-peer call test: loads the vorncall library,
// connects to the test over loopback and runs the commands it is sent, one JSON object a line;
// it reports every event and a summary of the frames of each label the same way.
//
//   vorncall_test_peer <library> <port>
#include "tests/callmedia/callmedia_peer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include <cstdlib>
#include <memory>

// Exit codes tell how far start-up got: 2 for missing arguments, 3 for a library that does not
// load, 4 for no connection. The timer and socket handlers below run on this one thread, so they
// share the counters without a lock.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    CallPeer peer(QString::fromLocal8Bit(argv[1]));
    if (!peer.ok()) {
        qWarning("cannot load %s: %s", argv[1], qPrintable(peer.loadError()));
        return 3;
    }
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(QByteArray(argv[2]).toUInt()));
    if (!socket.waitForConnected(5000))
        return 4;

    // Compact JSON escapes line breaks inside strings, so an SDP full of CRLF still travels as one
    // line and the added newline ends exactly one message.
    auto send = [&](const QJsonObject& o) {
        socket.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
    };

    int sentEvents = 0;
    QHash<QString, int> sentFrames;
    QStringList labels;
    // Sends only what is new since the last run. sentEvents is an index into the peer's event
    // list, which holds because nothing here calls clear(). Events go before frames, so a label
    // learned from a vsize event is looked up in the same run.
    auto report = [&] {
        const QList<QByteArray> events = peer.events();
        for (; sentEvents < events.size(); ++sentEvents) {
            const QByteArray& e = events[sentEvents];
            send({{"op", "event"}, {"text", QString::fromUtf8(e)}});
            // Remote video frames are labelled by the track identifier reported here.
            if (e.startsWith("vsize\n"))
                labels.append(QString::fromUtf8(splitEvent(e, 3).value(1)));
        }
        for (const QString& label : labels) {
            const FrameRecord r = peer.frame(label);
            // Frames between two runs are merged: if the count goes from 3 to 7, a single message
            // with count 7 goes out. A label with no frames yet compares 0 with 0 and is skipped.
            if (r.count != sentFrames.value(label)) {
                sentFrames[label] = r.count;
                // An opaque centre pixel has its top bit set: 0xffff0000 is 4294901760, too large
                // for an int, hence the 64-bit value.
                send({{"op", "frame"}, {"label", label}, {"count", r.count}, {"width", r.width},
                      {"height", r.height}, {"stride", r.stride}, {"opaque", r.opaque},
                      {"centre", qint64(r.centrePixel)}});
            }
        }
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, report);
    poll.start(20);

    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        while (socket.canReadLine()) {
            const QJsonObject c = QJsonDocument::fromJson(socket.readLine()).object();
            const QString op = c.value("op").toString();
            const int pc = c.value("pc").toInt();
            // Only start and screen replace this; the other commands that reach the common reply
            // answer 0.
            int result = 0;
            if (op == "start") {
                QList<QByteArray> ice;
                for (const QJsonValue& v : c.value("ice").toArray())
                    ice.append(v.toString().toUtf8());
                result = peer.begin(ice, c.value("video").toBool(), c.value("pcs").toInt());
            } else if (op == "screen") {
                result = peer.screen(c.value("on").toInt(), c.value("fps").toInt(), c.value("kbps").toInt());
            } else if (op == "offer") {
                peer.createOffer(pc);
            } else if (op == "answer") {
                peer.createAnswer(pc);
            } else if (op == "remote") {
                peer.setRemote(pc, c.value("type").toString().toUtf8().constData(),
                               c.value("sdp").toString().toUtf8().constData());
            } else if (op == "ice") {
                peer.addIce(pc, c.value("mid").toString().toUtf8().constData(), c.value("index").toInt(),
                            c.value("candidate").toString().toUtf8().constData());
            } else if (op == "devices") {
                const QByteArray list = peer.list(peer.devices);
                report();
                send({{"op", "result"}, {"value", int(list.size())}, {"text", QString::fromUtf8(list)}});
                // The reply has gone out above; falling through would send a second result for one
                // command.
                continue;
            } else if (op == "sources") {
                const QByteArray list = peer.list(peer.screenSources);
                report();
                send({{"op", "result"}, {"value", int(list.size())}, {"text", QString::fromUtf8(list)}});
                continue;
            } else if (op == "audio") {
                peer.audioDevices(c.value("mic").toInt(), c.value("speaker").toInt());
            } else if (op == "mute") {
                peer.mute(c.value("muted").toInt());
            } else if (op == "stop") {
                peer.stop();
            } else if (op == "exit") {
                // Leaves with the call still running: the library must end it on its own.
                socket.flush();
                socket.waitForBytesWritten(2000);
                // std::exit does not unwind main, so the destructor of peer is not run, and the
                // test gets an exit code instead of a result.
                std::exit(c.value("code").toInt());
            } else if (op == "quit") {
                // Stopping comes first so that events recorded while it runs are still reported
                // below.
                peer.stop();
                report();
                socket.flush();
                socket.waitForBytesWritten(2000);
                app.quit();
                return;
            }
            // Events go out before the result, so whatever the command has recorded by now reaches
            // the test before its wait ends.
            report();
            send({{"op", "result"}, {"value", result}});
        }
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &app, &QCoreApplication::quit);
    return app.exec();
}
