// The music page in the main window against the stand-in: the music button opens it, a row plays
// with the mini player on top, the floating player stands in while the window is minimised and
// brings the music page back, and its close stops playback.
#include "core/sessionstore.h"
#include "music/floatingplayer.h"
#include "music/miniplayer.h"
#include "music/musicview.h"
#include "music/player.h"
#include "shell/mainwindow.h"
#include "shell/sidetop.h"
#include "tests/music/music_env.h"

#include <QApplication>
#include <QScrollBar>
#include <QStackedWidget>

using namespace musictest;

class TestMusicFlow : public QObject
{
    Q_OBJECT

    std::unique_ptr<dev::Server> server;

    static FloatingPlayer *floating()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<FloatingPlayer *>(w))
                return f;
        return nullptr;
    }

private slots:
    void initTestCase() { QVERIFY(startSignedIn(server)); }

    void browsePlayAndTheFloatingPlayer()
    {
        MainWindow window;
        window.resize(1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The music page is made after the window's first frame.
        QTRY_VERIFY(window.findChild<MusicView *>());
        auto *view = window.findChild<MusicView *>();
        auto *mini = window.findChild<MiniPlayer *>();
        QVERIFY(view && mini);
        QVERIFY(mini->isHidden());

        emit window.sideTopWidget()->musicAsked(QPoint());
        QCOMPARE(window.rightColumn()->currentWidget(), view);
        QVERIFY(waitFor([&] { return !view->lists.value(MusicView::Popular).isEmpty(); }));
        view->viewport()->repaint();
        const MusicView::HitArea *row = nullptr;
        for (const MusicView::HitArea &a : view->hits)
            if (a.action == QLatin1String("song") && a.index == 0)
                row = &a;
        QVERIFY(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          QPoint(int(row->rect.left() + 120), int(row->rect.center().y()) - view->verticalScrollBar()->value()));
        music::Player *player = music::Player::instance();
        QVERIFY(waitFor([&] { return player->isPlaying(); }));
        QVERIFY(!mini->isHidden());
        QVERIFY(waitFor([&] { return server->requestCount("POST", QStringLiteral("/api/music/tracks/%1/play").arg(player->current()->id)) == 1; }));

        FloatingPlayer *f = floating();
        QVERIFY(f);
        QVERIFY(f->isHidden());
        window.hide();
        QVERIFY(waitFor([&] { return f->isVisible(); }));
        emit window.sideTopWidget()->musicAsked(QPoint()); // back to the chats meanwhile
        emit f->openAsked();
        QVERIFY(waitFor([&] { return window.isVisible(); }));
        QCOMPARE(window.rightColumn()->currentWidget(), view);
        QVERIFY(waitFor([&] { return f->isHidden(); }));

        window.hide();
        QVERIFY(waitFor([&] { return f->isVisible(); }));
        emit f->closeAsked();
        QVERIFY(!player->hasCurrent());
        QVERIFY(f->isHidden());
        window.show();
        QVERIFY(mini->isHidden());
    }
};

VORN_TEST_MAIN_WITH(TestMusicFlow, QApplication, QStringLiteral("VornArdis"), servicestest::isolate(), (void)0)
#include "tst_musicflow.moc"
