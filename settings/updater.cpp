#include "settings/updater.h"

#include "core/serviceregistry.h"

#include <QPointer>

#include <QCoreApplication>

Updater *Updater::instance()
{
    static QPointer<Updater> updater;
    if (!updater)
        updater = ServiceRegistry::adopt(new Updater);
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
