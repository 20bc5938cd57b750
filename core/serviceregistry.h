#pragma once

#include <functional>

class QObject;

// Owner of the process-wide services (Api, Hub, Store, Images, Theme …). A service's instance()
// creates it on first use and hands it here; main() calls drain() after the event loop, while
// the QApplication still lives, and the services go in reverse order of creation (a service
// created later may use an earlier one until its own destructor has run).
//
//     Images *Images::instance()
//     {
//         static QPointer<Images> images;
//         if (!images)
//             images = ServiceRegistry::adopt(new Images);
//         return images;
//     }
//
// A test that never calls drain() still gets its services destroyed while its application object
// is being torn down (a post routine of QCoreApplication).
class ServiceRegistry
{
public:
    template<class T>
    static T *adopt(T *service)
    {
        add(service);
        return service;
    }
    // For a service that is not a QObject: destroy runs at drain, in the same order.
    static void addDestroyer(std::function<void()> destroy);
    // Destroys every adopted service, newest first. Safe to call twice.
    static void drain();
    static int count();

private:
    static void add(QObject *service);
};
