#pragma once

#include <QHash>
#include <QObject>

#include <functional>
#include <future>

class QSocketNotifier;
class QWindow;

// Whether any of the program's windows is on the screen: shown, exposed and not fully covered by
// other windows; hidden in the tray, minimised or unmapped, none is. Work that only feeds what a
// window shows (a player's progress, the ring clock) waits while none is, and catches up when
// changed(true) says one is again.
class ScreenPresence : public QObject
{
    Q_OBJECT
public:
    static ScreenPresence *instance();
    ~ScreenPresence() override;
    bool anyExposed() const { return exposed; }

    // What reports feed only a window's picture (a player's position): the returned callable runs
    // tell while a window is on the screen and drops the report otherwise; when a window shows
    // again, tell runs once at once if worth says there is something to show. context bounds both.
    std::function<void()> whileShown(QObject *context, std::function<void()> tell, std::function<bool()> worth);

Q_SIGNALS:
    void changed(bool anyExposed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ScreenPresence();
    void recheck();
    // X11 without a compositor: a window under others gets no expose and Qt goes on painting
    // it. The server tells a client that asks for visibility changes when one is fully covered.
    void watchCovering(QWindow *window);
    void readCovering();
    void takeConnection(); // the connection opened beside the start, once it is needed

    bool exposed = false;
    void *x11 = nullptr; // the connection that asks, when on X11
    std::future<void *> opening;
    QSocketNotifier *x11Notifier = nullptr;
    QHash<quint32, bool> covered; // X window -> fully covered
};
