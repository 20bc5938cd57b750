/*
 * Counts the running media downloads of each URL and lets the disk cache store an answer only
 * while its URL is counted.
 */
#include "platform/net/mediacache.h"

MediaCache::MediaCache(QObject *parent)
    : QNetworkDiskCache(parent)
{
}

QString MediaCache::keyOf(const QUrl &url)
{
    // The manager stores entries by the URL without fragment or password.
    return url.adjusted(QUrl::RemoveFragment | QUrl::RemovePassword).toString(QUrl::FullyEncoded);
}

void MediaCache::markMedia(const QUrl &url)
{
    ++m_marked[keyOf(url)];
}

void MediaCache::unmarkMedia(const QUrl &url)
{
    const QString key = keyOf(url);
    auto it = m_marked.find(key);
    if (it == m_marked.end())
        return;
    // Two loaders of one URL count 2; the first to end leaves 1, and the entry stays.
    if (--it.value() <= 0)
        m_marked.erase(it);
}

bool MediaCache::isMarked(const QUrl &url) const
{
    return m_marked.contains(keyOf(url));
}

QIODevice *MediaCache::prepare(const QNetworkCacheMetaData &metaData)
{
    // A null device tells the manager not to store this answer.
    if (!isMarked(metaData.url()))
        return nullptr;
    return QNetworkDiskCache::prepare(metaData);
}
