#pragma once

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class SoundEffect;
class Timer;

// A remote ICE candidate held back until the remote description is set.
struct PendingIce
{
    QString sdpMid;
    int sdpMLineIndex = 0;
    QString candidate;
};

// The one-to-one call controller: at most one audio or video call with one other user, signalled
// over the realtime hub, its media in CallEngine with one peer connection. The call window reads
// the members below directly and repaints on changed().
class Calls : public QObject
{
    Q_OBJECT
public:
    enum Phase { Idle = 0, Calling = 1, Ringing = 2, Connecting = 3, Talking = 4 };

    static Calls *instance();
    ~Calls() override;

    // Places a call; true when a call runs afterwards, false when refused (the reason in notice).
    bool call(const QString &peerId, const QString &chatId, const QString &name, const QString &avatar, bool video);
    void answer(bool withVideo);
    void decline();
    void hangUp();
    void setMuted(bool muted);
    void setCamera(bool on);
    void setScreen(bool on);
    // Shows the call window in a phase without any call: "ringing", "talking", anything else
    // an outgoing call.
    void preview(const QString &state, const QString &name, const QString &avatar);
    // Whole seconds since the call connected, -1 before.
    int talkSeconds() const;

    // Whether an offer's video section is active, with the peer sending video.
    static bool offerSendsVideo(const QString &sdp);

    // The hub and the engine as the controller hears them (public for tests, which drive them
    // without a service or a media library).
    void onHubEvent(const QString &target, const QJsonArray &arguments);
    void onEngineEvent(const QString &kind, const QStringList &fields);

    // How hub messages go out; the hub client by default. A refusal (false) means no connection.
    std::function<bool(const QString &target, const QJsonArray &arguments)> invoke;
    // Whether a group call runs; GroupCall's flag by default.
    std::function<bool()> groupCallActive; // set by the group call while it exists

    Phase phase = Idle;
    QString peerId;
    QString peerName;
    QString peerAvatar;
    QString chatId;
    QString notice;
    QString remoteTrack;
    bool outgoing = false;
    bool video = false;
    bool sessionVideo = false;
    bool answerVideo = false;
    bool muted = false;
    bool camera = false;
    bool screen = false;
    bool remoteVideo = false;
    bool remoteSet = false;
    bool answerPending = false;
    bool offerHasVideo = false;
    QList<PendingIce> pendingIce;
    QString pendingOffer;
    // The tone playing now ("" for silence): what playTone asked for last.
    QString tone;

    static constexpr int noAnswerMs = 45000;
    static constexpr int failedEndMs = 1500;
    static constexpr int noticeMs = 3000;

Q_SIGNALS:
    void changed();
    void showAsked();
    void ended();

private:
    Calls();
    bool startEngine(bool withVideo);
    void applyOffer(const QString &sdp);
    void end(bool notify, const QString &endNotice);
    void playTone(const QString &name);
    void showNotice(const QString &text);
    // Sends one hub message; false, and the call ended with "no connection", when refused.
    bool send(const QString &target, const QJsonArray &arguments);
    // Relays a description or a candidate to the peer. A refusal ends only a call still being set
    // up: an established call keeps its media while the hub reconnects.
    void relay(const QString &target, const QJsonArray &arguments);
    void onNoAnswer();

    Timer *noticeTimer = nullptr;
    Timer *noAnswerTimer = nullptr;
    Timer *tickTimer = nullptr;
    QHash<QString, SoundEffect *> tonePlayers;
    qint64 talkStartedMs = -1;
    // Counts calls, so that a delayed step of one call never touches the next.
    quint64 serial = 0;
};
