#include "platform/codecmodule.h"

#include "platform/codecjobs.h"

#include <QCoreApplication>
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
    const QString missing = QStringLiteral("нет модуля кодеков (libvorncodecs.so)");
    // Only the program's own folder: a module found anywhere else is not ours to run.
    QLibrary library(QCoreApplication::applicationDirPath() + QStringLiteral("/vorncodecs"));
    if (!library.load()) {
        result.error = missing;
        return result;
    }
    using EntryFunction = const CodecEntry *(*)();
    const auto function = reinterpret_cast<EntryFunction>(library.resolve(VORN_CODECS_ENTRY));
    const CodecEntry *entry = function ? function() : nullptr;
    if (!entry || entry->version != codecEntryVersion || !entry->remux || !entry->aacEncoder) {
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
