#include "services/restpath.h"

#include <QUrl>

bool isPlainId(const QString &id)
{
    if (id.isEmpty() || id.size() > 128 || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    for (const QChar c : id) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                        || u == '-' || u == '_' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}

QString pathSegment(const QString &id)
{
    if (!isPlainId(id))
        return {};
    // A plain identifier encodes to itself; encoding anyway keeps the rule in one place.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}
