/*
 * Keeps services and destroy functions in one list, in order of arrival, and empties it from the
 * back.
 */
#include "core/serviceregistry.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <vector>

namespace {

struct Entry
{
    // Becomes null if the service is deleted elsewhere; drain then deletes null, which does
    // nothing.
    QPointer<QObject> object;
    std::function<void()> destroy;
};

std::vector<Entry> &entries()
{
    static std::vector<Entry> list;
    return list;
}

bool postRoutineInstalled = false;

void installPostRoutine()
{
    if (postRoutineInstalled || !QCoreApplication::instance())
        return;
    postRoutineInstalled = true;
    qAddPostRoutine([] {
        ServiceRegistry::drain();
        // Lets a later application object in the same process get its own routine.
        postRoutineInstalled = false;
    });
}

} // namespace

void ServiceRegistry::add(QObject *service)
{
    entries().push_back({service, {}});
    installPostRoutine();
}

void ServiceRegistry::addDestroyer(std::function<void()> destroy)
{
    entries().push_back({{}, std::move(destroy)});
    installPostRoutine();
}

void ServiceRegistry::drain()
{
    // A destructor may create or adopt another service; keep going until nothing is left.
    auto &list = entries();
    while (!list.empty()) {
        // Taken off the list first: a destructor that adds a service may reallocate the vector and
        // invalidate a reference.
        Entry e = std::move(list.back());
        list.pop_back();
        if (e.destroy)
            e.destroy();
        else
            delete e.object.data();
    }
}

int ServiceRegistry::count()
{
    return int(entries().size());
}
