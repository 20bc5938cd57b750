#include "settings/updater.h"

#include <QCoreApplication>

Updater *Updater::instance()
{
    static Updater *updater = new Updater;
    return updater;
}

void Updater::check(bool userAsked)
{
    if (state == Checking || state == Downloading || state == Ready)
        return;
    // This build has no update channel: every check finds the running version current.
    state = Idle;
    required = false;
    statusText = QStringLiteral("Установлена последняя версия %1").arg(QCoreApplication::applicationVersion());
    if (userAsked)
        emit changed();
}
