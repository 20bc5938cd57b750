/*
 * Supplies the time and runs the timers that depend on it. Clock::instance() yields the installed
 * clock or else the real one, and Timer::start() asks it whether it is manual: if not, a child
 * QTimer does the waiting, otherwise the timer registers with the clock and waits for advance().
 * Both routes end in fire(), which emits timeout(). m_armedOn records the clock a timer is
 * registered with, so arming, disarming and destruction must keep it in step.
 */
#include "core/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

class RealClock : public Clock
{
public:
    RealClock() { m_elapsed.start(); }
    qint64 epochMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    qint64 monotonicMs() const override { return m_elapsed.elapsed(); }

private:
    QElapsedTimer m_elapsed;
};

RealClock &realClock()
{
    static RealClock clock;
    return clock;
}

Clock *installed = nullptr;

} // namespace

QDate Clock::today() const
{
    // Turning an instant into local time asks the C library, which looks at the zone file on
    // disk each time; views that ask for today at every arrival or paint need it once a minute.
    thread_local qint64 keptMinute = std::numeric_limits<qint64>::min();
    thread_local QDate kept;
    const qint64 ms = epochMs();
    // Rounds down before 1970 too: -1 ms gives minute -1, where plain division would give 0, the
    // minute that follows.
    const qint64 minute = ms >= 0 ? ms / 60000 : (ms - 59999) / 60000;
    if (minute != keptMinute) {
        keptMinute = minute;
        kept = QDateTime::fromMSecsSinceEpoch(ms).date();
    }
    return kept;
}

Clock &Clock::instance()
{
    return installed ? *installed : realClock();
}

void Clock::install(Clock *clock)
{
    installed = clock;
}

Timer::Timer(QObject *parent) : QObject(parent) {}

Timer::~Timer()
{
    stop();
}

int Timer::remainingTime() const
{
    if (!m_active)
        return -1;
    if (m_qtimer)
        return m_qtimer->remainingTime();
    return int(std::max<qint64>(0, m_deadline - Clock::instance().monotonicMs()));
}

void Timer::start(int ms)
{
    m_interval = ms;
    start();
}

void Timer::start()
{
    // Leaves the clock that armed the previous run, which may not be the one now in force.
    stop();
    m_active = true;
    Clock &clock = Clock::instance();
    m_deadline = clock.monotonicMs() + std::max(0, m_interval);
    if (clock.manual()) {
        m_armedOn = &clock;
        clock.arm(this, m_deadline);
        return;
    }
    if (!m_qtimer) {
        m_qtimer = new QTimer(this);
        connect(m_qtimer, &QTimer::timeout, this, &Timer::fire);
    }
    m_qtimer->setSingleShot(m_singleShot);
    m_qtimer->setTimerType(m_type);
    m_qtimer->start(std::max(0, m_interval));
}

void Timer::stop()
{
    if (m_armedOn) {
        m_armedOn->disarm(this);
        m_armedOn = nullptr;
    }
    if (m_qtimer)
        m_qtimer->stop();
    m_active = false;
}

void Timer::fire()
{
    // Stopped before the signal, so a handler sees an inactive timer and can start it again.
    if (m_singleShot) {
        stop();
    } else if (m_armedOn) {
        Clock *clock = m_armedOn;
        // Counts from the old deadline, so ticks do not drift; a step of at least 1 ms keeps
        // advance() from firing a zero interval endlessly at one moment.
        m_deadline += std::max(1, m_interval);
        clock->arm(this, m_deadline);
    }
    Q_EMIT timeout();
}

void Timer::singleShot(int ms, QObject *context, std::function<void()> fn, Qt::TimerType type)
{
    auto *timer = new Timer(context);
    timer->setSingleShot(true);
    timer->setTimerType(type);
    QObject::connect(timer, &Timer::timeout, timer, [timer, fn = std::move(fn)] {
        // Scheduled before fn runs, since fn may destroy the context and this timer with it.
        timer->deleteLater();
        fn();
    });
    timer->start(ms);
}

ManualClock::ManualClock(qint64 startEpochMs) : m_epoch(startEpochMs) {}

ManualClock::~ManualClock()
{
    // Timers may outlive the clock: with m_armedOn cleared, their stop() will not call disarm() on
    // a dead object.
    for (const QPointer<Timer> &timer : m_timers)
        if (timer) {
            // It can never fire now.
            timer->m_armedOn = nullptr;
            timer->m_active = false;
        }
    if (installed == this)
        Clock::install(nullptr);
}

// The deadline argument is not needed, as advance() reads m_deadline from the timer. Disarming
// first keeps a timer from being listed twice.
void ManualClock::arm(Timer *timer, qint64)
{
    disarm(timer);
    m_timers.emplace_back(timer);
}

void ManualClock::disarm(Timer *timer)
{
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                  [timer](const QPointer<Timer> &t) { return !t || t == timer; }),
                   m_timers.end());
}

// With a repeating 400 ms timer started at 0, advance(1000) fires it at 400 and 800 and ends at
// 1000 with the next deadline at 1200. On equal deadlines the strict comparison picks the timer
// armed first.
void ManualClock::advance(qint64 ms)
{
    const qint64 target = m_mono + std::max<qint64>(0, ms);
    for (;;) {
        QCoreApplication::sendPostedEvents();
        Timer *next = nullptr;
        for (const QPointer<Timer> &timer : m_timers)
            if (timer && timer->m_deadline <= target && (!next || timer->m_deadline < next->m_deadline))
                next = timer;
        if (!next)
            break;
        if (next->m_deadline > m_mono) {
            m_epoch += next->m_deadline - m_mono;
            m_mono = next->m_deadline;
        }
        disarm(next);
        next->m_armedOn = nullptr;
        if (!next->m_singleShot)
            next->m_armedOn = this; // fire() re-arms a repeating timer
        next->fire();
    }
    m_epoch += target - m_mono;
    m_mono = target;
    QCoreApplication::sendPostedEvents();
}
