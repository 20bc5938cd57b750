#pragma once

// A process-wide cache of GUI objects (pixmaps …), which must not outlive the application: emptied
// with the services at every drain, filled again on later use.
//
//     static DrainedCache<QHash<QString, QPixmap>> cache;
//     cache.items().insert(key, pixmap);

#include "core/serviceregistry.h"

#include <QHash>
#include <QString>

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

// Values kept by key with the bytes they hold, forgotten all at once when a new one would pass
// the limit: a few screens of labels, icons or layouts, made again on the next paint.
template<class T>
struct Kept
{
    QHash<QString, T> items;
    qsizetype bytes = 0;
    void clear()
    {
        items.clear();
        bytes = 0;
    }
    // Makes room for cost more bytes within limit.
    void reserve(qsizetype cost, qsizetype limit)
    {
        if (bytes + cost > limit)
            clear();
        bytes += cost;
    }
};
