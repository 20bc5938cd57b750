// Seeded random inputs for the signalling codec and the candidate JSON reader, plus a replay of
// every input kept in tests/groupcall/fuzz/signalcodec (what tools/fuzz-groupcall.sh found).

#include "groupcall/signalcodec.h"
#include "tests/groupcall/signalcodec_exercise.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

namespace {

// Builds byte strings from one seeded random stream and hands them to signalcodec::exercise, which
// returns an empty string when an input passes and a description of the failure otherwise.
// message() nests itself and falls back on text() for payloads; the test class draws from both,
// then runs the same check over files on disk. Each choice takes the next numbers of the one
// stream, so adding, removing or reordering a draw changes the inputs that follow for the same
// seed.
class Generator
{
public:
    explicit Generator(quint32 seed) : rng(seed) {}

    int below(int n) { return int(rng.bounded(quint32(n))); }
    bool chance(int percent) { return below(100) < percent; }

    // Mostly well-formed protobuf with faults mixed in: keys of every wire type, varints of odd
    // lengths, lengths that run past the end, nested messages.
    QByteArray message(int depth)
    {
        QByteArray out;
        const int n = below(8);
        for (int i = 0; i < n; ++i) {
            // One field in five takes any 32-bit pattern as its number, so zero, negative and far
            // too large numbers occur too.
            const int number = chance(80) ? 1 + below(20) : int(rng.generate());
            const int wire = chance(85) ? (chance(50) ? 0 : 2) : below(8);
            if (chance(5)) {
                out += char(below(256));
                continue;
            }
            if (wire == 0) {
                pbVarint(out, number, chance(50) ? below(300) : rng.generate64());
            } else if (wire == 2) {
                // depth falls by one per level and at 0 only text() is left, which ends the
                // recursion.
                QByteArray payload = depth > 0 && chance(50) ? message(depth - 1) : text();
                if (chance(10)) {
                    // A length that lies.
                    QByteArray key;
                    // The value 1 takes a single byte, so chopping it leaves the bare key; setting
                    // bit 1 then turns wire type 0 into 2. For field 3, 0x18 becomes 0x1A.
                    pbVarint(key, number, 1);
                    key.chop(1);
                    key[0] = char(key[0] | 2);
                    out += key;
                    // Only one byte is written: 10 + 1 + 150 = 161 has its high bit set and reads
                    // as an unfinished varint, while 100 + 1 + 199 = 300 wraps to 44, shorter than
                    // the payload.
                    out += char(payload.size() + 1 + below(200));
                    out += payload;
                } else {
                    pbBytes(out, number, payload);
                }
            } else {
                // The key is cut to one byte: from field 16 on its high bit is set, so a decoder
                // takes the next byte as part of the key.
                out += char((quint32(number) << 3) | quint32(wire));
                const int len = below(10);
                for (int k = 0; k < len; ++k)
                    out += char(below(256));
            }
            if (chance(3)) {
                // An over-long varint.
                for (int k = 0; k < 11; ++k)
                    out += char(0x80 | below(128));
            }
        }
        // The + 1 lets the full length be drawn and keeps the bound above zero when out is empty.
        if (chance(10))
            out.truncate(below(int(out.size()) + 1));
        return out;
    }

    QByteArray text()
    {
        static const QList<QByteArray> parts{
            "{", "}", "\"candidate\"", ":", ",", "\"sdpMid\"", "\"sdpMLineIndex\"", "\"0\"", "1", "-1", "1e300",
            "\"candidate:1 1 UDP 2122252543 127.0.0.1 5000 typ host\"", "null", "[", "]", "\xFF", "\xD1\x8F",
            "\"\"", "true", "2.5"};
        QByteArray out;
        const int n = below(10);
        for (int i = 0; i < n; ++i)
            out += parts[below(int(parts.size()))];
        return out;
    }

private:
    QRandomGenerator rng;
};

} // namespace

class TestSignalCodecFuzz : public QObject
{
    Q_OBJECT
private slots:
    void randomMessagesNeverBreakAnInvariant()
    {
        const quint32 seed = qEnvironmentVariableIsSet("VORN_FUZZ_SEED") ? quint32(qEnvironmentVariableIntValue("VORN_FUZZ_SEED"))
                                                                         : 20261227u;
        Generator g(seed);
        // The generator runs on across iterations, so input i comes back only by replaying from 0
        // with the same seed, or from the hex in the failure message.
        for (int i = 0; i < 20000; ++i) {
            const QByteArray input = g.message(3);
            const QString failure = signalcodec::exercise(input);
            QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("seed %1, input %2 (%3): %4")
                                                       .arg(seed).arg(i).arg(QString::fromLatin1(input.toHex()), failure)));
        }
    }

    void randomCandidateTextNeverBreaksAnInvariant()
    {
        Generator g(7u);
        for (int i = 0; i < 5000; ++i) {
            const QByteArray input = g.text();
            const QString failure = signalcodec::exercise(input);
            QVERIFY2(failure.isEmpty(), qPrintable(QString::fromUtf8(input) + ": " + failure));
        }
    }

    void everyKeptFuzzInputStillPasses()
    {
        const QDir dir(QStringLiteral(VORN_SIGNALCODEC_CORPUS));
        const QStringList files = dir.entryList(QDir::Files);
        // A missing or empty folder gives an empty list, and the loop below would then pass
        // without checking anything.
        QVERIFY2(!files.isEmpty(), "the kept corpus is missing");
        for (const QString &name : files) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString failure = signalcodec::exercise(f.readAll());
            QVERIFY2(failure.isEmpty(), qPrintable(name + ": " + failure));
        }
    }
};

QTEST_GUILESS_MAIN(TestSignalCodecFuzz)
#include "tst_signalcodec_fuzz.moc"
