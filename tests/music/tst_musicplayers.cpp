// The mini player, the floating player and the now-playing card: their controls, geometry and
// colour wash, with real playback from the stand-in, and grabs of each in the light and dark look.
#include "music/floatingplayer.h"
#include "music/miniplayer.h"
#include "music/musicview.h"
#include "music/player.h"
#include "music/songplayer.h"
#include "ui/theme.h"
#include "tests/music/music_env.h"

#include <QApplication>
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace musictest;

class TestMusicPlayers : public QObject
{
    Q_OBJECT

    std::unique_ptr<dev::Server> server;
    std::unique_ptr<QWidget> window;
    MiniPlayer *mini = nullptr;
    QList<music::Song> demo;

    music::Player *player() { return music::Player::instance(); }

    // The body has no meta-object of its own, so findChild cannot tell it from the card's frame.
    static SongPlayer::Body *bodyOf(SongPlayer *card)
    {
        for (QWidget *w : card->findChildren<QWidget *>())
            if (auto *body = dynamic_cast<SongPlayer::Body *>(w))
                return body;
        return nullptr;
    }

    SongPlayer *openCard() const { return window->findChild<SongPlayer *>(); }

    // Queues the whole demo list and returns false if playback has not got going before waitFor()
    // gives up, so callers wrap it in QVERIFY. The conditions also promise a known duration, which
    // the seek tests divide.
    bool startDemo(int index = 0)
    {
        player()->play(demo, index);
        // Running, not just started: a seek while the stream still prerolls may be dropped.
        return waitFor([this] { return player()->isPlaying() && player()->player->duration() > 0 && player()->position() > 200; });
    }

    // VORN_MUSIC_GRABS, when set, takes the place of the fixture folder. The folder is created
    // here because QImage::save() does not create missing directories and would just return false.
    QString grabDir() const
    {
        const QString dir = qEnvironmentVariable("VORN_MUSIC_GRABS", fixtureDir() + QStringLiteral("/grabs"));
        QDir().mkpath(dir);
        return dir;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startSignedIn(server));
        for (const dev::MusicTrack &t : dev::Music::of(*server).tracks.mid(0, 3))
            demo.append(music::readSong(dev::Music::of(*server).trackJson(t, QStringLiteral("u1"))));
        window = std::make_unique<QWidget>();
        window->resize(1000, 760);
        auto *box = new QVBoxLayout(window.get());
        box->setContentsMargins(0, 0, 0, 0);
        // The window owns the bar, so the raw pointer stays good for as long as the window does.
        mini = new MiniPlayer(window.get());
        box->addWidget(mini);
        box->addStretch(1);
        window->show();
    }

    // QTest runs this before every test function and every data row. It leaves no current track,
    // which is the state the first test counts on when it expects the bar to be hidden.
    void init() { player()->stop(); }
    void cleanupTestCase() { player()->stop(); }

    void theMiniPlayerShowsExactlyWhileATrackIsCurrent()
    {
        QVERIFY(mini->isHidden());
        QVERIFY(startDemo());
        QVERIFY(!mini->isHidden());
        QCOMPARE(mini->height(), 50);
        QTest::mouseClick(mini, Qt::RightButton, {}, mini->controlRect(4).center().toPoint()); // any button acts
        QVERIFY(!player()->hasCurrent());
        QVERIFY(mini->isHidden());
    }

    void theSeekStripSeeksToThatShare()
    {
        QVERIFY(startDemo());
        const qint64 duration = player()->duration();
        // Two pixels above the bottom edge is inside the seek strip, and half the width asks for
        // half the track. With a length of 30000 ms the target is 15000, and a position from 13501
        // to 16499 passes, which leaves room for the sound moving on while the test waits.
        QTest::mouseClick(mini, Qt::LeftButton, {}, QPoint(mini->width() / 2, mini->height() - 2));
        QVERIFY(waitFor([&] { return qAbs(player()->position() - duration / 2) < 1500; }));
        QVERIFY(!openCard());
    }

    void withoutALengthTheStripOpensTheCard()
    {
        // A copy, so the changed address and length do not leak into the demo list used by the
        // other tests.
        music::Song silent = demo.at(0);
        silent.audioUrl = QStringLiteral("file:///nowhere.wav"); // never reaches the backend
        silent.durationMs = 0;
        player()->play({silent}, 0);
        QCOMPARE(player()->duration(), 0);
        // The same point that seeks in the test above. With a duration of 0 there is no share to
        // compute, so the click falls through to opening the card.
        QTest::mouseClick(mini, Qt::LeftButton, {}, QPoint(mini->width() / 2, mini->height() - 2));
        QVERIFY(openCard());
        openCard()->close();
        // Closing finishes through the event loop: the card can still be found under the window
        // until it is destroyed, so the check has to wait.
        QVERIFY(waitFor([&] { return !openCard(); }));
    }

    void theMiniControlsDriveThePlayer()
    {
        // Index 1 of three, so "next" lands on 2 and "previous" can come back to 1 without meeting
        // either end of the queue.
        QVERIFY(startDemo(1));
        QTest::mouseClick(mini, Qt::LeftButton, {}, mini->controlRect(2).center().toPoint());
        QCOMPARE(player()->index, 2);
        QTest::mouseClick(mini, Qt::LeftButton, {}, mini->controlRect(0).center().toPoint());
        QCOMPARE(player()->index, 1); // within 3 s: the one before
        // Playback has to be running again after the track change. Without this wait, "not
        // playing" below could hold before the click had done anything.
        QVERIFY(waitFor([&] { return player()->isPlaying(); }));
        QTest::mouseClick(mini, Qt::LeftButton, {}, mini->controlRect(1).center().toPoint());
        QVERIFY(waitFor([&] { return !player()->isPlaying(); }));
        // Read by value before the click, because the player's own record changes once the service
        // answers. Comparing with "not equal" makes the test work whichever way the track started.
        const bool liked = player()->current()->liked;
        QTest::mouseClick(mini, Qt::LeftButton, {}, mini->controlRect(3).center().toPoint());
        QVERIFY(waitFor([&] { return player()->current()->liked != liked; }));
    }

    void theCardHangsFromItsArtHeight()
    {
        QVERIFY(startDemo());
        auto *card = SongPlayer::open(mini);
        auto *body = bodyOf(card);
        QVERIFY(body);
        // A fixed size makes the layout computable. The art takes the height less 190, so 684
        // gives 494, and the play button's centre sits at 620, which is 126 below the art. The
        // first control is 136 left of the middle, at x = 84.
        body->resize(440, 684);
        QCOMPARE(body->artHeight(), 494.0);
        QCOMPARE(body->controlRect(2).center(), QPointF(220, 620));
        QCOMPARE(body->controlRect(2).width(), 68.0);
        QCOMPARE(body->controlRect(0).center().x(), 220.0 - 136);
        QVERIFY(body->hasDownload());
        QCOMPARE(body->titleRect().width(), 440.0 - 144);
        // Changing the queue's own entry shows that the card reads the current song live. Without
        // the download button the title gains 48 pixels, from 296 to 344.
        player()->queue[0].canDownload = false;
        QVERIFY(!body->hasDownload());
        QCOMPARE(body->titleRect().width(), 440.0 - 96);
        player()->stop(); // stopping elsewhere closes the card
        QVERIFY(waitFor([&] { return !openCard(); }));
    }

    // The form follows the last two digits first and the last digit after that: 21 ends in 1 and
    // takes the singular, but 11 and 111 end in 11 and take the genitive plural. From the
    // thousands on the number is shortened and the noun with it.
    void theCardsCountsReadAsRussian_data()
    {
        QTest::addColumn<qint64>("plays");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << qint64(1) << QStringLiteral("1 прослушивание");
        QTest::newRow("21") << qint64(21) << QStringLiteral("21 прослушивание");
        QTest::newRow("11") << qint64(11) << QStringLiteral("11 прослушиваний");
        QTest::newRow("12") << qint64(12) << QStringLiteral("12 прослушиваний");
        QTest::newRow("111") << qint64(111) << QStringLiteral("111 прослушиваний");
        QTest::newRow("22") << qint64(22) << QStringLiteral("22 прослушивания");
        QTest::newRow("1500") << qint64(1500) << QStringLiteral("1,5 тыс. прослуш.");
    }
    void theCardsCountsReadAsRussian()
    {
        QFETCH(qint64, plays);
        QTEST(SongPlayer::Body::playsText(plays), "text");
    }

    // The brightness is held between 0.14 and 0.3. Grey is 128/255, about 0.5, and comes down to
    // 0.3; the dark blue is 20/255, about 0.08, and is raised to 0.14 while its hue of 240 degrees
    // stays.
    void theWashComesFromTheCover_data()
    {
        QTest::addColumn<QColor>("cover");
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("value");
        QTest::newRow("grey") << QColor(128, 128, 128) << 0.0 << 0.3;
        QTest::newRow("black") << QColor(0, 0, 0) << 0.0 << 0.14;
        QTest::newRow("bright red") << QColor(255, 0, 0) << 0.0 << 0.3;
        QTest::newRow("dark blue") << QColor(0, 0, 20) << 240.0 / 360 << 0.14;
    }
    void theWashComesFromTheCover()
    {
        QFETCH(QColor, cover);
        QImage image(100, 100, QImage::Format_RGB32);
        // White above the sampled band exposes a tint taken from the whole picture: a black cover
        // would average about 191 of 255, or 0.75, and end at 0.3 where 0.14 is expected.
        image.fill(Qt::white);
        for (int y = 75; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                image.setPixelColor(x, y, cover); // only the bottom quarter counts
        const QColor tint = SongPlayer::Body::tintOf(image);
        QFETCH(double, hue);
        QFETCH(double, value);
        // Qt reports a hue of -1 for a colour without one, such as grey or black. qMax turns that
        // into the 0 the table holds.
        QVERIFY(qAbs(qMax(0.0f, tint.hsvHueF()) - hue) < 0.01);
        QVERIFY(qAbs(tint.valueF() - value) < 0.01);
        QVERIFY(tint.hsvSaturationF() <= 0.851);
        // Without a cover there is nothing to sample, and a fixed colour is used.
        QCOMPARE(SongPlayer::Body::tintOf(QImage()), QColor(42, 31, 74));
    }

    void aSeekDragEndsWithoutPressingWhatIsUnderThePointer()
    {
        QVERIFY(startDemo());
        auto *card = SongPlayer::open(mini);
        auto *body = bodyOf(card);
        QTest::qWait(50);
        const QRectF bar = body->seekRect();
        QTest::mousePress(body, Qt::LeftButton, {}, QPoint(int(bar.left() + 6), int(bar.center().y())));
        QVERIFY(body->seeking);
        QTest::qWait(300); // let the backend finish the press's own seek
        // Dragged along, and below the card: the bar keeps following the pointer's x.
        const QPointF far(bar.left() + 6 + 0.8 * (bar.width() - 12), body->height() + 300);
        // Built by hand to carry a held left button and a point outside the widget. sendEvent()
        // hands it straight to the body, as a mouse grab would during a real drag.
        QMouseEvent move(QEvent::MouseMove, far, body->mapToGlobal(far), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(body, &move);
        QVERIFY(waitFor([&] { return player()->position() > player()->duration() * 0.7; }));
        const int index = player()->index;
        QTest::mouseRelease(body, Qt::LeftButton, {}, body->controlRect(3).center().toPoint());
        QVERIFY(!body->seeking);
        QCOMPARE(player()->index, index); // "next" under the pointer was not pressed
        QTest::mouseClick(body, Qt::LeftButton, {}, body->controlRect(4).center().toPoint());
        QCOMPARE(player()->repeat, music::Player::All);
        QTest::mouseClick(body, Qt::LeftButton, {}, body->controlRect(0).center().toPoint());
        QVERIFY(player()->shuffle);
        // Shuffle and repeat live in the shared player, so they are put back for the tests that
        // follow.
        player()->shuffle = false;
        player()->repeat = music::Player::Off;
        QTest::mouseClick(body, Qt::LeftButton, {}, body->closeRect().center().toPoint());
        QVERIFY(waitFor([&] { return !openCard(); }));
    }

    void theFloatingPlayerTellsAClickFromADrag()
    {
        FloatingPlayer floating;
        floating.show();
        QVERIFY(QTest::qWaitForWindowExposed(&floating));
        QCOMPARE(floating.size(), QSize(360, 72));
        QSignalSpy open(&floating, &FloatingPlayer::openAsked);
        const QPoint start(150, 36);
        auto press = [&](const QPoint &at, Qt::MouseButton button = Qt::LeftButton) {
            QMouseEvent e(QEvent::MouseButtonPress, at, floating.mapToGlobal(at), button, button, {});
            QApplication::sendEvent(&floating, &e);
        };
        auto moveTo = [&](const QPoint &at) {
            QMouseEvent e(QEvent::MouseMove, at, floating.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(&floating, &e);
        };
        auto release = [&](const QPoint &at) {
            QMouseEvent e(QEvent::MouseButtonRelease, at, floating.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
            QApplication::sendEvent(&floating, &e);
        };
        // The limit is on the two distances added up: (2, 1) makes 3 and is a click, while (3, 1)
        // further down makes 4 and is a drag.
        press(start);
        moveTo(start + QPoint(2, 1));
        release(start + QPoint(2, 1)); // three pixels: still a click
        QCOMPARE(open.size(), 1);
        QVERIFY(!floating.moved);

        const QPoint before = floating.pos();
        press(start);
        const QPoint dragged = start + QPoint(3, 1);
        // Taken before the move is sent, because the window then shifts under the pointer. The
        // release maps the same screen point back and gets a different local one, just as a still
        // hand would.
        const QPoint global = floating.mapToGlobal(dragged);
        QMouseEvent e(QEvent::MouseMove, dragged, global, Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&floating, &e);
        release(floating.mapFromGlobal(global));
        QCOMPARE(open.size(), 1);
        QVERIFY(floating.moved);
        QVERIFY(floating.pos() != before || floating.frameGeometry().topLeft() != before);
        const QPoint kept = floating.pos();
        // Once dragged, the window stays where the user put it, and asking for the default place
        // changes nothing.
        floating.placeDefault();
        QCOMPARE(floating.pos(), kept);

        press(start, Qt::RightButton);
        QVERIFY(!floating.pressed);
        QSignalSpy close(&floating, &FloatingPlayer::closeAsked);
        // The close button acts on the press itself, since no release is sent before the signal is
        // counted.
        press(floating.controlRect(QStringLiteral("close")).center().toPoint());
        QCOMPARE(close.size(), 1);
    }

    void theFloatingPlayerStartsAtTheTopRight()
    {
        FloatingPlayer floating;
        floating.placeDefault();
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
        // The left + width - 1 is the last pixel column, as QRect::right() counts it. On a 1280
        // wide area starting at 0 the window lands at x = 1280 - 1 - 360 - 12 = 907 and y = 148.
        QCOMPARE(floating.pos(), QPoint(area.left() + area.width() - 1 - 360 - 12, area.top() + 148));
    }

    void grabsInBothLooks()
    {
        QVERIFY(startDemo(1));
        FloatingPlayer floating;
        floating.show();
        auto *view = new MusicView(window.get());
        view->resize(900, 600);
        view->show();
        view->showHome();
        // The hearts examined below come from the rows of this tab, so the list has to be there
        // before the first grab.
        QVERIFY(waitFor([&] { return view->tabLoaded.value(MusicView::Popular); }));
        for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
            Theme::instance().setChoice(look);
            QTest::qWait(300);
            const Theme &t = Theme::instance();
            const QImage page = view->grab().toImage();
            const QImage bar = mini->grab().toImage();
            const QImage small = floating.grab().toImage();
            auto *card = SongPlayer::open(mini);
            QTest::qWait(300);
            const QImage cardImage = card->card->grab().toImage();
            SongPlayer::Body *body = nullptr; // no meta-object of its own: findChild would take any widget
            for (QWidget *w : card->findChildren<QWidget *>())
                if (auto *b = dynamic_cast<SongPlayer::Body *>(w))
                    body = b;
            QVERIFY(body);
            const QImage bodyImage = body->grab().toImage();
            // Worked out while the card is open, because the body goes away with it. The grabs are
            // images of their own and outlive the close.
            const QPointF cardHeart = body->likeRect().center();
            card->close();
            // A heart of a track not liked is an outline on what it stands on in the rows and the
            // bar, in both looks; on the card's own dark design it is filled opaque black.
            const QColor black(0, 0, 0);
            const music::Song *playing = player()->current();
            QVERIFY(playing);
            const QColor likedColour = bar.pixelColor(mini->controlRect(3).center().toPoint());
            if (!playing->liked)
                QCOMPARE(likedColour.rgb(), t.panel.rgb());
            // Compares two truths, so it holds for either state: the middle is black exactly when
            // the track is not liked.
            QCOMPARE(bodyImage.pixelColor(cardHeart.toPoint()).rgb() == black.rgb(), !playing->liked);
            const QImage rows = view->viewport()->grab().toImage();
            int unliked = 0;
            // Hit areas are in page coordinates. This view is never scrolled, so they match the
            // grabbed viewport as they are; hearts below its edge are skipped, as the image has no
            // pixels for them.
            for (const MusicView::HitArea &hit : std::as_const(view->hits)) {
                if (hit.action != QLatin1String("like") || hit.index < 0 || hit.index >= view->currentList().size()
                    || view->currentList().at(hit.index).liked || !rows.rect().contains(hit.rect.center().toPoint()))
                    continue;
                ++unliked;
                const QPoint inside = hit.rect.center().toPoint() + QPoint(0, 2);
                const QColor a = rows.pixelColor(inside), b = rows.pixelColor(inside.x(), int(hit.rect.top()) - 4);
                QVERIFY2(qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 16,
                         qPrintable(a.name() + " / " + b.name()));
            }
            // If no unliked heart was in sight, the loop would have checked nothing and still
            // passed.
            QVERIFY(unliked > 0);
            QVERIFY(page.save(grabDir() + QStringLiteral("/page-%1.png").arg(look)));
            QVERIFY(bar.save(grabDir() + QStringLiteral("/mini-%1.png").arg(look)));
            QVERIFY(small.save(grabDir() + QStringLiteral("/floating-%1.png").arg(look)));
            QVERIFY(cardImage.save(grabDir() + QStringLiteral("/card-%1.png").arg(look)));
            // The page and the bar take the look's colours; the card and the floating window keep
            // their own dark design.
            QCOMPARE(page.pixelColor(page.width() / 2, page.height() - 2).rgb(), t.window.rgb());
            QCOMPARE(bar.pixelColor(bar.width() / 2, 3).rgb(), t.panel.rgb());
            const QColor foot = cardImage.pixelColor(cardImage.width() / 2, cardImage.height() - 3);
            // The three channel differences are added up, so the foot may stray from (17, 24, 39)
            // by 8 in total, not by 8 in each.
            QVERIFY(qAbs(foot.red() - 17) + qAbs(foot.green() - 24) + qAbs(foot.blue() - 39) <= 8);
        }
        delete view;
    }
};

VORN_TEST_MAIN_WITH(TestMusicPlayers, QApplication, QStringLiteral("VornArdis"), servicestest::isolate(), (void)0)
#include "tst_musicplayers.moc"
