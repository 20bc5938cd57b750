/*
 * Loads a library from the program's own directory, calls its entry function and returns the table
 * it gives. A failure returns early with an error text for the user.
 */
#include "platform/ownmodule.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

namespace ownmodule {

Opened open(const Names &names, bool (*complete)(const void *table))
{
    Opened result;
    const QString fileName = QString::fromLatin1(names.file);
    const QString what = QString::fromUtf8(names.what);
    const QString file = QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName;
    // Destroying a QLibrary does not unload the library, so the table stays valid after this local
    // is gone.
    QLibrary library(file);
    if (!library.load()) {
        if (!QFileInfo::exists(file)) {
            result.error = QStringLiteral("нет модуля %1 (%2)").arg(what, fileName);
            return result;
        }
        // There, but its libraries are missing or the file is damaged: the loader says which.
        qWarning("%s: модуль не загружается: %s", names.topic, qPrintable(library.errorString()));
        result.error = QStringLiteral("модуль %1 не загружается (%2)").arg(what, fileName);
        return result;
    }
    using EntryFunction = const void *(*)();
    const auto function = reinterpret_cast<EntryFunction>(library.resolve(names.entry));
    const void *table = function ? function() : nullptr;
    // The network module's entry name contains its interface number, so a build with another
    // number fails to resolve and ends here with a null table. The complete check is optional.
    if (!table || (complete && !complete(table))) {
        qWarning("%s: в модуле нет %s: он собран с другим интерфейсом", names.topic, names.entry);
        result.error = QStringLiteral("модуль %1 другой версии (%2)").arg(what, fileName);
        return result;
    }
    result.table = table;
    return result;
}

} // namespace ownmodule
