#pragma once

// Runs a copy of this test program beside a module file in dir, as its own process that only asks
// the loader what it makes of the module ("whatTheModuleSays"), and returns what it printed.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace moduleprobe {

// Empty when the copy could not be made; the test then fails on its own check of the output.
inline QString run(const QString &dir, QProcess::ExitStatus *status = nullptr)
{
    const QString program = dir + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (!QFile::exists(program) && !QFile::copy(QCoreApplication::applicationFilePath(), program))
        return {};
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORN_MODULE_PROBE"), QStringLiteral("1"));
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(program, {QStringLiteral("whatTheModuleSays")});
    if (!probe.waitForFinished(30000))
        return {};
    if (status)
        *status = probe.exitStatus();
    return QString::fromUtf8(probe.readAll());
}

} // namespace moduleprobe
