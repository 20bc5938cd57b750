/*
 * Decodes one binary protobuf message into a Request and encodes each response into bytes, keeping
 * no state between calls. In both directions the outermost field number says which kind of message
 * it is, and that field's content is the payload. Responses are built from the inside out: helpers
 * encode tracks and participants, a builder gathers them in a body, and response() wraps the body
 * under its number. Pong is the exception, a bare number with no body.
 */
#include "devserver/sfu/sfuwire.h"

#include "groupcall/signalcodec.h"

namespace sfu {

namespace {

// Returns the first match, and 0 when the field is absent, so a caller can't tell a missing field
// from an explicit zero. For a repeated field it yields only the first entry.
quint64 value(const QList<PbField> &fields, int number)
{
    for (const PbField &f : fields)
        if (f.number == number)
            return f.value;
    return 0;
}

// Leaves an empty string out altogether, as proto3 does for default values. Returns the same
// buffer, so the last call can serve as a return value.
QByteArray &text(QByteArray &out, int number, const QString &s)
{
    return s.isEmpty() ? out : pbBytes(out, number, s.toUtf8());
}

QByteArray response(int number, const QByteArray &body)
{
    QByteArray out;
    return pbBytes(out, number, body);
}

// The track's cid is not written here; trackPublishedResponse() sends it beside this message.
QByteArray trackInfo(const Track &t)
{
    QByteArray out;
    text(out, 1, t.sid);
    pbVarint(out, 2, quint64(t.type));
    text(out, 3, t.name);
    pbVarint(out, 4, t.muted ? 1 : 0);
    pbVarint(out, 5, quint64(t.width));
    pbVarint(out, 6, quint64(t.height));
    pbVarint(out, 9, quint64(t.source));
    return out;
}

QByteArray participantInfo(const Participant &p)
{
    QByteArray out;
    text(out, 1, p.sid);
    text(out, 2, p.identity);
    pbVarint(out, 3, quint64(p.state));
    for (const Track &t : p.tracks)
        pbBytes(out, 4, trackInfo(t));
    pbVarint(out, 6, quint64(p.joinedAt));
    text(out, 9, p.name);
    return out;
}

QByteArray description(const QString &type, const QString &sdp)
{
    QByteArray out;
    text(out, 1, type);
    return text(out, 2, sdp);
}

} // namespace

Request parseRequest(const QByteArray &message)
{
    Request r;
    const QList<PbField> top = pbParse(message);
    if (top.isEmpty())
        return r;
    // Only the first top-level field is looked at; anything after it is ignored.
    const PbField &head = top.first();
    const QList<PbField> body = pbParse(head.bytes);
    switch (head.number) {
    case 1:
    case 2:
        // Both share one layout. The field number already tells offer from answer, so the type
        // string in field 1 is not read.
        r.type = head.number == 1 ? Request::Offer : Request::Answer;
        r.sdp = pbString(body, 2);
        break;
    case 3:
        r.type = Request::Trickle;
        r.candidateInit = pbString(body, 1);
        r.target = int(value(body, 2));
        break;
    case 4:
        r.type = Request::AddTrack;
        r.track.cid = pbString(body, 1);
        r.track.name = pbString(body, 2);
        r.track.type = int(value(body, 3));
        r.track.width = int(value(body, 4));
        r.track.height = int(value(body, 5));
        r.track.muted = value(body, 6) != 0;
        r.track.source = int(value(body, 8));
        break;
    case 5:
        r.type = Request::Mute;
        r.track.sid = pbString(body, 1);
        r.track.muted = value(body, 2) != 0;
        break;
    case 7:
        r.type = Request::TrackSetting;
        // Field 1 repeats, once per track sid, so all the fields are walked instead of taking one
        // string.
        for (const PbField &f : body)
            if (f.number == 1)
                r.sids.append(QString::fromUtf8(f.bytes));
        r.width = int(value(body, 5));
        r.height = int(value(body, 6));
        break;
    case 8:
        r.type = Request::Leave;
        break;
    case 14:
        r.type = Request::Ping;
        // Ping has no nested body: the number is the field's own value, hence head.value and not
        // body.
        r.ping = qint64(head.value);
        break;
    default:
        break;
    }
    return r;
}

QByteArray joinResponse(const Participant &self, const QList<Participant> &others, int pingInterval)
{
    QByteArray body;
    pbBytes(body, 2, participantInfo(self));
    for (const Participant &p : others)
        pbBytes(body, 3, participantInfo(p));
    pbVarint(body, 11, quint64(pingInterval));
    // Field 12 is twice field 11: an interval of 5 is sent as 5 and 10.
    pbVarint(body, 12, quint64(pingInterval * 2));
    return response(1, body);
}

QByteArray answerResponse(const QString &sdp) { return response(2, description(QStringLiteral("answer"), sdp)); }

QByteArray offerResponse(const QString &sdp) { return response(3, description(QStringLiteral("offer"), sdp)); }

QByteArray trickleResponse(const QString &candidateInit, int target)
{
    QByteArray body;
    text(body, 1, candidateInit);
    pbVarint(body, 2, quint64(target));
    return response(4, body);
}

QByteArray updateResponse(const QList<Participant> &participants)
{
    QByteArray body;
    for (const Participant &p : participants)
        pbBytes(body, 1, participantInfo(p));
    return response(5, body);
}

// Sends the client's own cid back with the track, so the client can link the track it asked for to
// the sid it now has.
QByteArray trackPublishedResponse(const QString &cid, const Track &track)
{
    QByteArray body;
    text(body, 1, cid);
    pbBytes(body, 2, trackInfo(track));
    return response(6, body);
}

QByteArray leaveResponse() { return response(8, {}); }

QByteArray muteResponse(const QString &sid, bool muted)
{
    QByteArray body;
    text(body, 1, sid);
    pbVarint(body, 2, muted ? 1 : 0);
    return response(9, body);
}

QByteArray speakersResponse(const QList<QPair<QString, bool>> &speakers)
{
    QByteArray body;
    // Each pair gets its own nested message, which keeps a sid and its flag together.
    for (const auto &s : speakers) {
        QByteArray one;
        text(one, 1, s.first);
        pbVarint(one, 3, s.second ? 1 : 0);
        pbBytes(body, 1, one);
    }
    return response(10, body);
}

QByteArray pongResponse(qint64 ping)
{
    QByteArray out;
    return pbVarint(out, 18, quint64(ping));
}

} // namespace sfu
