// The send menu's layout and clicks, the schedule sheet's wheels (wrap-around, never the past,
// the button's words) and the attach menu's hover life, driven through real events.
#include "core/localsettings.h"
#include "compose/attachmenu.h"
#include "compose/schedulesheet.h"
#include "compose/sendfx.h"
#include "compose/sendmenu.h"
#include "core/clock.h"
#include "tests/testenv.h"
#include "ui/theme.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// 2026-03-10 14:30:20 local time.
qint64 afternoon()
{
    // The 20 seconds matter: "now" and "14:30 on the wheels" differ by them, which lets the tests
    // tell whether a chosen time was replaced by the current one.
    return QDateTime(QDate(2026, 3, 10), QTime(14, 30, 20)).toMSecsSinceEpoch();
}

// Sheets report their areas in fractional coordinates; toPoint() rounds to the nearest pixel, so
// aim at centres and not at edges.
void click(QWidget *w, QPointF at)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, at.toPoint());
}

} // namespace

// Each test gets a fresh 1000×700 window with animations off, so geometry can be compared as soon
// as a sheet is laid out. Sheets are opened over that window and clicked at the rectangles they
// publish themselves. Tests that depend on time install a ManualClock, which stands still until
// advanced, before they open anything.
class TestComposeSheets : public QObject
{
    Q_OBJECT

    QWidget *window = nullptr;

    // Opens a send menu for an anchor in window coordinates with up to three rows, as there are
    // three labels. What is sent goes to *sent and the index of the clicked row to *ran; both must
    // outlive the menu, because its callbacks keep the pointers.
    SendMenu *menu(QRect anchor, bool effects, bool vip, int rows, QString *sent = nullptr, int *ran = nullptr)
    {
        QList<SendMenu::Item> items;
        const QStringList labels{"Отложенная отправка", "Отправить без звука", "Когда будет в сети"};
        // The index is captured by value, so each row reports its own number after the loop has
        // ended.
        for (int i = 0; i < rows; ++i)
            items.append({labels.at(i), QStringLiteral("alarm"), [ran, i] {
                              if (ran)
                                  *ran = i;
                          }});
        // The menu takes its anchor in global coordinates, so the corner is mapped while the size
        // stays as it is.
        SendMenu *m = SendMenu::open(window, QRect(window->mapToGlobal(anchor.topLeft()), anchor.size()),
                                     QStringLiteral("Привет!"), effects, vip, items);
        m->onSend = [sent](const QString &effect) {
            if (sent)
                *sent = effect;
        };
        // Lays the sheet out now, so the tests can read its rectangles without waiting for a
        // paint.
        m->relayout();
        return m;
    }

private Q_SLOTS:
    void init()
    {
        // Has to come before any sheet is opened, or rectangles might be read in the middle of a
        // movement.
        LocalSettings::instance()->setFlag(QStringLiteral("animations"), false);
        window = new QWidget;
        window->resize(1000, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    // Deleting the window also deletes the sheets parented to it, so a test that fails early
    // leaves nothing behind.
    void cleanup()
    {
        delete window;
    }

    // ---- send menu

    void aSendButtonNearTheBottomLiftsTheSheetSoTheRowsFit()
    {
        // The button ends 10 px above the window's bottom, too close for three rows below it.
        // Button and bubble move up together, keeping the button's size and the 8 px between them.
        SendMenu *m = menu(QRect(940, 650, 40, 40), true, false, 3);
        QCOMPARE(m->geometry(), window->rect());
        // rows: 3 × 48 + 8 = 152; the panel ends 12 px above the bottom edge.
        QCOMPARE(m->itemsRect.height(), 152.0);
        // The anchor's bottom counts as its last pixel row, so the panel ends 11 px above the edge.
        QCOMPARE(m->itemsRect.bottom(), 689.0);
        QCOMPARE(m->sendRect.size(), QSizeF(40, 40));
        QCOMPARE(m->bubbleRect.right(), m->sendRect.left() - 8);
        QCOMPARE(m->bubbleRect.bottom(), m->sendRect.bottom());
        QVERIFY(m->effectsRect.bottom() <= m->bubbleRect.top() - 12 + 1e-9);
        // The folded strip shows seven effects; the others are reached through moreRect, which the
        // next test clicks.
        QCOMPARE(m->cells.size(), 7);
        m->close();
    }

    void theStripExpandsUpwardToAllTwentyFourAndNeverAboveTheTop()
    {
        SendMenu *m = menu(QRect(900, 200, 40, 40), true, true, 0);
        // With no rows the panel is absent altogether, not an empty box of 8 px.
        QVERIFY(m->itemsRect.isNull());
        const double collapsedTop = m->effectsRect.top();
        click(m, m->moreRect.center());
        m->relayout();
        QVERIFY(m->expanded);
        QCOMPARE(m->cells.size(), 24);
        // Four lines of 44 px and 38 px besides: 214. The strip grows at its top, which therefore
        // moves up but stays at least 8 px below the window's edge.
        QCOMPARE(m->effectsRect.height(), 4 * 44 + 38.0);
        QVERIFY(m->effectsRect.top() < collapsedTop);
        QVERIFY(m->effectsRect.top() >= 8);
        // Unfolding keeps the order of the effects table, so its last entry is also the last cell.
        QCOMPARE(m->cells.last().emoji, sendfx::effects().last().emoji);
        m->close();
    }

    void aLockedEffectShowsTheVipHintAndSelectsNothing()
    {
        QString sent = QStringLiteral("unset");
        SendMenu *m = menu(QRect(900, 400, 40, 40), true, false, 0, &sent);
        // A locked effect still reacts to the click, with a hint, but leaves the selection empty.
        click(m, m->cells.at(6).rect.center()); // 😘, VIP only
        QCOMPARE(m->hint, QStringLiteral("Этот эффект доступен с VIP"));
        QVERIFY(m->effect.isEmpty());
        click(m, m->cells.at(3).rect.center()); // 🔥, free
        QCOMPARE(m->effect, QStringLiteral("🔥"));
        // A second click on the chosen effect takes it back, and a third chooses it again, so the
        // message below goes out with it.
        click(m, m->cells.at(3).rect.center());
        QVERIFY(m->effect.isEmpty());
        click(m, m->cells.at(3).rect.center());
        QPointer<SendMenu> guard(m);
        QTest::keyClick(m, Qt::Key_Return);
        QCOMPARE(sent, QStringLiteral("🔥"));
        // The sheet is hidden at once but deleted later, so the deletion is waited for through the
        // guard.
        QVERIFY(!m->isVisible());
        QTRY_VERIFY(!guard);
    }

    void rowsRunAfterTheSheetHidesAndTheTopMarginCountsAsTheFirstRow_data()
    {
        QTest::addColumn<double>("offset"); // from the rows panel's top
        QTest::addColumn<int>("ran");
        // The panel is 4 + 2 × 48 + 4 = 104 px high. At 2 the click is in the upper margin and
        // counts as row 0; at 62 it is 10 px into the second row; at 102 it is in the lower margin
        // and hits nothing.
        QTest::newRow("top margin") << 2.0 << 0;
        QTest::newRow("second row") << 4.0 + 48 + 10 << 1;
        QTest::newRow("bottom margin") << 4.0 + 2 * 48 + 2 << -1;
    }
    void rowsRunAfterTheSheetHidesAndTheTopMarginCountsAsTheFirstRow()
    {
        QFETCH(double, offset);
        QFETCH(int, ran);
        int got = -1;
        QString sent = QStringLiteral("unset");
        SendMenu *m = menu(QRect(900, 300, 40, 40), false, false, 2, &sent, &got);
        QVERIFY(m->effectsRect.isNull());
        click(m, QPointF(m->itemsRect.center().x(), m->itemsRect.top() + offset));
        QCOMPARE(got, ran);
        // Running a row is not sending: onSend must not be called.
        QCOMPARE(sent, QStringLiteral("unset"));
        // A miss leaves the menu open; a hit closes it.
        QCOMPARE(m->isVisible(), ran < 0);
        if (m->isVisible())
            m->close();
    }

    void aClickOutsideOrEscClosesWithoutSending()
    {
        QString sent = QStringLiteral("unset");
        SendMenu *m = menu(QRect(900, 300, 40, 40), false, false, 0, &sent);
        // The same spot would hit a row if there were any; with none it counts as outside.
        click(m, QPointF(900 + 20, 300 + 100)); // below the button, no rows there
        QVERIFY(!m->isVisible());
        m = menu(QRect(900, 300, 40, 40), true, false, 0, &sent);
        QTest::keyClick(m, Qt::Key_Escape);
        QVERIFY(!m->isVisible());
        QCOMPARE(sent, QStringLiteral("unset"));
    }

    void grabBlurredIsAThirdOfTheWindow()
    {
        const QImage blurred = grabBlurred(window);
        // 1000 / 3 and 700 / 3, fractions dropped, give 333×233. Without a window the result is a
        // null image rather than a crash.
        QCOMPARE(blurred.size(), QSize(333, 233));
        QVERIFY(grabBlurred(nullptr).isNull());
    }

    // ---- schedule sheet

    void settlingAWheelNeverLeavesTodayInThePast_data()
    {
        // Wheel 0 is the day counted from today, 1 the hour, 2 the minute. The values are
        // positions, not clock values: they may be fractional during a drag and run past 23 or 59
        // when a wheel is turned on.
        QTest::addColumn<int>("wheel");
        QTest::addColumn<double>("day");
        QTest::addColumn<double>("hour");
        QTest::addColumn<double>("minute");
        QTest::addColumn<double>("wantDay");
        QTest::addColumn<double>("wantHour");
        QTest::addColumn<double>("wantMinute");
        // 9.2 settles on 9, but 09:30 today is before 14:30, so the hour goes back to 14. With the
        // day at 1 the same hour is allowed to stay.
        QTest::newRow("today, earlier hour: back to now") << 1 << 0.0 << 9.2 << 30.0 << 0.0 << 14.0 << 30.0;
        QTest::newRow("tomorrow, earlier hour stays") << 1 << 1.0 << 9.2 << 30.0 << 1.0 << 9.0 << 30.0;
        QTest::newRow("today, later hour stays") << 1 << 0.0 << 16.4 << 5.0 << 0.0 << 16.0 << 5.0;
        // The position stays 24 although it means hour 0: the wheel isn't turned back to its
        // start. Likewise 60 stands for minute 00, and -1 for hour 23.
        QTest::newRow("hour 23 one on wraps to 0 (24)") << 1 << 3.0 << 24.0 << 0.0 << 3.0 << 24.0 << 0.0;
        QTest::newRow("minute 59 on wraps to 00") << 2 << 2.0 << 10.0 << 60.0 << 2.0 << 10.0 << 60.0;
        QTest::newRow("hour -1 means 23 today") << 1 << 0.0 << -1.0 << 0.0 << 0.0 << -1.0 << 0.0;
        QTest::newRow("day past the end springs back") << 0 << 365.4 << 10.0 << 0.0 << 365.0 << 10.0 << 0.0;
        QTest::newRow("day before today springs back") << 0 << -0.4 << 20.0 << 0.0 << 0.0 << 20.0 << 0.0;
        // 1.5 settles on 2. Days don't wrap as hours and minutes do; the wheel runs from 0 to 365.
        QTest::newRow("a half rounds away from zero") << 0 << 1.5 << 3.0 << 0.0 << 2.0 << 3.0 << 0.0;
    }
    void settlingAWheelNeverLeavesTodayInThePast()
    {
        QFETCH(int, wheel);
        QFETCH(double, day);
        QFETCH(double, hour);
        QFETCH(double, minute);
        QFETCH(double, wantDay);
        QFETCH(double, wantHour);
        QFETCH(double, wantMinute);
        ManualClock clock(afternoon());
        // In force until the end of the test. The sheet is declared after it and so destroyed
        // first, and never sees the real clock.
        ManualClock::Scope scope(clock);
        // The sheet has the window as parent, but the unique_ptr deletes it first; a destroyed
        // child leaves its parent's list, so cleanup() doesn't delete it again.
        std::unique_ptr<ScheduleSheet> made(ScheduleSheet::open(window, {}));
        ScheduleSheet &sheet = *made;
        sheet.wheels[0] = day;
        sheet.wheels[1] = hour;
        sheet.wheels[2] = minute;
        sheet.settle(wheel);
        QCOMPARE(sheet.wheels[0], wantDay);
        QCOMPARE(sheet.wheels[1], wantHour);
        QCOMPARE(sheet.wheels[2], wantMinute);
        // The rule behind all rows: whatever is settled, the chosen moment isn't earlier than now.
        QVERIFY(sheet.chosenTime() >= clock.now());
    }

    void theChosenMomentAndTheButtonText_data()
    {
        QTest::addColumn<double>("day");
        QTest::addColumn<double>("hour");
        QTest::addColumn<double>("minute");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("button");
        const QDate today(2026, 3, 10);
        // The wheels say 14:30:00, which is 20 seconds ago, so the current moment is used, seconds
        // included.
        QTest::newRow("now keeps its seconds") << 0.0 << 14.0 << 30.0 << QDateTime(today, QTime(14, 30, 20))
                                               << QStringLiteral("Отправить сегодня в 14:30");
        QTest::newRow("today later") << 0.0 << 18.0 << 5.0 << QDateTime(today, QTime(18, 5))
                                     << QStringLiteral("Отправить сегодня в 18:05");
        QTest::newRow("tomorrow") << 1.0 << 9.0 << 0.0 << QDateTime(today.addDays(1), QTime(9, 0))
                                  << QStringLiteral("Отправить завтра в 09:00");
        // 25 means hour 1 and -1 means minute 59. Neither carries over: the date stays at today
        // plus two, and the hour isn't lowered by the negative minute.
        QTest::newRow("in two days") << 2.0 << 25.0 << -1.0 << QDateTime(today.addDays(2), QTime(1, 59))
                                     << QStringLiteral("Отправить 12 мар. в 01:59");
        // The button names the time that will really be used, 14:30, not the 08:00 standing on the
        // wheels.
        QTest::newRow("today in the past") << 0.0 << 8.0 << 0.0 << QDateTime(today, QTime(14, 30, 20))
                                           << QStringLiteral("Отправить сегодня в 14:30");
    }
    void theChosenMomentAndTheButtonText()
    {
        QFETCH(double, day);
        QFETCH(double, hour);
        QFETCH(double, minute);
        QFETCH(QDateTime, when);
        QFETCH(QString, button);
        ManualClock clock(afternoon());
        ManualClock::Scope scope(clock);
        std::unique_ptr<ScheduleSheet> made(ScheduleSheet::open(window, {}));
        ScheduleSheet &sheet = *made;
        sheet.wheels[0] = day;
        sheet.wheels[1] = hour;
        sheet.wheels[2] = minute;
        QCOMPARE(sheet.chosenTime(), when);
        QString text = sheet.buttonText();
        // Dots are removed on both sides, because locale data may write the short month with or
        // without one.
        QCOMPARE(text.remove(QLatin1Char('.')), QString(button).remove(QLatin1Char('.')));
    }

    void wheelLabels()
    {
        const QDate today(2026, 3, 10);
        QCOMPARE(ScheduleSheet::rowLabel(0, 0, today), QStringLiteral("Сегодня"));
        // Just the day and month are checked, so the label may hold more than that.
        QVERIFY(ScheduleSheet::rowLabel(0, 1, today).contains(QStringLiteral("11 мар")));
        // Positions wrap both ways, 24 to 0 and -1 to 23. Hours are written without a leading
        // zero, minutes with one.
        QCOMPARE(ScheduleSheet::rowLabel(1, 24, today), QStringLiteral("0"));
        QCOMPARE(ScheduleSheet::rowLabel(1, -1, today), QStringLiteral("23"));
        QCOMPARE(ScheduleSheet::rowLabel(2, 60, today), QStringLiteral("00"));
        QCOMPARE(ScheduleSheet::rowLabel(2, 7, today), QStringLiteral("07"));
    }

    void draggingAndTurningTheWheels()
    {
        ManualClock clock(afternoon());
        ManualClock::Scope scope(clock);
        QDateTime got;
        bool quiet = false;
        int calls = 0;
        ScheduleSheet *sheet = ScheduleSheet::open(window, [&](const QDateTime &when, bool silent) {
            got = when;
            quiet = silent;
            ++calls;
        });
        // The sheet opens on the current time, the starting point for the sums below.
        QCOMPARE(sheet->wheels[1], 14.0);
        QCOMPARE(sheet->wheels[2], 30.0);
        const QRectF day = sheet->wheelRect(0);
        // Dragging up by two rows brings later days into the band.
        QTest::mousePress(sheet, Qt::LeftButton, {}, day.center().toPoint());
        // Built by hand because the drag needs a move with the left button held. 88 px are two
        // rows of 44, so the day goes from 0 to 2.
        QMouseEvent move(QEvent::MouseMove, day.center() - QPointF(0, 88), sheet->mapToGlobal(day.center() - QPointF(0, 88)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(sheet, &move);
        QCOMPARE(sheet->wheels[0], 2.0);
        QTest::mouseRelease(sheet, Qt::LeftButton, {}, (day.center() - QPointF(0, 88)).toPoint());
        // -1 means that no wheel is being dragged; without this reset later moves could go on
        // turning the day.
        QCOMPARE(sheet->dragWheel, -1);
        // One wheel notch forward on the hour.
        const QPointF hour = sheet->wheelRect(1).center();
        // A negative delta goes forward in time, as dragging up does: one notch takes the hour
        // from 14 to 15.
        QWheelEvent turn(hour, sheet->mapToGlobal(hour), QPoint(), QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase,
                         false);
        QApplication::sendEvent(sheet, &turn);
        QCOMPARE(sheet->wheels[1], 15.0);
        click(sheet, sheet->muteRect.center());
        QVERIFY(sheet->silent);
        // Inside the card but on nothing: nothing happens.
        click(sheet, QPointF(sheet->cardRect().left() + 5, sheet->cardRect().top() + 70));
        QVERIFY(sheet->isVisible());
        QCOMPARE(calls, 0);
        click(sheet, sheet->sendRect.center());
        QCOMPARE(calls, 1);
        // Two days after the 10th, at 15:30 sharp: the clock's 20 seconds are dropped for a moment
        // in the future.
        QCOMPARE(got, QDateTime(QDate(2026, 3, 12), QTime(15, 30)));
        QVERIFY(quiet);
    }

    void escAndAClickOutsideCloseWithoutAnswer()
    {
        int calls = 0;
        ScheduleSheet *sheet = ScheduleSheet::open(window, [&](const QDateTime &, bool) { ++calls; });
        QPointer<ScheduleSheet> guard(sheet);
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!guard);
        sheet = ScheduleSheet::open(window, [&](const QDateTime &, bool) { ++calls; });
        guard = sheet;
        // The corner of the window lies outside the card, so this counts as a dismissal.
        click(sheet, QPointF(3, 3));
        QTRY_VERIFY(!guard);
        QCOMPARE(calls, 0);
    }

    // ---- attach menu

    void theAttachMenuSizesToItsLongestLabelAndHidesAfterTheHoverEnds()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        AttachMenu menu(window);
        QSignalSpy picked(&menu, &AttachMenu::picked);
        // Without items there is nothing to show, so popup() leaves the menu hidden.
        menu.popup(QRect(10, 600, 40, 40));
        QVERIFY(!menu.isVisible());
        const QList<AttachItem> rows{{QStringLiteral("media"), QStringLiteral("Фото или видео"), QStringLiteral("photo")},
                                     {QStringLiteral("file"), QStringLiteral("Файл"), QStringLiteral("file")},
                                     {QStringLiteral("poll"), QStringLiteral("Опрос"), QStringLiteral("poll")}};
        menu.setItems(rows);
        // Measured with the theme's own font instead of a fixed number, so the check holds
        // whatever font the machine supplies.
        const int widest = QFontMetrics(Theme::instance().font(14, 400)).horizontalAdvance(QStringLiteral("Фото или видео"));
        // Three rows of 40 px and a 6 px margin above and below make 132.
        QCOMPARE(menu.size(), QSize(widest + 84, 132));
        // Armed while the menu is still hidden; this must not close the menu that opens next,
        // which the 1000 ms below confirm.
        menu.armHide();
        menu.popup(QRect(10, 600, 40, 40));
        QVERIFY(menu.isVisible());
        // QRect::bottom() is the last pixel row inside, hence the + 1. The menu ends 6 px above
        // the button.
        QCOMPARE(menu.geometry().bottom() + 1, 600 - 6);
        QCOMPARE(menu.x(), 10);
        clock.advance(1000);
        QVERIFY(menu.isVisible()); // no hide was pending
        menu.armHide();
        // 200 ms is short of the 350 ms delay, so the pointer enters while the hiding is pending
        // and must cancel it.
        clock.advance(200);
        QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
        QApplication::sendEvent(&menu, &enter);
        clock.advance(1000);
        QVERIFY(menu.isVisible());
        // A release on the margin emits nothing and keeps it open.
        QTest::mouseRelease(&menu, Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(menu.isVisible());
        QCOMPARE(picked.size(), 0);
        bool hiddenFirst = false;
        // Notes whether the menu is already gone when the signal arrives, so that whatever opens
        // in response doesn't compete with it.
        connect(&menu, &AttachMenu::picked, this, [&] { hiddenFirst = !menu.isVisible(); });
        // Past the 6 px margin and the first 40 px row, y = 66 is the middle of the second row,
        // "file".
        QTest::mouseRelease(&menu, Qt::LeftButton, {}, QPoint(30, 6 + 40 + 20));
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.first().first().toString(), QStringLiteral("file"));
        QVERIFY(hiddenFirst);
        menu.popup(QRect(10, 600, 40, 40));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&menu, &leave);
        // Pins the delay exactly: still visible at 349 ms, hidden at 350.
        clock.advance(349);
        QVERIFY(menu.isVisible());
        clock.advance(1);
        QVERIFY(!menu.isVisible());
    }
};

// The locale is set to Russian because the expected month names come from it.
VORN_TEST_MAIN_WITH(TestComposeSheets, QApplication, QStringLiteral("VornArdis"), (void)0,
                    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)))

#include "tst_composesheets.moc"
