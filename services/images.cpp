#include "services/images.h"

#include "core/clock.h"
#include "core/localsettings.h"
#include "core/serviceaddress.h"
#include "core/serviceregistry.h"
#include "platform/network.h"
#include "services/mediapolicy.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>

namespace {

constexpr qint64 failureQuietMs = 60000;
constexpr int retryDelays[] = {800, 3000, 10000};
constexpr qint64 unseenMs = 1500;

qint64 nowMs()
{
    return Clock::instance().epochMs();
}

QByteArray formatOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QByteArrayLiteral("png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QByteArrayLiteral("jpeg");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QByteArrayLiteral("gif");
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QByteArrayLiteral("webp");
    return {};
}

void prepareReader(QImageReader &reader, const QByteArray &format)
{
    // A reader left to detect the format asks every image format plugin whether it reads the
    // bytes, which loads all of them (and the libraries they link) for the first picture. The
    // common formats are told by their first bytes; only the rest are left to the plugins.
    if (!format.isEmpty()) {
        reader.setFormat(format);
        reader.setAutoDetectImageFormat(false);
    }
}

} // namespace

QString absoluteUrl(const QString &url)
{
    if (url.startsWith(QLatin1Char('/')))
        return baseUrl() + url;
    return url;
}

bool boolSetting(const char *key, bool fallback)
{
    return LocalSettings::instance()->flag(QLatin1String(key), fallback);
}

Images *Images::instance()
{
    static QPointer<Images> images;
    if (!images)
        images = ServiceRegistry::adopt(new Images);
    return images;
}

Images::Images()
{
    // Only recorded until the network module opens: the chat list's avatars make this service
    // before the first window, and nothing here may load the network stack.
    net::useDiskCache(diskCacheDir(), diskBudget);
}

Images::~Images()
{
    for (auto &animation : animations)
        delete animation.reader;
}

QString Images::diskCacheDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
}

QString Images::posterDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/posters");
}

QImage Images::get(const QString &url)
{
    if (url.isEmpty())
        return {};
    if (url.startsWith(QLatin1Char('/'))) {
        auto alias = aliases.constFind(url);
        if (alias != aliases.constEnd()) {
            auto hit = cache.find(alias.value());
            if (hit != cache.end()) {
                hit->lastUse = ++useCounter;
                return hit->image;
            }
            aliases.erase(alias);
        }
    }
    const QString key = absoluteUrl(url);
    auto hit = cache.find(key);
    if (hit != cache.end()) {
        hit->lastUse = ++useCounter;
        if (key != url)
            aliases.insert(url, key);
        return hit->image;
    }
    if (pending.contains(key))
        return {};
    auto quiet = failed.find(key);
    if (quiet != failed.end()) {
        if (nowMs() - quiet.value() < failureQuietMs)
            return {};
        failed.erase(quiet);
    }
    if (!isFetchableMedia(key)) {
        // Another scheme (file:, ftp:, data:, http to a remote host) that a message named: it
        // is never fetched, and it is quiet for a minute like any other failed picture.
        fail(key, 0, QStringLiteral("адрес не разрешён"));
        return {};
    }
    pending.insert(key);
    request(url, key, 0);
    return {};
}

void Images::request(const QString &url, const QString &key, int attempt)
{
    const QUrl target(key, QUrl::TolerantMode);
    NetRequest req;
    req.url = target;
    req.setHeader("User-Agent", userAgent().toUtf8());
    req.cacheLoad = attempt == 0 ? NetRequest::PreferCache : NetRequest::AlwaysNetwork;
    // A picture is media: the disk cache may keep its answer.
    req.keepOnDisk = true;
    // A child of the service: a download still running when it goes is aborted with it.
    NetReply *reply = net::send(req, this);
    connect(reply, &NetReply::finished, this, [this, reply, url, key, attempt] {
        reply->deleteLater();
        onReply(url, key, attempt, reply->status(), reply->fromCache(), reply->failed(), reply->errorString(),
                reply->readAll());
    });
}

QImage Images::decode(const QByteArray &bytes, bool *animated)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    prepareReader(reader, formatOf(bytes));
    reader.setAutoTransform(true);
    const bool moving = reader.supportsAnimation() && reader.imageCount() != 1
                        && bytes.size() <= animationLimit;
    const QSize declared = reader.size();
    if (declared.isValid() && qMax(declared.width(), declared.height()) > maxSide)
        reader.setScaledSize(declared.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (animated)
        *animated = moving && !image.isNull();
    return image;
}

void Images::onReply(const QString &url, const QString &key, int attempt, int status, bool fromCache,
                     bool networkError, const QString &errorString, const QByteArray &bytes)
{
    QImage image;
    bool animated = false;
    if (!networkError && (status == 0 || (status >= 200 && status <= 299)))
        image = decode(bytes, &animated);

    if (image.isNull()) {
        if (fromCache)
            net::removeCached(QUrl(key, QUrl::TolerantMode));
        if (attempt >= 3 || status == 404) {
            pending.remove(key);
            fail(key, status, errorString);
            return;
        }
        Timer::singleShot(retryDelays[attempt], this, [this, url, key, attempt] {
            request(url, key, attempt + 1);
        });
        return;
    }

    pending.remove(key);
    // The encoded bytes of a moving picture are kept beside its first frame and count towards
    // the same budget; they go with it.
    if (const auto old = raw.constFind(key); old != raw.constEnd()) {
        cachedBytes -= old->size();
        raw.erase(old);
    }
    if (animated) {
        raw.insert(key, bytes);
        cachedBytes += bytes.size();
    }
    store(url, key, image);
}

void Images::fail(const QString &key, int status, const QString &errorString)
{
    qWarning("Images: не загрузилось %s: %d %s", key.toLocal8Bit().constData(), status,
             errorString.toLocal8Bit().constData());
    failed.insert(key, nowMs());
}

void Images::store(const QString &url, const QString &key, const QImage &decoded)
{
    const QImage image = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto old = cache.find(key);
    if (old != cache.end()) {
        cachedBytes -= old->image.sizeInBytes();
        cache.erase(old);
    }
    cachedBytes += image.sizeInBytes();
    // Evict before inserting, so the new picture is never its own victim.
    while (cachedBytes > memoryBudget && !cache.isEmpty()) {
        auto victim = cache.begin();
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->lastUse < victim->lastUse)
                victim = it;
        }
        cachedBytes -= victim->image.sizeInBytes();
        if (const auto bytes = raw.constFind(victim.key()); bytes != raw.constEnd() && victim.key() != key) {
            cachedBytes -= bytes->size();
            raw.erase(bytes);
            if (auto moving = animations.find(victim.key()); moving != animations.end()) {
                dropAnimation(moving.value());
                animations.erase(moving);
            }
        }
        cache.erase(victim);
    }
    cache.insert(key, Entry{image, ++useCounter});
    if (key != url && url.startsWith(QLatin1Char('/')))
        aliases.insert(url, key);
    emit ready(url);
    if (key != url)
        emit ready(key);
}

QImage Images::frame(const QString &url)
{
    const QImage image = get(url);
    if (image.isNull())
        return image;
    // The full address only where no alias names it: building it costs more than the rest.
    const auto alias = aliases.constFind(url);
    const QString key = alias != aliases.constEnd()           ? alias.value()
        : url.startsWith(QLatin1Char('/')) ? absoluteUrl(url)
                                           : url;
    auto bytes = raw.constFind(key);
    if (bytes == raw.constEnd())
        return image;
    auto it = animations.find(key);
    if (it == animations.end()) {
        if (!boolSetting("animations", true))
            return image;
        Animation animation;
        animation.buffer = new QBuffer(this);
        animation.buffer->setData(bytes.value());
        animation.buffer->open(QIODevice::ReadOnly);
        animation.timer = new Timer(this);
        animation.timer->setSingleShot(true);
        // A coarse timer may be 5% late on every frame, and a GIF's delays are its rhythm.
        animation.timer->setTimerType(Qt::PreciseTimer);
        connect(animation.timer, &Timer::timeout, this, [this, url, key] { advance(url, key); });
        it = animations.insert(key, animation);
        it->lastSeen = nowMs();
        advance(url, key);
        it = animations.find(key);
        if (!sweep) {
            sweep = new Timer(this);
            sweep->setInterval(1000);
            connect(sweep, &Timer::timeout, this, &Images::sweepAnimations);
        }
        sweep->start();
    }
    if (it == animations.end())
        return image;
    it->lastSeen = nowMs();
    return it->frame.isNull() ? image : it->frame;
}

void Images::advance(const QString &url, const QString &key)
{
    auto it = animations.find(key);
    if (it == animations.end())
        return;
    Animation &animation = it.value();
    if (!animation.reader || !animation.reader->canRead()) {
        delete animation.reader;
        animation.buffer->seek(0);
        // Frames at their own size: the first decode's cap and orientation do not apply here.
        animation.reader = new QImageReader(animation.buffer);
        prepareReader(*animation.reader, formatOf(animation.buffer->data()));
    }
    const QImage next = animation.reader->read();
    if (next.isNull())
        return;
    animation.frame = next.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int delay = animation.reader->nextImageDelay();
    animation.timer->start(delay <= 10 ? 100 : delay);
    emit frameChanged(url);
}

void Images::dropAnimation(Animation &animation)
{
    animation.timer->stop();
    animation.timer->deleteLater();
    delete animation.reader;
    animation.reader = nullptr;
    animation.buffer->deleteLater();
}

void Images::sweepAnimations()
{
    const qint64 now = nowMs();
    for (auto it = animations.begin(); it != animations.end();) {
        if (now - it->lastSeen > unseenMs) {
            dropAnimation(it.value());
            it = animations.erase(it);
        } else {
            ++it;
        }
    }
    if (animations.isEmpty() && sweep)
        sweep->stop();
}

void Images::clear()
{
    net::clearCache();
    QDir(posterDir()).removeRecursively();
    cache.clear();
    aliases.clear();
    raw.clear();
    failed.clear();
    cachedBytes = 0;
}

qint64 Images::cacheSize() const
{
    qint64 total = net::cacheSize();
    const QFileInfoList files = QDir(posterDir()).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files)
        total += file.size();
    return total;
}
