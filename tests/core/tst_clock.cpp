/*
 * Checks Timer and Clock, mostly on a ManualClock, whose time moves only when a test advances or
 * sets it. A ManualClock::Scope puts that clock in force until the end of the block, and it is
 * declared after the clock so that it ends first. Timers started under it fire from inside
 * advance() with no event loop running, which makes order and times exact. Two tests use no manual
 * clock and work with real timers.
 */
#include "core/clock.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

class TestClock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void manualTimersFireInDeadlineOrder()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        QStringList fired;
        Timer a, b, repeating;
        a.setSingleShot(true);
        b.setSingleShot(true);
        connect(&a, &Timer::timeout, this, [&] { fired << "a"; });
        connect(&b, &Timer::timeout, this, [&] { fired << "b"; });
        connect(&repeating, &Timer::timeout, this, [&] { fired << "r"; });
        a.start(300);
        b.start(100);
        repeating.start(250);
        clock.advance(99);
        QVERIFY(fired.isEmpty());
        // Moves from 99 to 699. Due on the way are b at 100, the repeating timer at 250, a at 300
        // and the repeating one again at 500; its next turn at 750 lies beyond the end.
        clock.advance(600);
        QCOMPARE(fired, (QStringList{"b", "r", "a", "r"}));
        QVERIFY(!a.isActive());
        QVERIFY(repeating.isActive());
        QCOMPARE(clock.monotonicMs(), 699);
    }

    // Timers that must stay silent add 1 and the one that must fire adds 10, so a total of 10
    // rules out every wrong mix. No pending timers may remain either.
    void stoppedAndDestroyedTimersNeverFire()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        int count = 0;
        Timer kept;
        kept.setSingleShot(true);
        connect(&kept, &Timer::timeout, this, [&] { ++count; });
        kept.start(10);
        kept.stop();
        {
            Timer gone;
            connect(&gone, &Timer::timeout, this, [&] { ++count; });
            gone.start(5);
        }
        QObject context;
        auto *owner = new QObject;
        Timer::singleShot(20, owner, [&] { ++count; });
        delete owner;
        Timer::singleShot(30, &context, [&] { count += 10; });
        clock.advance(1000);
        QCOMPARE(count, 10);
        QCOMPARE(clock.pendingTimers(), 0);
    }

    // Inside the handler the clock shows the timer's own deadline, not the end of the advance, so
    // re-arming gives 100, 200 and 300. The third run does not re-arm.
    void timerArmedInsideAHandlerFiresWithinTheSameAdvance()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        QList<qint64> at;
        Timer t;
        t.setSingleShot(true);
        connect(&t, &Timer::timeout, this, [&] {
            at << clock.monotonicMs();
            if (at.size() < 3)
                t.start(100);
        });
        t.start(100);
        clock.advance(1000);
        QCOMPARE(at, (QList<qint64>{100, 200, 300}));
    }

    void realClockTimerFires()
    {
        Timer t;
        t.setSingleShot(true);
        QSignalSpy spy(&t, &Timer::timeout);
        t.start(1);
        QVERIFY(spy.wait(2000));
    }

    void timerTypeReachesTheRealTimer()
    {
        Timer coarse;
        coarse.start(1000);
        // The child is looked up anew after each start, so the test does not depend on the same
        // QTimer being kept.
        QVERIFY(coarse.findChild<QTimer *>());
        QCOMPARE(coarse.findChild<QTimer *>()->timerType(), Qt::CoarseTimer);
        Timer precise;
        precise.setTimerType(Qt::PreciseTimer);
        precise.start(1000);
        QVERIFY(precise.findChild<QTimer *>());
        QCOMPARE(precise.findChild<QTimer *>()->timerType(), Qt::PreciseTimer);
        // Changing it between runs takes effect at the next start.
        precise.setTimerType(Qt::CoarseTimer);
        precise.start(1000);
        QCOMPARE(precise.findChild<QTimer *>()->timerType(), Qt::CoarseTimer);
    }

    // Today is kept per minute, yet turns at local midnight as the clock passes it, and follows
    // a clock set back.
    void todayTurnsAtLocalMidnight()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        // Adding 20 s gives 23:59:50, still the same day; adding 31 s gives 00:00:01 on New Year's
        // Day. Taking off 86400000 ms goes back a whole day.
        const QDateTime late(QDate(2026, 12, 31), QTime(23, 59, 30));
        clock.setEpochMs(late.toMSecsSinceEpoch());
        QCOMPARE(Clock::instance().today(), QDate(2026, 12, 31));
        clock.setEpochMs(late.toMSecsSinceEpoch() + 20000);
        QCOMPARE(Clock::instance().today(), QDate(2026, 12, 31));
        clock.setEpochMs(late.toMSecsSinceEpoch() + 31000);
        QCOMPARE(Clock::instance().today(), QDate(2027, 1, 1));
        clock.setEpochMs(late.toMSecsSinceEpoch() - 86400000);
        QCOMPARE(Clock::instance().today(), QDate(2026, 12, 30));
    }
};

QTEST_MAIN(TestClock)
#include "tst_clock.moc"
