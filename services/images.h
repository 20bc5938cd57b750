#pragma once

// Every picture a widget draws by URL: avatars, photos, stickers, covers. A paint handler asks;
// a hit comes back at once, a miss returns a null image and starts one background download,
// after which `ready` tells the widget to repaint and ask again. Animated pictures play frame by
// frame only while somebody draws them.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

class QBuffer;
class QImageReader;
class Timer;

class Images : public QObject
{
    Q_OBJECT
public:
    static Images *instance();
    ~Images() override;

    static constexpr qint64 memoryBudget = 402653184;   // 384 MiB of decoded pixels
    static constexpr qint64 diskBudget = 536870912;     // 512 MiB on disk
    static constexpr qint64 animationLimit = 8388608;   // 8 MiB of encoded animation
    static constexpr int maxSide = 1600;                // longest side of a decoded still

    // The decoded image, or a null image while it is not in memory (a download then starts,
    // unless one runs or the URL failed within the last minute). Never blocks.
    QImage get(const QString &url);
    // Like get, but for an animated picture its current frame (animation starts on first use
    // when the "animations" setting allows it).
    QImage frame(const QString &url);
    // Empties the disk cache, the poster folder and the memory tables.
    void clear();
    // Bytes on disk of the image cache and the poster folder.
    qint64 cacheSize() const;

    // The first frame of encoded picture bytes, auto-oriented, scaled down so that its longest
    // side is at most maxSide; animated tells whether it should play. Null when undecodable.
    static QImage decode(const QByteArray &bytes, bool *animated = nullptr);

    // The folders of the two caches.
    static QString diskCacheDir();
    static QString posterDir();

Q_SIGNALS:
    void ready(const QString &url);
    void frameChanged(const QString &url);

private:
    Images();
    struct Entry
    {
        QImage image;
        qint64 lastUse = 0;
    };
    struct Animation
    {
        QBuffer *buffer = nullptr;
        QImageReader *reader = nullptr;
        Timer *timer = nullptr;
        QImage frame;
        qint64 lastSeen = 0;
    };

    void request(const QString &url, const QString &key, int attempt);
    void onReply(const QString &url, const QString &key, int attempt, int status, bool fromCache,
                 bool networkError, const QString &errorString, const QByteArray &bytes);
    void fail(const QString &key, int status, const QString &errorString);
    void store(const QString &url, const QString &key, const QImage &image);
    void advance(const QString &url, const QString &key);
    void sweepAnimations();
    void dropAnimation(Animation &animation);

    QHash<QString, QByteArray> raw;
    QHash<QString, Animation> animations;
    Timer *sweep = nullptr;
    QHash<QString, Entry> cache;
    qint64 useCounter = 0;
    QSet<QString> pending;
    QHash<QString, qint64> failed;
    qint64 cachedBytes = 0;
    // Service path -> key of a picture in `cache`. Working out the key means reading the service
    // address from the settings, far too slow for a paint handler; a stale alias (evicted key)
    // is dropped on sight.
    QHash<QString, QString> aliases;
};

// A service path ("/…") becomes the service's address followed by it; anything else stays as it
// is. Images, posters and the player key everything by this form.
QString absoluteUrl(const QString &url);
// An on/off switch of the settings store, the fallback when it is absent.
bool boolSetting(const char *key, bool fallback);
