#pragma once

// The HTTP disk cache of the module's one network access manager. Every request of the program
// passes through that manager, REST calls with messages and phone numbers included, and those must
// not sit on disk in clear after sign-out. So this cache keeps only the answers to requests sent
// as media (keepOnDisk), marked while they run; everything else is never written.

#include <QNetworkDiskCache>
#include <QSet>
#include <QUrl>

class MediaCache : public QNetworkDiskCache
{
    Q_OBJECT
public:
    explicit MediaCache(QObject *parent = nullptr);

    // Marks a URL as media for as long as its download runs (counted, so parallel loaders of
    // one URL do not unmark each other).
    void markMedia(const QUrl &url);
    void unmarkMedia(const QUrl &url);
    bool isMarked(const QUrl &url) const;

    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override;

private:
    static QString keyOf(const QUrl &url);
    QHash<QString, int> m_marked;
};
