/*
 * Picks the source of the list on each call, so a changed setting counts from the next call on,
 * and brings a saved value of either shape to trimmed lines.
 */
#include "calls/iceservers.h"

#include <QSettings>
#include <QVariant>

namespace ice {

QStringList servers()
{
    const QSettings settings;
    const QString key = QStringLiteral("iceServers");
    return settings.contains(key) ? entries(settings.value(key)) : builtServers();
}

QStringList builtServers()
{
    // The build writes this file from its cache entry (cmake/VornIceServers.cmake).
    return QStringList{
#include "builticeservers.inc"
    };
}

QStringList entries(const QVariant &value)
{
    // QSettings can hand a one-element list back as plain text, so both shapes are read.
    const QStringList lines = value.userType() == QMetaType::QStringList ? value.toStringList()
                                                                          : value.toString().split(QLatin1Char('\n'));
    QStringList out;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    return out;
}

} // namespace ice
