#pragma once

#include "core/reply.h"

#include <QObject>
#include <QPointer>

// Ties a REST callback to the lifetime of its owner: once the window, page or panel that asked is
// gone, the reply is dropped instead of touching a dead object. Services that live as long as
// the process pass plain callbacks.
template<class F>
ReplyCallback guarded(QObject *owner, F &&callback)
{
    return [owner = QPointer<QObject>(owner), callback = std::forward<F>(callback)](const Reply &reply) {
        if (owner)
            callback(reply);
    };
}
