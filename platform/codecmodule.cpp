#include "platform/codecmodule.h"

#include "platform/codecjobs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

namespace {

struct Loaded
{
    const CodecEntry *entry = nullptr;
    QString error;
};

Loaded load()
{
    Loaded result;
    // Only the program's own folder: a module found anywhere else is not ours to run.
    const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/libvorncodecs.so");
    QLibrary library(file);
    if (!library.load()) {
        if (!QFileInfo::exists(file)) {
            result.error = QStringLiteral("нет модуля кодеков (libvorncodecs.so)");
            return result;
        }
        // There, but its libraries are missing or the file is damaged: the loader says which.
        qWarning("Кодеки: модуль не загружается: %s", qPrintable(library.errorString()));
        result.error = QStringLiteral("модуль кодеков не загружается (libvorncodecs.so)");
        return result;
    }
    using EntryFunction = const CodecEntry *(*)();
    const auto function = reinterpret_cast<EntryFunction>(library.resolve(VORN_CODECS_ENTRY));
    const CodecEntry *entry = function ? function() : nullptr;
    if (!entry || !entry->remux || !entry->aacEncoder) {
        qWarning("Кодеки: в модуле нет %s: он собран с другим интерфейсом", VORN_CODECS_ENTRY);
        result.error = QStringLiteral("модуль кодеков другой версии (libvorncodecs.so)");
        return result;
    }
    // Never unloaded: jobs made by the module live in its code until the program ends.
    result.entry = entry;
    return result;
}

} // namespace

const CodecEntry *CodecModule::entry(QString *error)
{
    static const Loaded loaded = load();
    if (!loaded.entry && error)
        *error = loaded.error;
    return loaded.entry;
}
