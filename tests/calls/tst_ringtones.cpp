// The call tones: their exact sample counts and shapes, files that sox reads as 16-bit mono at
// 22050 Hz with the right length, and a broken or cut file written anew.
#include "calls/ringtones.h"
#include "tests/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace {

// Checks the tones at three levels: appendTone() adds one faded segment to a sample list,
// toneSamples() joins the segments of a named tone, and toneFile() stores them as a WAV file and
// returns its path, or an empty path on failure. The helper here asks the soxi program for one
// property of such a file, as a second opinion beside the header bytes read directly.
QString soxi(const QString &option, const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("soxi"), {option, file});
    // False both when the program could not start and when it ran past ten seconds. The empty
    // result then fails the caller's comparison.
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

// The slots share no members, but they do share the tone folder on disk, so those that damage it
// also have it repaired through toneFile().
class TestRingtones : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void segmentsFadeInAndOutOnTheirOwn()
    {
        QList<qint16> s;
        ringtones::appendTone(s, 660, 0.18, 0.45);
        // 0.18 s * 22050 = 3969 samples.
        QCOMPARE(s.size(), 3969);
        QCOMPARE(s.first(), qint16(0));
        // A linear 10 ms rise: the envelope is i / 220.5 for the first 220 samples.
        for (int i = 1; i < 220; ++i) {
            const double expected = std::sin(2 * M_PI * 660 * i / 22050.0) * 0.45 * (i / 220.5) * 32767;
            // The cast cuts toward zero and the comparison is exact. For i = 1 the value is about
            // 12.502, so the sample must be 12; rounding up at halves would give 13.
            QCOMPARE(s.at(i), qint16(expected));
        }
        QList<qint16> quiet;
        // Frequency 0 yields silence whatever the volume. Its length is cut, not rounded: 0.25 *
        // 22050 = 5512.5 becomes 5512.
        ringtones::appendTone(quiet, 0, 0.25, 0.3);
        QCOMPARE(quiet.size(), 5512);
        QVERIFY(std::all_of(quiet.begin(), quiet.end(), [](qint16 v) { return v == 0; }));
    }

    // Totals are sums of segments that were each cut to whole samples. Three of 0.25 s give 3 *
    // 5512 = 16536, while 0.75 s in one piece would give 16537.
    void tonesHoldTheSumOfTheirSegments_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("samples");
        QTest::newRow("ringback") << "ringback" << 22050 + 88200;
        QTest::newRow("ring") << "ring" << 8 * 3969 + 5512 + 39690;
        QTest::newRow("connect") << "connect" << 2 * 2646;
        QTest::newRow("end") << "end" << 3 * 5512 + 2 * 1764;
        QTest::newRow("any other name sounds like end") << "other" << 3 * 5512 + 2 * 1764;
    }
    void tonesHoldTheSumOfTheirSegments()
    {
        QFETCH(QString, name);
        QFETCH(int, samples);
        QCOMPARE(ringtones::toneSamples(name).size(), samples);
        const QString path = ringtones::toneFile(name);
        QVERIFY(!path.isEmpty());
        // The file carries the name asked for, even when an unknown name falls back to the sound
        // of "end".
        QVERIFY(path.endsWith(QStringLiteral("/tones/") + name + QStringLiteral("-1.wav")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A 44 byte header, then two bytes per sample. For "connect" that is 5292 samples, 10584
        // data bytes and a file of 10628; the RIFF size leaves out the first eight bytes, so it
        // reads 10620.
        QCOMPARE(bytes.size(), 44 + samples * 2);
        QCOMPARE(bytes.left(4), QByteArray("RIFF"));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(36 + samples * 2));
        QCOMPARE(bytes.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(samples * 2));
        if (QStandardPaths::findExecutable(QStringLiteral("soxi")).isEmpty())
            QSKIP("soxi (sox) is not installed");
        QCOMPARE(soxi(QStringLiteral("-r"), path), QStringLiteral("22050"));
        QCOMPARE(soxi(QStringLiteral("-c"), path), QStringLiteral("1"));
        QCOMPARE(soxi(QStringLiteral("-b"), path), QStringLiteral("16"));
        QCOMPARE(soxi(QStringLiteral("-e"), path), QStringLiteral("Signed Integer PCM"));
        QCOMPARE(soxi(QStringLiteral("-s"), path), QString::number(samples));
    }

    void aCutOrBrokenToneFileIsWrittenAnew()
    {
        // Called first so that a complete file exists to copy, whichever slots ran before.
        const QString path = ringtones::toneFile(QStringLiteral("ring"));
        const QByteArray good = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The first 1000 bytes still hold an intact header that announces the full length, so
            // the header alone does not reveal the cut. The block closes the file, which puts the
            // bytes on disk before toneFile() looks.
            f.write(good.left(1000));
        }
        QCOMPARE(ringtones::toneFile(QStringLiteral("ring")), path);
        QCOMPARE(QFileInfo(path).size(), good.size());
        QFile::remove(path);
        QCOMPARE(ringtones::toneFile(QStringLiteral("ring")), path);
        QCOMPARE(QFileInfo(path).size(), good.size());
    }

    void aFolderThatCannotBeMadeGivesNoTone()
    {
        // A file where the folder should be: no folder can be made, even by root.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/tones");
        // Earlier slots have usually made the folder, and the blocking file can only take its name
        // once it is gone.
        QDir(folder).removeRecursively();
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(ringtones::toneFile(QStringLiteral("connect")).isEmpty());
        QFile::remove(folder);
        // With the blocker removed, the same call makes the folder and the file again, so an
        // earlier failure does not stick.
        QVERIFY(!ringtones::toneFile(QStringLiteral("connect")).isEmpty());
    }
};

VORN_TEST_MAIN(TestRingtones, QCoreApplication, QStringLiteral("VornArdis"))
#include "tst_ringtones.moc"
