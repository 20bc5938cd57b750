#include "platform/mediamodule.h"

#include "platform/mediabackend.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

namespace {

struct Loaded
{
    const MediaEntry *entry = nullptr;
    QString error;
};

Loaded load()
{
    Loaded result;
    // Only the program's own folder: a module found anywhere else is not ours to run.
    const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/libvornmedia.so");
    QLibrary library(file);
    if (!library.load()) {
        if (!QFileInfo::exists(file)) {
            result.error = QStringLiteral("нет модуля звука и видео (libvornmedia.so)");
            return result;
        }
        // There, but its libraries are missing or the file is damaged: the loader says which.
        qWarning("Звук и видео: модуль не загружается: %s", qPrintable(library.errorString()));
        result.error = QStringLiteral("модуль звука и видео не загружается (libvornmedia.so)");
        return result;
    }
    using EntryFunction = const MediaEntry *(*)();
    const auto function = reinterpret_cast<EntryFunction>(library.resolve(VORN_MEDIA_ENTRY));
    const MediaEntry *entry = function ? function() : nullptr;
    if (!entry) {
        qWarning("Звук и видео: в модуле нет %s: он собран с другим интерфейсом", VORN_MEDIA_ENTRY);
        result.error = QStringLiteral("модуль звука и видео другой версии (libvornmedia.so)");
        return result;
    }
    // Never unloaded: players made by the module live in its code until the program ends.
    result.entry = entry;
    return result;
}

} // namespace

const MediaEntry *MediaModule::entry(QString *error)
{
    static const Loaded loaded = load();
    if (!loaded.entry && error)
        *error = loaded.error;
    return loaded.entry;
}
