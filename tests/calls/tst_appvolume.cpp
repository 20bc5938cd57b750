// The program's own sound level and mute against the test PulseAudio, checked with pactl: only
// this process's streams change, the choice reaches streams opened later, and changes made from
// outside are seen.
#include "calls/ringtones.h"
#include "platform/appvolume.h"
#include "platform/soundeffect.h"
#include "tests/testenv.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <unistd.h>

namespace {

// One playback stream as the sound server lists it. A percent of -1 means no Volume line has been
// read for it yet, and sinkInputs() relies on that to take the first one only.
struct SinkInput
{
    int index = -1;
    qint64 pid = 0;
    bool muted = false;
    int percent = -1;
};

// Waits for pactl to end and gives its text. A missing program, ten seconds without an end and a
// non-zero exit code give an empty string, so to a caller they look like a command that printed
// nothing.
QString pactl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Reads the listing line by line: a "Sink Input #7" line opens an entry with index 7, and the
// Volume, Mute and process id lines after it fill in that last entry until the next heading.
QList<SinkInput> sinkInputs()
{
    QList<SinkInput> out;
    const QString text = pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
    static const QRegularExpression head(QStringLiteral("^Sink Input #(\\d+)"));
    // The lazy match stops at the first percentage, so a stream with several channels is judged by
    // its first one.
    static const QRegularExpression volume(QStringLiteral("^\\s*Volume:.*?(\\d+)%"));
    static const QRegularExpression mute(QStringLiteral("^\\s*Mute: (\\w+)"));
    static const QRegularExpression pid(QStringLiteral("application\\.process\\.id = \"(\\d+)\""));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (auto m = head.match(line); m.hasMatch()) {
            out.append(SinkInput());
            out.last().index = m.captured(1).toInt();
        } else if (out.isEmpty()) {
            // Lines before the first heading belong to no stream, and out.last() must not be
            // called on an empty list.
            continue;
        } else if (auto m = volume.match(line); m.hasMatch() && out.last().percent < 0) {
            out.last().percent = m.captured(1).toInt();
        } else if (auto m = mute.match(line); m.hasMatch()) {
            out.last().muted = m.captured(1) == QLatin1String("yes");
        } else if (auto m = pid.match(line); m.hasMatch()) {
            out.last().pid = m.captured(1).toLongLong();
        }
    }
    return out;
}

// Asks the server again on each call, so a QTRY macro around it polls the present state.
QList<SinkInput> ofPid(qint64 pid)
{
    QList<SinkInput> out;
    for (const SinkInput &s : sinkInputs())
        if (s.pid == pid)
            out << s;
    return out;
}

// std::all_of is true for an empty list, so without atLeast a check would pass before any stream
// exists.
bool allOurs(std::function<bool(const SinkInput &)> test, int atLeast = 1)
{
    const QList<SinkInput> ours = ofPid(getpid());
    return ours.size() >= atLeast && std::all_of(ours.begin(), ours.end(), test);
}

} // namespace

// The other program is a member so that cleanupTestCase() can end it even when a failed check
// leaves the test function early.
class TestAppVolume : public QObject
{
    Q_OBJECT
    QProcess foreign;

private Q_SLOTS:
    // A skip here skips the whole class, so the test itself can count on a server that answers.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty() || pactl({QStringLiteral("info")}).isEmpty())
            QSKIP("no PulseAudio server (tools/test.sh starts a private one)");
        QVERIFY(appvolume::available());
    }
    void cleanupTestCase()
    {
        if (foreign.state() != QProcess::NotRunning) {
            foreign.kill();
            foreign.waitForFinished(5000);
        }
    }

    void onlyOurOwnStreamsFollowTheLevelAndMute()
    {
        // Another program's stream, which must stay as it is.
        foreign.setStandardInputFile(QStringLiteral("/dev/zero"));
        // /dev/zero never runs out, so this silent stream stays open until it is killed.
        foreign.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("--raw")});
        QVERIFY(foreign.waitForStarted(5000));
        // A started process has no stream yet; it appears in the listing a little later.
        QTRY_VERIFY_WITH_TIMEOUT(!ofPid(foreign.processId()).isEmpty(), 10000);

        SoundEffect tone;
        tone.setSource(QUrl::fromLocalFile(ringtones::toneFile(QStringLiteral("ringback"))));
        // An endless loop keeps the stream listed for as long as the checks poll it.
        tone.setLoopCount(SoundEffect::Infinite);
        tone.play();
        QTRY_VERIFY_WITH_TIMEOUT(!ofPid(getpid()).isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(appvolume::level(), 1.0f, 5000);
        QVERIFY(!appvolume::muted());

        appvolume::setLevel(0.5f);
        QTRY_VERIFY(allOurs([](const SinkInput &s) { return s.percent == 50; }));
        QCOMPARE(appvolume::level(), 0.5f);
        // Values outside 0 to 1 are held to the range: 1.5 shows as 100 percent, and -0.2 below as
        // 0.
        appvolume::setLevel(1.5f);
        QTRY_VERIFY(allOurs([](const SinkInput &s) { return s.percent == 100; }));
        appvolume::setLevel(-0.2f);
        QTRY_VERIFY(allOurs([](const SinkInput &s) { return s.percent == 0; }));
        appvolume::setLevel(0.4f);
        QTRY_VERIFY(allOurs([](const SinkInput &s) { return s.percent == 40; }));

        appvolume::setMuted(true);
        QTRY_VERIFY(allOurs([](const SinkInput &s) { return s.muted; }));
        QVERIFY(appvolume::muted());

        // Read only after our own streams show 40 percent and mute, so a change that had spread to
        // the other stream would be visible by now.
        const QList<SinkInput> theirs = ofPid(foreign.processId());
        QCOMPARE(theirs.size(), 1);
        QCOMPARE(theirs.first().percent, 100);
        QVERIFY(!theirs.first().muted);

        // A stream opened afterwards gets the same level and mute.
        SoundEffect later;
        later.setSource(QUrl::fromLocalFile(ringtones::toneFile(QStringLiteral("ring"))));
        later.setLoopCount(SoundEffect::Infinite);
        later.play();
        QTRY_VERIFY_WITH_TIMEOUT(ofPid(getpid()).size() >= 2, 10000);
        // With atLeast at 2 the first stream alone can't satisfy this; both must show the level
        // and the mute.
        QTRY_VERIFY(allOurs([](const SinkInput &s) { return s.muted && s.percent == 40; }, 2));

        // A change made in the system's mixer is seen.
        for (const SinkInput &s : ofPid(getpid()))
            pactl({QStringLiteral("set-sink-input-mute"), QString::number(s.index), QStringLiteral("0")});
        // setMuted() was not called in between, so the new value can only come from what the
        // server reports.
        QTRY_VERIFY(!appvolume::muted());

        appvolume::setMuted(false);
        appvolume::setLevel(1.0f);
        QTRY_VERIFY(allOurs([](const SinkInput &s) { return !s.muted && s.percent == 100; }, 2));
        tone.stop();
        later.stop();
    }
};

VORN_TEST_MAIN(TestAppVolume, QApplication, QStringLiteral("VornArdis"))
#include "tst_appvolume.moc"
