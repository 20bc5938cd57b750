#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QTimer;
class Timer;

// Every wait in the program (back-off, retries, watchdogs, debounce, animation ticks) takes its
// time and timers from here, so a test can install a ManualClock and step through minutes of
// waiting in microseconds.
class Clock
{
public:
    virtual ~Clock() = default;

    // The clock in force: the real one unless a test installed another.
    static Clock &instance();
    // Installs a clock (not owned); nullptr puts the real clock back.
    static void install(Clock *clock);

    virtual qint64 epochMs() const = 0;      // wall clock, milliseconds since 1970 (UTC)
    virtual qint64 monotonicMs() const = 0;  // never goes back; for measuring intervals
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(epochMs()); }
    QDateTime nowUtc() const { return QDateTime::fromMSecsSinceEpoch(epochMs(), Qt::UTC); }
    // Today's local date, looked up once a minute.
    QDate today() const;

    // For Timer: a clock that drives timers itself returns true from manual().
    virtual bool manual() const { return false; }
    virtual void arm(Timer *, qint64 /*deadlineMonotonicMs*/) {}
    virtual void disarm(Timer *) {}
};

// A QTimer look-alike that follows Clock::instance(): on the real clock it is a QTimer, under a
// ManualClock it fires only when the test advances time.
class Timer : public QObject
{
    Q_OBJECT
public:
    explicit Timer(QObject *parent = nullptr);
    ~Timer() override;

    void setInterval(int ms) { m_interval = ms; }
    int interval() const { return m_interval; }
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    // How closely the real timer keeps its time; coarse (within 5%) by default, as QTimer. A
    // ManualClock is exact either way.
    void setTimerType(Qt::TimerType type) { m_type = type; }
    Qt::TimerType timerType() const { return m_type; }
    bool isActive() const { return m_active; }
    // Milliseconds until the next timeout, -1 when not active.
    int remainingTime() const;

    void start();
    void start(int ms);
    void stop();

    // Runs fn once after ms, unless context is destroyed first.
    static void singleShot(int ms, QObject *context, std::function<void()> fn,
                           Qt::TimerType type = Qt::CoarseTimer);

Q_SIGNALS:
    void timeout();

private:
    friend class ManualClock;
    void fire();

    int m_interval = 0;
    bool m_singleShot = false;
    Qt::TimerType m_type = Qt::CoarseTimer;
    bool m_active = false;
    qint64 m_deadline = 0;
    QTimer *m_qtimer = nullptr;
    Clock *m_armedOn = nullptr;
};

// A clock that stands still until advanced; timers fire in deadline order as time passes.
class ManualClock : public Clock
{
public:
    explicit ManualClock(qint64 startEpochMs = 1767225600000); // 2026-01-01T00:00:00Z
    ~ManualClock() override;

    qint64 epochMs() const override { return m_epoch; }
    qint64 monotonicMs() const override { return m_mono; }
    bool manual() const override { return true; }
    void arm(Timer *timer, qint64 deadline) override;
    void disarm(Timer *timer) override;

    // Moves time forward by ms, firing every timer that falls due on the way (and the ones those
    // arm within the window). Qt events posted by the handlers are processed between firings.
    void advance(qint64 ms);
    // Sets the wall clock without moving the monotonic one or firing timers.
    void setEpochMs(qint64 epochMs) { m_epoch = epochMs; }
    int pendingTimers() const { return int(m_timers.size()); }

    // Installs itself for the lifetime of the guard.
    struct Scope {
        explicit Scope(ManualClock &clock) { Clock::install(&clock); }
        ~Scope() { Clock::install(nullptr); }
    };

private:
    qint64 m_epoch;
    qint64 m_mono = 0;
    std::vector<QPointer<Timer>> m_timers;
};
