#include "platform/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace autostart {

namespace {

// Exec= quoting of the desktop entry format: the path in double quotes with ", `, $ and the
// backslash escaped, every backslash doubled once more for the string level of the file, and % written
// as %% (field codes).
QString quotedExec(const QString &path)
{
    QString quoted;
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart/vornardis.desktop");
}

bool enabled()
{
    return QFileInfo::exists(entryPath());
}

bool setEnabled(bool on)
{
    const QString path = entryPath();
    if (!on)
        return !QFileInfo::exists(path) || QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Through the "current" link when the program runs from a self-updating install, so the
    // entry starts whichever version is current at the next session.
    QString program = QCoreApplication::applicationFilePath();
    const QFileInfo running(program);
    const QString viaCurrent = running.absolutePath() + QStringLiteral("/../current/") + running.fileName();
    if (QFileInfo(viaCurrent).canonicalFilePath() == running.canonicalFilePath())
        program = QDir::cleanPath(viaCurrent);
    const QString text = entryText(program);
    if (text.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

QString entryText(const QString &program)
{
    // The entry is line-based: a line break (or any other control character) in the path would
    // end the Exec= line and let the rest of the name write keys of its own.
    for (QChar c : program)
        if (c.category() == QChar::Other_Control)
            return {};
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=ВорнАрдис\n"
                          "Comment=Мессенджер ВорнАрдис\n"
                          "Exec=%1 --tray\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quotedExec(program));
}

} // namespace autostart
