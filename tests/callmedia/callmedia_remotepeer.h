// The test's end of a call peer running in its own process (vorncall_test_peer).
#ifndef TESTS_CALLMEDIA_REMOTEPEER_H
#define TESTS_CALLMEDIA_REMOTEPEER_H

#include "tests/callmedia/callmedia_peer.h"

#include <QHash>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

class RemotePeer {
public:
    // Starts the peer process with the library at libraryPath and waits for it to connect.
    RemotePeer(const QString& program, const QString& libraryPath, const QStringList& environment);
    // Any other program that speaks the same line protocol: started with these arguments and
    // then the port to connect to.
    RemotePeer(const QString& program, const QStringList& arguments, const QStringList& environment);
    ~RemotePeer();
    bool ok() const { return socket != nullptr; }
    QString failure() const { return problem; }
    qint64 pid() const { return process.processId(); }

    // Runs one command and waits for its result.
    int command(const QJsonObject& c);

    int begin(const QStringList& ice, bool video, int peerConnections);
    int screen(int on, int fps, int kbps) { return command({{"op", "screen"}, {"on", on}, {"fps", fps}, {"kbps", kbps}}); }
    void createOffer(int pc) { command({{"op", "offer"}, {"pc", pc}}); }
    void createAnswer(int pc) { command({{"op", "answer"}, {"pc", pc}}); }
    void setRemote(int pc, const char* type, const char* sdp);
    void addIce(int pc, const char* mid, int index, const char* candidate);
    void stop() { command({{"op", "stop"}}); }
    QByteArray devices();
    QByteArray screenSources();
    void audioDevices(int mic, int speaker) { command({{"op", "audio"}, {"mic", mic}, {"speaker", speaker}}); }
    void mute(int muted) { command({{"op", "mute"}, {"muted", muted}}); }
    // Has the peer process exit without stopping its call; returns its exit code, or -1 when it
    // did not end within the time.
    int exitWithoutStop(int code, int waitMs);

    // Reads whatever the peer has reported so far (called by the waiting loops).
    void poll();
    QList<QByteArray> events();
    QList<QByteArray> eventsOfKind(const QByteArray& kind);
    bool hasEvent(const QByteArray& text);
    FrameRecord frame(const QString& label);
    // Audio blocks that carried sound, per remote audio track (reported by peers that can
    // listen, the independent one).
    int audioBlocks(const QString& label);

private:
    void launch(const QString& program, QStringList arguments, const QStringList& environment);
    void handle(const QJsonObject& message);
    QTcpServer server;
    QProcess process;
    QTcpSocket* socket = nullptr;
    QString problem;
    QList<QByteArray> eventTexts;
    QHash<QString, FrameRecord> frames;
    QHash<QString, int> audio;
    bool haveResult = false;
    int lastResult = 0;
    QByteArray lastText;
};

#endif
