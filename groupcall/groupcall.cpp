#include "groupcall/groupcall.h"

#include "core/serviceregistry.h"

#include <QPointer>

#include "calls/callengine.h"
#include "calls/calls.h"

GroupCall *GroupCall::instance()
{
    static QPointer<GroupCall> call;
    if (!call)
        call = ServiceRegistry::adopt(new GroupCall);
    return call;
}

bool GroupCall::start(const QString &id, const QString &name, Mode)
{
    if (id.isEmpty())
        return false;
    // One call session at a time: a one-to-one call holds it.
    if (Calls::instance()->phase != Calls::Idle)
        return false;
    chatId = id;
    title = name;
    participants.clear();
    // Joining needs the call media library; without it there is nothing to connect.
    if (!CallEngine::instance()->load()) {
        notice = CallEngine::instance()->error;
        active = false;
        emit changed();
        return false;
    }
    notice = QStringLiteral("Подключение…");
    active = true;
    emit opened();
    emit changed();
    return true;
}

void GroupCall::leave()
{
    if (!active && participants.isEmpty())
        return;
    active = false;
    participants.clear();
    notice.clear();
    emit changed();
    emit closed();
}
