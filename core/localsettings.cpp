/*
 * Keeps each setting in memory after its first read from QSettings, writes changes to the store
 * before the cache, and raises a counter that outlives the object, so a replaced instance also
 * shows as a change.
 */
#include "core/localsettings.h"

#include "core/serviceregistry.h"

#include <QPointer>
#include <QSettings>

namespace {

quint64 generationCount = 0;

} // namespace

LocalSettings::LocalSettings()
{
    ++generationCount;
}

LocalSettings::~LocalSettings()
{
    ++generationCount;
}

quint64 LocalSettings::generation()
{
    return generationCount;
}

LocalSettings *LocalSettings::instance()
{
    static QPointer<LocalSettings> settings;
    // The QPointer becomes null when the object is destroyed, so the next call builds a new one
    // instead of returning a dangling pointer.
    if (!settings)
        settings = ServiceRegistry::adopt(new LocalSettings);
    return settings;
}

bool LocalSettings::flag(const QString &key, bool fallback)
{
    auto it = kept.constFind(key);
    // An absent key is kept as absent: another reader may ask with another fallback.
    if (it == kept.constEnd())
        it = kept.insert(key, QSettings().value(key));
    return it->isValid() ? it->toBool() : fallback;
}

void LocalSettings::setFlag(const QString &key, bool on)
{
    QSettings().setValue(key, on);
    const auto it = kept.constFind(key);
    const bool same = it != kept.constEnd() && it->isValid() && it->toBool() == on;
    kept.insert(key, on);
    ++generationCount;
    if (!same)
        Q_EMIT changed(key);
}

void LocalSettings::reload()
{
    kept.clear();
    ++generationCount;
}
