#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>

// Pictures pasted into the input box. Each gets a file of its own in the private temporary
// folder under a random name; the PNG is encoded on a worker thread, so a 4K screenshot never
// stalls the window, and a small tile picture is made first so the pending attachment shows at
// once. The file goes when its attachment is dropped or sent (discard).
class PastedImages : public QObject
{
    Q_OBJECT
public:
    static PastedImages *instance();
    ~PastedImages() override;

    // Reserves the file and starts writing the picture into it; its path, or empty when no
    // private file could be made.
    QString add(const QImage &image);
    bool owns(const QString &path) const { return entries.contains(path); }
    bool isWriting(const QString &path) const;
    // The tile picture (covering 144 x 144) once made, else null.
    QImage thumbnail(const QString &path) const;
    // Runs fn(ok) once the file is complete (at once when it already is or is not ours), unless
    // context is gone by then.
    void whenWritten(const QString &path, QObject *context, std::function<void(bool ok)> fn);
    // Removes the file (once any write has finished) and forgets it.
    void discard(const QString &path);

    // The size a tile picture is made at: the picture scaled to cover side x side.
    static QImage coverThumbnail(const QImage &image, int side);

Q_SIGNALS:
    void thumbnailReady(const QString &path);
    void written(const QString &path, bool ok);

private:
    PastedImages();
    void finish(const QString &path, bool ok);

    struct Entry
    {
        QImage thumbnail;
        bool writing = true;
        bool ok = false;
        bool discarded = false;
    };
    QHash<QString, Entry> entries;
    QThreadPool pool;
};
