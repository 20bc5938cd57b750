// The signalling codec: the bytes our writers produce, what the reader makes of well-formed and
// malformed input, and both directions against LiveKit's own generated definitions (npm
// @livekit/protocol, installed by tools/setup.d/livekit-protocol.sh; skipped without it).

#include "groupcall/signalcodec.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

namespace {

// Spaces are dropped, so the tables can group digits by field: "2A 06 0A 02 5452 10 01" gives
// eight bytes.
QByteArray bytes(const char *hexText) { return QByteArray::fromHex(QByteArray(hexText).replace(' ', "")); }

// The environment variable wins when it is set and not empty; otherwise the directory depends on
// the user who runs the test.
QString livekitPrefix()
{
    QString prefix = qEnvironmentVariable("VORN_LIVEKIT_PROTOCOL_CACHE");
    if (prefix.isEmpty()) {
        // Where tools/setup.d/livekit-protocol.sh puts it.
        const passwd *pw = ::getpwuid(::getuid());
        // Root, or a user without a password entry, gets the system-wide directory. For others the
        // home directory comes from the password database, so a changed HOME variable has no
        // effect here.
        prefix = ::getuid() == 0 || !pw ? QStringLiteral("/var/cache/vornardis/livekit-protocol")
                                        : QString::fromLocal8Bit(pw->pw_dir) + "/.cache/vornardis/livekit-protocol";
    }
    return prefix;
}

// Used in both directions: it goes out in the trickle request and is expected back, character for
// character, from the trickle response.
const QString candidateText = candidateJson(
    QStringLiteral("candidate:1 1 UDP 2122252543 127.0.0.1 50000 typ host"), QStringLiteral("0"), 0);

// The same arguments as the requests table of livekit_check.mjs.
QJsonObject ourRequests()
{
    // The last layer is left at its defaults to check that an all-zero entry still takes its place
    // in the list.
    const QList<VideoLayer> layers{{0, 320, 180, 150000}, {1, 640, 360, 500000}, {2, 1280, 720, 1500000}, {}};
    const QList<std::pair<const char *, QByteArray>> rows{
        {"offer", signalOffer(QStringLiteral("v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n"))},
        {"answer", signalAnswer(QStringLiteral("v=0 ответ"))},
        {"trickle", signalTrickle(candidateText, 1)},
        {"trickleEmpty", signalTrickle({}, 1)},
        {"addTrackAudio", signalAddTrack("mic-1", "microphone", 0, 2, 0, 0, true, {})},
        {"addTrackVideo", signalAddTrack("cam-1", "camera", 1, 1, 1280, 720, false, layers)},
        {"addTrackScreen", signalAddTrack("screen-1", "screen", 1, 3, 1920, 1080, false, {})},
        {"addTrackNegative", signalAddTrack("x", {}, -1, 0, 0, 0, false, {})},
        {"mute", signalMute("TR_abc", true)},
        {"muteEmpty", signalMute({}, false)},
        {"trackSetting", signalTrackSetting({"TR_a", "", "TR_b"}, 2, 640, 360, false)},
        {"trackSettingDisabled", signalTrackSetting({"TR_c"}, 0, 0, 0, true)},
        {"leave", signalLeave()},
        {"ping", signalPing(1700000000123LL)},
    };
    QJsonObject o;
    // JSON cannot hold raw bytes, so each message travels as hex under its row name, by which the
    // script's verdict is reported.
    for (const auto &[name, data] : rows)
        o.insert(QLatin1String(name), QString::fromLatin1(data.toHex()));
    return o;
}

} // namespace

// The first tests use bytes written by hand and need nothing installed: writers, then the field
// reader, then the events and texts built on it. The last test repeats the check in both
// directions against foreign definitions, so a mistake shared by our writer and reader would show
// there.
class TestSignalCodec : public QObject
{
    Q_OBJECT
private slots:
    // A key is the field number times 8 plus the wire type: 0A is field 1 with a length, 18 is
    // field 3 as a varint. After a key of wire type 2 come the length and that many bytes.
    void writersProduceTheseBytes_data()
    {
        QTest::addColumn<QByteArray>("got");
        QTest::addColumn<QByteArray>("want");
        // The inner message takes 12 bytes, hence 0C: seven for the type "offer" with its key and
        // length, five for the text.
        QTest::newRow("offer of v=0") << signalOffer("v=0") << bytes("0A 0C 0A 05 6F 66 66 65 72 12 03 76 3D 30");
        QTest::newRow("answer of v=0") << signalAnswer("v=0") << bytes("12 0D 0A 06 616E73776572 12 03 763D30");
        // Field 8 as an empty message. The key and the zero length have to be there, because the
        // presence of the field is the whole content.
        QTest::newRow("leave") << signalLeave() << bytes("42 00");
        // An empty sid and a false flag are both left out, yet the enclosing message is still
        // written with length 0.
        QTest::newRow("mute, empty sid, false") << signalMute({}, false) << bytes("2A 00");
        QTest::newRow("mute of TR, true") << signalMute("TR", true) << bytes("2A 06 0A 02 5452 10 01");
        QTest::newRow("trickle, empty, target 1") << signalTrickle({}, 1) << bytes("1A 02 10 01");
        // Field 14 is a plain varint at the top level, with no message around it.
        QTest::newRow("ping 1") << signalPing(1) << bytes("70 01");
        // Zero is the default and is not written, which leaves no bytes at all.
        QTest::newRow("ping 0 writes nothing") << signalPing(0) << QByteArray();
        // 300 is 2 * 128 + 44. The low seven bits go first with the continuation bit set, 44 + 128
        // = AC, and then 02.
        QTest::newRow("ping 300 takes two bytes") << signalPing(300) << bytes("70 AC 02");
        // A negative value is sign-extended to 64 bits before it is written, which takes ten
        // varint bytes. With its key that makes 11, hence the length 0B.
        QTest::newRow("negative type takes ten bytes")
            << signalAddTrack({}, {}, -1, 0, 0, 0, false, {}) << bytes("22 0B 18 FF FF FF FF FF FF FF FF FF 01");
        // Width 2 and height 3 go to fields 4 and 5. The fields are written in number order, which
        // is not the order of the arguments.
        QTest::newRow("add track without layers has no field 9")
            << signalAddTrack("a", "b", 1, 1, 2, 3, true, {}) << bytes("22 10 0A 01 61 12 01 62 18 01 20 02 28 03 30 01 40 01");
        // Dropping the empty layer would change the number of layers the other side reads.
        QTest::newRow("an all-zero layer still writes 4A 00")
            << signalAddTrack({}, {}, 0, 0, 0, 0, false, {VideoLayer{}}) << bytes("22 02 4A 00");
        // 640 is 5 * 128 and becomes 80 05; 360 is 2 * 128 + 104 and becomes E8 02. The four
        // members take 2 + 3 + 3 + 4 = 12 bytes, hence 0C, and 14 with the layer's own key and
        // length.
        QTest::newRow("layer members in order")
            << signalAddTrack({}, {}, 0, 0, 0, 0, false, {VideoLayer{2, 640, 360, 500000}})
            << bytes("22 0E 4A 0C 08 02 10 80 05 18 E8 02 20 A0 C2 1E");
        // A repeated field has no count: each sid is written under its own 0A key, in the order
        // given.
        QTest::newRow("track setting skips empty sids, keeps order")
            << signalTrackSetting({"b", "", "a"}, 1, 4, 5, true) << bytes("3A 0E 0A 01 62 0A 01 61 18 01 20 01 28 04 30 05");
        QTest::newRow("pbVarint of 0 writes nothing") << [] { QByteArray o; return pbVarint(o, 3, 0); }() << QByteArray();
        // Unlike pbVarint, pbBytes writes even when there is nothing inside, which is what makes
        // empty messages such as 42 00 possible.
        QTest::newRow("pbBytes of empty still writes") << [] { QByteArray o; return pbBytes(o, 3, {}); }() << bytes("1A 00");
        // The key is 20 * 8 = 160, which no longer fits into seven bits and becomes A0 01.
        QTest::newRow("a field number past 15 takes a two-byte key")
            << [] { QByteArray o; return pbVarint(o, 20, 1); }() << bytes("A0 01 01");
        // The length counts bytes, not characters: one Cyrillic letter takes two.
        QTest::newRow("UTF-8 strings")
            << signalOffer("я") << bytes("0A 0B 0A 05 6F66666572 12 02 D1 8F");
    }
    void writersProduceTheseBytes()
    {
        QFETCH(QByteArray, got);
        QFETCH(QByteArray, want);
        // Compared as hex so that a failure prints readable bytes.
        QCOMPARE(got.toHex(' '), want.toHex(' '));
    }

    void readerTakesFieldsInOrder()
    {
        // 1: varint 150, 2: "hi", 3: fixed32 (skipped), 4: fixed64 (skipped), 1 again: 1.
        const QList<PbField> f = pbParse(bytes("08 96 01 12 02 68 69 1D 01020304 21 0102030405060708 08 01"));
        // The two fixed-width fields give no entry, but their 4 and 8 bytes have to be stepped
        // over, or the last field would be read from the wrong place.
        QCOMPARE(f.size(), 3);
        QCOMPARE(f[0].number, 1);
        QCOMPARE(f[0].value, 150u);
        QCOMPARE(f[1].bytes, QByteArray("hi"));
        QCOMPARE(f[2].value, 1u);
        QCOMPARE(pbString(f, 2), QStringLiteral("hi"));
        QCOMPARE(pbString(f, 1), QString());   // a varint field gives an empty string
        QVERIFY(pbMessage(f, 9).isEmpty());
        // The largest field number protobuf allows is still read.
        const QList<PbField> top = pbParse(bytes("F8 FF FF FF 0F 05"));
        QCOMPARE(top.size(), 1);
        QCOMPARE(top[0].number, (1 << 29) - 1);
        // A ten-byte varint holding the 64th bit is well formed.
        const QList<PbField> wide = pbParse(bytes("08 FF FF FF FF FF FF FF FF FF 01"));
        QCOMPARE(wide.size(), 1);
        QCOMPARE(wide[0].value, ~quint64(0));
    }

    // Malformed input ends the reading; what came before stays.
    void malformedInputStops_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("kept");
        QTest::newRow("empty") << QByteArray() << 0;
        // The length says 5, but only two bytes follow.
        QTest::newRow("length past the end") << bytes("08 01 12 05 61 62") << 1;
        // The length is 2^63 - 1, the largest signed value; adding any position to it overflows,
        // so it has to be compared with the bytes that are left.
        QTest::newRow("length near 2^63 (position + length would overflow)")
            << bytes("08 01 12 FF FF FF FF FF FF FF FF 7F 61") << 1;
        // Here the length is 2^64 - 1, which is -1 when signed and would pass a check that it is
        // not greater than the bytes left.
        QTest::newRow("length negative as signed") << bytes("08 01 12 FF FF FF FF FF FF FF FF FF 01") << 1;
        QTest::newRow("fixed32 cut short") << bytes("08 01 1D 01 02 03") << 1;
        QTest::newRow("fixed64 cut short") << bytes("08 01 21 01 02 03 04 05 06 07") << 1;
        QTest::newRow("fixed64 at the very end") << bytes("08 01 21") << 1;
        // 80 announces another byte, and there is none.
        QTest::newRow("key varint cut short") << bytes("08 01 80") << 1;
        QTest::newRow("value varint cut short") << bytes("08 01 10 80 80") << 1;
        QTest::newRow("varint of eleven bytes") << bytes("08 01 10 80 80 80 80 80 80 80 80 80 80 01") << 1;
        // The tenth byte may hold only the 64th bit; 02 would set a 65th.
        QTest::newRow("tenth varint byte above 1") << bytes("08 01 10 80 80 80 80 80 80 80 80 80 02") << 1;
        // Without the bound the key would narrow to field 1 and alias a real field.
        QTest::newRow("field number 2^29") << bytes("08 01 80 80 80 80 10 01") << 1;
        // The key is 2^36 + 8, so the field number is 2^33 + 1; cut to 32 bits it would become 1.
        QTest::newRow("field number 2^33 + 1 would alias 1") << bytes("08 01 88 80 80 80 80 02 05") << 1;
        QTest::newRow("field number 0") << bytes("08 01 00 05") << 1;
        // Groups end the reading altogether: the 08 01 inside the group is not taken as a field
        // either, so one entry remains and not two.
        QTest::newRow("group start") << bytes("08 01 0B 08 01 0C") << 1;
        // Nothing comes before the broken key, and the well-formed 08 01 after it is not reached.
        QTest::newRow("group end") << bytes("0C 08 01") << 0;
        QTest::newRow("wire type 6") << bytes("0E 01") << 0;
        QTest::newRow("wire type 7") << bytes("08 02 0F") << 1;
        // Pairs of 08 08 would parse as field 1 with value 8, so an empty result shows that the
        // size is checked before any field is read.
        QTest::newRow("above one megabyte") << QByteArray(pbMaxMessage + 1, '\x08') << 0;
    }
    void malformedInputStops()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, kept);
        const QList<PbField> f = pbParse(input);
        QCOMPARE(f.size(), qsizetype(kept));
        for (const PbField &field : f)
            QCOMPARE(field.number, 1);
        // The result does not matter here: the same inputs are run through the layer above the
        // field reader.
        parseSignal(input);   // and never reads out of bounds (run under the sanitizers)
    }

    void oneMegabyteIsStillRead()
    {
        // The four bytes left free are one for the key and three for the length, since a length of
        // this size needs three varint bytes. The message then comes to exactly the limit, which
        // is still allowed.
        const QByteArray payload(pbMaxMessage - 4, 'x');
        QByteArray message;
        pbBytes(message, 1, payload);
        QCOMPARE(message.size(), pbMaxMessage);
        const QList<PbField> f = pbParse(message);
        QCOMPARE(f.size(), 1);
        QCOMPARE(f[0].bytes.size(), payload.size());
    }

    // These are messages from the server, whose field numbers differ from the requests: an answer
    // is field 2 in both, but an offer is field 3 here and field 1 when we send it.
    void signalKinds_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("type");
        QTest::newRow("empty") << QByteArray() << int(SignalEvent::None);
        // 0B opens a group, which ends the reading before any field is kept, so the result is the
        // same as for an empty message.
        QTest::newRow("first key of wire type 3") << bytes("0B 08 01") << int(SignalEvent::None);
        QTest::newRow("unknown field") << bytes("3A 00") << int(SignalEvent::None);
        QTest::newRow("answer") << bytes("12 00") << int(SignalEvent::Answer);
        QTest::newRow("offer") << bytes("1A 00") << int(SignalEvent::Offer);
        QTest::newRow("leave") << bytes("42 00") << int(SignalEvent::Leave);
        // The key 90 01 is 16 + 128 = 144, which is field 18 as a varint. The next row is field 20
        // with a length, and both are reported as Pong.
        QTest::newRow("pong as a varint") << bytes("90 01 05") << int(SignalEvent::Pong);
        QTest::newRow("pong_resp") << bytes("A2 01 00") << int(SignalEvent::Pong);
        QTest::newRow("track unpublished") << bytes("8A 01 00") << int(SignalEvent::TrackUnpublished);
        // The kind depends on the field number alone; a varint has no bytes inside, so the join
        // comes out with its members at their defaults.
        QTest::newRow("join as a varint has an empty body") << bytes("08 01") << int(SignalEvent::Join);
    }
    void signalKinds()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, type);
        QCOMPARE(int(parseSignal(message).type), type);
    }

    void onlyTheFirstFieldCounts()
    {
        // update (5) with one participant "a", then a join (1) with a local participant.
        QByteArray person;
        pbBytes(person, 1, "a");
        QByteArray update;
        pbBytes(update, 1, person);
        QByteArray join;
        pbBytes(join, 2, person);
        // Field 11 of a join is the ping interval. The value 5 is there so that reading the join
        // by mistake would show in the last check.
        pbVarint(join, 11, 5);
        QByteArray message;
        pbBytes(message, 5, update);
        pbBytes(message, 1, join);
        const SignalEvent e = parseSignal(message);
        QCOMPARE(e.type, SignalEvent::Update);
        QCOMPARE(e.participants.size(), 1);
        QCOMPARE(e.participants[0].sid, QStringLiteral("a"));
        // The join's local participant has the sid "a" too, so an empty one here proves that the
        // second field was not merged in.
        QVERIFY(e.participant.sid.isEmpty());
        QCOMPARE(e.pingInterval, 0);
    }

    void absentMembersAreZero()
    {
        QByteArray join;
        QByteArray message;
        // Written as 0A 00: a join that is present with nothing in it, which is different from no
        // message at all.
        pbBytes(message, 1, join);
        QCOMPARE(parseSignal(message).pingInterval, 0);
        QByteArray trickle;
        pbBytes(trickle, 1, "{}");
        QByteArray t;
        pbBytes(t, 4, trickle);
        const SignalEvent e = parseSignal(t);
        QCOMPARE(e.type, SignalEvent::Trickle);
        QCOMPARE(e.candidateInit, QStringLiteral("{}"));
        // The trickle carries no target field, and an absent number reads as 0, so target 0 cannot
        // be told from a missing one.
        QCOMPARE(e.target, 0);
    }

    void iceServerTexts_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<QString>("text");
        // Leaves out empty credentials instead of writing empty fields, so those rows test members
        // that are absent.
        auto make = [](const QStringList &urls, const QString &user, const QString &pass) {
            QByteArray s;
            for (const QString &u : urls)
                pbBytes(s, 1, u.toUtf8());
            if (!user.isEmpty())
                pbBytes(s, 2, user.toUtf8());
            if (!pass.isEmpty())
                pbBytes(s, 3, pass.toUtf8());
            return s;
        };
        QTest::newRow("two urls with credentials")
            << make({"turn:127.0.0.1:3478", "turns:127.0.0.1:5349"}, "u", "p")
            << QStringLiteral("turn:127.0.0.1:3478 turns:127.0.0.1:5349|u|p");
        // The separators stay when a part is empty, so the user and the password keep their
        // positions in the text.
        QTest::newRow("no urls") << make({}, "u", "p") << QStringLiteral("|u|p");
        QTest::newRow("no credentials") << make({"stun:127.0.0.1:3478"}, {}, {}) << QStringLiteral("stun:127.0.0.1:3478||");
    }
    void iceServerTexts()
    {
        QFETCH(QByteArray, server);
        QFETCH(QString, text);
        QCOMPARE(parseIceServer(pbParse(server)), text);
    }

    void invalidUtf8BecomesReplacementCharacters()
    {
        QByteArray body;
        // The literal is split because a hex escape takes all hex digits that follow: without the
        // break the b would become part of it.
        pbBytes(body, 2, "a\xFF" "b");
        QByteArray message;
        pbBytes(message, 3, body);
        // FF cannot occur in UTF-8. It becomes one replacement character, and the text around it
        // survives.
        QCOMPARE(parseSignal(message).sdp, QStringLiteral("a\uFFFDb"));
    }

    void candidateJsonReading_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("mid");
        QTest::addColumn<int>("index");
        // Marks outputs the parser must not write. When the text is not an object, or has no
        // candidate member, all three arguments keep what the caller had in them.
        const QString untouched = QStringLiteral("untouched");
        QTest::newRow("no candidate member leaves all three") << R"({"sdpMid":"1","sdpMLineIndex":2})" << false
                                                               << untouched << untouched << -1;
        QTest::newRow("not JSON") << "candidate" << false << untouched << untouched << -1;
        QTest::newRow("an array") << R"(["candidate"])" << false << untouched << untouched << -1;
        // False does not mean that nothing was written: with an empty candidate the mid and the
        // index are still set.
        QTest::newRow("empty candidate still sets the others") << R"({"candidate":"","sdpMid":"a","sdpMLineIndex":3})"
                                                               << false << QString() << "a" << 3;
        // A member of the wrong type counts as empty, so the result is false, but the other
        // outputs are filled in.
        QTest::newRow("candidate not a string") << R"({"candidate":5,"sdpMid":"a"})" << false << QString() << "a" << 0;
        QTest::newRow("missing mid and index") << R"({"candidate":"c"})" << true << "c" << QString() << 0;
        // A wrong type in the mid or the index is no failure: they fall back to an empty text and
        // 0, and the candidate still counts.
        QTest::newRow("index not a number") << R"({"candidate":"c","sdpMid":7,"sdpMLineIndex":"1"})" << true << "c"
                                            << QString() << 0;
        // A number that does not fit an int gives 0 as well, not a truncated value.
        QTest::newRow("index beyond int") << R"({"candidate":"c","sdpMLineIndex":1e300})" << true << "c" << QString() << 0;
    }
    void candidateJsonReading()
    {
        QFETCH(QString, json);
        QFETCH(bool, ok);
        // The same starting values as in the table, so an output left alone can be told from one
        // set to empty or 0.
        QString candidate = QStringLiteral("untouched"), mid = QStringLiteral("untouched");
        int index = -1;
        QCOMPARE(parseCandidateJson(json, candidate, mid, index), ok);
        QTEST(candidate, "candidate");
        QTEST(mid, "mid");
        QTEST(index, "index");
    }

    void candidateJsonRoundTrip()
    {
        const QString text = candidateJson("candidate:1 1 UDP 1 127.0.0.1 9 typ host", "0", 1);
        // The whole text can be compared because QJsonObject keeps its keys sorted; the capital L
        // puts sdpMLineIndex before sdpMid.
        QCOMPARE(text, QStringLiteral(R"({"candidate":"candidate:1 1 UDP 1 127.0.0.1 9 typ host","sdpMLineIndex":1,"sdpMid":"0"})"));
        QString c, m;
        int i = 0;
        QVERIFY(parseCandidateJson(text, c, m, i));
        QCOMPARE(c, QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 9 typ host"));
        QCOMPARE(m, QStringLiteral("0"));
        QCOMPARE(i, 1);
        // An empty candidate can be written, but reading it back returns false, so the round trip
        // holds only for real candidates.
        QVERIFY(!parseCandidateJson(candidateJson({}, {}, 0), c, m, i));
        QCOMPARE(candidateJson({}, {}, 0), QStringLiteral(R"({"candidate":"","sdpMLineIndex":0,"sdpMid":""})"));
    }

    // Both directions against LiveKit's own definitions.
    void bytesAgreeWithLiveKit()
    {
        const QString node = QStandardPaths::findExecutable("node");
        const QString prefix = livekitPrefix();
        // Either one missing skips the test instead of failing it; the tests above still cover the
        // codec without node.
        if (node.isEmpty() || !QFileInfo::exists(prefix + "/node_modules/@livekit/protocol/package.json"))
            QSKIP("LiveKit's definitions (npm @livekit/protocol) are not installed (tools/setup.d/livekit-protocol.sh)");
        QProcess p;
        p.start(node, {QStringLiteral(VORN_SOURCE_DIR "/tests/groupcall/livekit_check.mjs"), prefix});
        QVERIFY(p.waitForStarted());
        p.write(QJsonDocument(QJsonObject{{"requests", ourRequests()}}).toJson(QJsonDocument::Compact));
        // Closing the channel gives the script the end of its input; without it a script that
        // reads to the end would wait until the timeout.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        const QByteArray out = p.readAllStandardOutput();
        // Both the exit code and the marker are required, and a failure prints everything the
        // script wrote.
        QVERIFY2(p.exitCode() == 0 && out.contains("livekit-ok"), (out + p.readAllStandardError()).constData());
        // Only the first line of the output is JSON; what follows it would make the parser reject
        // the whole text.
        const QJsonObject result = QJsonDocument::fromJson(out.left(out.indexOf('\n'))).object();

        const QJsonObject requests = result["requests"].toObject();
        // The loop below runs over the replies, so a request that got none would pass unnoticed
        // without this count.
        QCOMPARE(requests.size(), ourRequests().size());
        for (auto it = requests.begin(); it != requests.end(); ++it)
            QVERIFY2(it->toString() == "ok", qPrintable(it.key() + ": " + it->toString()));

        const QJsonObject r = result["responses"].toObject();
        // A response missing from the script's table decodes to an empty message, which gives an
        // event of type None and fails the type check.
        auto read = [&](const char *name) { return parseSignal(QByteArray::fromHex(r[name].toString().toLatin1())); };

        const SignalEvent join = read("join");
        QCOMPARE(join.type, SignalEvent::Join);
        QCOMPARE(join.participant.sid, QStringLiteral("PA_me"));
        QCOMPARE(join.participant.identity, QStringLiteral("u1"));
        QCOMPARE(join.participant.name, QStringLiteral("Я"));
        QCOMPARE(join.participant.state, 2);
        QCOMPARE(join.participant.joinedAt, 1700000000);
        QCOMPARE(join.participant.tracks.size(), 1);
        QCOMPARE(join.participant.tracks[0].sid, QStringLiteral("TR_mic"));
        QCOMPARE(join.participant.tracks[0].type, 0);
        QCOMPARE(join.participant.tracks[0].source, 2);
        QVERIFY(join.participant.tracks[0].muted);
        // The local participant is held apart in its own member and is not among these two.
        QCOMPARE(join.participants.size(), 2);
        QCOMPARE(join.participants[0].name, QStringLiteral("Борис"));
        QCOMPARE(join.participants[0].tracks.size(), 2);
        QCOMPARE(join.participants[0].tracks[1].sid, QStringLiteral("TR_b2"));
        QCOMPARE(join.participants[0].tracks[1].type, 1);
        QCOMPARE(join.participants[0].tracks[1].source, 1);
        QVERIFY(!join.participants[0].tracks[1].muted);
        QCOMPARE(join.participants[1].identity, QStringLiteral("u3"));
        QCOMPARE(join.participants[1].tracks[0].source, 3);
        // The addresses of one server share an entry, joined by a space, while a second server
        // gets its own. The entry without credentials ends in two bars.
        QCOMPARE(join.iceServers,
                 QStringList({"turn:127.0.0.1:3478?transport=udp turn:127.0.0.1:3478?transport=tcp|user|secret",
                              "stun:127.0.0.1:3478||"}));
        QCOMPARE(join.pingInterval, 5);

        QCOMPARE(read("offer").type, SignalEvent::Offer);
        QCOMPARE(read("offer").sdp, QStringLiteral("v=0 subscriber"));
        QCOMPARE(read("answer").type, SignalEvent::Answer);
        QCOMPARE(read("answer").sdp, QStringLiteral("v=0 publisher"));
        const SignalEvent trickle = read("trickle");
        QCOMPARE(trickle.type, SignalEvent::Trickle);
        QCOMPARE(trickle.candidateInit, candidateText);
        QCOMPARE(trickle.target, 1);
        const SignalEvent update = read("update");
        QCOMPARE(update.type, SignalEvent::Update);
        QCOMPARE(update.participants.size(), 2);
        QCOMPARE(update.participants[0].sid, QStringLiteral("PA_d"));
        QVERIFY(update.participants[1].tracks[0].muted);
        const SignalEvent published = read("trackPublished");
        QCOMPARE(published.type, SignalEvent::TrackPublished);
        QCOMPARE(published.cid, QStringLiteral("cam-1"));
        QCOMPARE(published.trackSid, QStringLiteral("TR_cam"));
        QCOMPARE(read("trackUnpublished").type, SignalEvent::TrackUnpublished);
        QCOMPARE(read("trackUnpublished").trackSid, QStringLiteral("TR_gone"));
        const SignalEvent mute = read("mute");
        QCOMPARE(mute.type, SignalEvent::Mute);
        QCOMPARE(mute.trackSid, QStringLiteral("TR_mic"));
        QVERIFY(mute.muted);
        QCOMPARE(read("leave").type, SignalEvent::Leave);
        const SignalEvent speakers = read("speakersChanged");
        QCOMPARE(speakers.type, SignalEvent::SpeakersChanged);
        QCOMPARE(speakers.speakers.size(), 2);
        QCOMPARE(speakers.speakers[0].sid, QStringLiteral("PA_b"));
        QVERIFY(speakers.speakers[0].active);   // read past the fixed32 level
        QVERIFY(!speakers.speakers[1].active);
        // The server can answer a ping in two forms, a bare number and a message; callers see one
        // kind for both.
        QCOMPARE(read("pong").type, SignalEvent::Pong);
        QCOMPARE(read("pongResp").type, SignalEvent::Pong);
    }
};

// No window system is needed: a QCoreApplication is enough for these tests and for the QProcess in
// the last one.
QTEST_GUILESS_MAIN(TestSignalCodec)
#include "tst_signalcodec.moc"
