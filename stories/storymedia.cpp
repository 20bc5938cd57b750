/*
 * Decodes local story pictures upright, decides which media addresses may be loaded, and makes the
 * re-encoded photos and remuxed videos that go up to the service. The pool for copies has a single
 * thread, so they run there one at a time. Cancel flags belong to their owners and are remembered
 * weakly in one mutex-guarded list, which lets quitting set the live ones before the pool is
 * destroyed and waits for a running copy.
 */
#include "stories/storymedia.h"

#include "platform/remux.h"
#include "services/images.h"
#include "services/mediapolicy.h"
#include "services/privatetemp.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

namespace story {

QImage readPicture(const QString &path, int maxSide)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    // This is the stored size, before any orientation is applied. It is invalid when the format
    // cannot tell it without decoding; the check after read() covers that case.
    QSize size = reader.size();
    // The orientation may swap the sides, which the limit does not care about; scale while
    // decoding (cheap for JPEG) so a 12-megapixel photo never sits in memory at full size.
    if (maxSide > 0 && size.isValid() && std::max(size.width(), size.height()) > maxSide) {
        // With maxSide 2560 a 4000x3000 photo is decoded at 2560x1920.
        size.scale(maxSide, maxSide, Qt::KeepAspectRatio);
        reader.setScaledSize(size);
    }
    QImage image = reader.read();
    if (image.isNull())
        return image;
    if (maxSide > 0 && std::max(image.width(), image.height()) > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QString playableUrl(const QString &media, bool preview)
{
    if (media.isEmpty())
        return QString();
    // A preview path that is no existing file falls through and is resolved like a service path;
    // both ways must still pass isFetchableMedia.
    if (preview && QFileInfo(media).isFile()) {
        const QUrl local = QUrl::fromLocalFile(media);
        return isFetchableMedia(local) ? local.toString() : QString();
    }
    const QString url = absoluteUrl(media);
    return isFetchableMedia(url) ? url : QString();
}

QString cleanCopy(const QString &path, bool isVideo, QString *error, const std::atomic_bool *cancel)
{
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return QString();
    };
    if (isVideo) {
        Remux remux(path, cancel);
        if (!remux.isValid())
            return failed(remux.error());
        const QString target = privateTempFile(QStringLiteral("story-"), QLatin1Char('.') + remux.suffix());
        if (target.isEmpty())
            return failed(QStringLiteral("нет временной папки"));
        if (!remux.write(target)) {
            // A failed or cancelled write may leave a partial file, and the caller gets no name by
            // which to delete it.
            QFile::remove(target);
            return failed(remux.error());
        }
        return target;
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull())
        return failed(QStringLiteral("снимок не читается"));
    // JPEG cannot store transparency, so pictures with an alpha channel become PNG and the rest
    // JPEG.
    const bool alpha = image.hasAlphaChannel();
    const QString target = privateTempFile(QStringLiteral("story-"), alpha ? QStringLiteral(".png") : QStringLiteral(".jpg"));
    if (target.isEmpty())
        return failed(QStringLiteral("нет временной папки"));
    // A fresh encode of the decoded pixels carries no EXIF, XMP or comments of the original.
    QImageWriter writer(target, alpha ? "png" : "jpeg");
    if (!alpha)
        writer.setQuality(92);
    if (!writer.write(alpha ? image : image.convertToFormat(QImage::Format_RGB32))) {
        QFile::remove(target);
        return failed(QStringLiteral("копия не записывается"));
    }
    return target;
}

namespace {

struct Cancels
{
    QMutex lock;
    std::vector<std::weak_ptr<std::atomic_bool>> handedOut;
};

Cancels &cancels()
{
    static Cancels all;
    return all;
}

} // namespace

CopyCancel copyCancel()
{
    auto cancel = std::make_shared<std::atomic_bool>(false);
    Cancels &all = cancels();
    const QMutexLocker locker(&all.lock);
    // Flags whose owners are gone are dropped here, so the list does not grow with every flag ever
    // handed out.
    std::erase_if(all.handedOut, [](const std::weak_ptr<std::atomic_bool> &c) { return c.expired(); });
    all.handedOut.push_back(cancel);
    return cancel;
}

void cancelAllCopies()
{
    Cancels &all = cancels();
    const QMutexLocker locker(&all.lock);
    for (const std::weak_ptr<std::atomic_bool> &handed : all.handedOut)
        if (const CopyCancel cancel = handed.lock())
            cancel->store(true);
}

QThreadPool *copyWorker()
{
    // The QPointer turns null when the application deletes the pool, so a dangling pointer is not
    // returned.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        // The pool is the application's child, and its end waits for what runs there.
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, pool, &cancelAllCopies);
    }
    return pool;
}

} // namespace story
