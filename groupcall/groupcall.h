#pragma once

#include "calls/callengine.h"
#include "calls/calls.h"
#include "core/reply.h"
#include "core/clock.h"
#include "groupcall/signalcodec.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

class QUrl;
class NetSocket;

// One participant as the group call window shows it; "me" is the local user.
struct CallParticipant
{
    QString sid;
    QString identity;
    QString name;
    QString avatar;
    QString videoTag;
    QString videoSid;
    bool video = false;
    bool screen = false;
    bool muted = false;
    bool speaking = false;
    bool host = false;
    qint64 joinedAt = 0;
};

// A remote video as the engine labels its frames, and the server's id of its track.
struct VideoRef
{
    QString tag;
    QString trackSid;
};

// The group call or live stream of one chat, at most one at a time: admission through the
// service, the media server's signalling socket, and the media through CallEngine's two peer
// connections (0 publishes, 1 subscribes).
class GroupCall : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Call, LiveHost, LiveWatch };

    // How long the join may take, from the admission request to the server's join message.
    static constexpr int connectTimeoutMs = 20000;
    // Remote candidates held per connection until its description is in; the rest are dropped.
    static constexpr int maxPendingIce = 256;
    // The longest ping interval taken from the server, in seconds; a longer one is cut to it.
    static constexpr int maxPingSeconds = 3600;

    static GroupCall *instance();

    // Joins the chat's group call or stream in that mode (true also when it already runs);
    // false when it cannot begin, with notice saying why where there is something to say.
    bool start(const QString &chatId, const QString &title, Mode mode);
    void leave();
    QList<CallParticipant> participants() const;
    void setMuted(bool muted);
    void setCamera(bool on);
    // Shares the screen or window chosen before with CallEngine::setScreenSource.
    void shareScreen(bool on);
    // The size in device pixels at which each remote participant's video is drawn; replaces
    // the previous sizes as a whole. Only changed sizes go to the server.
    void setVideoSizes(const QHash<QString, QSize> &sizes);

    bool active = false;
    Mode mode = Mode::Call;
    QString chatId;
    QString title;
    QString notice;
    int videoHeight = 360;
    int screenFps = 5;
    NetSocket *socket = nullptr;
    Timer pingTimer;
    Timer noticeTimer;
    Timer connectTimer;
    bool muted = false;
    bool camera = false;
    bool screen = false;
    bool offered = false;
    // The publishing connection's offer waits for its answer before the next is made: a second
    // offer sent before the first answer came would meet that answer in the wrong state.
    bool offerOut = false;
    bool offerAgain = false;
    // The engine runs for this session (started at the join).
    bool mediaStarted = false;
    QString mySid;
    QString audioTrackSid;
    QString cameraTrackSid;
    QString screenTrackSid;
    qint64 myJoinedAt = 0;
    QString hostSid;
    bool remoteSet[2] = {false, false};
    QList<PendingIce> pendingIce[2];
    QHash<QString, ParticipantInfo> serverParticipants;
    QHash<QString, CallParticipant> callParticipants;
    QStringList joinOrder;
    QHash<QString, VideoRef> cameraVideos;
    QHash<QString, VideoRef> screenVideos;
    QHash<QString, QSize> wantedSizes;
    QHash<QString, QSize> sentSizes;
    // Counts sessions, so that a timer armed for one never acts in a later one.
    int session = 0;

Q_SIGNALS:
    void changed();
    void opened();
    void closed();

private:
    GroupCall();
    void admitted(const Reply &reply);
    void finish(const QString &text);
    void openSocket(const QString &url, const QString &token);
    void send(const QByteArray &message);
    void onSignal(const SignalEvent &event);
    void offerPublisher();
    void onEngineEvent(const QString &kind, const QStringList &fields);
    void onJoin(const SignalEvent &event);
    void setUpMedia();
    void upsertParticipant(const ParticipantInfo &p);
    void refreshVideo(const QString &sid);
    void updateHost(bool announce);
    void sendTrackSize(const QString &sid);
    void flashNotice(const QString &text);

    friend class TestGroupCall;
};

// The media server's socket address for a session: "http(s)://" becomes "ws(s)://", then "/rtc"
// and the query the server expects.
QUrl groupCallSocketUrl(const QString &url, const QString &token);
