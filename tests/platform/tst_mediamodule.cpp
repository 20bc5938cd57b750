// Without the media module next to the program, playing, recording, ringing and the program's
// sound level fail with a Russian reason, and the program goes on.
#include "chat/videoviewer.h"
#include "platform/appvolume.h"
#include "platform/audioinput.h"
#include "platform/mediadevices.h"
#include "platform/mediaplayer.h"
#include "platform/soundeffect.h"
#include "services/voicerecorder.h"
#include "tests/platform/moduleprobe.h"
#include "tests/testenv.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// Checks what the media classes do when libvornmedia.so cannot be loaded: failures come back as
// signals, return values or texts with a Russian reason, and the remaining calls do nothing. The
// slots serve two kinds of run. In the ordinary one the library must be absent and
// whatTheModuleSays skips itself. aDamagedModuleIsNotCalledMissing puts a bogus library into a
// temporary folder and runs a copy of the program there; in that copy whatTheModuleSays prints the
// player's error to stdout, and the outer test searches the captured output for it.
class TestMediaModule : public QObject
{
    Q_OBJECT

    const QString missing = QStringLiteral("нет модуля звука и видео (libvornmedia.so)");

    // An unset variable and one set to an empty value both count as the ordinary run.
    static bool probing() { return !qEnvironmentVariableIsEmpty("VORN_MODULE_PROBE"); }

private slots:
    void initTestCase()
    {
        // In the probe's copy a library file is there on purpose, so the absence check below would
        // fail and stop the copy before it printed anything.
        if (probing())
            return;
        QVERIFY2(!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/libvornmedia.so")),
                 "this test runs where the media module is absent");
    }

    // Run by the test below in a copy of this program: what a player is told.
    void whatTheModuleSays()
    {
        if (!probing())
            QSKIP("run by aDamagedModuleIsNotCalledMissing in a folder of its own");
        MediaPlayer player(MediaPlayer::Audio);
        QSignalSpy errors(&player, &MediaPlayer::errorOccurred);
        player.setSource(QUrl(QStringLiteral("http://127.0.0.1:1/clip.m4a")));
        player.play();
        // The error arrives from the event loop, so the check has to keep the loop turning until
        // it does.
        QTRY_COMPARE(errors.size(), 1);
        // The outer test matches this prefix, the sentence and the newline as one string, so a
        // change here needs the same change there.
        std::fprintf(stdout, "probe: %s\n", player.errorString().toUtf8().constData());
        std::fflush(stdout);
    }

    // A module that is there but does not load (damaged, or its libraries absent) says so, with
    // the loader's reason in the log, rather than being called missing.
    void aDamagedModuleIsNotCalledMissing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile module(dir.filePath(QStringLiteral("libvornmedia.so")));
        QVERIFY(module.open(QIODevice::WriteOnly));
        // These bytes are no ELF header, so the file exists but the dynamic loader rejects it.
        // That is the difference between damaged and missing.
        module.write(QByteArray(4096, 'x'));
        // Closing writes out what QFile still buffers, so the copy started next finds the full
        // file.
        module.close();
        const QString output = moduleprobe::run(dir.path());
        QVERIFY2(output.contains(QStringLiteral("probe: модуль звука и видео не загружается (libvornmedia.so)\n")), qPrintable(output));
        // This looks for the log entry, not the printed sentence. In the sentence a bracket
        // follows both the verb and the file name, so neither of these strings, which end in a
        // colon, can be found in it.
        QVERIFY2(output.contains(QStringLiteral("не загружается: ")) && output.contains(QStringLiteral("libvornmedia.so:")),
                 qPrintable(output));
    }

    void aPlayerNamesTheMissingModuleAndStaysStopped()
    {
        // Asked twice: the failed load is remembered, and answered the same way.
        for (int i = 0; i < 2; ++i) {
            // A new player for each pass, so only state kept outside the player can carry over
            // from the first failed load to the second.
            MediaPlayer player(MediaPlayer::Audio | MediaPlayer::Video);
            QSignalSpy errors(&player, &MediaPlayer::errorOccurred);
            QSignalSpy statuses(&player, &MediaPlayer::mediaStatusChanged);
            QCOMPARE(player.mediaStatus(), MediaPlayer::NoMedia);
            player.setSource(QUrl(QStringLiteral("http://127.0.0.1:1/clip.mp4")));
            // play() comes while the failure is still waiting to be delivered; the player must
            // still read as stopped afterwards.
            player.play();
            // Told on a later turn, never from inside setSource.
            QCOMPARE(errors.size(), 0);
            QTRY_COMPARE(errors.size(), 1);
            QCOMPARE(errors.first().at(0).value<MediaPlayer::Error>(), MediaPlayer::ResourceError);
            QCOMPARE(errors.first().at(1).toString(), missing);
            // One change only: the status goes from NoMedia straight to InvalidMedia, with no
            // loading state announced in between.
            QCOMPARE(statuses.size(), 1);
            QCOMPARE(statuses.first().at(0).value<MediaPlayer::MediaStatus>(), MediaPlayer::InvalidMedia);
            QCOMPARE(player.playbackState(), MediaPlayer::StoppedState);
            QCOMPARE(player.mediaStatus(), MediaPlayer::InvalidMedia);
            QCOMPARE(player.errorString(), missing);
            QCOMPARE(player.duration(), 0);
            QCOMPARE(player.position(), 0);
            // No result is checked for these three calls; they must simply return on a player that
            // has nothing behind it.
            player.setPosition(500);
            player.pause();
            player.stop();
            QVERIFY(!player.hasAudio());
        }
    }

    void aSourceReplacedBeforeTheNextTurnIsNotReported()
    {
        MediaPlayer player(MediaPlayer::Audio);
        QSignalSpy errors(&player, &MediaPlayer::errorOccurred);
        player.setSource(QUrl(QStringLiteral("http://127.0.0.1:1/a.m4a")));
        // Still the same turn, so the first address's failure is pending. Clearing the source must
        // drop it and bring the status back to NoMedia.
        player.setSource(QUrl());
        // Lets the event loop run. Without this wait the zero below would prove nothing, since
        // errors are never delivered inside setSource.
        QTest::qWait(20);
        QCOMPARE(errors.size(), 0);
        QCOMPARE(player.mediaStatus(), MediaPlayer::NoMedia);
    }

    void recordingSaysWhyAndRingingAndVolumeStaySilent()
    {
        QCOMPARE(MediaDevices::unavailable(), missing);
        QVERIFY(MediaDevices::audioInputs().isEmpty());
        QVERIFY(MediaDevices::audioOutputs().isEmpty());
        QVERIFY(MediaDevices::defaultAudioInput().isNull());

        VoiceRecorder *recorder = VoiceRecorder::instance();
        QSignalSpy failed(recorder, &VoiceRecorder::failed);
        QVERIFY(!recorder->start());
        // No waiting here: unlike the player, the recorder emits its failure before start()
        // returns, so the spy has to be attached beforehand.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("Микрофон недоступен: ") + missing);
        QVERIFY(!recorder->recording);

        AudioInput input(MediaDevice{}, AudioFormat{48000, 1, AudioFormat::Int16});
        QVERIFY(!input.start());
        QCOMPARE(input.error(), AudioInput::FatalError);
        QCOMPARE(input.state(), AudioInput::StoppedState);

        SoundEffect ring;
        ring.setSource(QUrl::fromLocalFile(QStringLiteral("/nonexistent/ring.wav")));
        ring.setLoopCount(SoundEffect::Infinite);
        // Ringing has no error to read here: an endless loop is started and stopped, and the test
        // only needs both calls to return.
        ring.play();
        ring.stop();

        QVERIFY(!appvolume::available());
        QCOMPARE(appvolume::level(), 1.0f);
        QVERIFY(!appvolume::muted());
        // The setters are ignored without the module: after asking for 0.3 the level still reads
        // 1.0, the same as before.
        appvolume::setLevel(0.3f);
        appvolume::setMuted(true);
        QCOMPARE(appvolume::level(), 1.0f);
    }

    void theVideoViewerSaysWhyNothingPlays()
    {
        QWidget window;
        window.resize(640, 480);
        window.show();
        VideoViewer *viewer = VideoViewer::open(&window, Attachment{QStringLiteral("video"), QStringLiteral("/media/clip.mp4"), QStringLiteral("clip.mp4")});
        QVERIFY(viewer);
        // Opening is not refused; the reason turns up later in failure(), which is why the next
        // check waits for it.
        QVERIFY(!viewer->refused());
        QTRY_COMPARE(viewer->failure(), missing);
        viewer->close();
    }
};

// A QApplication is needed because the viewer test creates real widgets.
VORN_TEST_MAIN(TestMediaModule, QApplication, QStringLiteral("VornArdis"))
#include "tst_mediamodule.moc"
