// The music player's queue rules (next, previous within 3 s, shuffle, repeat, the end of a track),
// its start watchdog on the clock seam, and the hand-over with voice messages, with real playback
// of audio made at test time and served by the stand-in.
#include "core/clock.h"
#include "music/player.h"
#include "services/player.h"
#include "tests/music/music_env.h"

#include <QApplication>
#include <QSignalSpy>

using namespace musictest;

// Drives the one shared music::Player against a local dev::Server and reads results from two
// sides: the player's public state and the server's request log. initTestCase signs in and builds
// the two queues that the cases share, and init puts the player back to stopped, unshuffled and
// unrepeated, because a singleton would otherwise carry state from one case into the next. Ends of
// tracks are mostly simulated by calling mediaStatusChanged directly, which spares waiting out
// half a minute of audio. Playback, seeks and play reports arrive asynchronously, so cases poll
// with waitFor for what must happen and sit out a fixed wait for what must not.
class TestMusicPlayer : public QObject
{
    Q_OBJECT

    std::unique_ptr<dev::Server> server;
    QList<music::Song> longQueue;  // three demo tracks of about half a minute
    QList<music::Song> shortQueue; // two tracks of 0.6 s

    music::Player *player() { return music::Player::instance(); }

    // Requests to the REST API (the media backend's own fetches of audio left aside).
    int apiRequests() const
    {
        int n = 0;
        for (const dev::LoggedRequest &r : server->requestLog())
            n += r.path.startsWith(QLatin1String("/api/")) ? 1 : 0;
        return n;
    }

    // Counts the play reports that reached the server for one song. The log runs on across cases,
    // so callers take a count first and compare the difference.
    int plays(const music::Song &song) const
    {
        return server->requestCount("POST", QStringLiteral("/api/music/tracks/%1/play").arg(song.id));
    }

    music::Song song(const dev::MusicTrack &t)
    {
        music::Song s;
        s.id = t.id;
        s.title = t.title;
        s.audioUrl = t.audioUrl;
        s.durationMs = t.durationMs;
        return s;
    }

    // A position above zero shows that audio has really advanced; isPlaying alone can already be
    // true while a stream is still loading.
    bool waitPlaying() { return waitFor([this] { return player()->isPlaying() && player()->position() > 0; }); }

private slots:
    void initTestCase()
    {
        QVERIFY(startSignedIn(server));
        dev::Music &music = dev::Music::of(*server);
        // Taken before the short tracks are added below, so indexes 0 to 2 are the demo tracks.
        for (int i = 0; i < 3; ++i)
            longQueue.append(song(music.tracks.at(i)));
        // An empty path means the tone could not be made. Skipping inside initTestCase skips the
        // whole class, not just the cases that use short tracks.
        const QString tone = toneFixture(QStringLiteral("short.wav"), 0.6);
        if (tone.isEmpty())
            QSKIP("sox is not installed");
        dev::Media::of(*server).putFile(QStringLiteral("/media/fixtures/short.wav"), tone, "audio/wav");
        // The same tone under a second path gives the two short tracks different addresses.
        dev::Media::of(*server).putFile(QStringLiteral("/media/fixtures/short-b.wav"), tone, "audio/wav");
        shortQueue.append(song(music.add(QStringLiteral("u4"), QStringLiteral("Коротко 1"), QStringLiteral("/media/fixtures/short.wav"))));
        shortQueue.append(song(music.add(QStringLiteral("u4"), QStringLiteral("Коротко 2"), QStringLiteral("/media/fixtures/short-b.wav"))));
    }

    void init()
    {
        player()->stop();
        player()->shuffle = false;
        player()->repeat = music::Player::Off;
    }

    void cleanupTestCase() { player()->stop(); }

    void theEndOfTheLastTrackRestsThere()
    {
        player()->play(longQueue, 2);
        QVERIFY(waitPlaying());
        QSignalSpy changed(player(), &music::Player::changed);
        const int before = plays(longQueue.at(2));
        // Simulates the end while the stream is really still running. With repeat off, index 2 of
        // 3 has no successor, so the player announces one change and keeps both queue and index.
        player()->mediaStatusChanged(MediaPlayer::EndOfMedia);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(player()->index, 2);
        QCOMPARE(player()->queue.size(), 3);
        player()->next();
        QCOMPARE(player()->index, 2);
        // Leaves time for an unwanted play report to reach the server before the counts are
        // compared.
        QTest::qWait(200);
        QCOMPARE(plays(longQueue.at(2)), before);
    }

    void previousWithinThreeSecondsGoesBackAndReportsThePlay()
    {
        player()->play(longQueue, 2);
        QVERIFY(waitPlaying());
        // Guards the premise: after a slow start the position could be past 3000, and previous()
        // would then rightly restart track 2 instead of going to 1.
        QVERIFY(player()->position() <= 3000);
        const int before = plays(longQueue.at(1));
        player()->previous();
        QCOMPARE(player()->index, 1);
        QVERIFY(waitFor([&] { return plays(longQueue.at(1)) == before + 1; }));
    }

    // The limit is inclusive: 3000 steps back and 3001 does not. Index 0 never steps back,
    // whatever the position, since nothing precedes it.
    void previousRule_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("back");
        QTest::newRow("at 1000 on 1") << qint64(1000) << 1 << true;
        QTest::newRow("at exactly 3000 on 1") << qint64(3000) << 1 << true;
        QTest::newRow("at 3001 on 1") << qint64(3001) << 1 << false;
        QTest::newRow("at 0 on the first") << qint64(0) << 0 << false;
        QTest::newRow("late on the first") << qint64(9000) << 0 << false;
    }
    void previousRule()
    {
        QFETCH(qint64, position);
        QFETCH(int, index);
        QTEST(music::Player::stepsBack(position, index), "back");
    }

    void previousLateInATrackRestartsItWithoutChangingPause()
    {
        player()->play(longQueue, 1);
        QVERIFY(waitPlaying());
        // 5000 is past the 3000 limit, so previous() must rewind track 1 rather than move to 0.
        // The pause comes before it to show that rewinding does not start playback again.
        player()->seek(5000);
        QVERIFY(waitFor([&] { return player()->position() >= 5000; }));
        player()->toggle();
        QVERIFY(waitFor([&] { return !player()->isPlaying(); }));
        player()->previous();
        QCOMPARE(player()->index, 1);
        QVERIFY(waitFor([&] { return player()->position() < 1000; }));
        QVERIFY(!player()->isPlaying());
    }

    void repeatAllWrapsToTheFirst()
    {
        player()->repeat = music::Player::All;
        player()->play(longQueue, 2);
        QVERIFY(waitPlaying());
        const int before = plays(longQueue.at(0));
        player()->mediaStatusChanged(MediaPlayer::EndOfMedia);
        QCOMPARE(player()->index, 0);
        QVERIFY(waitFor([&] { return plays(longQueue.at(0)) == before + 1; }));
    }

    void repeatOneReplaysWithoutASecondReport()
    {
        player()->repeat = music::Player::One;
        const int reported = plays(longQueue.at(1));
        player()->play(longQueue, 1);
        // The first play's report must be in before the baseline is taken, or its late arrival
        // would look like a second report caused by the replay.
        QVERIFY(waitFor([&] { return plays(longQueue.at(1)) == reported + 1; }));
        const int before = plays(longQueue.at(1));
        player()->mediaStatusChanged(MediaPlayer::EndOfMedia);
        QCOMPARE(player()->index, 1);
        QTest::qWait(300);
        QCOMPARE(plays(longQueue.at(1)), before);
        // Repeat One governs only the natural end of a track. An explicit next() still moves from
        // 1 to 2, and then stays at 2 because One does not wrap the queue.
        player()->next();
        QCOMPARE(player()->index, 2);
        player()->next();
        QCOMPARE(player()->index, 2);
    }

    void shufflePicksAnotherTrack()
    {
        // Queue and index are set directly, so the choice is tested without starting playback.
        // With two tracks and index 0 the only other track is 1, so all 50 draws must give it.
        player()->queue = longQueue.mid(0, 2);
        player()->index = 0;
        player()->shuffle = true;
        for (int i = 0; i < 50; ++i)
            QCOMPARE(player()->nextIndex(), 1);
        player()->queue = longQueue;
        QSet<int> seen;
        // Draws from index 0 of three may give only 1 or 2. Over 200 draws both should turn up,
        // which rules out a shuffle that merely takes the following track.
        for (int i = 0; i < 200; ++i) {
            const int next = player()->nextIndex();
            QVERIFY(next != 0 && next < 3);
            seen.insert(next);
        }
        QCOMPARE(seen.size(), 2);
    }

    void shuffleOfOneTrackRestsAtItsEnd()
    {
        player()->shuffle = true;
        player()->play(longQueue.mid(0, 1), 0);
        QVERIFY(waitPlaying());
        player()->toggle(); // paused, so the player's own state stays put
        QVERIFY(waitFor([&] { return !player()->isPlaying(); }));
        // Attached after the pause has settled, so the signals from starting and pausing are not
        // counted.
        QSignalSpy changed(player(), &music::Player::changed);
        player()->mediaStatusChanged(MediaPlayer::EndOfMedia);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(player()->index, 0);
    }

    void aRealTrackEndMovesOnAndToggleReplaysTheLast()
    {
        player()->play(shortQueue, 0);
        // A real end of media moves the index here. The long timeout covers loading as well as the
        // 0.6 s of sound.
        QVERIFY(waitFor([&] { return player()->index == 1; }, 15000));
        QVERIFY(waitFor([&] { return player()->player->mediaStatus() == MediaPlayer::EndOfMedia; }, 15000));
        QCOMPARE(player()->index, 1);
        QVERIFY(player()->hasCurrent());
        // The short track may play through again before a poll sees it: watch the state changes.
        QSignalSpy states(player()->player, &MediaPlayer::playbackStateChanged);
        player()->toggle();
        const bool played = waitFor([&] {
            for (const QList<QVariant> &args : states)
                if (args.at(0).value<MediaPlayer::PlaybackState>() == MediaPlayer::PlayingState)
                    return true;
            return player()->isPlaying();
        });
        QVERIFY(played);
        QCOMPARE(player()->index, 1);
    }

    void seekBelowZeroSeeksToTheStart()
    {
        player()->play(longQueue, 0);
        QVERIFY(waitPlaying());
        player()->seek(4000);
        QVERIFY(waitFor([&] { return player()->position() >= 4000; }));
        // A negative target is treated as 0, so the position falls from 4000 to near the start.
        player()->seek(-100);
        QVERIFY(waitFor([&] { return player()->position() < 1000; }));
    }

    void playOutsideTheListStartsNothing()
    {
        QSignalSpy changed(player(), &music::Player::changed);
        server->clearRequestLog();
        // The queue and the index 7 are stored as given, but 7 lies outside three tracks, so there
        // is no current song, no change signal and no API request.
        player()->play(longQueue, 7);
        QCOMPARE(player()->queue.size(), 3);
        QCOMPARE(player()->index, 7);
        QVERIFY(!player()->hasCurrent());
        QCOMPARE(changed.size(), 0);
        QTest::qWait(200);
        QCOMPARE(apiRequests(), 0);
    }

    void updateLikeTouchesOnlyLikesOfTheSameTrack()
    {
        player()->play(longQueue, 0);
        QSignalSpy changed(player(), &music::Player::changed);
        music::Song other;
        other.id = QStringLiteral("elsewhere");
        other.liked = true;
        // An unknown id still emits changed but alters no song in the queue.
        player()->updateLike(other);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!player()->queue.at(0).liked);
        music::Song same = longQueue.at(0);
        same.liked = true;
        same.likes = 42;
        // A differing title shows that only liked and likes are taken over from the passed song,
        // not the whole record.
        same.title = QStringLiteral("другое");
        player()->updateLike(same);
        QVERIFY(player()->queue.at(0).liked);
        QCOMPARE(player()->queue.at(0).likes, 42);
        QCOMPARE(player()->queue.at(0).title, longQueue.at(0).title);
    }

    void afterStopNothingMoves()
    {
        player()->play(longQueue, 1);
        QVERIFY(waitPlaying());
        player()->stop();
        QVERIFY(!player()->hasCurrent());
        server->clearRequestLog();
        player()->toggle();
        player()->next();
        player()->previous();
        QCOMPARE(player()->index, -1);
        QTest::qWait(300);
        QVERIFY(!player()->isPlaying());
        QCOMPARE(apiRequests(), 0);
        // With no current song, duration() falls back to the media player's own value, with
        // negatives raised to 0.
        QCOMPARE(player()->duration(), qMax<qint64>(0, player()->player->duration()));
    }

    void musicAndVoiceMessagesNeverSoundTogether()
    {
        player()->play(longQueue, 0);
        QVERIFY(waitPlaying());
        ::Player::instance()->toggle(server->baseUrl() + QStringLiteral("/media/fixtures/short.wav"));
        QVERIFY(waitFor([&] { return ::Player::instance()->isPlaying(); }));
        QVERIFY(waitFor([&] { return !player()->isPlaying(); }));
        QCOMPARE(player()->index, 0); // paused, not stopped; it does not resume by itself
        // Longer than the 0.6 s voice clip, so the clip has ended by the time the music is checked
        // for staying paused.
        QTest::qWait(1500);
        QVERIFY(!player()->isPlaying());

        ::Player::instance()->toggle(server->baseUrl() + QStringLiteral("/media/fixtures/short.wav"));
        QVERIFY(waitFor([&] { return ::Player::instance()->isPlaying(); }));
        player()->play(longQueue, 1);
        // Checked without waiting: play() must silence the voice player before it returns.
        QVERIFY(!::Player::instance()->isPlaying());
        QVERIFY(waitPlaying());
    }

    void theWatchdogStopsOnceNothingPlays()
    {
        ManualClock clock;
        // Installed before play() so that the watchdog is started on the manual clock and fires
        // only on advance(). The audio itself still runs in real time.
        ManualClock::Scope scope(clock);
        player()->play(longQueue, 0);
        QVERIFY(player()->watchdog->isActive());
        QVERIFY(waitPlaying());
        player()->toggle();
        QVERIFY(waitFor([&] { return !player()->isPlaying(); }));
        // One watchdog check finds the music paused and ends the watch, without counting a nudge.
        clock.advance(1500);
        QVERIFY(!player()->watchdog->isActive());
        QCOMPARE(player()->nudges, 0);
    }

    void theWatchdogKeepsWatchingWhileTheStreamLoads()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        // The fault is tied to this path alone, so other tracks load as usual, and it has to be in
        // place before play() requests the stream.
        server->addHttpFault({QStringLiteral("/media/fixtures/slow.wav"), 0, 60000, -1, QByteArray()});
        dev::Media::of(*server).putFile(QStringLiteral("/media/fixtures/slow.wav"), toneFixture(QStringLiteral("short.wav"), 0.6), "audio/wav");
        music::Song slow = shortQueue.at(0);
        slow.audioUrl = QStringLiteral("/media/fixtures/slow.wav");
        player()->play({slow}, 0);
        QTest::qWait(300);
        if (!player()->isPlaying())
            QSKIP("this media backend reports a loading stream as not playing");
        // A stream that is loading counts as playing but has not advanced, so each check must keep
        // the watchdog running, and none may count as a nudge.
        for (int i = 0; i < 3; ++i) {
            clock.advance(1500);
            QVERIFY(player()->watchdog->isActive());
        }
        QCOMPARE(player()->nudges, 0);
        player()->stop();
        server->clearFaults();
    }

    void addressesMediaMayNotComeFromStayCurrentButSilent()
    {
        music::Song local = longQueue.at(0);
        local.audioUrl = QStringLiteral("file:///etc/passwd");
        player()->play({local}, 0);
        QVERIFY(player()->hasCurrent());
        QTest::qWait(300);
        // The refused address never reaches the media player: its source stays empty although the
        // song is current in the queue.
        QVERIFY(player()->player->source().isEmpty());
        QVERIFY(!player()->isPlaying());
    }
};

VORN_TEST_MAIN_WITH(TestMusicPlayer, QApplication, QStringLiteral("VornArdis"), servicestest::isolate(), (void)0)
#include "tst_musicplayer.moc"
