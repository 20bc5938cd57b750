/*
 * Encodes signalling requests as protobuf wire bytes and decodes incoming messages into
 * SignalEvent, without generated classes. A request is built inside out: the body's fields are
 * appended first, then request() wraps them as one length-delimited field whose number says which
 * request it is. Decoding runs the other way: pbParse splits one level into a flat field list, and
 * parseSignal picks the event from the first field and parses nested bytes level by level. Nothing
 * is kept between calls. Writers leave out zeros and empty strings, and readers turn a missing
 * field back into zero or empty, so both sides must keep that convention.
 */
#include "groupcall/signalcodec.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

enum WireType { Varint = 0, Fixed64 = 1, LengthDelimited = 2, Fixed32 = 5 };

// The highest field number protobuf allows; larger keys would alias real fields once narrowed.
constexpr quint64 maxFieldNumber = (quint64(1) << 29) - 1;

// Seven bits go out per byte, lowest group first, with the top bit set on every byte but the last.
// 300 becomes 0xAC 0x02: the low seven bits 0x2C with the top bit, then 300 >> 7 = 2.
void appendVarint(QByteArray &out, quint64 value)
{
    // 64 bits in groups of seven need at most ten bytes, so the largest value just fits.
    char buf[10];
    int n = 0;
    while (value >= 0x80) {
        buf[n++] = char((value & 0x7F) | 0x80);
        value >>= 7;
    }
    buf[n++] = char(value);
    out.append(buf, n);
}

// Reads one varint at pos. False on a varint cut short by the end or longer than ten bytes
// (or whose tenth byte carries more than the 64th bit): such input is not a message of ours.
bool readVarint(const uchar *data, qsizetype size, qsizetype &pos, quint64 &value)
{
    quint64 result = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (pos >= size)
            return false;
        const uchar byte = data[pos++];
        // At shift 63 only one bit of the result is left, so the tenth byte may be 0 or 1. The
        // test also refuses a continuation bit there, which would ask for an eleventh byte.
        if (shift == 63 && byte > 1)
            return false;
        result |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            // Written only on success; after a failure value is untouched, though pos may have
            // moved on.
            value = result;
            return true;
        }
    }
    return false;
}

QByteArray utf8(const QString &s) { return s.toUtf8(); }

// An empty string writes nothing, so the receiver can't tell it from an absent field. This holds
// for repeated fields too: an empty entry vanishes from the list.
QByteArray &stringField(QByteArray &out, int number, const QString &s)
{
    if (!s.isEmpty())
        pbBytes(out, number, utf8(s));
    return out;
}

// Numbers and bools of a body: signed values are sign-extended, so a negative int takes ten bytes.
QByteArray &intField(QByteArray &out, int number, qint64 value) { return pbVarint(out, number, quint64(value)); }

QByteArray request(int number, const QByteArray &body)
{
    QByteArray out;
    // Room for a one-byte key, which covers field numbers up to 15, and a length of up to five
    // bytes.
    out.reserve(body.size() + 6);
    return pbBytes(out, number, body);
}

// The earliest field with the number wins, whatever its wire type. The pointer leads into the
// caller's list, so it is valid only while that list lives unchanged.
const PbField *first(const QList<PbField> &fields, int number)
{
    for (const PbField &f : fields)
        if (f.number == number)
            return &f;
    return nullptr;
}

quint64 firstValue(const QList<PbField> &fields, int number)
{
    const PbField *f = first(fields, number);
    return f ? f->value : 0;
}

TrackInfo parseTrackInfo(const QList<PbField> &fields)
{
    TrackInfo t;
    t.sid = pbString(fields, 1);
    // Narrowing keeps the low 32 bits, which restores a sign-extended negative: -1 travels as 2^64
    // - 1 and comes back as -1.
    t.type = qint32(firstValue(fields, 2));
    t.muted = firstValue(fields, 4) != 0;
    t.source = qint32(firstValue(fields, 9));
    return t;
}

} // namespace

QByteArray &pbVarint(QByteArray &out, int number, quint64 value)
{
    // A zero is dropped, so false flags and zero sizes never reach the wire.
    if (value == 0)
        return out;
    // The key is the field number shifted left by three, with the wire type in the low bits: field
    // 14 as a varint gives 14 * 8 + 0 = 112. Widening before the shift keeps the top bits of a
    // large number.
    appendVarint(out, (quint64(quint32(number)) << 3) | Varint);
    appendVarint(out, value);
    return out;
}

// Unlike pbVarint, this writes the field even when the payload is empty, since its mere presence
// can carry the meaning.
QByteArray &pbBytes(QByteArray &out, int number, const QByteArray &payload)
{
    appendVarint(out, (quint64(quint32(number)) << 3) | LengthDelimited);
    appendVarint(out, quint64(payload.size()));
    out.append(payload);
    return out;
}

QByteArray sessionDescription(const QString &type, const QString &sdp)
{
    QByteArray body;
    stringField(body, 1, type);
    return stringField(body, 2, sdp);
}

QByteArray signalOffer(const QString &sdp) { return request(1, sessionDescription(QStringLiteral("offer"), sdp)); }

QByteArray signalAnswer(const QString &sdp) { return request(2, sessionDescription(QStringLiteral("answer"), sdp)); }

QByteArray signalTrickle(const QString &candidateInit, int target)
{
    QByteArray body;
    stringField(body, 1, candidateInit);
    intField(body, 2, target);
    return request(3, body);
}

QByteArray signalAddTrack(const QString &cid, const QString &name, int type, int source, int width, int height,
                          bool muted, const QList<VideoLayer> &layers)
{
    QByteArray body;
    stringField(body, 1, cid);
    stringField(body, 2, name);
    intField(body, 3, type);
    intField(body, 4, width);
    intField(body, 5, height);
    intField(body, 6, muted);
    intField(body, 8, source);
    // Each layer is its own field 9, in list order; repeating the number is how protobuf carries a
    // list of messages.
    for (const VideoLayer &l : layers) {
        QByteArray layer;
        intField(layer, 1, l.quality);
        intField(layer, 2, l.width);
        intField(layer, 3, l.height);
        intField(layer, 4, l.bitrate);
        pbBytes(body, 9, layer);
    }
    return request(4, body);
}

QByteArray signalMute(const QString &sid, bool muted)
{
    QByteArray body;
    stringField(body, 1, sid);
    intField(body, 2, muted);
    return request(5, body);
}

QByteArray signalTrackSetting(const QStringList &sids, int quality, int width, int height, bool disabled)
{
    QByteArray body;
    for (const QString &sid : sids)
        stringField(body, 1, sid);
    intField(body, 3, disabled);
    intField(body, 4, quality);
    intField(body, 5, width);
    intField(body, 6, height);
    return request(7, body);
}

// The empty body still yields two bytes, the key 8 * 8 + 2 = 66 and a length of 0.
QByteArray signalLeave() { return request(8, {}); }

QByteArray signalPing(qint64 ms)
{
    // The number sits at the top level as a plain varint, not wrapped by request(). With ms at 0
    // the result is an empty array.
    QByteArray out;
    return intField(out, 14, ms);
}

QString candidateJson(const QString &candidate, const QString &sdpMid, int sdpMLineIndex)
{
    const QJsonObject o{{QStringLiteral("candidate"), candidate},
                        {QStringLiteral("sdpMid"), sdpMid},
                        {QStringLiteral("sdpMLineIndex"), sdpMLineIndex}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

bool parseCandidateJson(const QString &json, QString &candidate, QString &sdpMid, int &sdpMLineIndex)
{
    // Malformed JSON, or JSON that isn't an object, gives an empty object here and so ends in the
    // false return below.
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    const auto it = o.constFind(QLatin1String("candidate"));
    if (it == o.constEnd())
        return false;
    candidate = it->toString();
    sdpMid = o.value(QLatin1String("sdpMid")).toString();
    // toInt gives 0 for fractions and numbers beyond int, never a wrapped value.
    sdpMLineIndex = o.value(QLatin1String("sdpMLineIndex")).toInt();
    // By now the outputs are overwritten even if the result is false, as for a candidate that is
    // empty or not a string. Only a missing key leaves them as they were.
    return !candidate.isEmpty();
}

// Reading stops at the first malformed field and the fields before it are returned, so callers get
// no sign that a message was cut short. Empty and oversized input give an empty list.
QList<PbField> pbParse(const QByteArray &message)
{
    QList<PbField> fields;
    const qsizetype size = message.size();
    if (size == 0 || size > pbMaxMessage)
        return fields;
    const auto *data = reinterpret_cast<const uchar *>(message.constData());
    qsizetype pos = 0;
    while (pos < size) {
        quint64 key = 0;
        if (!readVarint(data, size, pos, key))
            break;
        const quint64 number = key >> 3;
        // Checked before the number is narrowed to qint32 below.
        if (number == 0 || number > maxFieldNumber)
            break;
        const int wire = int(key & 7);
        if (wire == Varint) {
            quint64 value = 0;
            if (!readVarint(data, size, pos, value))
                break;
            fields.append(PbField{qint32(number), value, {}});
        } else if (wire == Fixed64 || wire == Fixed32) {
            const qsizetype width = wire == Fixed64 ? 8 : 4;
            if (size - pos < width)
                break;
            // Fixed-width fields are stepped over and not listed, so the fields after them can
            // still be read.
            pos += width;
        } else if (wire == LengthDelimited) {
            quint64 length = 0;
            // Compared against what is left, so no position + length sum can overflow.
            if (!readVarint(data, size, pos, length) || length > quint64(size - pos))
                break;
            // This QByteArray constructor copies the bytes, so a field stays usable after the
            // message is gone.
            fields.append(PbField{qint32(number), 0,
                                  QByteArray(reinterpret_cast<const char *>(data + pos), qsizetype(length))});
            pos += qsizetype(length);
        } else {
            break;   // groups (3, 4) and the undefined types 6 and 7
        }
    }
    return fields;
}

QString pbString(const QList<PbField> &fields, int number)
{
    const PbField *f = first(fields, number);
    return f ? QString::fromUtf8(f->bytes) : QString();
}

// A missing field, an empty one and one that is malformed from its first byte all look the same:
// an empty list.
QList<PbField> pbMessage(const QList<PbField> &fields, int number)
{
    const PbField *f = first(fields, number);
    return f ? pbParse(f->bytes) : QList<PbField>();
}

ParticipantInfo parseParticipantInfo(const QList<PbField> &fields)
{
    ParticipantInfo p;
    p.sid = pbString(fields, 1);
    p.identity = pbString(fields, 2);
    p.name = pbString(fields, 9);
    p.state = qint32(firstValue(fields, 3));
    p.joinedAt = qint64(firstValue(fields, 6));
    for (const PbField &f : fields)
        if (f.number == 4)
            p.tracks.append(parseTrackInfo(pbParse(f.bytes)));
    return p;
}

QString parseIceServer(const QList<PbField> &fields)
{
    QStringList urls;
    for (const PbField &f : fields)
        if (f.number == 1)
            urls.append(QString::fromUtf8(f.bytes));
    // Both bars are written even when a part is empty. URLs a and b with u in field 2 and p in
    // field 3 give "a b|u|p"; a alone gives "a||".
    return urls.join(QLatin1Char(' ')) + QLatin1Char('|') + pbString(fields, 2) + QLatin1Char('|')
           + pbString(fields, 3);
}

SignalEvent parseSignal(const QByteArray &message)
{
    SignalEvent e;
    const QList<PbField> top = pbParse(message);
    if (top.isEmpty())
        return e;
    // Only the first field says what the message is.
    const PbField &head = top.first();
    // When the head is a plain varint its bytes are empty, so body is empty too and the lookups
    // below fall back to zero and empty strings.
    const QList<PbField> body = pbParse(head.bytes);
    switch (head.number) {
    case 1:
        e.type = SignalEvent::Join;
        e.participant = parseParticipantInfo(pbMessage(body, 2));
        for (const PbField &f : body) {
            if (f.number == 3)
                e.participants.append(parseParticipantInfo(pbParse(f.bytes)));
            else if (f.number == 5)
                e.iceServers.append(parseIceServer(pbParse(f.bytes)));
        }
        e.pingInterval = qint32(firstValue(body, 11));
        break;
    case 2:
    case 3:
        e.type = head.number == 2 ? SignalEvent::Answer : SignalEvent::Offer;
        e.sdp = pbString(body, 2);
        break;
    case 4:
        e.type = SignalEvent::Trickle;
        e.candidateInit = pbString(body, 1);
        e.target = qint32(firstValue(body, 2));
        break;
    case 5:
        e.type = SignalEvent::Update;
        for (const PbField &f : body)
            if (f.number == 1)
                e.participants.append(parseParticipantInfo(pbParse(f.bytes)));
        break;
    case 6:
        e.type = SignalEvent::TrackPublished;
        e.cid = pbString(body, 1);
        // The sid is field 1 of the message nested in field 2, the same place parseTrackInfo reads
        // it from.
        e.trackSid = pbString(pbMessage(body, 2), 1);
        break;
    case 8:
        e.type = SignalEvent::Leave;
        break;
    case 9:
        e.type = SignalEvent::Mute;
        e.trackSid = pbString(body, 1);
        e.muted = firstValue(body, 2) != 0;
        break;
    case 10:
        e.type = SignalEvent::SpeakersChanged;
        for (const PbField &f : body) {
            if (f.number != 1)
                continue;
            const QList<PbField> speaker = pbParse(f.bytes);
            // Speakers whose flag is 0 or missing are listed as well, with false, so the receiver
            // can see who stopped.
            e.speakers.append(SpeakerInfo{pbString(speaker, 1), firstValue(speaker, 3) != 0});
        }
        break;
    case 17:
        e.type = SignalEvent::TrackUnpublished;
        e.trackSid = pbString(body, 1);
        break;
    case 18:
    case 20:
        e.type = SignalEvent::Pong;
        break;
    // An unknown number is no error: the event goes back just as it was constructed.
    default:
        break;
    }
    return e;
}
