#pragma once

#include "core/clock.h"

#include <QObject>

// Whether the user has left the program's windows alone for a while: no key, button, wheel or
// pointer movement in any of them. What only draws the eye (the music button's pulse while no
// music plays, the text caret's blinking) rests then, so that a window left open costs nothing;
// the next input wakes it.
class UserIdle : public QObject
{
    Q_OBJECT
public:
    static UserIdle *instance();
    ~UserIdle() override;

    bool isIdle() const { return idle; }
    // Notes the user's doing that comes without input events of its own (text put into a field).
    void wake();
    static constexpr int RestMs = 10000;

Q_SIGNALS:
    void changed(bool idle);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UserIdle();
    void check();
    void setIdle(bool on);

    Timer timer{this};
    qint64 lastInput = 0; // monotonic
    bool idle = false;
    int flashTime = 0; // the caret's own flash time, kept while it rests
};
