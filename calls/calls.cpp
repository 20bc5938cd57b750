#include "calls/calls.h"

#include "core/serviceregistry.h"

#include <QPointer>

#include "core/clock.h"

Calls *Calls::instance()
{
    static QPointer<Calls> calls;
    if (!calls)
        calls = ServiceRegistry::adopt(new Calls);
    return calls;
}

void Calls::preview(const QString &stateText, const QString &name, const QString &avatarUrl)
{
    if (stateText == QLatin1String("preview"))
        state = Preview;
    else if (stateText == QLatin1String("ringing"))
        state = Ringing;
    else if (stateText == QLatin1String("talking"))
        state = Talking;
    else
        state = Outgoing;
    peerName = name;
    peerAvatar = avatarUrl;
    startedAtMs = Clock::instance().monotonicMs();
    emit changed();
}

void Calls::hangUp()
{
    if (state == Idle)
        return;
    state = Idle;
    emit changed();
    emit ended();
}
