#include "ui/useridle.h"

#include "core/serviceregistry.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>

UserIdle *UserIdle::instance()
{
    static QPointer<UserIdle> watch;
    if (!watch)
        watch = ServiceRegistry::adopt(new UserIdle);
    return watch;
}

UserIdle::UserIdle()
{
    lastInput = Clock::instance().monotonicMs();
    // One timeout per rest at most: input only notes its time, the timeout looks how long ago.
    timer.setSingleShot(true);
    connect(&timer, &Timer::timeout, this, &UserIdle::check);
    timer.start(RestMs);
    qApp->installEventFilter(this);
}

UserIdle::~UserIdle()
{
    setIdle(false);
}

bool UserIdle::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        wake();
        break;
    default:
        break;
    }
    return false;
}

void UserIdle::wake()
{
    lastInput = Clock::instance().monotonicMs();
    if (idle)
        setIdle(false);
    if (!timer.isActive())
        timer.start(RestMs);
}

void UserIdle::check()
{
    const qint64 quiet = Clock::instance().monotonicMs() - lastInput;
    if (quiet >= 0 && quiet < RestMs)
        timer.start(int(RestMs - quiet));
    else
        setIdle(true);
}

void UserIdle::setIdle(bool on)
{
    if (idle == on)
        return;
    idle = on;
    // A flash time of 0 keeps the caret shown without blinking; text fields follow the change.
    if (on) {
        flashTime = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(0);
    } else if (flashTime > 0) {
        QApplication::setCursorFlashTime(flashTime);
    }
    Q_EMIT changed(on);
}
