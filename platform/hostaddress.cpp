/*
 * Decides from the text alone, with no name lookup: first the word localhost, then IPv4, then
 * IPv6. Any other host name gives false, even one that resolves to this machine.
 */
#include "platform/hostaddress.h"

#include <arpa/inet.h>

#include <cstring>

bool isLoopbackAddress(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QString bare = host;
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    const QByteArray text = bare.toLatin1();
    // inet_pton stops at the first NUL, so text with one inside would be judged by its beginning
    // only.
    if (text.isEmpty() || text.contains('\0'))
        return false;
    unsigned char v4[4];
    if (::inet_pton(AF_INET, text.constData(), v4) == 1)
        return v4[0] == 127;
    unsigned char v6[16];
    if (::inet_pton(AF_INET6, text.constData(), v6) != 1)
        return false;
    static const unsigned char loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(v6, loopback6, 16) == 0)
        return true;
    // ::ffff:127.x.y.z
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(v6, mapped, 12) == 0 && v6[12] == 127;
}
