#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The media server's signalling messages (LiveKit's SignalRequest and SignalResponse) in the
// protobuf wire format: only the fields the group call uses, written and read by hand. Field
// numbers are those of LiveKit's published rtc schema.

// One top-level field of a decoded message.
struct PbField
{
    qint32 number = 0;
    quint64 value = 0;   // wire type 0
    QByteArray bytes;    // wire type 2
};

// A simulcast layer announced with a video track.
struct VideoLayer
{
    qint32 quality = 0;   // 0 low, 1 medium, 2 high
    qint32 width = 0;
    qint32 height = 0;
    qint32 bitrate = 0;   // bits per second
};

struct TrackInfo
{
    QString sid;
    qint32 type = 0;     // 0 audio, 1 video
    bool muted = false;
    qint32 source = 0;   // 1 camera, 2 microphone, 3 screen share, 0 absent
};

struct ParticipantInfo
{
    QString sid;
    QString identity;
    QString name;
    qint32 state = 0;
    qint64 joinedAt = 0;   // seconds since the epoch
    QList<TrackInfo> tracks;
};

struct SpeakerInfo
{
    QString sid;
    bool active = false;
};

// One decoded SignalResponse; only the members of the kind found are filled.
struct SignalEvent
{
    enum Type {
        Join,
        Offer,
        Answer,
        Trickle,
        Update,
        TrackPublished,
        TrackUnpublished,
        Mute,
        Leave,
        SpeakersChanged,
        Pong,
        None,
    };

    Type type = None;
    ParticipantInfo participant;
    QList<ParticipantInfo> participants;
    QStringList iceServers;   // "urls…|username|credential", see parseIceServer
    qint32 pingInterval = 0;
    QString sdp;
    QString candidateInit;
    qint32 target = 0;        // 0 publisher connection, 1 subscriber connection
    QString cid;
    QString trackSid;
    bool muted = false;
    QList<SpeakerInfo> speakers;
};

// Larger messages are refused whole: one signalling frame is a few kilobytes at most.
inline constexpr qsizetype pbMaxMessage = 1 << 20;

// Writer primitives; both append to out and return it.
QByteArray &pbVarint(QByteArray &out, int number, quint64 value);   // nothing when value is 0
QByteArray &pbBytes(QByteArray &out, int number, const QByteArray &payload);

QByteArray sessionDescription(const QString &type, const QString &sdp);
QByteArray signalOffer(const QString &sdp);
QByteArray signalAnswer(const QString &sdp);
QByteArray signalTrickle(const QString &candidateInit, int target);
QByteArray signalAddTrack(const QString &cid, const QString &name, int type, int source, int width, int height,
                          bool muted, const QList<VideoLayer> &layers);
QByteArray signalMute(const QString &sid, bool muted);
QByteArray signalTrackSetting(const QStringList &sids, int quality, int width, int height, bool disabled);
QByteArray signalLeave();
QByteArray signalPing(qint64 ms);

// The JSON text of a trickle candidate ({"candidate","sdpMid","sdpMLineIndex"}, compact).
QString candidateJson(const QString &candidate, const QString &sdpMid, int sdpMLineIndex);
// False, outputs untouched, without a "candidate" member; else sets all three and is true when
// the candidate is not empty.
bool parseCandidateJson(const QString &json, QString &candidate, QString &sdpMid, int &sdpMLineIndex);

// The top-level fields of one message, in order. Malformed input (a truncated or over-long
// varint, a field number out of range, a field running past the end, an unknown wire type)
// ends the reading; the fields before it are kept. A message above pbMaxMessage gives nothing.
QList<PbField> pbParse(const QByteArray &data);
QString pbString(const QList<PbField> &fields, int number);
QList<PbField> pbMessage(const QList<PbField> &fields, int number);

ParticipantInfo parseParticipantInfo(const QList<PbField> &fields);
QString parseIceServer(const QList<PbField> &fields);
SignalEvent parseSignal(const QByteArray &message);
