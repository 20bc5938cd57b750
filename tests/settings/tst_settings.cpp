// The settings window against the stand-in: the row kit, the window's page stack and root page,
// the profile header's carousel and photo requests, the local pages (switches, autostart entry,
// cache, download folder) and the appearance page reaching the theme.
#include "core/localsettings.h"
#include "settings/banner.h"
#include "settings/settingskit.h"
#include "settings/settingswindow.h"
#include "tests/questions.h"
#include "tests/settings/settingsdoor.h"
#include "settings/themepage.h"
#include "settings/updatebar.h"
#include "tests/settings/settings_env.h"

#include "chat/imageviewer.h"
#include "core/api.h"
#include "core/sessionstore.h"
#include "services/downloads.h"
#include "platform/autostart.h"
#include "services/images.h"
#include "store/store.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QApplication>
#include <QLabel>
#include <QJsonArray>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>

#include <cmath>

SETTINGSTEST_USE_TEST_KEY()

namespace {

// Walks the whole widget tree below `in`, not just its direct children, and returns the first row
// whose title matches exactly. It gives nullptr when there is none, so a caller that goes on to
// use the row relies on it being there. Tests also use the null result itself, to check that a row
// is absent.
Row *rowTitled(QWidget *in, const QString &title)
{
    for (Row *row : in->findChildren<Row *>())
        if (row->title == title)
            return row;
    return nullptr;
}

// A Switch carries no title of its own here, so it is found through the label beside it: the label
// with this text, then the first Switch under the label's parent. A matching label with no switch
// near it, such as a heading with the same words, is passed over and the search goes on. The
// labels are descendants of `in`, so parentWidget() is not null.
Switch *switchTitled(QWidget *in, const QString &title)
{
    for (QLabel *label : in->findChildren<QLabel *>())
        if (label->text() == title)
            if (Switch *s = label->parentWidget()->findChild<Switch *>())
                return s;
    return nullptr;
}

// Answers every question card that shows with the given answer, remembering its text.
struct BoxAnswerer
{
    QTimer timer;
    QStringList texts;
    // Read at the moment a card is answered, not when the object is built, so a test can still
    // change it right after construction.
    int answer = QuestionCard::Yes;
    BoxAnswerer()
    {
        // The timer is also the context object, so the connection ends with it. The lambda holds
        // `this`, which is fine because the timer is a member and dies together with the object.
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            if (QuestionCard *card = questions::shown()) {
                texts << card->bodyText();
                card->answer(answer);
            }
        });
        timer.start(20);
    }
};

} // namespace

// The test functions run in the order they are declared and share one server, one host widget and
// the process-wide singletons (Store, SessionStore, Theme, LocalSettings, Updater). Only the
// settings windows are cleared between them, by cleanup(). A test that changes anything else must
// put it back or leave a state the later ones accept: the photos uploaded in photoRequests(), for
// example, are still on the server when the image viewer test runs.
class SettingsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<dev::Server> server;
    // Parent of the settings windows; cleanup() finds them as its children. Declared after
    // `server`, so it is destroyed first and its windows go while the server still exists.
    std::unique_ptr<QWidget> host;

    SettingsWindow *openWindow()
    {
        SettingsWindow *w = SettingsDoor::open(host.get());
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failed check in initTestCase() makes Qt Test skip all the test functions, so none of
        // them runs without a signed-in session.
        QVERIFY(servicestest::startSignedIn(server));
        Store::instance()->loadMe();
        // loadMe() only starts the request. Waiting for the id here means the tests begin with the
        // signed-in user already in the Store.
        QTRY_VERIFY(!Store::instance()->me.id.isEmpty());
        host = std::make_unique<QWidget>();
        host->resize(1100, 800);
        host->show();
    }

    // Qt Test calls this after each test function and after each data row, also when a check
    // failed. Closing a window does not remove it at once, so the wait matters:
    // SettingsDoor::open() returns a window that is already open, and the next test would
    // otherwise get the old one with its pages still stacked.
    void cleanup()
    {
        for (SettingsWindow *w : host->findChildren<SettingsWindow *>())
            w->close();
        QTRY_VERIFY(host->findChildren<SettingsWindow *>().isEmpty());
    }

    void rowHeightsAndRects()
    {
        QWidget card;
        Row one(QStringLiteral("person"), QStringLiteral("Один"), QString(), &card);
        Row two(QStringLiteral("person"), QStringLiteral("Два"), QStringLiteral("подпись"), &card);
        // The subtitle alone makes the difference in height: 48 without one, 58 with one.
        QCOMPARE(one.height(), 48);
        QCOMPARE(two.height(), 58);
        two.resize(400, 58);
        two.button = QStringLiteral("Завершить");
        // The pill is placed from the row's right edge, so the row needs its width first: 400 wide
        // puts the right side at 392. These are QRectF values, where right() is x plus width
        // without the extra minus one of QRect.
        const QRectF b = two.buttonRect();
        QCOMPARE(b.right(), 400.0 - 8);
        QCOMPARE(b.height(), 32.0);
    }

    // A title too long for its row ends in "…" instead of being cut mid-letter: the row looks
    // exactly as one whose title had been shortened so.
    void aLongRowTitleEndsInAnEllipsis()
    {
        QWidget card;
        const QString title = QStringLiteral("Как подключить ещё одно устройство к аккаунту?");
        Row row(QStringLiteral("info"), title, QString(), &card, false, true);
        row.resize(300, 48);
        const QFont font = Theme::instance().font(15, 400);
        // The room for the title is the row's width less 60 on the left and 40 on the right, so
        // 300 leaves 200. The font must be the one the row paints with, or the text would be cut
        // at another letter and the images would differ.
        const QString shortened = QFontMetricsF(font).elidedText(title, Qt::ElideRight, 300 - 60 - 40);
        // Makes sure the title really is too long in this font. If it fitted, both rows would hold
        // the same text and the image comparison below would prove nothing.
        QVERIFY(shortened.endsWith(QChar(0x2026)));
        Row expected(QStringLiteral("info"), shortened, QString(), &card, false, true);
        expected.resize(300, 48);
        QCOMPARE(row.grab().toImage(), expected.grab().toImage());
    }

    // Where a row's title and value do not both fit, the title stays whole and the value gives
    // way: the title part of the row is drawn as if there were no value.
    void aRowsTitleStaysWholeBesideAValue()
    {
        QWidget card;
        Row row(QStringLiteral("phone"), QStringLiteral("Номер телефона"), QString(), &card, false, true);
        row.value = QStringLiteral("Мои контакты");
        Row alone(QStringLiteral("phone"), QStringLiteral("Номер телефона"), QString(), &card, false, true);
        // Both rows get the same width, narrow enough for title and value to compete for it. They
        // differ only in `value`, so a difference in the pixels comes from the value.
        row.resize(322, 48);
        alone.resize(322, 48);
        const double titleWidth = QFontMetricsF(Theme::instance().font(15, 400)).horizontalAdvance(row.title);
        // Covers the row from its left edge to just past the title: 60 before the text, the text
        // width rounded up, and 2 spare pixels. A value that ran into the title, or a title cut
        // short, would change this part.
        const QRect titlePart(0, 0, 60 + int(std::ceil(titleWidth)) + 2, 48);
        QCOMPARE(row.grab(titlePart).toImage(), alone.grab(titlePart).toImage());
        // and the value still shows, ending in "…" where it must
        QVERIFY(row.grab().toImage() != alone.grab().toImage());
    }

    // A page's title beside a header button ends in "…" and leaves the button whole.
    void aLongPageTitleLeavesTheHeaderButtonWhole()
    {
        SettingsWindow *w = openWindow();
        w->push(w->accountPage());
        QWidget *page = w->stack->currentWidget();
        auto *title = page->findChild<QLabel *>(QStringLiteral("title"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Редактировать профиль"));
        QPushButton *save = nullptr;
        for (QPushButton *b : page->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Сохранить"))
                save = b;
        QVERIFY(save);
        QTRY_VERIFY(save->isVisible() && title->width() > 0);
        // QRect::right() is the last pixel inside the rectangle, so this lets the button touch the
        // title but not lie over it by more than that pixel. The next two checks keep the button
        // inside the page and at no less than the width it asks for.
        QVERIFY(save->geometry().left() >= title->geometry().right());
        QVERIFY(save->geometry().right() <= page->width());
        QVERIFY(save->width() >= save->sizeHint().width());
        // Whether the title fits depends on the font in use, so the drawing is compared only where
        // it is too wide. The positions above are checked in either case.
        if (title->fontMetrics().horizontalAdvance(title->text()) > title->contentsRect().width()) {
            // drawn shortened with "…", as a label holding the shortened text would be
            QLabel expected(title->fontMetrics().elidedText(title->text(), Qt::ElideRight, title->contentsRect().width()),
                            title->parentWidget());
            // The reference label takes the same parent, object name and geometry as the real one,
            // so style rules that select by parent or name apply to both. It is a local with a
            // parent, which is fine: it leaves the block, and so its parent, before the page is
            // destroyed.
            expected.setObjectName(QStringLiteral("title"));
            expected.setGeometry(title->geometry());
            expected.show();
            QCOMPARE(title->grab().toImage(), expected.grab().toImage());
        }
    }

    // `clicks` and `buttons` are the expected numbers of onClick and onButton calls. A click
    // inside the pill must count for the pill alone, not for the row as well, and a right click
    // must count for neither.
    void rowClicks_data()
    {
        QTest::addColumn<bool>("onButton");
        QTest::addColumn<Qt::MouseButton>("mouse");
        QTest::addColumn<bool>("withButton");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("buttons");
        QTest::newRow("plain row") << false << Qt::LeftButton << false << 1 << 0;
        QTest::newRow("inside the pill") << true << Qt::LeftButton << true << 0 << 1;
        QTest::newRow("beside the pill") << false << Qt::LeftButton << true << 1 << 0;
        QTest::newRow("right button") << false << Qt::RightButton << false << 0 << 0;
    }
    void rowClicks()
    {
        QFETCH(bool, onButton);
        QFETCH(Qt::MouseButton, mouse);
        QFETCH(bool, withButton);
        QFETCH(int, clicks);
        QFETCH(int, buttons);
        QWidget card;
        auto *row = new Row(QStringLiteral("person"), QStringLiteral("Строка"), QStringLiteral("с подписью"), &card);
        row->resize(400, row->height());
        card.show();
        int clicked = 0, pressed = 0;
        row->onClick = [&] { ++clicked; };
        if (withButton) {
            row->button = QStringLiteral("Завершить");
            row->onButton = [&] { ++pressed; };
        }
        // The second point lies 80 from the left in a row 400 wide, well clear of the pill at the
        // right edge, so the same point serves rows with and without a pill.
        const QPoint at = onButton ? row->buttonRect().center().toPoint() : QPoint(80, row->height() / 2);
        QTest::mouseClick(row, mouse, {}, at);
        QCOMPARE(clicked, clicks);
        QCOMPARE(pressed, buttons);
    }

    void inertRowIgnoresClicks()
    {
        QWidget card;
        auto *row = new Row(QStringLiteral("link"), QStringLiteral("Язык"), QString(), &card);
        int clicked = 0;
        // The handler is set before makeInert(), so the test shows that an existing handler no
        // longer fires, not merely that none was set.
        row->onClick = [&] { ++clicked; };
        makeInert(row);
        card.show();
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(clicked, 0);
        QCOMPARE(row->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!row->testAttribute(Qt::WA_Hover));
    }

    void switchRowNeverReportsItsStart()
    {
        QWidget parent;
        QList<bool> seen;
        // The callback is for changes made by the user. If it also ran while the row was being
        // built with its start value, opening a page would write settings nobody had touched.
        // After one click the list holds exactly one entry, the new state false.
        QWidget *row = switchRow(&parent, QStringLiteral("Анимации"), QString(), true, [&](bool on) { seen << on; });
        auto *toggle = row->findChild<Switch *>();
        QVERIFY(toggle->isChecked());
        QVERIFY(seen.isEmpty());
        toggle->click();
        QCOMPARE(seen, QList<bool>{false});
    }

    void choiceMenuTicksTheCurrentKey_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("ticked");
        QTest::newRow("matching") << "b" << 1;
        // A current value that is not among the keys is allowed: the menu then shows no tick at
        // all, which -1 stands for in this table.
        QTest::newRow("off the list") << "22:15" << -1;
    }
    void choiceMenuTicksTheCurrentKey()
    {
        QFETCH(QString, current);
        QFETCH(int, ticked);
        QWidget anchor;
        QString chosenKey;
        // Each choice is a label followed by its key; the tick goes by the key and the callback
        // receives the key. The menu is declared after `anchor` and so deleted before it, which
        // keeps this correct even if the anchor is the menu's parent.
        std::unique_ptr<QMenu> menu(buildChoiceMenu(&anchor, {{"A", "a"}, {"B", "b"}, {"C", "c"}}, current,
                                                    [&](const QString &key, const QString &) { chosenKey = key; }));
        QList<int> checked;
        const QList<QAction *> actions = menu->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions.at(1)->text(), QStringLiteral("B"));
        // Collects the ticked positions instead of stopping at the first, so a second tick would
        // fail the comparison too.
        for (int i = 0; i < actions.size(); ++i)
            if (actions.at(i)->isChecked())
                checked << i;
        QCOMPARE(checked, ticked < 0 ? QList<int>() : QList<int>{ticked});
        QCOMPARE(menu->minimumWidth(), 200);
        // trigger() runs the action without the menu being shown, so no popup has to be opened and
        // closed.
        actions.at(2)->trigger();
        QCOMPARE(chosenKey, QStringLiteral("c"));
    }

    void windowOpensOncePushesAndGoesBack()
    {
        SettingsWindow *w = openWindow();
        QCOMPARE(SettingsDoor::open(host.get()), w);
        QCOMPARE(w->stack->count(), 1);
        // Neither an unknown number nor 0 pushes a page: the stack stays at the root page alone.
        w->openPage(99);
        w->openPage(0);
        QCOMPARE(w->stack->count(), 1);
        w->openPage(2);
        QCOMPARE(w->stack->count(), 2);
        QPointer<QWidget> page = w->stack->currentWidget();
        // Asking for the window again while a page is open must not throw the user back to the
        // root page.
        QCOMPARE(SettingsDoor::open(host.get())->stack->currentWidget(), page.data());
        w->back();
        QCOMPARE(w->stack->currentIndex(), 0);
        // back() switches to the root page at once, but the page it left is deleted later from the
        // event loop. The QPointer turns null when that has happened, and the number can then be
        // opened again.
        QTRY_VERIFY(!page);
        w->openPage(2);
        QVERIFY(w->stack->currentWidget() != nullptr);
        w->back();
        QPointer<SettingsWindow> alive(w);
        w->back(); // on the root page: closes
        QTRY_VERIFY(!alive);
    }

    void profileArrivesUnderAnOpenPage()
    {
        SettingsWindow *w = openWindow();
        // Opened straight away, before the event loop has run, so the profile reply is handled
        // while this page is on top. The reply must fill the root page underneath without changing
        // which page the user sees.
        w->openPage(9);
        QWidget *page = w->stack->currentWidget();
        QTRY_VERIFY(!w->me.isEmpty());
        QCOMPARE(w->stack->currentWidget(), page);
        auto *banner = w->stack->widget(0)->findChild<Banner *>();
        QVERIFY(banner);
        QCOMPARE(banner->extra, QString::fromLatin1(dev::demo::mePhone));
        QVERIFY(rowTitled(w->stack->widget(0), QStringLiteral("Выйти")));
        QVERIFY(rowTitled(w->stack->widget(0), QStringLiteral("Темы и чаты"))->subtitle.endsWith(QStringLiteral(", обои, облака")));
    }

    void addAccountFollowsTheLimit_data()
    {
        QTest::addColumn<int>("parked");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no parked account") << 0 << true;
        QTest::newRow("one parked, no VIP") << 1 << false;
    }
    void addAccountFollowsTheLimit()
    {
        QFETCH(int, parked);
        QFETCH(bool, shown);
        SessionStore &session = SessionStore::instance();
        // SessionStore is shared by the whole run, so its list is kept here and put back at the
        // end. The parked accounts must be in place before the window opens, so that the root page
        // is built from them.
        const QList<ParkedAccount> saved = session.parked;
        session.parked.clear();
        for (int i = 0; i < parked; ++i) {
            ParkedAccount a;
            a.userId = QStringLiteral("p%1").arg(i);
            session.parked << a;
        }
        SettingsWindow *w = openWindow();
        QTRY_VERIFY(!w->me.isEmpty());
        QCOMPARE(rowTitled(w->stack->widget(0), QStringLiteral("Добавить аккаунт")) != nullptr, shown);
        if (parked > 0) {
            // The parked account has only a user id. Its row then falls back to a general title
            // and has no subtitle, hence the height of 48, yet it must still pass on the right id,
            // "p0", when clicked.
            Row *row = rowTitled(w->stack->widget(0), QStringLiteral("Аккаунт"));
            QVERIFY2(row, "a parked account without a name");
            QCOMPARE(row->height(), 48);
            QSignalSpy switching(w, &SettingsWindow::switchAccount);
            row->onClick();
            QCOMPARE(switching.count(), 1);
            QCOMPARE(switching.first().first().toString(), QStringLiteral("p0"));
        }
        session.parked = saved;
    }

    void signOutAsksFirst()
    {
        SettingsWindow *w = openWindow();
        QSignalSpy out(w, &SettingsWindow::signOut);
        BoxAnswerer no;
        no.answer = QuestionCard::No;
        rowTitled(w, QStringLiteral("Выйти"))->onClick();
        // Waiting for the text proves that the question was asked and answered. Only after that
        // does a signal count of 0 mean that No was respected, rather than that nothing had
        // happened yet.
        QTRY_COMPARE(no.texts, QStringList{QStringLiteral("Выйти из аккаунта на этом компьютере?")});
        QCOMPARE(out.count(), 0);
        QVERIFY(w->isVisible());
    }

    void bannerCarousel()
    {
        QWidget parent;
        auto *banner = new Banner(&parent);
        banner->resize(400, 340);
        banner->photos = {QStringLiteral("/a.png"), QStringLiteral("/b.png"), QStringLiteral("/c.png")};
        banner->onMakePrimary = [](const QString &) {};
        banner->onRemove = [](const QString &) {};
        int opened = -1;
        banner->onOpen = [&](int index) { opened = index; };
        parent.show();
        QVERIFY(!banner->menuTexts().contains(QStringLiteral("Сделать основным")));
        // With three photos the banner pages by where it is clicked, and wraps round. On a width
        // of 400, x = 20 goes back from 0 to 2, and x = 390 goes on from 2 to 0 and then to 1. A
        // click in the middle at x = 200 opens the current photo.
        QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(20, 200));
        QCOMPARE(banner->index, 2);
        QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(390, 200));
        QCOMPARE(banner->index, 0);
        QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(390, 200));
        QCOMPARE(banner->index, 1);
        // The entry for making a photo the main one is offered for photo 1 but not for photo 0,
        // which is the main one already.
        QVERIFY(banner->menuTexts().contains(QStringLiteral("Сделать основным")));
        QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(200, 200));
        QCOMPARE(opened, 1);
        banner->photos = {QStringLiteral("/a.png")};
        // The index has to be reset together with the shorter list, as 1 would point past its only
        // photo. With a single photo there is nowhere to page to, so a click at the left edge
        // opens it instead.
        banner->index = 0;
        QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(20, 200));
        QCOMPARE(opened, 0);
        banner->photos.clear();
        QVERIFY(banner->menuTexts().isEmpty());
    }

    // Making a photo the main one and deleting one reach the service; an awkward address stays one
    // query value.
    void photoRequests()
    {
        // Holds characters that mean something in an address. Put into a query unescaped, "&y=2"
        // would become a second parameter and "#z.png" would be taken as a fragment, so the server
        // would look for a photo that does not exist.
        const QString awkward = QStringLiteral("/uploads/фото?x=1&y=2#z.png");
        const QString plain = QStringLiteral("/uploads/plain.png");
        for (const QString &url : {awkward, plain}) {
            bool done = false;
            Api::instance()->authorized(QStringLiteral("PUT"), QStringLiteral("/users/me"), QJsonObject{{"avatarUrl", url}},
                                        [&](const Reply &) { done = true; });
            // Each upload is waited for before the next starts. This fixes the order of the
            // photos, and it keeps `done` alive for the reply that writes to it by reference.
            QTRY_VERIFY(done);
        }
        SettingsWindow *w = openWindow();
        QTRY_COMPARE(w->me.value("avatars").toArray().size(), 2);
        auto *banner = w->stack->widget(0)->findChild<Banner *>();
        // The newest photo comes first: `awkward` was sent before `plain`, so `plain` leads the
        // list. That leaves `awkward` as the one that setMainPhoto() has to move up.
        QCOMPARE(banner->photos, (QStringList{plain, awkward}));

        setMainPhoto(w, awkward);
        QTRY_COMPARE(server->user(dev::demo::meId)->avatarUrl, awkward);
        BoxAnswerer yes;
        deletePhoto(w, awkward);
        QTRY_COMPARE(yes.texts, QStringList{QStringLiteral("Снимок пропадёт из профиля.")});
        QTRY_COMPARE(server->user(dev::demo::meId)->extra.value("avatars").toArray(), QJsonArray{plain});
        // The banner is looked up anew on each try, so the check holds even if the root page's
        // content was replaced when the profile changed.
        QTRY_COMPARE(w->stack->widget(0)->findChild<Banner *>()->photos, QStringList{plain});
    }

    void theProfilePhotosOpenInTheProgramsImageViewer()
    {
        for (const QString &url : {QStringLiteral("/uploads/first.png"), QStringLiteral("/uploads/second.png")}) {
            bool done = false;
            Api::instance()->authorized(QStringLiteral("PUT"), QStringLiteral("/users/me"), QJsonObject{{"avatarUrl", url}},
                                        [&](const Reply &) { done = true; });
            QTRY_VERIFY(done);
        }
        SettingsWindow *w = openWindow();
        // At least two, not exactly two: photoRequests() leaves a photo on the same server, and
        // this test's uploads are added to it.
        QTRY_VERIFY(w->me.value("avatars").toArray().size() >= 2);
        auto *banner = w->stack->widget(0)->findChild<Banner *>();
        QVERIFY(banner && banner->photos.size() >= 2);
        const int y = banner->height() / 2;
        QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(banner->width() - 10, y));   // on to the second
        QCOMPARE(banner->index, 1);
        QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(banner->width() / 2, y));
        QPointer<ImageViewer> viewer = host->findChild<ImageViewer *>();
        QVERIFY(viewer);
        // The viewer is a child of the host, not of the settings window, and covers the host
        // completely. It must open at the photo the banner was showing, here index 1.
        QCOMPARE(viewer->geometry(), host->rect());
        QCOMPARE(viewer->currentIndex(), 1);
        QCOMPARE(viewer->currentUrl(), banner->photos.at(1));
        QVERIFY(viewer->isVisible());
        // Over the settings: they are there again once the viewer closes.
        QTest::keyClick(viewer, Qt::Key_Escape);
        QTRY_VERIFY(!viewer);
        QVERIFY(w->isVisible());
    }

    void autostartEntryAppearsAndGoes()
    {
        // The switch takes its state from whether the entry exists, so a file left by an earlier
        // run would make it start in the on position.
        QFile::remove(autostart::entryPath());
        SettingsWindow *w = openWindow();
        w->openPage(9);
        Switch *toggle = switchTitled(w->stack->currentWidget(), QStringLiteral("Запускать вместе с системой"));
        QVERIFY(toggle);
        QVERIFY(!toggle->isChecked());
        toggle->click();
        QVERIFY(QFileInfo::exists(autostart::entryPath()));
        const QByteArray entry = servicestest::readAll(autostart::entryPath());
        QVERIFY(entry.contains("[Desktop Entry]"));
        QVERIFY2(entry.contains("Exec=\"" + QFile::encodeName(QCoreApplication::applicationFilePath()) + "\" --tray"), entry.constData());
        toggle->click();
        QVERIFY(!QFileInfo::exists(autostart::entryPath()));

        // An entry written by anything else shows the switch on.
        QFile other(autostart::entryPath());
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("[Desktop Entry]\n");
        other.close();
        // Leaving and reopening gives a freshly built page, which reads the entry again. The file
        // holds just a group header, so this also shows that its content need not match what the
        // program would write.
        w->back();
        w->openPage(9);
        QVERIFY(switchTitled(w->stack->currentWidget(), QStringLiteral("Запускать вместе с системой"))->isChecked());
        QFile::remove(autostart::entryPath());
    }

    // The entry is line-based: a program path with a line break would write keys of its own.
    void autostartEntryRefusesLineBreaks_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("written");
        QTest::newRow("plain") << "/home/u/.local/lib/vornardis/current/VornArdis" << true;
        QTest::newRow("quotes, dollar and percent") << "/opt/a \"$b\" 100%/VornArdis" << true;
        QTest::newRow("line break") << "/tmp/x\nX-Injected=1\n/VornArdis" << false;
        QTest::newRow("carriage return") << "/tmp/x\rX-Injected=1/VornArdis" << false;
        QTest::newRow("other control character") << QStringLiteral("/tmp/x") + QChar(0x1b) + QStringLiteral("/VornArdis") << false;
    }
    void autostartEntryRefusesLineBreaks()
    {
        QFETCH(QString, program);
        QFETCH(bool, written);
        const QString entry = autostart::entryText(program);
        // entryText() reports a refused path by returning an empty string; there is no partial
        // entry. For an accepted path the lines are counted below, so an extra key would show.
        QCOMPARE(!entry.isEmpty(), written);
        if (!written)
            return;
        const QStringList lines = entry.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Exec="))).size(), 1);
        QVERIFY(!entry.contains(QStringLiteral("X-Injected")));
        QVERIFY2(lines.contains(QStringLiteral("Exec=\"%1\" --tray").arg(QString(program).replace(QLatin1Char('"'), QStringLiteral("\\\\\""))
                                                                       .replace(QLatin1Char('$'), QStringLiteral("\\\\$"))
                                                                       .replace(QLatin1Char('%'), QStringLiteral("%%")))),
                 qPrintable(entry));
    }

    // `repaints` tells whether flipping the switch must make the theme emit changed(). The
    // settings that alter how things are drawn do so; those that only alter behaviour must not
    // cause a repaint.
    void switchesWriteTheirKeys_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("repaints");
        QTest::newRow("notify") << 2 << "Сообщения" << "notify" << false;
        QTest::newRow("notifyFlash") << 2 << "Мигать значком" << "notifyFlash" << false;
        QTest::newRow("enterSends") << 9 << "Enter — отправить" << "enterSends" << false;
        QTest::newRow("readTicks") << 9 << "Статус прочтения" << "readTicks" << true;
        QTest::newRow("onlineDot") << 9 << "Статус «в сети»" << "onlineDot" << true;
        QTest::newRow("animations") << 9 << "Анимации" << "animations" << true;
    }
    void switchesWriteTheirKeys()
    {
        QFETCH(int, page);
        QFETCH(QString, title);
        QFETCH(QString, key);
        QFETCH(bool, repaints);
        // LocalSettings keeps its own copy of the values, so removing the key is not enough:
        // reload() makes it read the absence and fall back to the default, which is on for these
        // switches.
        QSettings().remove(key);
        LocalSettings::instance()->reload();
        SettingsWindow *w = openWindow();
        w->openPage(page);
        Switch *toggle = switchTitled(w->stack->currentWidget(), title);
        QVERIFY(toggle);
        QVERIFY2(toggle->isChecked(), "on when the key is absent");
        // Building the page only reads. A default must not be stored just because the user looked
        // at it.
        QVERIFY(!QSettings().contains(key));
        // Created after the page is open, so only signals caused by the click are counted.
        QSignalSpy changed(&Theme::instance(), &Theme::changed);
        toggle->click();
        QCOMPARE(QSettings().value(key).toBool(), false);
        QCOMPARE(changed.count(), repaints ? 1 : 0);
        QSettings().remove(key);
        LocalSettings::instance()->reload();
    }

    void cacheRowClears()
    {
        SettingsWindow *w = openWindow();
        w->openPage(8);
        Row *row = rowTitled(w->stack->currentWidget(), QStringLiteral("Очистить кэш"));
        QVERIFY(row);
        BoxAnswerer yes;
        row->onClick();
        QTRY_COMPARE(row->subtitle, QStringLiteral("Занято: 0 КБ"));
        Row *folder = rowTitled(w->stack->currentWidget(), QStringLiteral("Папка загрузок"));
        setDownloadDir(QStringLiteral("/tmp/elsewhere"));
        // Going back to the default removes the key instead of storing the default path, so
        // downloadDir() works it out again. The folder row, found before the change, must show
        // that path in the system's own notation.
        rowTitled(w->stack->currentWidget(), QStringLiteral("Как было"))->onClick();
        QVERIFY(!QSettings().contains(QStringLiteral("downloadDir")));
        QCOMPARE(folder->subtitle, QDir::toNativeSeparators(downloadDir()));
    }

    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Units are powers of 1024: 1048576 is 1024 × 1024, and 1610612736 is 1.5 × 1024 × 1024 ×
        // 1024. Megabytes get one decimal and gigabytes two, with a point. Zero is still given in
        // kilobytes.
        QTest::newRow("zero") << qint64(0) << "0 КБ";
        QTest::newRow("one MB") << qint64(1048576) << "1.0 МБ";
        QTest::newRow("one and a half GB") << qint64(1610612736) << "1.50 ГБ";
    }
    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(sizeText(bytes), text);
    }

    void megabyteTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Unlike sizeText(), this uses a decimal comma and adds no unit. The decimal is dropped
        // for the larger numbers: 5242880 gives "5,0", but 10485760 gives "10".
        QTest::newRow("1 MiB") << qint64(1048576) << "1,0";
        QTest::newRow("5 MiB") << qint64(5242880) << "5,0";
        QTest::newRow("10 MiB") << qint64(10485760) << "10";
        QTest::newRow("15 MiB") << qint64(15728640) << "15";
    }
    void megabyteTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(megabytesText(bytes), text);
    }

    void vipExpiry()
    {
        QVERIFY(vipExpiryText(QJsonObject{}).isEmpty());
        // A date in the past gives the same empty text as no date at all, so a caller need not
        // tell the two apart.
        QVERIFY(vipExpiryText(QJsonObject{{"vipExpiresAt", "2001-01-01T00:00:00Z"}}).isEmpty());
        const QDateTime later = QDateTime::currentDateTimeUtc().addDays(40);
        // The server's time is in UTC but the text names the local day, so near midnight the two
        // dates can differ. The expected text is therefore made from the local time as well.
        QCOMPARE(vipExpiryText(QJsonObject{{"vipExpiresAt", later.toString(Qt::ISODate)}}),
                 QLocale(QLocale::Russian).toString(later.toLocalTime().date(), QStringLiteral("d MMMM yyyy")));
    }

    void appearanceReachesTheTheme()
    {
        Theme &theme = Theme::instance();
        theme.setChoice(QStringLiteral("light"));
        SettingsWindow *w = openWindow();
        w->openPage(5);
        QWidget *page = w->stack->currentWidget();
        page->resize(500, 1600);

        auto *text = page->findChild<QSlider *>(QStringLiteral("textPx"));
        QVERIFY(text);
        QSignalSpy changed(&theme, &Theme::changed);
        // Each step must reach the theme at once and exactly once. QSlider::setValue() reports
        // nothing if the value stays the same, so the count of 3 needs a text size other than 16
        // at the start; the test puts 15 back at its end.
        for (int v : {16, 17, 18})
            text->setValue(v);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(theme.textPx, 18);
        QCOMPARE(QSettings().value(QStringLiteral("textPx")).toInt(), 18);
        page->findChild<QSlider *>(QStringLiteral("rowHeight"))->setValue(60);
        QCOMPARE(theme.rowHeight, 60);

        auto *sets = page->findChild<Tiles *>(QStringLiteral("colorSets"));
        auto *papers = page->findChild<Tiles *>(QStringLiteral("wallpapers"));
        auto *looks = page->findChild<Tiles *>(QStringLiteral("looks"));
        QCOMPARE(sets->height(), 220);
        QCOMPARE(papers->height(), 404);
        QCOMPARE(looks->height(), 86);
        // The tiles are laid out from the width, so it is set before tileRect() is asked for a
        // place to click. The tiles follow the order of Theme::colorSets(), so tile 2 is its third
        // entry.
        sets->resize(460, sets->height());
        QTest::mouseClick(sets, Qt::LeftButton, {}, sets->tileRect(2).center().toPoint());
        QCOMPARE(theme.colorSet, Theme::colorSets().at(2).key);
        looks->resize(460, looks->height());
        QTest::mouseClick(looks, Qt::LeftButton, {}, looks->tileRect(1).center().toPoint());
        QCOMPARE(theme.choice(), QStringLiteral("dark"));
        QVERIFY(theme.dark);

        auto *night = page->findChild<Switch *>(QStringLiteral("nightSchedule"));
        QVERIFY(night);
        // Turning on the schedule also moves the mark among the looks to "schedule" and enables
        // the row for the start time.
        night->click();
        QVERIFY(theme.nightSchedule);
        QCOMPARE(looks->current(), QStringLiteral("schedule"));
        QVERIFY(page->findChild<Row *>(QStringLiteral("nightFrom"))->isEnabled());
        // Picking a look ends the schedule; the switch follows without applying again.
        QTest::mouseClick(looks, Qt::LeftButton, {}, looks->tileRect(0).center().toPoint());
        QVERIFY(!theme.nightSchedule);
        QVERIFY(!night->isChecked());
        QCOMPARE(theme.choice(), QStringLiteral("light"));
        // The theme lives as long as the process and these sizes are stored in the settings, so
        // they are put back for the tests that follow.
        theme.setColorSet(QStringLiteral("classic"));
        theme.setSize(QStringLiteral("textPx"), 15);
        theme.setSize(QStringLiteral("rowHeight"), 72);
    }

    void updateBarFollowsTheOffer()
    {
        UpdateBar bar;
        bar.resize(320, 60);
        Updater *u = Updater::instance();
        u->manifest = UpdateManifest();
        // Nothing has emitted changed() yet, so the bar is told directly to look at the manifest.
        // An empty manifest means there is no offer.
        bar.syncVisibility();
        QVERIFY(bar.isHidden());
        u->manifest.version = QStringLiteral("1.0.13");
        emit u->changed();
        QVERIFY(!bar.isHidden());
        QCOMPARE(bar.subtitleText(), QStringLiteral("1.0.12 → 1.0.13"));
        // Closing the bar dismisses this one version. Another changed() for 1.0.13 leaves it
        // hidden, while 1.0.14 brings it back.
        QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.closeRect().center().toPoint());
        QVERIFY(bar.isHidden());
        emit u->changed();
        QVERIFY2(bar.isHidden(), "the same version stays dismissed");
        u->manifest.version = QStringLiteral("1.0.14");
        emit u->changed();
        QVERIFY(!bar.isHidden());
        // Takes the offer out of the shared Updater again, and tells its listeners, so that
        // nothing later in the run sees a made-up version.
        u->manifest = UpdateManifest();
        emit u->changed();
    }
};

// The tests create widgets, which need a QApplication rather than a plainer application object.
// The class with Q_OBJECT is defined in a source file and not in a header, so its generated code
// has to be included below, after the class; without it the program would not link.
VORN_TEST_MAIN_WITH(SettingsTest, QApplication, QStringLiteral("VornArdis"), servicestest::isolate(), (void)0)
#include "tst_settings.moc"
