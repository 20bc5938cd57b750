// The frame gate: work asked for in a burst runs once a frame, never lost, never late by more than
// a frame.
#include "core/clock.h"
#include "tests/ui/uikit_testenv.h"
#include "ui/framegate.h"

#include <QCoreApplication>
#include <QTest>

// Each test installs a ManualClock through a Scope, so time moves only when advance is called and
// runs can be compared to the millisecond without sleeping.
class TestFrameGate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void burstsRunOnceAFrame_data()
    {
        QTest::addColumn<int>("frameMs");
        QTest::addColumn<QList<int>>("requestsAt"); // milliseconds from the start
        QTest::addColumn<QList<int>>("runsAt");
        const int F = FrameGate::FrameMs;
        QTest::newRow("one request runs at once") << F << QList<int>{0} << QList<int>{0};
        // The request at 0 runs straight away; those at 2, 5, 9 and 15 share one run at 16, when
        // the frame ends.
        QTest::newRow("a burst in one frame: at once, then at the frame's end")
            << F << QList<int>{0, 2, 5, 9, 15} << QList<int>{0, 16};
        // Runs at 16 and 32 start new frames, so requests made at those moments wait in turn, and
        // the last ones are paid at 48.
        QTest::newRow("a steady flood every 4 ms: once a frame")
            << F << QList<int>{0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40} << QList<int>{0, 16, 32, 48};
        QTest::newRow("quiet frames between: each at once") << F << QList<int>{0, 20, 50} << QList<int>{0, 20, 50};
        QTest::newRow("a request just after a run waits for the rest of the frame")
            << F << QList<int>{0, 16, 17} << QList<int>{0, 16, 32};
        // The frame here is 50 ms: the requests at 100 and 110 come too late for the run at 100
        // and are paid at 150.
        QTest::newRow("a burst gate: a message every 10 ms, 20 runs a second")
            << int(FrameGate::BurstFrameMs) << QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}
            << QList<int>{0, 50, 100, 150};
        QTest::newRow("a burst gate: a single change still runs at once")
            << int(FrameGate::BurstFrameMs) << QList<int>{0, 60} << QList<int>{0, 60};
    }

    void burstsRunOnceAFrame()
    {
        QFETCH(int, frameMs);
        QFETCH(QList<int>, requestsAt);
        QFETCH(QList<int>, runsAt);
        ManualClock clock;
        ManualClock::Scope scope(clock);
        const qint64 start = clock.monotonicMs();
        QList<int> runs;
        FrameGate gate([&] { runs.append(int(clock.monotonicMs() - start)); }, nullptr, frameMs);
        for (int at : requestsAt) {
            // Moves by what is still missing: with 2 ms gone, a request at 5 advances by 3.
            clock.advance(at - (clock.monotonicMs() - start));
            gate.request();
        }
        // Long enough for an owed run to happen and for a surplus one to show. The run must be
        // stamped with its due time, 16, not with the end of this long step.
        clock.advance(5 * frameMs);
        QCOMPARE(runs, runsAt);
        QVERIFY(!gate.owed());
    }

    // The first run is stamped a million milliseconds ahead of the second clock. Measured plainly,
    // the time since then is negative and would pass for less than a frame, holding the second
    // request back.
    void aRunTimedByAnotherClockHoldsNothingBack()
    {
        int runs = 0;
        FrameGate gate([&] { ++runs; }, nullptr);
        {
            ManualClock further;
            ManualClock::Scope scope(further);
            further.advance(1000000);
            gate.request();
        }
        ManualClock clock;
        ManualClock::Scope scope(clock);
        gate.request();
        QCOMPARE(runs, 2);
    }

    void heldWorkRunsOnReleaseAndFlushRunsItAtOnce()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        int runs = 0;
        FrameGate gate([&] { ++runs; }, nullptr);
        gate.hold(true);
        // Ten requests over ten frames add up to a single owed run.
        for (int i = 0; i < 10; ++i) {
            gate.request();
            clock.advance(FrameGate::FrameMs);
        }
        QCOMPARE(runs, 0);
        QVERIFY(gate.owed());
        // Release pays the debt inside the call, before the clock moves.
        gate.hold(false);
        QCOMPARE(runs, 1);
        QVERIFY(!gate.owed());
        clock.advance(5 * FrameGate::FrameMs);
        QCOMPARE(runs, 1);

        // Owed within a frame: flush pays it now, and the frame's end finds nothing to do.
        gate.request();
        // Five quiet frames lie behind, so this one ran at once; the next falls in the same frame
        // and is owed.
        QCOMPARE(runs, 2);
        gate.request();
        QVERIFY(gate.owed());
        gate.flush();
        QCOMPARE(runs, 3);
        clock.advance(5 * FrameGate::FrameMs);
        QCOMPARE(runs, 3);

        // Done by another way: nothing stays owed.
        clock.advance(FrameGate::FrameMs);
        // The first of the two runs at once and makes four; settled drops the second, so the count
        // stays there.
        gate.request();
        gate.request();
        gate.settled();
        clock.advance(5 * FrameGate::FrameMs);
        QCOMPARE(runs, 4);
    }

    // Work that asks for itself again would otherwise run every frame for ever.
    void aRequestFromInsideTheWorkIsNotARepeat()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        int runs = 0;
        // The lambda needs the gate before it is built, so it goes through a pointer that is set
        // ahead of the first request.
        FrameGate *gate = nullptr;
        FrameGate g([&] {
            ++runs;
            gate->request();
        }, nullptr);
        gate = &g;
        g.request();
        clock.advance(5 * FrameGate::FrameMs);
        QCOMPARE(runs, 1);
    }
};

VORN_UIKIT_TEST_MAIN(TestFrameGate, "tst_uikit_framegate")
#include "tst_uikit_framegate.moc"
