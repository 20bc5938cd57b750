#pragma once

// Shared set-up of every test process: its own home and XDG folders (settings, session file, key
// file, caches), made before the application object so tests running side by side never share
// them, and the product identity.

#include "core/version.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace testenv {

inline QTemporaryDir &privateHome()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vorn-test-XXXXXX"));
    return dir;
}

// Before the application object: private folders for everything the process writes.
inline void isolate()
{
    const QByteArray home = privateHome().path().toUtf8();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CACHE_HOME", home + "/cache");
    qputenv("XDG_STATE_HOME", home + "/state");
}

// Temporary files of the process (and of the tools it runs) inside its private home as well.
inline void isolateTemp()
{
    const QByteArray home = privateHome().path().toUtf8();
    qputenv("TMPDIR", home + "/tmp");
    QDir().mkpath(QString::fromUtf8(home + "/tmp"));
}

// The environment of a program a test starts in a home of its own: everything it keeps lies there.
inline QProcessEnvironment homeEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    // The program runs once per account name: a name of the home's own, so programs of tests
    // running side by side (and a developer's own) never hand over to one another.
    env.insert(QStringLiteral("USERNAME"),
               QStringLiteral("vorntest-")
                   + QString::fromLatin1(QCryptographicHash::hash(home.toUtf8(), QCryptographicHash::Sha1).toHex().left(12)));
    return env;
}

// The same for a program in a call: the media library's headless sound (and, with camera, its
// headless camera) and ICE over loopback only.
inline QProcessEnvironment callEnvironment(const QString &home, bool camera = false)
{
    QProcessEnvironment env = homeEnvironment(home);
    env.insert(QStringLiteral("VORN_CALL_HEADLESS_AUDIO"), QStringLiteral("1"));
    env.insert(QStringLiteral("VORN_CALL_LOOPBACK_ICE"), QStringLiteral("1"));
    if (camera)
        env.insert(QStringLiteral("VORN_CALL_HEADLESS_VIDEO"), QStringLiteral("1"));
    return env;
}

// Resident memory of a process (this one when no pid is given), in KiB; -1 when unreadable.
inline long residentKb(qint64 pid = 0)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

inline void identify(const QString &applicationName = QStringLiteral("VornArdis"))
{
    QCoreApplication::setOrganizationName(QStringLiteral("VornArdis"));
    QCoreApplication::setApplicationName(applicationName);
    QCoreApplication::setApplicationVersion(programVersion());
    QStandardPaths::setTestModeEnabled(true);
}

} // namespace testenv

// QTEST_MAIN with private folders set before the application exists (the test includes <QTest>). `prepare` runs first (further
// environment), `configure` once the application object lives.
#define VORN_TEST_MAIN_WITH(TestObject, App, applicationName, prepare, configure)                      \
    int main(int argc, char **argv)                                                                    \
    {                                                                                                  \
        testenv::isolate();                                                                            \
        prepare;                                                                                       \
        App app(argc, argv);                                                                           \
        testenv::identify(applicationName);                                                            \
        configure;                                                                                     \
        TestObject tc;                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                          \
    }

#define VORN_TEST_MAIN(TestObject, App, applicationName)                                               \
    VORN_TEST_MAIN_WITH(TestObject, App, applicationName, (void)0, (void)0)
