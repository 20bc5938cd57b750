#include "stories/storymedia.h"

#include "platform/remux.h"
#include "services/images.h"
#include "services/mediapolicy.h"
#include "services/privatetemp.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QUrl>

namespace story {

QImage readPicture(const QString &path, int maxSide)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    QSize size = reader.size();
    // The orientation may swap the sides, which the limit does not care about; scale while
    // decoding (cheap for JPEG) so a 12-megapixel photo never sits in memory at full size.
    if (maxSide > 0 && size.isValid() && std::max(size.width(), size.height()) > maxSide) {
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
    if (preview && QFileInfo(media).isFile()) {
        const QUrl local = QUrl::fromLocalFile(media);
        return isFetchableMedia(local) ? local.toString() : QString();
    }
    const QString url = absoluteUrl(media);
    return isFetchableMedia(url) ? url : QString();
}

QString cleanCopy(const QString &path, bool isVideo, QString *error)
{
    if (isVideo) {
        const QString target = privateTempFile(QStringLiteral("story-"), QStringLiteral(".mp4"));
        if (target.isEmpty()) {
            if (error)
                *error = QStringLiteral("нет временной папки");
            return QString();
        }
        if (!remuxWithoutMetadata(path, target, error)) {
            QFile::remove(target);
            return QString();
        }
        return target;
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        if (error)
            *error = reader.errorString();
        return QString();
    }
    const bool alpha = image.hasAlphaChannel();
    const QString target = privateTempFile(QStringLiteral("story-"), alpha ? QStringLiteral(".png") : QStringLiteral(".jpg"));
    if (target.isEmpty()) {
        if (error)
            *error = QStringLiteral("нет временной папки");
        return QString();
    }
    // A fresh encode of the decoded pixels carries no EXIF, XMP or comments of the original.
    QImageWriter writer(target, alpha ? "png" : "jpeg");
    if (!alpha)
        writer.setQuality(92);
    if (!writer.write(alpha ? image : image.convertToFormat(QImage::Format_RGB32))) {
        if (error)
            *error = writer.errorString();
        QFile::remove(target);
        return QString();
    }
    return target;
}

} // namespace story
