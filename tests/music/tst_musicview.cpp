// The music page against the stand-in: search with its debounce and stale answers, tabs, likes
// across lists, clicks on rows (play, pause, the whole list as the queue), the right button, the
// composer page and its links, and the page geometry.
#include "core/clock.h"
#include "music/account.h"
#include "music/musicview.h"
#include "music/player.h"
#include "store/store.h"
#include "tests/music/music_env.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace musictest;

// Works one MusicView through real clicks on its viewport and checks what it paints, requests and
// plays. The view draws its rows and buttons itself and records them as hit areas, so the usual
// cycle is to paint, find an area by its action, click it, and wait for the player or the server
// log to follow. The view, the account, the player and the server are shared by all tests, which
// is why sizes, tabs, queries and faults are put back at the end. Some tests also build on the
// page that an earlier one left open, so their order matters.
class TestMusicView : public QObject
{
    Q_OBJECT

    std::unique_ptr<dev::Server> server;
    std::unique_ptr<MusicView> view;
    QList<QUrl> opened;

    // Counts logged searches for exactly this text. The value is fully decoded first, since
    // Cyrillic travels percent-encoded and would not compare equal otherwise.
    int searches(const QString &q) const
    {
        int n = 0;
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.path == QLatin1String("/api/music/search") && QUrlQuery(r.query).queryItemValue("q", QUrl::FullyDecoded) == q)
                ++n;
        return n;
    }

    // Returns the first area with this action, whatever its index if none is given, or null when
    // nothing like it was painted. The pointer leads into the view's own list, so use it before
    // the next paint rebuilds that list.
    const MusicView::HitArea *hit(const QString &action, int index = -1) const
    {
        for (const MusicView::HitArea &a : view->hits)
            if (a.action == action && (index < 0 || a.index == index))
                return &a;
        return nullptr;
    }

    // repaint() draws before it returns, where update() would merely schedule it. The hit areas
    // are therefore fresh for the next lookup.
    void paint()
    {
        view->viewport()->repaint();
    }

    // Takes a point in page coordinates, as the hit areas hold them, and subtracts the scroll
    // offset. A row centred at y = 400 with the page scrolled by 300 is clicked at y = 100 of the
    // viewport.
    void click(const QPointF &contentPoint, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPoint at(qRound(contentPoint.x()), qRound(contentPoint.y()) - view->verticalScrollBar()->value());
        QTest::mouseClick(view->viewport(), button, {}, at);
    }

    // Waits for the account as well as the list, because the banner above the rows depends on it
    // and moves them.
    bool homeLoaded()
    {
        return waitFor([this] { return view->tabLoaded.value(MusicView::Popular) && music::Account::instance()->loaded; });
    }

public slots:
    // QDesktopServices calls this by name, so it has to be a slot. It is public because QTest runs
    // the private ones as tests.
    void open(const QUrl &url) { opened.append(url); }

private slots:
    void initTestCase()
    {
        QVERIFY(startSignedIn(server));
        view = std::make_unique<MusicView>();
        view->resize(700, 600);
        view->show();
        view->showHome();
        QVERIFY(homeLoaded());
        // Links opened by the page end up in the list above instead of starting a browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }

    void cleanupTestCase()
    {
        music::Player::instance()->stop();
        // The handlers refer to this object and must not stay registered after it is gone.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    // The box leaves 24 pixels on both sides and stops growing at 860: a width of 700 gives 700 -
    // 48 = 652, and at 2000 the box is centred with its left edge at (2000 - 860) / 2 = 570.
    void theSearchBoxFollowsTheViewportWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QRect>("box");
        QTest::newRow("700") << 700 << QRect(24, 64, 652, 38);
        QTest::newRow("2000") << 2000 << QRect(570, 64, 860, 38);
    }
    void theSearchBoxFollowsTheViewportWidth()
    {
        QFETCH(int, width);
        view->resize(width, 600);
        QTEST(view->searchBox->geometry(), "box");
        paint();
        const MusicView::HitArea *row = hit(QStringLiteral("song"), 0);
        QVERIFY(row);
        // Rows follow a rule of their own, 16 pixels on either side and at most 900 wide: 668
        // starting at 16 in the narrow case, 900 starting at 550 in the wide one.
        const double u = qMin(width - 32.0, 900.0);
        QCOMPARE(row->rect.width(), u);
        QCOMPARE(row->rect.left(), (width - u) / 2);
        view->resize(700, 600);
    }

    void typingSearchesOnceAfterTheLastKey()
    {
        // With the clock moved by hand, the 300 ms pause can be tested to the millisecond without
        // sleeping. The network still runs in real time, hence waitFor() below.
        ManualClock clock;
        ManualClock::Scope scope(clock);
        server->clearRequestLog();
        view->searchBox->setText(QStringLiteral("ве"));
        clock.advance(200);
        view->searchBox->setText(QStringLiteral("вет"));
        // 299 ms after the second key is 499 ms after the first. Had that key not restarted the
        // pause, a search for the shorter text would have gone out at 300.
        clock.advance(299);
        QCOMPARE(searches(QStringLiteral("вет")), 0);
        clock.advance(1);
        QVERIFY(waitFor([&] { return searches(QStringLiteral("вет")) == 1; }));
        QCOMPARE(searches(QStringLiteral("ве")), 0);
        QVERIFY(waitFor([&] { return !view->results.isEmpty(); }));
        for (const music::Song &s : view->results)
            QVERIFY(s.title.contains(QStringLiteral("вет"), Qt::CaseInsensitive) || s.composerName.contains(QStringLiteral("Вет")));
        paint();
        QVERIFY(!hit(QStringLiteral("tab"))); // no tabs and no banner while searching
        // The box ends at 64 + 38 = 102 and the first result follows 16 pixels below it.
        QCOMPARE(hit(QStringLiteral("song"), 0)->rect.top(), 118.0);

        // Blanks alone count as no search: after the same pause the old results are dropped and no
        // request is made.
        view->searchBox->setText(QStringLiteral("   "));
        clock.advance(300);
        QVERIFY(view->query.isEmpty());
        QVERIFY(view->results.isEmpty());
        QCOMPARE(searches(QString()), 0);
    }

    void anAnswerForAnOlderTextIsDropped()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        // Holds back the first search answer by 600 ms of real time, so it arrives after the one
        // for the newer text.
        server->addHttpFault({QStringLiteral("/api/music/search"), 0, 600, 1, QByteArray()});
        view->searchBox->setText(QStringLiteral("Огни"));
        clock.advance(300); // slow answer for "Огни"
        view->searchBox->setText(QStringLiteral("zzz-nothing"));
        clock.advance(300);
        QVERIFY(waitFor([&] { return searches(QStringLiteral("zzz-nothing")) == 1; }));
        // Longer than the 600 ms delay, so the late answer has come in by the time the results are
        // checked.
        QTest::qWait(900);
        QCOMPARE(view->query, QStringLiteral("zzz-nothing"));
        QVERIFY(view->results.isEmpty());
        view->searchBox->clear();
        clock.advance(300);
        server->clearFaults();
    }

    void aRowClickPlaysTheListAndASecondClickPauses()
    {
        paint();
        const QList<music::Song> list = view->currentList();
        QVERIFY(list.size() >= 3);
        click(hit(QStringLiteral("song"), 1)->rect.center() + QPointF(-100, 0));
        music::Player *player = music::Player::instance();
        QCOMPARE(player->index, 1);
        // The click hands over the whole list and not just the one song, so "next" can carry on
        // down the page.
        QCOMPARE(player->queue.size(), list.size());
        QVERIFY(waitFor([&] { return player->isPlaying(); }));
        paint();
        click(hit(QStringLiteral("song"), 1)->rect.center() + QPointF(-100, 0));
        QVERIFY(waitFor([&] { return !player->isPlaying(); }));
        // The index has not moved, so the second click paused the track and did not start another.
        QCOMPARE(player->index, 1);
        paint();
        click(hit(QStringLiteral("song"), 1)->rect.center() + QPointF(-100, 0));
        QVERIFY(waitFor([&] { return player->isPlaying(); }));
        paint();
        click(hit(QStringLiteral("song"), 2)->rect.center() + QPointF(-100, 0));
        QCOMPARE(player->index, 2);
    }

    void aScrolledRowIsHitWhereItIsDrawn()
    {
        view->resize(700, 300);
        paint();
        view->verticalScrollBar()->setValue(300);
        paint();
        const MusicView::HitArea *row = nullptr;
        // With the page scrolled by 300 in a view 300 high, content from 300 to 600 is in sight. A
        // row wholly inside that band is needed, as the middle of a cut one might lie outside the
        // viewport.
        for (const MusicView::HitArea &a : view->hits)
            if (a.action == QLatin1String("song") && a.rect.top() >= 300 && a.rect.bottom() <= 600) {
                row = &a;
                break;
            }
        QVERIFY(row);
        // Copied before the click, since a repaint may replace the hit areas that row points into.
        const int index = row->index;
        click(row->rect.center() + QPointF(-100, 0));
        QCOMPARE(music::Player::instance()->index, index);
        view->verticalScrollBar()->setValue(0);
        view->resize(700, 600);
    }

    void onlyVisibleRowsArePaintedAndHit()
    {
        QList<music::Song> many;
        for (int i = 0; i < 5000; ++i) {
            music::Song s;
            s.id = QStringLiteral("m%1").arg(i);
            s.title = QStringLiteral("Трек %1").arg(i);
            many.append(s);
        }
        // Put straight into the view, without the server, because only painting and the scroll
        // range matter here.
        view->lists[MusicView::New] = many;
        view->tab = MusicView::New;
        view->tabLoaded[MusicView::New] = true;
        paint();
        int rows = 0;
        for (const MusicView::HitArea &a : view->hits)
            rows += a.action == QLatin1String("song");
        // A view 600 pixels high has room for fewer than 20 rows, so the number painted depends on
        // the view and not on the 5000 songs.
        QVERIFY(rows > 0 && rows < 20);
        // The scroll range must still cover every row: 5000 rows at 60 pixels or more come to over
        // 300000.
        QVERIFY(view->verticalScrollBar()->maximum() > 5000 * 60);
        view->tab = MusicView::Popular;
        view->lists.remove(MusicView::New);
        paint();
    }

    void aRightClickOnARowOpensTheMenuButNotOnItsHeart()
    {
        paint();
        QString seen;
        // Set up before the click, because a menu that runs its own event loop would keep the
        // click from returning. The timer fires inside that loop, notes the menu and closes it.
        QTimer::singleShot(200, this, [&seen] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                seen = QStringLiteral("menu");
                menu->close();
            }
        });
        click(hit(QStringLiteral("song"), 0)->rect.center() + QPointF(-100, 0), Qt::RightButton);
        QTRY_COMPARE(seen, QStringLiteral("menu"));

        seen.clear();
        const int likesBefore = server->requestCount("POST", QStringLiteral("/api/music/tracks/%1/like").arg(view->currentList().at(0).id));
        QTimer::singleShot(200, this, [&seen] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                seen = QStringLiteral("menu");
                menu->close();
            }
        });
        click(hit(QStringLiteral("like"), 0)->rect.center(), Qt::RightButton);
        // Outlasts the 200 ms timer, so an empty note means that no menu was open when it looked.
        QTest::qWait(300);
        QVERIFY(seen.isEmpty());
        QCOMPARE(server->requestCount("POST", QStringLiteral("/api/music/tracks/%1/like").arg(view->currentList().at(0).id)), likesBefore);
    }

    // A track not liked shows its heart as an outline in both looks: the middle of the heart is
    // the row's own colour, not a black blot.
    void anUnlikedHeartIsAnOutlineInBothLooks_data()
    {
        QTest::addColumn<QString>("look");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void anUnlikedHeartIsAnOutlineInBothLooks()
    {
        QFETCH(QString, look);
        Theme::instance().setChoice(look);
        // Runs on every way out, including the early return of a failed check, so a dark look
        // cannot leak into the next test.
        const auto back = qScopeGuard([] { Theme::instance().setChoice(QStringLiteral("light")); });
        paint();
        int index = -1;
        for (int i = 0; i < view->currentList().size() && index < 0; ++i)
            if (!view->currentList().at(i).liked)
                index = i;
        QVERIFY(index >= 0);
        const MusicView::HitArea *heart = hit(QStringLiteral("like"), index);
        QVERIFY(heart);
        const QImage shot = view->viewport()->grab().toImage();
        // The image holds the visible part alone, so the scroll offset comes off the page
        // coordinates here just as it does in click().
        const QPoint inside = (heart->rect.center() + QPointF(0, 2)).toPoint() - QPoint(0, view->verticalScrollBar()->value());
        const QPoint beside = QPoint(inside.x(), int(heart->rect.top()) - 4 - view->verticalScrollBar()->value());
        // the page's shading varies a little from one pixel to the next
        const QColor a = shot.pixelColor(inside), b = shot.pixelColor(beside);
        QVERIFY2(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 16,
                 qPrintable(a.name() + " / " + b.name()));
    }

    void aLikeReachesEveryCopyAndRefetchesOnlyTheLikedTab()
    {
        paint();
        const music::Song first = view->currentList().at(0);
        QVERIFY(!first.liked);
        // Places a second copy of the song in the search results, to show that one like updates it
        // wherever it is held.
        view->results = {first};
        view->lists[MusicView::Liked] = {};
        server->clearRequestLog();
        click(hit(QStringLiteral("like"), 0)->rect.center());
        QVERIFY(waitFor([&] { return view->currentList().at(0).liked; }));
        QVERIFY(view->results.at(0).liked);
        QCOMPARE(view->results.at(0).likes, view->currentList().at(0).likes);
        QTest::qWait(200);
        // The popular tab is showing, so the liked list is not fetched. It is fetched below, once
        // that tab is the current one.
        QCOMPARE(server->requestCount("GET", QStringLiteral("/api/music/liked")), 0);

        view->tab = MusicView::Liked;
        // Called directly with the outcome of an unlike, so the one request expected here is the
        // refetch and not a change of the like itself.
        view->applyLike(first.id, false, 0);
        QVERIFY(waitFor([&] { return server->requestCount("GET", QStringLiteral("/api/music/liked")) == 1; }));
        view->tab = MusicView::Popular;
        view->results.clear();
    }

    // Three account states, three layouts. With no application the banner offers to apply; while
    // one is pending it stays but has no button; a composer gets upload and the way to their own
    // page instead.
    void theBannerFollowsTheAccount()
    {
        music::Account *account = music::Account::instance();
        account->apply(QJsonObject());
        paint();
        QVERIFY(hit(QStringLiteral("apply")));
        QVERIFY(!hit(QStringLiteral("mine")));
        account->apply(QJsonObject{{"application", QJsonObject{{"status", "pending"}, {"pseudonym", "Ян"}}}});
        paint();
        QVERIFY(!hit(QStringLiteral("apply")));
        // The pending banner still takes its space: 158 + 64 + 14 puts the first row at 236.
        QCOMPARE(hit(QStringLiteral("song"), 0)->rect.top(), 158.0 + 64 + 14);
        account->apply(QJsonObject{{"isComposer", true}, {"composerName", "Ян"}});
        paint();
        QVERIFY(hit(QStringLiteral("upload")));
        QCOMPARE(view->hits.count() > 0, true);
        int mine = 0;
        for (const MusicView::HitArea &a : view->hits)
            mine += a.action == QLatin1String("mine");
        QCOMPARE(mine, 2); // the header avatar and the chip
        account->load();
        QVERIFY(waitFor([&] { return !account->isComposer; }));
    }

    void theComposerPageShowsItsCountsLinksAndButtons()
    {
        view->openComposer(QStringLiteral("u4"));
        QVERIFY(view->composerMode);
        QVERIFY(view->searchBox->isHidden());
        paint();
        // The way back is painted before the composer's answer arrives, so a slow reply does not
        // trap the reader on the page.
        QVERIFY(hit(QStringLiteral("home")));
        QVERIFY(waitFor([&] { return view->composer.loaded; }));
        paint();
        QCOMPARE(view->composer.name, QStringLiteral("Оля Ветер"));
        // u4 is somebody else, so the page offers to write to them and not to edit the profile.
        QVERIFY(hit(QStringLiteral("write")));
        QVERIFY(!hit(QStringLiteral("profile")));
        QStringList links;
        for (const MusicView::HitArea &a : view->hits)
            if (a.action == QLatin1String("link"))
                links << a.arg;
        QCOMPARE(links, (QStringList{"https://vk.com/olya.veter", "www.olyaveter.example/music"}));
        opened.clear();
        click(hit(QStringLiteral("link"))->rect.center());
        for (const MusicView::HitArea &a : view->hits)
            if (a.arg.startsWith(QLatin1String("www"))) {
                click(a.rect.center());
                // Stops right after the click, which may have rebuilt the list being walked.
                break;
            }
        QCOMPARE(opened, (QList<QUrl>{QUrl("https://vk.com/olya.veter"), QUrl("https://www.olyaveter.example/music")}));

        QSignalSpy write(view.get(), &MusicView::writeTo);
        click(hit(QStringLiteral("write"))->rect.center());
        QCOMPARE(write.size(), 1);
        QCOMPARE(write.at(0).at(0).toString(), QStringLiteral("u4"));
    }

    void aWrappedLinkIsHitOnEachOfItsLines()
    {
        // Uses the composer page the previous test left open. The address is 20 + 160 = 180
        // characters without a break, too long for one line at this width, and with the separate
        // links cleared every link area counted below belongs to it.
        view->composer.about = QStringLiteral("Слушайте: https://example.org/") + QString(160, QLatin1Char('a'));
        view->composer.links.clear();
        paint();
        int parts = 0;
        for (const MusicView::HitArea &a : view->hits)
            parts += a.action == QLatin1String("link") ? 1 : 0;
        QVERIFY(parts >= 2);
    }

    void theOwnPageOffersProfileAndUpload()
    {
        server->user(QStringLiteral("u1"))->isComposer = true;
        view->openComposer(QStringLiteral("u1"));
        // Painted before the answer is in: the page knows it is the user's own from the identifier
        // alone, so the buttons do not have to wait.
        paint();
        QVERIFY(hit(QStringLiteral("profile")));
        QVERIFY(hit(QStringLiteral("upload")));
        QVERIFY(waitFor([&] { return view->composer.loaded; }));
        view->refresh();
        // A refresh marks the page as not loaded at once, and the paint that follows shows that
        // the user's own buttons survive that gap.
        QVERIFY(!view->composer.loaded);
        paint();
        QVERIFY(hit(QStringLiteral("profile")));
        QVERIFY(waitFor([&] { return view->composer.loaded; }));
        server->user(QStringLiteral("u1"))->isComposer = false;
    }

    // The first page is answered 500 ms late, when the second is already open. Its data must not
    // fill the newer page, and an unknown composer still ends as loaded, with no name and no
    // songs.
    void aLateAnswerForAnEarlierComposerIsIgnored()
    {
        server->addHttpFault({QStringLiteral("/api/music/composers/u4"), 0, 500, 1, QByteArray()});
        view->openComposer(QStringLiteral("u4"));
        view->openComposer(QStringLiteral("nobody"));
        QVERIFY(waitFor([&] { return view->composer.loaded; }));
        QTest::qWait(800);
        QCOMPARE(view->composer.id, QStringLiteral("nobody"));
        QVERIFY(view->composer.name.isEmpty());
        QVERIFY(view->composer.songs.isEmpty());
        server->clearFaults();
    }

    void identifiersThatAreNotPlainAreNotRequested()
    {
        server->clearRequestLog();
        view->openComposer(QStringLiteral("../users/me"));
        // Marked as loaded at once although nothing was asked, so the page does not wait for an
        // answer that cannot come.
        QVERIFY(view->composer.loaded);
        QTest::qWait(200);
        QCOMPARE(server->requestLog().size(), 0);
    }

    void backHomeKeepsTheSearch()
    {
        // Set directly, without going through the search box, while the composer page of the
        // previous test is still open. Going home must close that page and leave this text alone.
        view->query = QStringLiteral("ветер");
        view->showHome();
        QVERIFY(waitFor([&] { return server->requestCount("GET", QStringLiteral("/api/music/feed")) >= 1; }));
        QTest::qWait(200);
        QVERIFY(!view->composerMode);
        QVERIFY(!view->searchBox->isHidden());
        QCOMPARE(view->query, QStringLiteral("ветер"));
        // Emptied so that the two requests counted below can come from the refresh alone, which
        // repeats the search as well as the feed.
        server->clearRequestLog();
        view->refresh();
        QVERIFY(waitFor([&] { return searches(QStringLiteral("ветер")) == 1; }));
        QVERIFY(waitFor([&] { return server->requestCount("GET", QStringLiteral("/api/music/feed")) >= 1; }));
        view->query.clear();
        view->results.clear();
    }
};

VORN_TEST_MAIN_WITH(TestMusicView, QApplication, QStringLiteral("VornArdis"), servicestest::isolate(), (void)0)
#include "tst_musicview.moc"
