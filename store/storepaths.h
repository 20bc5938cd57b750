#pragma once

#include <QString>
#include <QUrl>

// Identifiers and time texts go into request paths percent-encoded (UTF-8; everything but ASCII
// letters, digits and "-._~"), so that no identifier can reach another path or add a query.
inline QString pathPart(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}
