#include "ui/framegate.h"

#include <limits>

FrameGate::FrameGate(std::function<void()> work, QObject *parent, int frameMs)
    : QObject(parent)
    , m_work(std::move(work))
    , m_frameMs(frameMs)
    , m_lastRun(std::numeric_limits<qint64>::min() / 2)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &Timer::timeout, this, [this] {
        if (m_owed && !m_held)
            run();
    });
}

void FrameGate::request()
{
    if (m_running)
        return; // the work itself asks again: it is doing it right now
    m_owed = true;
    if (m_held || m_timer.isActive())
        return;
    // A last run "in the future" was timed by another clock (one swapped in since): that frame
    // is not this clock's, and waiting for it could take for ever.
    const qint64 since = Clock::instance().monotonicMs() - m_lastRun;
    if (since >= m_frameMs || since < 0)
        run();
    else
        m_timer.start(int(m_frameMs - since));
}

void FrameGate::flush()
{
    if (m_owed && !m_running)
        run();
}

void FrameGate::settled()
{
    m_owed = false;
    m_timer.stop();
    m_lastRun = Clock::instance().monotonicMs();
}

void FrameGate::hold(bool held)
{
    if (m_held == held)
        return;
    m_held = held;
    if (held)
        m_timer.stop();
    else if (m_owed)
        run();
}

void FrameGate::run()
{
    settled();
    m_running = true;
    m_work();
    m_running = false;
}
