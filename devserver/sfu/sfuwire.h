// The media server's side of the LiveKit signalling: the requests a client sends, read, and the
// responses it gets, written. Built on the client's protobuf primitives (groupcall/signalcodec.h),
// so both sides read and write the same field numbers.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace sfu {

struct Track
{
    QString sid;
    QString cid;
    QString name;
    int type = 0;     // 0 audio, 1 video
    int source = 0;   // 1 camera, 2 microphone, 3 screen share
    bool muted = false;
    int width = 0;
    int height = 0;
};

struct Participant
{
    QString sid;
    QString identity;
    QString name;
    int state = 0;   // 0 joining, 1 joined, 2 active, 3 disconnected
    qint64 joinedAt = 0;
    QList<Track> tracks;
};

struct Request
{
    enum Type { Offer, Answer, Trickle, AddTrack, Mute, TrackSetting, Leave, Ping, Other };
    Type type = Other;
    QString sdp;
    QString candidateInit;
    int target = 0;
    Track track;           // AddTrack: cid, name, type, source, muted, size; Mute: sid, muted
    QStringList sids;      // TrackSetting
    int width = 0;
    int height = 0;
    qint64 ping = 0;
};

Request parseRequest(const QByteArray &message);

QByteArray joinResponse(const Participant &self, const QList<Participant> &others, int pingInterval);
QByteArray answerResponse(const QString &sdp);
QByteArray offerResponse(const QString &sdp);
QByteArray trickleResponse(const QString &candidateInit, int target);
QByteArray updateResponse(const QList<Participant> &participants);
QByteArray trackPublishedResponse(const QString &cid, const Track &track);
QByteArray leaveResponse();
QByteArray muteResponse(const QString &sid, bool muted);
QByteArray speakersResponse(const QList<QPair<QString, bool>> &speakers);
QByteArray pongResponse(qint64 ping);

} // namespace sfu
