/*
 * Keeps the most recently constructed Navigator in one process-wide slot and lets static callers
 * emit its settings signal.
 */
#include "core/navigator.h"

namespace {

QPointer<Navigator> &installed()
{
    static QPointer<Navigator> navigator;
    return navigator;
}

} // namespace

Navigator::Navigator(QObject *parent)
    : QObject(parent)
{
    installed() = this;
}

Navigator::~Navigator()
{
    // A newer navigator may already hold the slot; leave it.
    if (installed() == this)
        installed() = nullptr;
}

Navigator *Navigator::instance()
{
    return installed().data();
}

void Navigator::openSettings(SettingsPage page)
{
    if (Navigator *navigator = instance())
        emit navigator->settingsAsked(int(page));
}
