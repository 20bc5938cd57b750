/*
 * Turns a pasted picture into a PNG file on a worker thread while the caller already holds its
 * path. add() registers an entry and starts the worker, which posts back first the tile picture
 * and then the result of the write; finish() records the latter and emits written(). The entries
 * are changed only in the object's own thread, hence the queued calls. An entry lives until
 * discard() or the destructor removes it with its file.
 */
#include "chat/pastedimages.h"

#include "core/serviceregistry.h"
#include "services/privatetemp.h"

#include <QFile>
#include <QImageWriter>
#include <QPointer>

PastedImages *PastedImages::instance()
{
    // The pointer clears itself when the object is destroyed, so a later call makes a new one.
    static QPointer<PastedImages> images;
    if (!images)
        images = ServiceRegistry::adopt(new PastedImages);
    return images;
}

PastedImages::PastedImages()
{
    // Two pictures are encoded at a time; further ones queue and count as being written meanwhile.
    pool.setMaxThreadCount(2);
}

PastedImages::~PastedImages()
{
    // A worker may still be encoding; its answer is posted to us, so wait for it here.
    pool.waitForDone();
    // Only after the wait: a worker still writing could leave a file behind one already removed.
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        QFile::remove(it.key());
}

QImage PastedImages::coverThumbnail(const QImage &image, int side)
{
    if (image.isNull())
        return {};
    return image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

QString PastedImages::add(const QImage &image)
{
    if (image.isNull())
        return {};
    const QString path = privateTempFile(QStringLiteral("vorn-paste-"), QStringLiteral(".png"));
    if (path.isEmpty())
        return {};
    // Entered before the worker starts, with writing set, so owns() and isWriting() hold as soon
    // as add() returns and both answers find their entry.
    entries.insert(path, Entry());
    QPointer<PastedImages> self(this);
    pool.start([self, path, image] {
        // A quick shrink first (a 4K screenshot is large), then the smooth one: the tile is
        // there long before the PNG is written.
        const QImage small = image.width() > 600 || image.height() > 600
                                 ? image.scaled(600, 600, Qt::KeepAspectRatioByExpanding, Qt::FastTransformation)
                                 : image;
        // A 3840 x 2160 picture is first cut to about 1067 x 600, then smoothly to 256 x 144: the
        // shorter side gets 144.
        const QImage thumb = coverThumbnail(small, 144);
        QMetaObject::invokeMethod(self, [self, path, thumb] {
            if (!self || !self->entries.contains(path))
                return;
            self->entries[path].thumbnail = thumb;
            Q_EMIT self->thumbnailReady(path);
        }, Qt::QueuedConnection);
        QImageWriter writer(path, "png");
        const bool ok = writer.write(image);
        QMetaObject::invokeMethod(self, [self, path, ok] {
            if (self)
                self->finish(path, ok);
        }, Qt::QueuedConnection);
    });
    return path;
}

void PastedImages::finish(const QString &path, bool ok)
{
    auto it = entries.find(path);
    if (it == entries.end())
        return;
    // Set before the signal, so a slot asking isWriting() or whenWritten() sees the final state.
    it->writing = false;
    it->ok = ok;
    if (it->discarded) {
        QFile::remove(path);
        entries.erase(it);
        Q_EMIT written(path, false);
        return;
    }
    Q_EMIT written(path, ok);
}

bool PastedImages::isWriting(const QString &path) const
{
    const auto it = entries.constFind(path);
    return it != entries.cend() && it->writing;
}

QImage PastedImages::thumbnail(const QString &path) const
{
    return entries.value(path).thumbnail;
}

void PastedImages::whenWritten(const QString &path, QObject *context, std::function<void(bool ok)> fn)
{
    const auto it = entries.constFind(path);
    if (it == entries.cend() || !it->writing) {
        // A path without an entry counts as complete and gives true; a finished one gives its
        // recorded result.
        fn(it == entries.cend() || it->ok);
        return;
    }
    // The slot must disconnect itself, but its connection exists only once connect() has returned,
    // so both share it through the pointer.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &PastedImages::written, context, [path, fn, connection](const QString &done, bool ok) {
        if (done != path)
            return;
        QObject::disconnect(*connection);
        fn(ok);
    });
}

void PastedImages::discard(const QString &path)
{
    auto it = entries.find(path);
    if (it == entries.end())
        return;
    if (it->writing) {
        // The worker still has the file open, so only a mark is left. finish() then removes file
        // and entry and reports false to those waiting.
        it->discarded = true;
        return;
    }
    QFile::remove(path);
    entries.erase(it);
}
