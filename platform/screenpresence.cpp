#include "platform/screenpresence.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

ScreenPresence *ScreenPresence::instance()
{
    static QPointer<ScreenPresence> presence;
    if (!presence)
        presence = new ScreenPresence;
    return presence;
}

ScreenPresence::ScreenPresence() : QObject(QCoreApplication::instance())
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    recheck();
}

bool ScreenPresence::eventFilter(QObject *watched, QEvent *event)
{
    // A window's exposure changes with an expose event (an empty one when it is unmapped), and
    // with its showing and hiding; the check itself looks at the few top-level windows.
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Show:
    case QEvent::Hide:
        if (watched->isWindowType())
            recheck();
        break;
    default:
        break;
    }
    return false;
}

void ScreenPresence::recheck()
{
    bool any = false;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        for (QWindow *window : QGuiApplication::topLevelWindows())
            if (window->isVisible() && window->isExposed()) {
                any = true;
                break;
            }
    }
    if (any == exposed)
        return;
    exposed = any;
    emit changed(exposed);
}
