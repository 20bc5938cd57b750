/*
 * Checks how Theme picks its look, what it reads from and writes to the settings, and when it
 * signals a change. A test puts settings, application palette or a hand-driven clock in place and
 * then builds a Theme on the stack, which starts from them; later changes reach it through a
 * setter, refresh() or a clock tick. Settings and palette belong to the whole process, so init()
 * puts them back before the next test. The look is stored a turn of the event loop later, so a
 * check that follows at once and one that polls mean different things.
 */
#include "core/clock.h"
#include "tests/ui/uikit_testenv.h"
#include "ui/theme.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {

// Milliseconds since the epoch for a time of day on 1 January 2026 (the test runs in UTC).
qint64 at(int h, int m, int s = 0)
{
    return QDateTime(QDate(2026, 1, 1), QTime(h, m, s), Qt::UTC).toMSecsSinceEpoch();
}

void clearSettings()
{
    // A default-built QSettings opens the application's own store, the one the Theme under test
    // reads and writes.
    QSettings s;
    s.clear();
    s.sync();
}

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so a stored choice or a dark
    // palette cannot leak into the next one.
    void init()
    {
        clearSettings();
        // The one colour given is the button colour; Qt takes it for the window too and derives
        // the rest, so a light grey makes a light system look.
        QApplication::setPalette(QPalette(QColor(0xEFEFEF)));
    }

    void firstStartUsesDefaults()
    {
        Theme t;
        QCOMPARE(t.choice(), QStringLiteral("system"));
        QCOMPARE(t.colorSet, QStringLiteral("classic"));
        QCOMPARE(t.wallpaper, QStringLiteral("SUMERKI"));
        QCOMPARE(t.textPx, 15);
        QCOMPARE(t.bubbleRadius, 16);
        QCOMPARE(t.rowHeight, 72);
        QCOMPARE(t.avatarSize, 52);
        QVERIFY(!t.nightSchedule);
        QCOMPARE(t.nightFrom, QTime(22, 0));
        QCOMPARE(t.nightTo, QTime(7, 0));
        // light system palette: the built-in light look
        QVERIFY(!t.dark);
        QCOMPARE(t.window, QColor(0xFFFFFF));
        // Black at alpha 10 of 255, about 4 %: the hover shade is laid over whatever is below it.
        QCOMPARE(t.hover, QColor(0, 0, 0, 10));
        // Polled, because the look is not yet stored when the constructor returns.
        QTRY_COMPARE(QSettings().value("theme").toString(), QStringLiteral("light"));
        QCOMPARE(t.clock->interval(), 30000);
        QVERIFY(t.clock->isActive());
    }

    // The look is stored on the event loop's next turn: a first start does not write and sync the
    // settings file before its window is asked to show.
    void theLookIsStoredOnTheLoopsNextTurn()
    {
        Theme t;
        // Has to come before anything that runs the event loop, or the pending store would already
        // have happened.
        QVERIFY(!QSettings().contains("theme"));
        QTRY_COMPARE(QSettings().value("theme").toString(), QStringLiteral("light"));
    }

    // A start with the look already stored leaves the settings file alone: rewriting it would
    // sync the whole file to disk on the start path and at every clock tick.
    void anUnchangedLookIsNotWrittenAgain()
    {
        {
            // No event loop runs before this Theme is gone, yet the look must be in the file by
            // then: were it missing, the second Theme would write it and move the file time.
            Theme first;
            QVERIFY(!first.dark);
        }
        QSettings probe;
        // Brings pending changes to disk before the file time is set back; a later write of them
        // would spoil the comparison.
        probe.sync();
        const QString path = probe.fileName();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Two days back is far enough that a rewrite cannot leave the same time by chance.
        const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-2);
        QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
        file.close();
        {
            Theme second;
            second.refresh();
            QTest::qWait(0); // its turn to store the look
            QCOMPARE(QSettings().value("theme").toString(), QStringLiteral("light"));
        }
        QCOMPARE(QFileInfo(path).lastModified().toUTC(), past);
        // A change of look is still written.
        QApplication::setPalette(QPalette(QColor(0x202020)));
        {
            Theme third;
            QVERIFY(third.dark);
        }
        // Read with no wait: a Theme that goes away before the loop turns must still have stored
        // its look.
        QCOMPARE(QSettings().value("theme").toString(), QStringLiteral("dark"));
        QVERIFY(QFileInfo(path).lastModified().toUTC() != past);
    }

    // Sizes out of range go to the nearer limit: 30 becomes 22, 10 becomes 36, 100 becomes 24,
    // while 60 is in range and stays. Text that is no time of day gives the default for that end.
    void storedSizesAreClampedAndTimesFallBack()
    {
        {
            QSettings s;
            s.setValue("textPx", 30);
            s.setValue("avatarSize", 10);
            s.setValue("rowHeight", 60);
            s.setValue("bubbleRadius", 100);
            s.setValue("nightFrom", "25:99");
            s.setValue("nightTo", "garbage");
        }
        Theme t;
        QCOMPARE(t.textPx, 22);
        QCOMPARE(t.avatarSize, 36);
        QCOMPARE(t.rowHeight, 60);
        QCOMPARE(t.bubbleRadius, 24);
        QCOMPARE(t.nightFrom, QTime(22, 0));
        QCOMPARE(t.nightTo, QTime(7, 0));
    }

    // The window holds its start but not its end. With from later than to it runs over midnight,
    // so 22:00 to 07:00 holds 23:30 and 06:59:59 but not 07:00. Equal ends make an empty window,
    // not a whole day.
    void nightWindow_data()
    {
        QTest::addColumn<QTime>("from");
        QTest::addColumn<QTime>("to");
        QTest::addColumn<QTime>("now");
        QTest::addColumn<bool>("dark");
        QTest::newRow("wrapping, late evening") << QTime(22, 0) << QTime(7, 0) << QTime(23, 30) << true;
        QTest::newRow("wrapping, just before end") << QTime(22, 0) << QTime(7, 0) << QTime(6, 59, 59) << true;
        QTest::newRow("wrapping, at end") << QTime(22, 0) << QTime(7, 0) << QTime(7, 0) << false;
        QTest::newRow("wrapping, before start") << QTime(22, 0) << QTime(7, 0) << QTime(21, 59) << false;
        QTest::newRow("wrapping, at start") << QTime(22, 0) << QTime(7, 0) << QTime(22, 0) << true;
        QTest::newRow("daytime, noon") << QTime(8, 0) << QTime(20, 0) << QTime(12, 0) << true;
        QTest::newRow("daytime, at end") << QTime(8, 0) << QTime(20, 0) << QTime(20, 0) << false;
        QTest::newRow("daytime, before") << QTime(8, 0) << QTime(20, 0) << QTime(7, 59) << false;
        QTest::newRow("equal ends") << QTime(9, 0) << QTime(9, 0) << QTime(9, 0) << false;
    }

    void nightWindow()
    {
        QFETCH(QTime, from);
        QFETCH(QTime, to);
        QFETCH(QTime, now);
        QFETCH(bool, dark);
        QCOMPARE(Theme::inNightWindow(now, from, to), dark);
    }

    void nightScheduleFollowsTheClockAtTicks()
    {
        ManualClock clock(at(21, 59, 50));
        // Put in force before the Theme is built, so that the Theme's timer runs on this clock;
        // being declared earlier, it also outlives the Theme.
        ManualClock::Scope scope(clock);
        Theme t;
        t.setNightSchedule(true, QTime(22, 0), QTime(7, 0));
        QVERIFY(!t.dark);
        // Attached after the setter, whose own signals are thus not counted.
        QSignalSpy spy(&t, &Theme::changed);
        clock.advance(30000); // 22:00:20: the next tick turns it dark
        QVERIFY(t.dark);
        QCOMPARE(spy.count(), 1);
        clock.advance(30000); // an unchanged look emits nothing
        QCOMPARE(spy.count(), 1);
        // A jump to the end of the window; the tick that follows finds 07:00:30, outside it, and
        // the light system look returns.
        clock.setEpochMs(at(7, 0, 0));
        clock.advance(30000);
        QVERIFY(!t.dark);
        QCOMPARE(spy.count(), 2);
        QSettings s;
        // Times are stored as text with two-digit hours, so seven o'clock reads back as 07:00.
        QCOMPARE(s.value("nightFrom").toString(), QStringLiteral("22:00"));
        QCOMPARE(s.value("nightTo").toString(), QStringLiteral("07:00"));
        QCOMPARE(s.value("nightSchedule").toBool(), true);
    }

    void invalidNightTimeKeepsTheOldOne()
    {
        Theme t;
        // Each end is judged by itself: the valid start is taken although the end is a null QTime,
        // and both are set although the schedule stays off.
        t.setNightSchedule(false, QTime(23, 15), QTime());
        QCOMPARE(t.nightFrom, QTime(23, 15));
        QCOMPARE(t.nightTo, QTime(7, 0));
    }

    void choiceIsCaseSensitive()
    {
        // "Dark" does not count as "dark", so the look stays light under the light palette of
        // init().
        QSettings().setValue("themeChoice", "Dark");
        Theme t;
        QVERIFY(!t.dark);
        QSettings().setValue("themeChoice", "dark");
        // The setting was changed past the Theme, which learns of it by reading again.
        t.refresh();
        QVERIFY(t.dark);
        QCOMPARE(t.window, QColor(0x1E1F22));
    }

    void systemLookComesFromThePalette()
    {
        QApplication::setPalette(QPalette(QColor(0x202020)));
        Theme t;
        QVERIFY(t.dark);
        QApplication::setPalette(QPalette(QColor(0xF0F0F0)));
        QSignalSpy spy(&t, &Theme::changed);
        // Emitting the timer's signal by hand stands for a tick, without waiting 30 seconds.
        t.clock->timeout(); // a tick re-checks the look
        QVERIFY(!t.dark);
        QCOMPARE(spy.count(), 1);
    }

    void setChoiceTurnsTheScheduleOff()
    {
        ManualClock clock(at(12, 0));
        ManualClock::Scope scope(clock);
        Theme t;
        t.setNightSchedule(true, QTime(22, 0), QTime(7, 0));
        QVERIFY(!t.dark);
        QSignalSpy spy(&t, &Theme::changed);
        t.setChoice("dark");
        QVERIFY(t.dark);
        QVERIFY(!t.nightSchedule);
        QCOMPARE(QSettings().value("nightSchedule").toBool(), false);
        QCOMPARE(spy.count(), 2); // the new look, then the setter's own
        // The look is dark already, so this time just the setter's own signal comes, from 2 to 3.
        t.setChoice("dark");
        QCOMPARE(spy.count(), 3);
    }

    void colourSetReplacesItsEntries()
    {
        QSettings().setValue("themeChoice", "dark");
        Theme t;
        t.setColorSet("sea");
        const QColor panel(0x17222C);
        QCOMPARE(t.panel, panel);
        // Derived from the set's panel, not listed: lighter(118) raises the brightness by 18 %.
        QCOMPARE(t.control, panel.lighter(118));
        QCOMPARE(t.popup, panel.lighter(132));
        QCOMPARE(t.border, panel.lighter(140));
        QCOMPARE(t.selection, QColor(0x2D, 0x8F, 0xCB, 60));
        QCOMPARE(t.accent, QColor(0x2D8FCB));
        QCOMPARE(t.badge, QColor(0x2D8FCB));
        QCOMPARE(t.bubbleOutText, QColor(0xFFFFFF));
        QCOMPARE(t.text, QColor(0xDCDDDE)); // untouched entries keep the built-in value
        // The set outlives a change of look: the same "sea" now gives its light entries, with
        // control made darker than the panel and a fainter selection, alpha 40 instead of 60.
        t.setChoice("light");
        QCOMPARE(t.border, QColor(0xDDEAF2));
        QCOMPARE(t.control, QColor(0xEDF3F7).darker(104));
        QCOMPARE(t.bubbleOutText, QColor(0x1F2328));
        QCOMPARE(t.selection.alpha(), 40);
        QCOMPARE(QSettings().value("colorSet").toString(), QStringLiteral("sea"));
    }

    void unknownColourSetGivesTheBuiltInPalette()
    {
        Theme t;
        t.setColorSet("no-such-set");
        QCOMPARE(t.accent, QColor(0x5865F2));
        QCOMPARE(t.panel, QColor(0xF2F3F5));
    }

    void setSizeKnowsFourKeys()
    {
        Theme t;
        QSignalSpy spy(&t, &Theme::changed);
        t.setSize("textPx", 18);
        QCOMPARE(t.textPx, 18);
        // Sizes are stored at once, unlike the look, so no polling is needed.
        QCOMPARE(QSettings().value("textPx").toInt(), 18);
        QCOMPARE(spy.count(), 1);
        // A key that is not one of the sizes changes nothing, stores nothing and signals nothing.
        t.setSize("lineHeight", 3);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!QSettings().contains("lineHeight"));
    }

    void wallpaperDoesNotRebuildThePalette()
    {
        Theme t;
        QSignalSpy spy(&t, &Theme::changed);
        t.setWallpaper("LES");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(t.wallpaper, QStringLiteral("LES"));
        QCOMPARE(QSettings().value("wallpaper").toString(), QStringLiteral("LES"));
    }

    void fontsAreCyrillicClean()
    {
        Theme t;
        const QFont f = t.font(14, 600);
        QCOMPARE(f.pixelSize(), 14);
        QCOMPARE(f.weight(), QFont::DemiBold);
        // "Segoe UI" is substituted with a font that has Cyrillic
        const QFontInfo info(f);
        QVERIFY2(info.family() != QLatin1String("Segoe UI"), qPrintable(info.family()));
        QFontMetrics fm(f);
        QVERIFY(fm.inFont(QChar(0x0416))); // Ж
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its moc output must be included after it for
// the test to link.
VORN_UIKIT_TEST_MAIN(TestTheme, "tst_uikit_theme")
#include "tst_uikit_theme.moc"
