#pragma once

// A process-wide cache of GUI objects (pixmaps …), which must not outlive the application: emptied
// with the services at every drain, filled again on later use.
//
//     static DrainedCache<QHash<QString, QPixmap>> cache;
//     cache.items().insert(key, pixmap);

#include "core/serviceregistry.h"

template<class Container>
class DrainedCache
{
public:
    Container &items()
    {
        if (!m_armed) {
            m_armed = true;
            ServiceRegistry::addDestroyer([this] {
                m_items.clear();
                m_armed = false;
            });
        }
        return m_items;
    }

private:
    Container m_items;
    bool m_armed = false;
};
