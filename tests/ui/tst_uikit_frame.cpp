/*
 * Checks the frameless window code from the inside out: first frameHitTest as a pure function over
 * a table of points, then TitleBar's button geometry, then a shown window whose WindowFrame
 * answers from the bar attached to it. The remaining tests cover the style sheets built from Theme
 * and the placing of dialogs over a window. The theme and the application's style sheet outlive a
 * single test, so a test that depends on colours calls frame::install and sets its own choice
 * first. main prepares the environment, then builds QApplication, then runs the tests.
 */
#include "platform/windowframe.h"
#include "tests/ui/uikit_testenv.h"
#include "ui/frame.h"
#include "ui/theme.h"
#include "ui/titlebar.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

// QTest keeps table cells as QVariant, so addColumn and QFETCH need the enum declared as a
// metatype.
Q_DECLARE_METATYPE(FrameHit)

class TestFrame : public QObject
{
    Q_OBJECT
private slots:
    // Sizes and points in the table are physical pixels. The rows come in pairs around a boundary,
    // so moving a band or the bar by a few pixels fails one of them.
    void hitTest_data()
    {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("bar");
        QTest::addColumn<FrameHit>("expected");
        const QSize s(1000, 700);
        QTest::newRow("top edge") << s << QPoint(500, 2) << 1.0 << false << true << FrameHit::Top;
        // A corner reaches further along the edge than the band is deep: x = 11 at y = 4 still
        // counts, and so does x = 989, eleven pixels short of the right side.
        QTest::newRow("top-left corner") << s << QPoint(11, 4) << 1.0 << false << true << FrameHit::TopLeft;
        QTest::newRow("top-right corner") << s << QPoint(989, 0) << 1.0 << false << true << FrameHit::TopRight;
        QTest::newRow("just below the band: caption") << s << QPoint(500, 5) << 1.0 << false << true << FrameHit::Caption;
        QTest::newRow("left edge") << s << QPoint(1, 300) << 1.0 << false << true << FrameHit::Left;
        QTest::newRow("right edge") << s << QPoint(998, 300) << 1.0 << false << true << FrameHit::Right;
        QTest::newRow("bottom edge") << s << QPoint(500, 697) << 1.0 << false << true << FrameHit::Bottom;
        QTest::newRow("bottom-right corner") << s << QPoint(996, 696) << 1.0 << false << true << FrameHit::BottomRight;
        QTest::newRow("bottom-left corner") << s << QPoint(2, 690) << 1.0 << false << true << FrameHit::BottomLeft;
        QTest::newRow("caption row") << s << QPoint(300, 15) << 1.0 << false << true << FrameHit::Caption;
        // The buttons take the last 138 pixels, so from x = 862 on the bar answers Client instead
        // of Caption.
        QTest::newRow("caption button stays client") << s << QPoint(980, 15) << 1.0 << false << true << FrameHit::Client;
        QTest::newRow("below the bar") << s << QPoint(300, 31) << 1.0 << false << true << FrameHit::Client;
        // A maximised window has no resize bands, so the point that was Top in the first row now
        // falls through to the caption.
        QTest::newRow("maximised: no top band") << s << QPoint(500, 2) << 1.0 << true << true << FrameHit::Caption;
        QTest::newRow("maximised: no side band") << s << QPoint(1, 300) << 1.0 << true << true << FrameHit::Client;
        QTest::newRow("hidden bar: no caption") << s << QPoint(300, 15) << 1.0 << false << false << FrameHit::Client;
        // Hiding the bar takes away the caption but not the resize band.
        QTest::newRow("hidden bar: top still resizes") << s << QPoint(300, 3) << 1.0 << false << false << FrameHit::Top;
        // 150%: bands are physical pixels, the bar is logical
        const QSize hi(1500, 1050);
        QTest::newRow("150%: 4 physical px is the band") << hi << QPoint(600, 4) << 1.5 << false << true << FrameHit::Top;
        // Six physical pixels are four logical ones. A band measured in logical pixels would still
        // hold this point, as y = 4 is in the band at 100%.
        QTest::newRow("150%: 6 physical px is caption") << hi << QPoint(600, 6) << 1.5 << false << true << FrameHit::Caption;
        // 43 / 1.5 is about 28.7, inside a bar 30 high; 45 / 1.5 is exactly 30, the first row
        // under it.
        QTest::newRow("150%: logical 29 is still the bar") << hi << QPoint(600, 43) << 1.5 << false << true << FrameHit::Caption;
        QTest::newRow("150%: logical 30 is below the bar") << hi << QPoint(600, 45) << 1.5 << false << true << FrameHit::Client;
        QTest::newRow("150%: close button") << hi << QPoint(1480, 20) << 1.5 << false << true << FrameHit::Client;
    }

    // Builds the probe by hand, so no window or screen is involved. The client size and point stay
    // physical while both rectangles are logical, which leaves the conversion to frameHitTest.
    void hitTest()
    {
        QFETCH(QSize, client);
        QFETCH(QPoint, point);
        QFETCH(double, ratio);
        QFETCH(bool, maximised);
        QFETCH(bool, bar);
        QFETCH(FrameHit, expected);
        FrameProbe probe;
        probe.clientSize = client;
        probe.point = point;
        probe.devicePixelRatio = ratio;
        probe.maximised = maximised;
        probe.barVisible = bar;
        // 1500 physical pixels at 1.5 give 1000 logical ones, so both sizes in the table share the
        // same bar.
        const int logicalWidth = qRound(client.width() / ratio);
        probe.bar = QRect(0, 0, logicalWidth, TitleBar::barHeight);
        probe.buttons = QRect(logicalWidth - TitleBar::buttonsWidth, 0, TitleBar::buttonsWidth, TitleBar::barHeight);
        QCOMPARE(frameHitTest(probe), expected);
    }

    // Three buttons of 46 pixels sit against the right end, numbered from left to right: 3 * 46 =
    // 138.
    void titleBarButtons()
    {
        QCOMPARE(TitleBar::buttonRect(0, 800), QRect(800 - 138, 0, 46, 30));
        QCOMPARE(TitleBar::buttonRect(1, 800), QRect(800 - 92, 0, 46, 30));
        QCOMPARE(TitleBar::buttonRect(2, 800), QRect(800 - 46, 0, 46, 30));
        TitleBar bar;
        bar.resize(800, 30);
        QCOMPARE(bar.sizeHint(), QSize(400, 30));
        // -1 stands for no button, both here and in buttonAt.
        QCOMPARE(bar.hovered, -1);
        // At width 800 the buttons start at 662, 708 and 754, so 799 is the last pixel of button 2
        // and 500 lies left of them all.
        QCOMPARE(bar.buttonAt(QPoint(799, 10)), 2);
        QCOMPARE(bar.buttonAt(QPoint(720, 10)), 1);
        QCOMPARE(bar.buttonAt(QPoint(670, 10)), 0);
        QCOMPARE(bar.buttonAt(QPoint(500, 10)), -1);
    }

    void attachedWindowHitTestsItsBar()
    {
        QWidget window;
        auto *v = new QVBoxLayout(&window);
        // Without margins the bar starts at the window's top left corner; the default ones would
        // push it down and shift the points tested below.
        v->setContentsMargins(0, 0, 0, 0);
        auto *bar = new TitleBar(&window);
        v->addWidget(bar);
        v->addStretch();
        frame::attach(&window, bar);
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        window.resize(600, 400);
        window.show();
        // The layout gives the bar its geometry on the way to being shown, so hit tests have to
        // wait for that.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WindowFrame *f = WindowFrame::of(&window);
        QVERIFY(f);
        QCOMPARE(f->hitAt(QPoint(200, 15)), FrameHit::Caption);
        // In a window 600 wide the buttons begin at 462, so 590 is over one.
        QCOMPARE(f->hitAt(QPoint(590, 15)), FrameHit::Client);
        QCOMPARE(f->hitAt(QPoint(200, 200)), FrameHit::Client);
        QCOMPARE(f->hitAt(QPoint(300, 1)), FrameHit::Top);
        // The frame must look at the bar's visibility at each hit test: the same point was Caption
        // a moment ago.
        bar->hide();
        QCOMPARE(f->hitAt(QPoint(200, 15)), FrameHit::Client);
    }

    // After one install, setChoice alone has to replace the application's sheet. The sheets are
    // compared as literal text, spaces included, so a change in their layout fails here too.
    void styleSheetsFollowTheTheme()
    {
        frame::install();
        Theme &t = Theme::instance();
        t.setChoice("dark");
        QString sheet = qApp->styleSheet();
        QVERIFY(sheet.startsWith("QMenu { background: #383a40; color: #dcddde; border: 1px solid "
                                 + t.border.lighter(130).name() + "; border-radius: 8px; padding: 6px; }"));
        QVERIFY(sheet.contains("QMenu::item:selected { background: " + t.control.lighter(118).name() + "; }"));
        QVERIFY(sheet.contains("QMessageBox QPushButton:default, QInputDialog QPushButton:default { background: #5865f2; color: white; }"));
        QVERIFY(sheet.contains("QInputDialog QSpinBox {  background: #313338;"));
        t.setChoice("light");
        sheet = qApp->styleSheet();
        QVERIFY(sheet.startsWith("QMenu { background: #ebedef; color: #1f2328;"));
        // Built from the theme in force at the call, hence after the switch to light.
        const QString dialog = frame::dialogStyleSheet();
        QVERIFY(dialog.startsWith("QMessageBox, QInputDialog { background: #f2f3f5; }QLabel { color: #1f2328;"));
        QVERIFY(dialog.endsWith("QPushButton:default:hover { background: " + t.accent.lighter(110).name() + "; }"));
    }

    // The box has no sheet of its own until it is shown, and then keeps the one it got.
    void messageBoxGetsTheDialogSheetWhenShown()
    {
        frame::install();
        Theme::instance().setChoice("dark");
        QMessageBox box(QMessageBox::Question, "Выйти?", "Выйти из аккаунта на этом компьютере?",
                        QMessageBox::Yes | QMessageBox::No);
        QVERIFY(box.styleSheet().isEmpty());
        // show() returns at once, where exec() would block the test in its own event loop.
        box.show();
        QCOMPARE(box.styleSheet(), frame::dialogStyleSheet());
        const QString shown = box.styleSheet();
        Theme::instance().setChoice("light");
        QCOMPARE(box.styleSheet(), shown); // kept while it stays open
        box.hide();
    }

    // The size is a share of the anchor's top-level window, held between a minimum and a maximum.
    void fitToWindowCentresOnTheAnchorWindow()
    {
        QWidget main;
        main.setGeometry(100, 50, 1000, 700);
        auto *child = new QWidget(&main);
        QDialog dialog;
        // Half of 1000 is 500, cut to the maximum of 450; 0.8 of 700 is 560 and fits.
        frame::fitToWindow(&dialog, child, 0.5, 0.8, QSize(300, 200), QSize(450, 900));
        QCOMPARE(dialog.size(), QSize(450, 560));
        // QRect's centre rounds down, so 1000 wide gives an offset of 499 and 700 high gives 349.
        // Less half the dialog, that puts it at (374, 119).
        QCOMPARE(dialog.pos(), QPoint(100 + 499 - 225, 50 + 349 - 280));
        QDialog lonely;
        lonely.move(7, 9);
        // With no anchor there is nothing to take a share of: the dialog gets its minimum size and
        // stays where it was.
        frame::fitToWindow(&lonely, nullptr, 0.5, 0.5, QSize(320, 240), QSize(800, 600));
        QCOMPARE(lonely.size(), QSize(320, 240));
        QCOMPARE(lonely.pos(), QPoint(7, 9));
    }
};

int main(int argc, char **argv)
{
    // Comes before QApplication is built, since settings Qt reads at start-up could not take
    // effect afterwards.
    prepareUiKitTestEnvironment("tst_uikit_frame");
    QApplication app(argc, argv);
    // A default-built QSettings finds its store by these two names, so the test gets one of its
    // own.
    QCoreApplication::setOrganizationName(QStringLiteral("VornArdisTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_uikit_frame"));
    qRegisterMetaType<FrameHit>();
    TestFrame tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_uikit_frame.moc"
