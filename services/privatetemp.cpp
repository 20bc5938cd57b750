/*
 * Hands out empty files inside one temporary folder shared by the whole process.
 */
#include "services/privatetemp.h"

#include <QDir>
#include <QMutex>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <memory>

QString privateTempDir()
{
    // Worker threads make files here too (clean copies of story videos).
    static QMutex guard;
    const QMutexLocker lock(&guard);
    static std::unique_ptr<QTemporaryDir> dir;
    // A failed creation leaves an invalid object behind, so the next call tries again.
    if (!dir || !dir->isValid())
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vornardis-XXXXXX"));
    return dir->isValid() ? dir->path() : QString();
}

QString privateTempFile(const QString &prefix, const QString &suffix)
{
    const QString folder = privateTempDir();
    if (folder.isEmpty())
        return {};
    QTemporaryFile file(folder + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX") + suffix);
    // Otherwise the destructor would delete the file on return and the caller would get the path
    // of nothing.
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    return file.fileName();
}
