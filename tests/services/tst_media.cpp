// Posters, message playback, voice recording and read-aloud with real media through the
// multimedia backend: videos, voice and speech fixtures are made with ffmpeg, sox and espeak-ng,
// audio goes to the private PulseAudio of the test command (a null sink and a sine microphone).
// Run with "nodevice" as the only test function filter under a dead PULSE_SERVER, the same
// binary checks that nothing crashes or hangs without any audio device.
#include "tests/services/services_env.h"

#include "core/clock.h"
#include "devserver/chats.h"
#include "devserver/speech.h"
#include "platform/mediaplayer.h"
#include "services/images.h"
#include "services/player.h"
#include "services/posters.h"
#include "services/privatetemp.h"
#include "services/speech.h"
#include "services/voicerecorder.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTemporaryFile>

#include <csignal>
#include <memory>

#include <sys/resource.h>

using namespace servicestest;

namespace {

// Builds the ffmpeg arguments for a synthetic source. ffmpeg applies an option to the next file
// named after it, so "-f lavfi" has to stand before "-i", while everything in more lands behind
// the input and acts on the output, as the "-g 10" of the seek test does.
QStringList lavfi(const QString &graph, const QStringList &more = {})
{
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), graph};
    args += more;
    args += QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    return args;
}

// Returns bare names, not paths, so a caller that wants to open or measure a file joins the name
// with the folder again. The pattern is a wildcard, and a folder that does not exist gives an
// empty list.
QStringList filesIn(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files);
}

// Files of this process may not grow past limit bytes for the guard's lifetime, as on a disk
// that has just filled up: writes beyond it fail (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    // The limit counts for the whole process, every thread and every file it writes, so keep the
    // guarded block as small as the step under test. A constructor cannot return failure, which is
    // why callers check active() before relying on the limit.
    explicit FileSizeLimit(rlim_t limit)
    {
        // Ignored before the limit drops: by default SIGXFSZ ends the process, so a write from
        // another thread between the two steps would kill the test run.
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        m_set = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        if (m_set) {
            rlimit lower = m_old;
            // Only the soft limit is lowered. The hard limit stays as it was, because an
            // unprivileged process that lowers it cannot raise it again and the destructor could
            // not undo the change.
            lower.rlim_cur = limit;
            // When the system refuses the new limit, m_set falls back to false, so the destructor
            // leaves the limit alone and active() tells the test.
            m_set = setrlimit(RLIMIT_FSIZE, &lower) == 0;
        }
    }
    ~FileSizeLimit()
    {
        // Undone in reverse order: the old limit returns while the signal is still ignored, so no
        // write can meet the low limit with the default handler in place.
        if (m_set)
            setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }
    bool active() const { return m_set; }

private:
    rlimit m_old{};
    bool m_set = false;
    void (*m_signal)(int) = SIG_DFL;
};

// Never reset between tests. The services are singletons that remember what they did per URL, so a
// number used only once keeps a test from meeting a poster, failure or transcript of an earlier
// one.
int counter = 0;

// ffprobe's view of a recording: its one stream and the container, empty when ffprobe is missing.
QJsonObject probeRecording(const QString &file)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                            QStringLiteral("stream=codec_type,codec_name,sample_rate,channels:format=format_name,duration:format_tags=major_brand"),
                                            QStringLiteral("-of"), QStringLiteral("json"), file});
    // A missing program already fails waitForStarted. Output that is not JSON also ends as an
    // empty object, since the parser then returns a null document.
    if (!probe.waitForStarted(10000) || !probe.waitForFinished(10000))
        return {};
    return QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
}

double recordedSeconds(const QJsonObject &probed)
{
    return probed.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
}

} // namespace

// Each test gets a fresh signed-in server, but Player, Speech, Posters and VoiceRecorder are
// singletons that live through the whole run. A test therefore has to clear what it leaves in
// them, or use names no other test uses. Tests that need a tool or a microphone skip when it is
// absent.
class MediaTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<dev::Server> server;

    // Returns the path relative to the server, the form in which messages refer to media; tests
    // that want the absolute form put baseUrl() in front. With counter at 4, circle.mp4 is served
    // as /media/m5-circle.mp4.
    QString serve(const QString &file, const QByteArray &type)
    {
        const QString path = QStringLiteral("/media/m%1-%2").arg(++counter).arg(QFileInfo(file).fileName());
        dev::Media::of(*server).putFile(path, file, type);
        return path;
    }

    // A message of the signed-in user's chats (with a voice token when asked).
    bool findMessage(bool voice, QString *chatId, QString *messageId, QString *sentAt, QString *voiceUrl = nullptr)
    {
        // Takes the first match in room order. The output arguments are written only on success,
        // and voiceUrl only for a voice message, so callers must check the result before using
        // them.
        dev::Chats &chats = dev::Chats::of(*server);
        for (const dev::ChatRoom &room : std::as_const(chats.rooms)) {
            if (!chats.isMember(room, QStringLiteral("u1")))
                continue;
            for (const dev::ChatMessage &m : room.messages) {
                const int at = m.content.indexOf(QLatin1String("![voice]("));
                // Skips the other kind: with voice set, messages without the marker, and without
                // it, messages that carry one.
                if (voice != (at >= 0))
                    continue;
                // Reading aloud needs words, so a message with nothing but white space does not
                // qualify.
                if (!voice && m.content.trimmed().isEmpty())
                    continue;
                *chatId = room.id;
                *messageId = m.id;
                *sentAt = m.sentAtText();
                // The marker is 9 characters long, so the URL starts at at + 9 and ends before the
                // next closing bracket. For "![voice](/v/a.m4a)" at is 0 and the bracket is at 17,
                // which gives mid(9, 8), "/v/a.m4a".
                if (voiceUrl && voice)
                    *voiceUrl = m.content.mid(at + 9, m.content.indexOf(QLatin1Char(')'), at) - at - 9);
                return true;
            }
        }
        return false;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(startSignedIn(server));
    }
    // Qt Test runs this after every test, also one that failed or skipped halfway, so playback
    // does not leak into the next test. The recorder is not touched here: a test that starts a
    // recording has to end it itself.
    void cleanup()
    {
        // Both are stopped while the server still exists, so that neither is left working on media
        // whose server has just been destroyed.
        Player::instance()->stop();
        Speech::instance()->stop();
        server.reset();
    }

    // ---- posters

    void posterOfEmptyUrlQueuesNothing()
    {
        QVERIFY(Posters::instance()->poster(QString()).isNull());
        QCOMPARE(Posters::instance()->duration(QString()), 0);
    }

    // One second of black followed by two seconds of test pattern: a poster taken from the very
    // start would be dark, and the whole length of 3 seconds is what the duration check near 3000
    // ms expects.
    void posterSkipsTheDarkStart()
    {
        const QString file = ffmpegFixture(QStringLiteral("dark-start.mp4"),
                                           lavfi(QStringLiteral("color=c=black:s=320x240:d=1:r=25,format=yuv420p[a];testsrc=s=320x240:d=2:r=25[b];[a][b]concat=n=2:v=1"),
                                                 {}));
        if (file.isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString path = serve(file, "video/mp4");
        Posters *posters = Posters::instance();
        QSignalSpy ready(posters, &Posters::ready);
        QVERIFY(posters->poster(path).isNull());
        // Asked again while the first request is still under way. The single ready signal counted
        // at the end shows that the second call did not queue the video twice.
        QVERIFY(posters->poster(path).isNull());
        QVERIFY(ready.wait(20000));
        const QImage poster = posters->poster(path);
        QVERIFY(!poster.isNull());
        QVERIFY(!Posters::isDark(poster));
        QCOMPARE(poster.size(), QSize(320, 240));
        QVERIFY(qAbs(posters->duration(path) - 3000) < 200);
        // The same pair of files for the path and its absolute form.
        const QString base = Posters::basePath(server->baseUrl() + path);
        // What is kept on disk is a pair: the picture as .jpg and the length as decimal
        // milliseconds in .ms, both under the same base name.
        QVERIFY(!QImage(base + ".jpg").isNull());
        QCOMPARE(readAll(base + ".ms").toLongLong(), posters->duration(server->baseUrl() + path));
        // Leaves time for a surplus ready signal to arrive; counting straight away would miss one
        // that comes late.
        QTest::qWait(200);
        QCOMPARE(ready.size(), 1);
    }

    void posterOfAVideoThatStaysDark()
    {
        const QString file = ffmpegFixture(QStringLiteral("black4.mp4"), lavfi(QStringLiteral("color=c=black:s=160x120:d=4:r=25")));
        if (file.isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString path = serve(file, "video/mp4");
        QSignalSpy ready(Posters::instance(), &Posters::ready);
        // Every frame of this video is black, so the picture cannot tell where it was taken. The
        // time can: half of 4 seconds is 2, and 1500 ms leaves some slack while still ruling out
        // the first frame.
        QElapsedTimer took;
        took.start();
        Posters::instance()->poster(path);
        QVERIFY(ready.wait(20000));
        // Taken at about half its length, not the first frame.
        QVERIFY2(took.elapsed() >= 1500, qPrintable(QString::number(took.elapsed())));
        QVERIFY(Posters::isDark(Posters::instance()->poster(path)));
    }

    // 1920x1080 shrinks by four in both directions to 480x270, so the proportions stay. 400x300 is
    // already within the limit and must come out unchanged, not enlarged.
    void postersAreAtMost480_data()
    {
        QTest::addColumn<QSize>("video");
        QTest::addColumn<QSize>("poster");
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(480, 270);
        QTest::newRow("400x300") << QSize(400, 300) << QSize(400, 300);
    }
    void postersAreAtMost480()
    {
        QFETCH(QSize, video);
        QFETCH(QSize, poster);
        // The size is part of the name so that the two rows never share a fixture. The next two
        // tests use src-400x300.mp4 with the same graph; change the graph in all places or give
        // the file another name.
        const QString file = ffmpegFixture(QStringLiteral("src-%1x%2.mp4").arg(video.width()).arg(video.height()),
                                           lavfi(QStringLiteral("testsrc=s=%1x%2:d=1:r=10").arg(video.width()).arg(video.height())));
        if (file.isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString path = serve(file, "video/mp4");
        QSignalSpy ready(Posters::instance(), &Posters::ready);
        Posters::instance()->poster(path);
        QVERIFY(ready.wait(20000));
        QCOMPARE(Posters::instance()->poster(path).size(), poster);
        QCOMPARE(Posters::instance()->poster(path).format(), QImage::Format_RGB32);
    }

    // The broken video is asked for first, so the good one can only get its poster if a failure
    // lets the queue move on.
    void brokenVideoGivesWayToTheNext()
    {
        const QString file = ffmpegFixture(QStringLiteral("src-400x300.mp4"), lavfi(QStringLiteral("testsrc=s=400x300:d=1:r=10")));
        if (file.isEmpty())
            QSKIP("ffmpeg is not installed");
        // Counted like a served file but never handed to putFile, so the server has nothing to
        // give for it.
        const QString missing = QStringLiteral("/media/m%1-missing.mp4").arg(++counter);
        const QString good = serve(file, "video/mp4");
        QSignalSpy ready(Posters::instance(), &Posters::ready);
        Posters::instance()->poster(missing);
        Posters::instance()->poster(good);
        QVERIFY(ready.wait(20000));
        QVERIFY(!Posters::instance()->poster(good).isNull());
        // Remembered instead of expecting exactly 1, because a media backend may ask for the same
        // URL more than once. What matters is that the number stays the same after the poster is
        // requested again below.
        const int asked = dev::Media::of(*server).hits(missing);
        QVERIFY(asked >= 1);
        QVERIFY(Posters::instance()->poster(missing).isNull()); // given up for this run
        QTest::qWait(300);
        QCOMPARE(dev::Media::of(*server).hits(missing), asked);
    }

    void silentVideoIsAbandonedAfterTwentySeconds()
    {
        const QString file = ffmpegFixture(QStringLiteral("src-400x300.mp4"), lavfi(QStringLiteral("testsrc=s=400x300:d=1:r=10")));
        if (file.isEmpty())
            QSKIP("ffmpeg is not installed");
        // A server that accepts the request and never answers.
        server->routeAsync("GET", "/never/:name", [](const dev::Request &, dev::Responder) {}, dev::Auth::None);
        const QString hanging = QStringLiteral("/never/v%1.mp4").arg(++counter);
        const QString good = serve(file, "video/mp4");
        // Posters measures its patience with this clock, so the test can let the time limit pass
        // without really waiting. The network and the decoder still run in real time, which is why
        // the waits around it stay.
        ManualClock clock(QDateTime::currentMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        QSignalSpy ready(Posters::instance(), &Posters::ready);
        Posters::instance()->poster(hanging);
        Posters::instance()->poster(good);
        // The clock may only move once the request has reached the server; otherwise the limit
        // could be spent before the hanging video was being waited for at all.
        QTRY_VERIFY(server->requestCount("GET", hanging) >= 1);
        // Real time passes but the manual clock stands still, so the hanging video must keep its
        // turn and the good one must not be ready yet.
        QTest::qWait(300);
        QCOMPARE(ready.size(), 0);
        // Moves exactly to the limit. The good video then gets its turn and needs real time again
        // to be loaded and played.
        clock.advance(Posters::watchdogMs);
        QVERIFY(ready.wait(20000));
        QVERIFY(!Posters::instance()->poster(good).isNull());
        QVERIFY(Posters::instance()->poster(hanging).isNull());
    }

    void posterFromAnEarlierRunNeedsNoPlaying()
    {
        // Names under .example are reserved and lead to no real host, so a poster for this URL can
        // only come from the files written below.
        const QString url = QStringLiteral("https://videos.example/earlier-%1.mp4").arg(++counter);
        const QString base = Posters::basePath(url);
        QImage stored(64, 36, QImage::Format_RGB32);
        stored.fill(Qt::red);
        QVERIFY(stored.save(base + ".jpg", "JPG", 85));
        QFile length(base + ".ms");
        QVERIFY(length.open(QIODevice::WriteOnly));
        // The white space around the number is deliberate: reading the length has to tolerate it
        // and still give 61000.
        length.write(" 61000\n");
        length.close();
        // Checked without waiting for ready: a stored poster is returned by the very first call.
        QCOMPARE(Posters::instance()->poster(url).size(), QSize(64, 36));
        QCOMPARE(Posters::instance()->duration(url), 61000);
    }

    // ---- playback

    void togglePauseResumeAndSwitch()
    {
        const QString voice = voiceFixture(3);
        const QString other = voiceFixture(1.5);
        if (voice.isEmpty() || other.isEmpty())
            QSKIP("sox or ffmpeg is not installed");
        const QString a = serve(voice, "audio/mp4");
        const QString b = serve(other, "audio/mp4");
        Player *player = Player::instance();
        QSignalSpy changed(player, &Player::changed);
        // An empty URL must not count as current, even though nothing is playing and the player's
        // own URL may be just as empty.
        QVERIFY(!player->isCurrent(QString()));
        player->toggle(a);
        // The change is announced from within toggle(), before any sound: the item is current at
        // once, while isPlayingUrl() only turns true after the backend has started.
        QVERIFY(!changed.isEmpty());
        QVERIFY(player->isCurrent(a));
        QVERIFY(player->isCurrent(server->baseUrl() + a)); // relative and absolute: one item
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlayingUrl(a), 10000);
        // Gets clear of the start first. Otherwise a restart from 0 could not be told from a
        // proper resume in the position checks below.
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > 300, 10000);
        player->toggle(a);
        QTRY_VERIFY(!player->isPlaying());
        const qint64 paused = player->position();
        QTest::qWait(300);
        // Paused by its relative path and resumed by its absolute one, so both forms have to reach
        // the same item instead of switching to a new one.
        player->toggle(server->baseUrl() + a);
        QTRY_VERIFY(player->isPlaying());
        QVERIFY(player->position() >= paused);
        QVERIFY(player->position() < paused + 1500); // resumed, not restarted or skipped ahead
        changed.clear();
        // Toggling a different URL does not pause: it replaces the current item, and the change is
        // again announced within the call.
        player->toggle(b);
        QVERIFY(!changed.isEmpty());
        QVERIFY(!player->isCurrent(a));
        QVERIFY(player->isCurrent(b));
        QVERIFY(player->currentFrame().isNull());
    }

    void seekAndEndOfMedia()
    {
        const QString voice = voiceFixture(1.5);
        if (voice.isEmpty())
            QSKIP("sox or ffmpeg is not installed");
        const QString a = serve(voice, "audio/mp4");
        Player *player = Player::instance();
        player->seek(a, 0.5); // not current: only starts
        QVERIFY(player->isCurrent(a));
        // The seek takes a fraction, which means nothing until the length is known, so the test
        // waits for it before seeking again.
        QTRY_VERIFY_WITH_TIMEOUT(player->duration() > 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 10000);
        player->seek(a, 0.5);
        // The fraction 0.5 stands for half the length. For an item of 1500 ms that is 750, and
        // positions between 450 and 1050 pass, since playback goes on while the test polls.
        QTRY_VERIFY(qAbs(player->position() - player->duration() / 2) < 300);
        // Created only after the seek, so that what it records comes from reaching the end.
        QSignalSpy changed(player, &Player::changed);
        QTRY_VERIFY_WITH_TIMEOUT(!player->isCurrent(a), 10000); // played to its end
        QCOMPARE(player->position(), 0);
        QVERIFY(!changed.isEmpty());
        changed.clear();
        player->stop(); // idle: still announced
        QCOMPARE(changed.size(), 1);
    }

    // The framework drops a seek while it does not know the source to be seekable (before the
    // source has loaded, and for a moment after its length is known): the player keeps the
    // position and takes it once the source can seek; a new source forgets it.
    void aSeekBeforeTheSourceCanSeekIsTakenOnceItCan()
    {
        // At 10 frames a second, "-g 10" puts a keyframe at least every second. That keeps seeking
        // close to the wanted place, and 12 seconds leave plenty of room around the 5 second mark.
        const QString file = ffmpegFixture(QStringLiteral("src-160x120-12s.mp4"),
                                           lavfi(QStringLiteral("testsrc=s=160x120:d=12:r=10"), {QStringLiteral("-g"), QStringLiteral("10")}));
        if (file.isEmpty())
            QSKIP("ffmpeg is not installed");
        const QUrl url = QUrl::fromLocalFile(file);
        // Uses the platform player directly, without Player in between, because the rule about
        // early seeks is kept at this level.
        MediaPlayer player(MediaPlayer::Video);
        QList<qint64> told;
        connect(&player, &MediaPlayer::positionChanged, this, [&](qint64 ms) { told << ms; });

        player.setSource(url);
        player.setPosition(5000);
        // Nothing has loaded yet, but the player already reports the wanted position and announces
        // it, so a seek bar does not jump back to the start in the meantime.
        QCOMPARE(player.position(), qint64(5000));
        QVERIFY(told.contains(5000));
        player.pause(); // loads without playing on
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::LoadedMedia, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(player.position() - 5000) < 300, 10000);
        QTest::qWait(200);
        QVERIFY(std::abs(player.position() - 5000) < 300); // where the pipeline is, not a kept number

        // asked of one source, forgotten with it
        player.setSource(QUrl());
        player.setSource(url);
        player.setPosition(5000);
        player.setSource(QUrl());
        player.setSource(url);
        QCOMPARE(player.position(), qint64(0));
        player.pause();
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::LoadedMedia, 10000);
        QTest::qWait(200);
        // If the dropped seek were still remembered, the position would move to about 5000 after
        // loading; the wait before this gives it the time to do so.
        QVERIFY(player.position() < 300);
    }

    void videoCircleHasFrames()
    {
        const QString file = ffmpegFixture(QStringLiteral("circle.mp4"), lavfi(QStringLiteral("testsrc=s=240x240:d=2:r=25")));
        if (file.isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString circle = serve(file, "video/mp4");
        Player::instance()->toggle(circle);
        // Frames arrive only once decoding has begun, so the first one has to be waited for. It
        // keeps the size of the video, and stop() must drop it at once.
        QTRY_VERIFY_WITH_TIMEOUT(!Player::instance()->currentFrame().isNull(), 10000);
        QCOMPARE(Player::instance()->currentFrame().size(), QSize(240, 240));
        Player::instance()->stop();
        QVERIFY(Player::instance()->currentFrame().isNull());
    }

    // The URL becomes current but must never start. The test above loads a file URL through
    // MediaPlayer without trouble, so it is Player that has to hold local files back.
    void playerRefusesLocalFilesFromMessages()
    {
        const QString voice = voiceFixture(1.5);
        if (voice.isEmpty())
            QSKIP("sox or ffmpeg is not installed");
        const QString url = QUrl::fromLocalFile(voice).toString();
        Player::instance()->toggle(url);
        QVERIFY(Player::instance()->isCurrent(url));
        // That something does not happen can only be seen by giving it time; an immediate check
        // would pass even if playback were about to begin.
        QTest::qWait(500);
        QVERIFY(!Player::instance()->isPlaying());
    }

    // ---- voice recorder

    void recordingIsDeliveredAsPrivateAac()
    {
        if (QMediaDevices::audioInputs().isEmpty())
            QSKIP("no microphone (run under tools/test.sh for the private PulseAudio)");
        VoiceRecorder *recorder = VoiceRecorder::instance();
        QSignalSpy failed(recorder, &VoiceRecorder::failed);
        QVERIFY(recorder->start());
        QVERIFY(recorder->start()); // already recording: nothing new
        QVERIFY(recorder->recording);
        QTest::qWait(3500);
        // An empty path is a real answer of the recorder, meaning there is no file. The marker
        // tells "not called yet" from "called with nothing".
        QString delivered = QStringLiteral("unset");
        recorder->stop([&](const QString &path) { delivered = path; });
        // Recording ends within stop(), while the callback comes later, when the file has been
        // finished.
        QVERIFY(!recorder->recording);
        QTRY_VERIFY_WITH_TIMEOUT(delivered != QLatin1String("unset"), 10000);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QVERIFY(!delivered.isEmpty());
        QVERIFY(delivered.endsWith(QLatin1String(".m4a")));
        const QFileInfo info(delivered);
        QVERIFY(info.size() > 0);
        QCOMPARE(info.absolutePath(), QFileInfo(privateTempDir()).absoluteFilePath());
        // Only the masked bits must be zero: reading for group and others, and entering for
        // others. A folder with mode 0700 passes.
        QCOMPARE(QFileInfo(privateTempDir()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
                 QFile::Permissions());
        // Dropping the last five digits leaves a prefix that changes only every 100 seconds. A
        // file named after its time, say 1700000012345, would contain 17000000 and be caught, so
        // the name cannot be guessed from the clock.
        QVERIFY(!info.fileName().contains(QString::number(QDateTime::currentMSecsSinceEpoch() / 100000)));
        // Only our one file is left behind.
        QCOMPARE(filesIn(privateTempDir(), QStringLiteral("vorn-voice-*")), QStringList{info.fileName()});
        // What the file really is, not what it is called: AAC, 48 kHz, mono, in an M4A container,
        // about as long as the recording (sources may hand audio over in 2-second blocks).
        const QJsonObject probed = probeRecording(delivered);
        if (probed.isEmpty())
            QSKIP("ffprobe is not installed");
        const QJsonArray streams = probed.value(QStringLiteral("streams")).toArray();
        QCOMPARE(streams.size(), 1);
        const QJsonObject audio = streams.first().toObject();
        QCOMPARE(audio.value(QStringLiteral("codec_type")).toString(), QStringLiteral("audio"));
        QCOMPARE(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
        // ffprobe gives the sample rate as a string but the channel count as a number, hence the
        // two different conversions.
        QCOMPARE(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
        QCOMPARE(audio.value(QStringLiteral("channels")).toInt(), 1);
        const QJsonObject container = probed.value(QStringLiteral("format")).toObject();
        // ffprobe names a whole family of formats here, separated by commas, so the list is
        // searched for m4a and not compared as one text.
        QVERIFY(container.value(QStringLiteral("format_name")).toString().split(QLatin1Char(',')).contains(QStringLiteral("m4a")));
        // A brand is always four characters, so "M4A" comes padded with a space; trimming removes
        // it.
        QCOMPARE(container.value(QStringLiteral("tags")).toObject().value(QStringLiteral("major_brand")).toString().trimmed(),
                 QStringLiteral("M4A"));
        const double seconds = recordedSeconds(probed);
        QVERIFY2(seconds >= 2.5 && seconds <= 3.8, qPrintable(QString::number(seconds)));
        // The recorder tests list this folder and count what they find, so a finished recording
        // must not stay behind.
        QFile::remove(delivered);
    }

    void shortAndCancelledRecordingsLeaveNothing()
    {
        if (QMediaDevices::audioInputs().isEmpty())
            QSKIP("no microphone (run under tools/test.sh for the private PulseAudio)");
        VoiceRecorder *recorder = VoiceRecorder::instance();
        QVERIFY(recorder->start());
        QString delivered = QStringLiteral("unset");
        // Stopped right after the start: such a recording is too short to keep, and the callback
        // gets an empty path instead of a file.
        recorder->stop([&](const QString &path) { delivered = path; });
        QTRY_VERIFY_WITH_TIMEOUT(delivered != QLatin1String("unset"), 10000);
        QCOMPARE(delivered, QString());

        int calls = 0;
        QVERIFY(recorder->start());
        // Longer than the 2-second blocks in which a source may deliver, so there should be audio
        // on disk for cancel() to throw away.
        QTest::qWait(2500);
        recorder->cancel();
        // The file may disappear some time after cancel() has returned, so its removal is polled
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(filesIn(privateTempDir(), QStringLiteral("vorn-voice-*")).isEmpty(), 10000);
        recorder->cancel(); // nothing recording: nothing happens
        recorder->stop([&](const QString &path) { ++calls; QVERIFY(path.isEmpty()); });
        QCOMPARE(calls, 1); // at once when idle
    }

    void fileThatCannotBeFinishedIsReported()
    {
        if (QMediaDevices::audioInputs().isEmpty())
            QSKIP("no microphone (run under tools/test.sh for the private PulseAudio)");
        VoiceRecorder *recorder = VoiceRecorder::instance();
        QSignalSpy failed(recorder, &VoiceRecorder::failed);
        QVERIFY(recorder->start());
        QTest::qWait(1500);
        const QStringList files = filesIn(privateTempDir(), QStringLiteral("vorn-voice-*"));
        QCOMPARE(files.size(), 1);
        // The size so far becomes the limit: a file of 4096 bytes may still be rewritten inside
        // those 4096 but cannot grow. An empty file gets a limit of 1.
        const qint64 written = QFileInfo(QDir(privateTempDir()).filePath(files.first())).size();
        QString delivered = QStringLiteral("unset");
        {
            // The disk takes nothing more once the user has pressed stop: the rest of the audio
            // and the file's index cannot be written.
            FileSizeLimit full(rlim_t(qMax<qint64>(written, 1)));
            QVERIFY(full.active());
            recorder->stop([&](const QString &path) { delivered = path; });
            // The wait belongs inside the block. The file is finished after stop() has returned,
            // and leaving the scope earlier would lift the limit before the last writes.
            QTRY_VERIFY_WITH_TIMEOUT(delivered != QLatin1String("unset"), 10000);
        }
        QCOMPARE(delivered, QString());
        QCOMPARE(failed.size(), 1);
        // The same wording is used for every recorder failure, followed by the reason; nodevice
        // below expects this prefix as well.
        QVERIFY2(failed.first().first().toString().startsWith(QStringLiteral("Микрофон недоступен: ")),
                 qPrintable(failed.first().first().toString()));
        QVERIFY(!recorder->recording);
        // Looked at without polling: by the time the callback has run, the damaged file must
        // already be gone.
        QVERIFY(filesIn(privateTempDir(), QStringLiteral("vorn-voice-*")).isEmpty());

        // The next recording is not touched by the failed one.
        failed.clear();
        QVERIFY(recorder->start());
        QTest::qWait(1000);
        delivered = QStringLiteral("unset");
        recorder->stop([&](const QString &path) { delivered = path; });
        QTRY_VERIFY_WITH_TIMEOUT(delivered != QLatin1String("unset"), 10000);
        QVERIFY(!delivered.isEmpty());
        QVERIFY(failed.isEmpty());
        QFile::remove(delivered);
    }

    void pausedTimeIsNotCounted()
    {
        if (QMediaDevices::audioInputs().isEmpty())
            QSKIP("no microphone (run under tools/test.sh for the private PulseAudio)");
        VoiceRecorder *recorder = VoiceRecorder::instance();
        QVERIFY(recorder->start());
        QCOMPARE(recorder->elapsed() < 200, true);
        QTest::qWait(1000);
        recorder->resume(); // not paused: nothing
        recorder->pause();
        QVERIFY(recorder->isPaused());
        recorder->pause(); // already paused: nothing
        // While paused the value must stand completely still, so it is compared for equality and
        // not within a tolerance.
        const qint64 before = recorder->elapsed();
        QTest::qWait(1500);
        QCOMPARE(recorder->elapsed(), before);
        recorder->resume();
        QTest::qWait(1000);
        // Two stretches of about 1000 ms were recorded. Had the pause of 1500 ms been counted, the
        // result would be near 3500, well outside the allowed 1300 to 2700.
        QVERIFY(qAbs(recorder->elapsed() - 2000) < 700);
        recorder->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(filesIn(privateTempDir(), QStringLiteral("vorn-voice-*")).isEmpty(), 10000);
    }

    // The counterpart of the test above for the audio itself: elapsed() could be right while the
    // pause still ended up as silence in the file.
    void pausedTimeIsNotInTheFile()
    {
        if (QMediaDevices::audioInputs().isEmpty())
            QSKIP("no microphone (run under tools/test.sh for the private PulseAudio)");
        VoiceRecorder *recorder = VoiceRecorder::instance();
        QVERIFY(recorder->start());
        QTest::qWait(1500);
        recorder->pause();
        QTest::qWait(1500);
        recorder->resume();
        QTest::qWait(1500);
        QString delivered = QStringLiteral("unset");
        recorder->stop([&](const QString &path) { delivered = path; });
        QTRY_VERIFY_WITH_TIMEOUT(delivered != QLatin1String("unset"), 10000);
        QVERIFY(!delivered.isEmpty());
        const QJsonObject probed = probeRecording(delivered);
        QFile::remove(delivered);
        if (probed.isEmpty())
            QSKIP("ffprobe is not installed");
        const double seconds = recordedSeconds(probed);
        // Recorded were 1.5 + 1.5 = 3 seconds. With the pause included it would be about 4.5, so
        // the upper bound is the one that catches it.
        QVERIFY2(seconds >= 2.0 && seconds <= 3.3, qPrintable(QString::number(seconds)));
    }

    // ---- read aloud

    void readAloudPlaysAPrivateFileAndCleansUp()
    {
        const QString fixture = speechFixture();
        if (fixture.isEmpty())
            QSKIP("espeak-ng or ffmpeg is not installed");
        dev::Speech::of(*server).audioFile = fixture;
        QString chatId, messageId, sentAt;
        QVERIFY(findMessage(false, &chatId, &messageId, &sentAt));
        Speech *speech = Speech::instance();
        QSignalSpy changed(speech, &Speech::changed);
        QSignalSpy problems(speech, &Speech::problem);
        speech->togglePause(); // nothing current: nothing
        speech->speak(chatId, messageId, sentAt);
        // The message is current and loading as soon as speak() returns, before the server has
        // answered, so the interface can react to the tap at once.
        QCOMPARE(speech->current, messageId);
        QVERIFY(speech->loading);
        speech->togglePause(); // while fetching: nothing
        QTRY_VERIFY_WITH_TIMEOUT(speech->file, 10000);
        QVERIFY(!speech->loading);
        // The name is kept apart because the file object is gone by the time its removal is
        // checked.
        const QString file = speech->file->fileName();
        QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(privateTempDir()).absoluteFilePath());
        QVERIFY(QFileInfo(file).fileName().startsWith(QLatin1String("vorn-speech-")));
        QTRY_VERIFY_WITH_TIMEOUT(speech->isPlaying(), 10000);
        // The sentAt text travels percent-encoded.
        const dev::LoggedRequest &asked = server->requestLog().last();
        QVERIFY(asked.path.endsWith(QLatin1String("/speak")));
        QVERIFY(asked.query.contains(QString::fromLatin1(QUrl::toPercentEncoding(sentAt))));
        QVERIFY(asked.query.endsWith(QLatin1String("format=m4a")));
        speech->seek(1.5); // beyond the end: to the end
        // Reaching the end cleans up by itself, without a call to stop(): nothing is current and
        // the private file is deleted.
        QTRY_VERIFY_WITH_TIMEOUT(speech->current.isEmpty(), 10000);
        QVERIFY(!QFile::exists(file));
        QVERIFY(!speech->file);
        QVERIFY(problems.isEmpty());
    }

    void readAloudStopsRestartsAndDropsLateReplies()
    {
        const QString fixture = speechFixture();
        if (fixture.isEmpty())
            QSKIP("espeak-ng or ffmpeg is not installed");
        dev::Speech::of(*server).audioFile = fixture;
        QString chatId, messageId, sentAt;
        QVERIFY(findMessage(false, &chatId, &messageId, &sentAt));
        Speech *speech = Speech::instance();
        speech->speak(chatId, messageId, sentAt);
        QTRY_VERIFY_WITH_TIMEOUT(speech->file, 10000);
        const QString first = speech->file->fileName();
        // The same message again: only stops.
        speech->speak(chatId, messageId, sentAt);
        QVERIFY(speech->current.isEmpty());
        QVERIFY(!QFile::exists(first));
        // A reply that arrives after stop starts nothing.
        server->addHttpFault(dev::HttpFault{QStringLiteral("/api/chats/"), 0, 300, 1, {}});
        speech->speak(chatId, messageId, sentAt);
        speech->stop();
        // Long enough for the delayed reply to come in. Without the wait the checks would pass
        // before the reply had a chance to start anything.
        QTest::qWait(700);
        QVERIFY(!speech->file);
        QVERIFY(!speech->isPlaying());
        QVERIFY(speech->current.isEmpty());
    }

    void readAloudOfAnotherMessageReplacesTheFirst()
    {
        const QString fixture = speechFixture();
        if (fixture.isEmpty())
            QSKIP("espeak-ng or ffmpeg is not installed");
        dev::Speech::of(*server).audioFile = fixture;
        QString chatId, first, sentAt;
        QVERIFY(findMessage(false, &chatId, &first, &sentAt));
        QString second;
        // Any other message will do, and the last one wins. Its text does not matter, since the
        // server answers with the same fixture whatever is asked.
        for (const dev::ChatMessage &m : dev::Chats::of(*server).room(chatId)->messages)
            if (m.id != first)
                second = m.id;
        QVERIFY(!second.isEmpty());
        Speech *speech = Speech::instance();
        speech->speak(chatId, first, sentAt);
        QTRY_VERIFY_WITH_TIMEOUT(speech->file, 10000);
        const QString firstFile = speech->file->fileName();
        const int asked = dev::Speech::of(*server).speakRequests;
        QSignalSpy changed(speech, &Speech::changed);
        speech->speak(chatId, second, sentAt);
        QCOMPARE(changed.size(), 2); // the stop, then the new current message
        QVERIFY(!QFile::exists(firstFile)); // gone before the new request goes out
        QCOMPARE(speech->current, second);
        QTRY_COMPARE(dev::Speech::of(*server).speakRequests, asked + 1);
        QTRY_VERIFY_WITH_TIMEOUT(speech->file, 10000);
        speech->stop();
        // stop() deletes the file before it returns, and the first message's file went earlier, so
        // the folder holds no speech files at all.
        QVERIFY(filesIn(privateTempDir(), QStringLiteral("vorn-speech-*")).isEmpty());
    }

    void readAloudFailuresSayWhy()
    {
        QString chatId, messageId, sentAt;
        QVERIFY(findMessage(false, &chatId, &messageId, &sentAt));
        dev::Speech::of(*server).failSpeak = QStringLiteral("Голос занят");
        dev::Speech::of(*server).failStatus = 503;
        Speech *speech = Speech::instance();
        QSignalSpy problems(speech, &Speech::problem);
        speech->speak(chatId, messageId, sentAt);
        QVERIFY(problems.wait(10000));
        // The server's own explanation reaches the user word for word.
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Голос занят"));
        QVERIFY(speech->current.isEmpty());
        problems.clear();
        // A chat id that would climb out of its path is refused without asking the server. The
        // problem is there as soon as speak() returns, and it carries the general text, not the
        // server's message that is still set above.
        speech->speak(QStringLiteral("../../users"), messageId, sentAt);
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Не удалось озвучить"));
    }

    // ---- transcripts

    void tapTranscribesThenTogglesTheText()
    {
        QString chatId, messageId, sentAt, voiceUrl;
        QVERIFY(findMessage(true, &chatId, &messageId, &sentAt, &voiceUrl));
        Speech *speech = Speech::instance();
        // Speech outlives the server of each test, so whatever it may already know about this URL
        // is removed; otherwise the first tap would toggle a text and request nothing.
        speech->transcripts.remove(voiceUrl);
        speech->hidden.remove(voiceUrl);
        speech->tap(chatId, messageId, sentAt, voiceUrl);
        speech->tap(chatId, messageId, sentAt, voiceUrl); // under way: nothing more
        QVERIFY(speech->asked.contains(voiceUrl));
        QTRY_VERIFY(speech->transcripts.contains(voiceUrl));
        QCOMPARE(dev::Speech::of(*server).transcribeRequests, 1);
        // The mark that holds back repeated taps has to go once the answer is in.
        QVERIFY(!speech->asked.contains(voiceUrl));
        // With a transcript at hand a tap only hides or shows it. The request count at the end
        // stays at 1.
        speech->tap(chatId, messageId, sentAt, voiceUrl);
        QVERIFY(speech->hidden.contains(voiceUrl));
        speech->tap(chatId, messageId, sentAt, voiceUrl);
        QVERIFY(!speech->hidden.contains(voiceUrl));
        QCOMPARE(dev::Speech::of(*server).transcribeRequests, 1);
    }

    void failedTranscriptionShowsForFourSeconds()
    {
        QString chatId, messageId, sentAt;
        QVERIFY(findMessage(false, &chatId, &messageId, &sentAt)); // not a voice message: 400
        const QString url = QStringLiteral("/uploads/x/not-voice-%1.m4a").arg(++counter);
        ManualClock clock(QDateTime::currentMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        Speech *speech = Speech::instance();
        speech->tap(chatId, messageId, sentAt, url);
        QTRY_VERIFY(speech->failures.contains(url));
        QCOMPARE(speech->failures.value(url), QStringLiteral("Это не голосовое сообщение"));
        // A new tap removes it at once and asks again; the old timer then finds the new text.
        clock.advance(3000);
        speech->tap(chatId, messageId, sentAt, url);
        QVERIFY(!speech->failures.contains(url));
        QTRY_VERIFY(speech->failures.contains(url));
        QSignalSpy changed(speech, &Speech::changed);
        // Now at 4000 ms the first timer fires and removes the text of the second failure, because
        // failures are kept by URL. That is the one change counted here.
        clock.advance(1000);
        QVERIFY(!speech->failures.contains(url));
        QCOMPARE(changed.size(), 1);
        // Now at 7000 ms, four seconds after the second failure. With the text already gone, the
        // timer must not announce a change either.
        clock.advance(3000);
        QCOMPARE(changed.size(), 1); // the second timer found nothing to remove
    }

    void lookupsAreBatchedPerChat()
    {
        QString chatId, messageId, sentAt, voiceUrl;
        QVERIFY(findMessage(true, &chatId, &messageId, &sentAt, &voiceUrl));
        dev::Speech::of(*server).transcripts.insert(QStringLiteral("/v/known-%1").arg(counter), QStringLiteral("готово"));
        const QString known = QStringLiteral("/v/known-%1").arg(counter);
        const QString unknown = QStringLiteral("/v/unknown-%1").arg(++counter);
        // A second chat of the same user is needed to show that URLs from different chats are not
        // put into one request.
        QString otherChat;
        dev::Chats &chats = dev::Chats::of(*server);
        for (const dev::ChatRoom &room : std::as_const(chats.rooms))
            if (room.id != chatId && chats.isMember(room, QStringLiteral("u1"))) {
                otherChat = room.id;
                break;
            }
        QVERIFY(!otherChat.isEmpty());
        ManualClock clock(QDateTime::currentMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        Speech *speech = Speech::instance();
        speech->requestTranscript(chatId, known);
        // Timeline on the manual clock: the first URL at 0, the others at 50. The steps of 59 and
        // 1 lead to 110, so the lookup is expected 60 ms after the latest request, not after the
        // first.
        clock.advance(50);
        speech->requestTranscript(chatId, unknown);
        speech->requestTranscript(chatId, unknown); // pending: nothing
        speech->requestTranscript(chatId, QString());
        speech->requestTranscript(otherChat, QStringLiteral("/v/elsewhere-%1").arg(counter));
        clock.advance(59);
        QCOMPARE(dev::Speech::of(*server).lookupRequests, 0);
        clock.advance(1);
        // Two chats make two requests: one carries both the known and the unknown URL, the other
        // the URL from elsewhere. The repeated and the empty URL add nothing.
        QTRY_COMPARE(dev::Speech::of(*server).lookupRequests, 2);
        QTRY_COMPARE(speech->transcripts.value(known), QStringLiteral("готово"));
        // Looked up once per run, also when nothing was found.
        speech->requestTranscript(chatId, unknown);
        clock.advance(100);
        // The clock has passed the collecting delay; this real wait lets a surplus request reach
        // the server before the count is compared again.
        QTest::qWait(100);
        QCOMPARE(dev::Speech::of(*server).lookupRequests, 2);
    }

    // ---- without any audio device (PULSE_SERVER pointing nowhere)

    void nodevice()
    {
        if (!QMediaDevices::audioInputs().isEmpty())
            QSKIP("an audio device exists; tst_media_nodevice runs this without one");
        VoiceRecorder *recorder = VoiceRecorder::instance();
        QSignalSpy failed(recorder, &VoiceRecorder::failed);
        // Both outcomes are allowed: start() may refuse at once, or accept and fail when the
        // device is opened. Either way the failure must be reported and recording must end up
        // false.
        const bool started = recorder->start();
        if (started) {
            // The backend only finds out when it opens the device.
            QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 10000);
        }
        QVERIFY(!failed.isEmpty());
        QVERIFY(failed.first().first().toString().startsWith(QStringLiteral("Микрофон недоступен: ")));
        QVERIFY(!recorder->recording);
        QString delivered = QStringLiteral("unset");
        recorder->stop([&](const QString &path) { delivered = path; });
        // The failed recorder is idle, so the callback runs inside stop() and gets an empty path.
        QCOMPARE(delivered, QString());
        QTRY_VERIFY_WITH_TIMEOUT(filesIn(privateTempDir(), QStringLiteral("vorn-voice-*")).isEmpty(), 10000);

        const QString voice = voiceFixture(1.5);
        if (!voice.isEmpty()) {
            const QString a = serve(voice, "audio/mp4");
            Player::instance()->toggle(a);
            // Nothing is asserted about playback here. The wait gives the backend time to try
            // opening an output; getting through it and stop() without a crash or a hang is the
            // check.
            QTest::qWait(2500);
            Player::instance()->stop();
            const QString fixture = speechFixture();
            if (!fixture.isEmpty()) {
                dev::Speech::of(*server).audioFile = fixture;
                QString chatId, messageId, sentAt;
                QVERIFY(findMessage(false, &chatId, &messageId, &sentAt));
                Speech::instance()->speak(chatId, messageId, sentAt);
                QTest::qWait(2500);
                Speech::instance()->stop();
            }
        }
    }
};

VORN_SERVICES_TEST_MAIN(MediaTest, QGuiApplication)
#include "tst_media.moc"
