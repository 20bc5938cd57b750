/*
 * Makes a still picture of a video by playing it until a frame is good enough, one video at a
 * time. A request looks in memory, then on disk, and then joins a queue; startNext plays the head,
 * onFrame chooses a frame, and finish stores it and schedules the next. A non-empty `current`
 * marks the player as busy. Player errors and the watchdog end an item through the same finish,
 * with a null image, so one bad video does not hold up the queue.
 */
#include "services/posters.h"

#include "core/clock.h"
#include "core/serviceregistry.h"
#include "platform/mediaplayer.h"
#include "services/images.h"
#include "services/mediapolicy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

Posters *Posters::instance()
{
    static QPointer<Posters> posters;
    if (!posters)
        posters = ServiceRegistry::adopt(new Posters);
    return posters;
}

Posters::Posters()
{
    watchdog = new Timer(this);
    watchdog->setSingleShot(true);
    watchdog->setInterval(watchdogMs);
    connect(watchdog, &Timer::timeout, this, [this] { finish({}); });
}

// The media backend comes up with the first video that needs a poster made, not with the views
// that ask for posters (most are already on disk or never needed).
MediaPlayer *Posters::media()
{
    if (player)
        return player;
    // Pictures and no audio output: extraction is silent.
    player = new MediaPlayer(MediaPlayer::Video, this);
    connect(player, &MediaPlayer::videoFrameChanged, this, &Posters::onFrame);
    connect(player, &MediaPlayer::errorOccurred, this, [this](MediaPlayer::Error, const QString &) {
        // An error that arrives between items has nothing to finish.
        if (!current.isEmpty())
            finish({});
    });
    return player;
}

Posters::~Posters() = default;

QString Posters::basePath(const QString &key)
{
    const QString folder = Images::posterDir();
    QDir().mkpath(folder);
    // Hashing gives a file name of fixed length and plain hex digits, whatever characters the
    // address holds.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return folder + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral("-2");
}

QString Posters::keyOf(const QString &url)
{
    if (!url.startsWith(QLatin1Char('/')))
        return url;
    auto alias = aliases.constFind(url);
    if (alias != aliases.constEnd())
        return alias.value();
    const QString key = absoluteUrl(url);
    aliases.insert(url, key);
    return key;
}

QImage Posters::poster(const QString &url)
{
    const QString key = keyOf(url);
    if (key.isEmpty())
        return {};
    auto hit = posters.constFind(key);
    if (hit != posters.constEnd())
        return hit.value();
    // Keys are not taken out again, so each gets one look at the disk and at most one extraction;
    // a video that failed is not retried by this object.
    if (pending.contains(key))
        return {};
    pending.insert(key);
    const QString base = basePath(key);
    const QImage stored(base + QStringLiteral(".jpg"));
    if (stored.isNull()) {
        // Only addresses a message may name are played; anything else stays without poster.
        if (isFetchableMedia(key)) {
            queue.append(key);
            if (current.isEmpty())
                scheduleNext();
        }
        return {};
    }
    // A missing length file does not spoil the poster: the duration just stays 0, meaning unknown.
    QFile length(base + QStringLiteral(".ms"));
    if (length.open(QIODevice::ReadOnly))
        durations.insert(key, QString::fromLatin1(length.readAll()).trimmed().toLongLong());
    posters.insert(key, stored);
    return stored;
}

qint64 Posters::duration(const QString &url) const
{
    const QString key = url.startsWith(QLatin1Char('/')) ? aliases.value(url, absoluteUrl(url)) : url;
    return durations.value(key, 0);
}

void Posters::scheduleNext()
{
    // A deferral, not a wait: the next video starts once the current handlers have returned.
    QTimer::singleShot(0, this, [this] { startNext(); });
}

void Posters::startNext()
{
    // Several deferred starts can be waiting at once; the first takes the item and the others
    // leave here.
    if (!current.isEmpty() || queue.isEmpty())
        return;
    current = queue.takeFirst();
    media()->setSource(QUrl(current, QUrl::TolerantMode));
    player->play();
    watchdog->start();
}

bool Posters::isDark(const QImage &image)
{
    if (image.isNull())
        return true;
    const int w = image.width();
    const int h = image.height();
    int sum = 0;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            // The samples run from edge to edge: a width of 480 gives columns 0, 68, 136 and so on
            // up to 479.
            const QRgb p = image.pixel(i * (w - 1) / 7, j * (h - 1) / 7);
            sum += (299 * qRed(p) + 587 * qGreen(p) + 114 * qBlue(p)) / 1000;
        }
    }
    // 64 samples summing to 1280 average 20 on the scale of 0 to 255.
    return sum < 1280;
}

void Posters::onFrame(const VideoFrame &frame)
{
    if (current.isEmpty() || !frame.isValid())
        return;
    const QImage image = frame.toImage();
    if (image.isNull())
        return;
    // Dark frames are passed over only up to this position: 1000 ms for a 2-second clip, 3000 ms
    // for a long one or one of unknown length. After that even a black frame is taken, so a black
    // video still gets a poster.
    qint64 limit = 3000;
    const qint64 d = player->duration();
    if (d > 0)
        limit = qMin(d / 2, qint64(3000));
    if (isDark(image) && player->position() < limit)
        return;
    finish(image);
}

void Posters::finish(const QImage &found)
{
    const QString key = current;
    // Cleared before the player is stopped, so that a late frame or error caused by the stop is
    // ignored instead of finishing the item twice.
    current.clear();
    watchdog->stop();
    // Read while the source is still set; clearing it below takes the length away.
    const qint64 d = media()->duration();
    player->stop();
    player->setSource(QUrl());
    if (!found.isNull() && !key.isEmpty()) {
        QImage image = found;
        // Only ever shrinks: 1920 x 1080 becomes 480 x 270, while a smaller picture keeps its
        // size.
        if (image.width() > maxSide || image.height() > maxSide)
            image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image = image.convertToFormat(QImage::Format_RGB32);
        posters.insert(key, image);
        durations.insert(key, d);
        const QString base = basePath(key);
        // Each file is replaced whole or not at all: a full disk leaves no half picture that a
        // later start would take for the poster.
        QSaveFile picture(base + QStringLiteral(".jpg"));
        // The length is written only after the picture is in place, as poster reads it only when
        // the picture loads. If saving fails, the poster still serves from memory.
        if (picture.open(QIODevice::WriteOnly) && image.save(&picture, "JPG", 85) && picture.commit()) {
            QSaveFile length(base + QStringLiteral(".ms"));
            if (length.open(QIODevice::WriteOnly)) {
                length.write(QByteArray::number(d));
                length.commit();
            }
        }
        emit ready();
    }
    scheduleNext();
}
