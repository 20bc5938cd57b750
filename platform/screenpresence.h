#pragma once

#include <QObject>

// Whether any of the program's windows is on the screen: shown and exposed, not hidden in the
// tray, minimised or unmapped. Work that only feeds what a window shows (a player's progress,
// a spinner) waits while none is, and catches up when changed(true) says one is again.
class ScreenPresence : public QObject
{
    Q_OBJECT
public:
    static ScreenPresence *instance();
    bool anyExposed() const { return exposed; }

Q_SIGNALS:
    void changed(bool anyExposed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ScreenPresence();
    void recheck();

    bool exposed = false;
};
