#pragma once

#include "core/clock.h"

#include <QObject>

#include <functional>

// Work that a burst of signals asks for (a flood of arriving messages) runs at most once a frame:
// a request after a quiet frame runs at once, the requests within the frame after that run once,
// together, when the frame is over. Nothing is dropped: owed work always runs, and flush() runs it
// at once for a reader that cannot wait for the frame's end.
class FrameGate : public QObject
{
public:
    static constexpr int FrameMs = 16;
    // For work whose result a burst need not show at every screen frame (a list of chats that a
    // flood of messages reorders): at most 20 times a second, as the ring clock runs.
    static constexpr int BurstFrameMs = 50;

    FrameGate(std::function<void()> work, QObject *parent, int frameMs = FrameMs);

    void request();
    // Runs the owed work now (nothing when none is owed).
    void flush();
    // The work ran by another way: what was owed is paid.
    void settled();
    bool owed() const { return m_owed; }
    // While held, requests are only noted (a hidden view); releasing runs what is owed.
    void hold(bool held);

private:
    void run();

    std::function<void()> m_work;
    const int m_frameMs;
    Timer m_timer;
    qint64 m_lastRun;
    bool m_owed = false;
    bool m_held = false;
    bool m_running = false;
};
