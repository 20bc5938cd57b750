/*
 * Turns any bytes into a verdict: the text of the first broken rule, or an empty one. The bytes
 * are split into fields and checked, then the payload of each field goes through the same check
 * one level down. After that the whole input is read as a signalling event and, taken as text, as
 * candidate JSON. The event check relies on the fields read at the start, and no state is kept
 * here between calls.
 */
#include "tests/groupcall/signalcodec_exercise.h"

#include "groupcall/signalcodec.h"

namespace signalcodec {

namespace {

QString checkFields(const QByteArray &input, const QList<PbField> &fields)
{
    qsizetype payload = 0;
    for (const PbField &f : fields) {
        if (f.number < 1 || f.number > (1 << 29) - 1)
            return QStringLiteral("field number %1 out of range").arg(f.number);
        if (f.value != 0 && !f.bytes.isEmpty())
            return QStringLiteral("field %1 has both a value and bytes").arg(f.number);
        payload += f.bytes.size();
    }
    // Payloads are separate pieces of the input: two of 3 bytes each need an input of at least 6.
    if (payload > input.size())
        return QStringLiteral("payloads (%1 bytes) exceed the input (%2)").arg(payload).arg(input.size());
    if (input.size() > pbMaxMessage && !fields.isEmpty())
        return QStringLiteral("an over-long message was read");

    // What was read, written again, reads back the same (zero varints are not written).
    QByteArray again;
    QList<PbField> kept;
    for (const PbField &f : fields) {
        // An empty field is left out of both the kept list and the new message, so the two
        // readings can be compared index by index.
        if (f.bytes.isEmpty() && f.value == 0)
            continue;
        kept.append(f);
        if (f.value != 0)
            pbVarint(again, f.number, f.value);
        else
            pbBytes(again, f.number, f.bytes);
    }
    const QList<PbField> reread = pbParse(again);
    // Past the limit pbParse returns nothing, so there would be nothing to compare.
    if (again.size() <= pbMaxMessage) {
        if (reread.size() != kept.size())
            return QStringLiteral("re-encoded %1 fields read back as %2").arg(kept.size()).arg(reread.size());
        for (qsizetype i = 0; i < kept.size(); ++i)
            if (reread[i].number != kept[i].number || reread[i].value != kept[i].value
                || reread[i].bytes != kept[i].bytes)
                return QStringLiteral("re-encoded field %1 differs").arg(i);
    }
    return {};
}

} // namespace

QString exercise(const QByteArray &input)
{
    const QList<PbField> fields = pbParse(input);
    QString failure = checkFields(input, fields);
    if (!failure.isEmpty())
        return failure;
    // One level down as well: signalling bodies are nested messages.
    for (const PbField &f : fields) {
        failure = checkFields(f.bytes, pbParse(f.bytes));
        if (!failure.isEmpty())
            return QStringLiteral("nested: ") + failure;
    }

    const SignalEvent e = parseSignal(input);
    if (fields.isEmpty() && e.type != SignalEvent::None)
        return QStringLiteral("an empty read gave an event");
    if (e.type != SignalEvent::Join && (!e.iceServers.isEmpty() || e.pingInterval != 0))
        return QStringLiteral("join members filled for another kind");
    // The bars split the text into three parts; more than two pass, as a part may hold a bar
    // itself.
    for (const QString &server : e.iceServers)
        if (server.count(QLatin1Char('|')) < 2)
            return QStringLiteral("ICE server text without its two bars");

    QString candidate = QStringLiteral("untouched"), mid = QStringLiteral("untouched");
    int index = -7;
    // fromUtf8 replaces malformed sequences, so any bytes become text the reader can be given.
    const bool ok = parseCandidateJson(QString::fromUtf8(input), candidate, mid, index);
    if (ok && candidate.isEmpty())
        return QStringLiteral("candidate accepted while empty");
    if (ok) {
        QString c2, m2;
        int i2 = 0;
        // The parse stands first because it fills c2, m2 and i2. Values are compared, not JSON
        // text, so input with other spacing or key order still passes.
        if (!parseCandidateJson(candidateJson(candidate, mid, index), c2, m2, i2) || c2 != candidate || m2 != mid
            || i2 != index)
            return QStringLiteral("candidate JSON does not survive a round trip");
    }
    return {};
}

} // namespace signalcodec
