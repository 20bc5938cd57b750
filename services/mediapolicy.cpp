/*
 * Decides by scheme whether a media address may be opened, and counts the holders of each trusted
 * local file for the life of the process. Trusting, forgetting and checking all reduce a path to
 * the same canonical key, so different spellings of one file meet in one entry.
 */
#include "services/mediapolicy.h"

#include "platform/hostaddress.h"

#include <QFileInfo>
#include <QHash>

namespace {

// Each file with the number of holders that trust it (a composer, a recording).
QHash<QString, int> &trustedFiles()
{
    static QHash<QString, int> files;
    return files;
}

QString canonical(const QString &path)
{
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    // The canonical path is empty for a file that does not exist.
    return real.isEmpty() ? info.absoluteFilePath() : real;
}

} // namespace

bool isLoopbackHost(const QString &host)
{
    return isLoopbackAddress(host);
}

bool isFetchableMedia(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("http"))
        return isLoopbackHost(url.host());
    if (scheme == QLatin1String("file")) {
        const QString path = url.toLocalFile();
        return !path.isEmpty() && trustedFiles().contains(canonical(path));
    }
    return false;
}

bool isFetchableMedia(const QString &url)
{
    return isFetchableMedia(QUrl(url, QUrl::TolerantMode));
}

void trustLocalMedia(const QString &path)
{
    if (!path.isEmpty())
        ++trustedFiles()[canonical(path)];
}

void forgetLocalMedia(const QString &path)
{
    if (path.isEmpty())
        return;
    const auto it = trustedFiles().find(canonical(path));
    // Trusted twice and forgotten once, a file keeps a count of 1; the second forget reaches 0 and
    // removes it.
    if (it != trustedFiles().end() && --it.value() <= 0)
        trustedFiles().erase(it);
}
