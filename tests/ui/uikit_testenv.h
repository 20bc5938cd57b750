/*
 * Gives a UI test process a private home through testenv, then fixes its time zone, platform and
 * Qt standard paths. It works by changing the process environment, so it has to run before
 * QApplication is built. The macro writes a main() that keeps this order.
 */
#pragma once

// Every UI-kit test runs with its own settings and standard folders, in the C locale's time zone
// UTC, on the offscreen platform.

#include "tests/testenv.h"

#include <QByteArray>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

inline void prepareUiKitTestEnvironment(const char *name)
{
    testenv::isolate();
    const QString home = testenv::privateHome().path();
    // A runtime folder that is already set is kept. A new one is open to its owner alone, as the
    // XDG rules demand.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        QDir().mkpath(home + QStringLiteral("/run"));
        QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", (home + QStringLiteral("/run")).toLocal8Bit());
    }
    qputenv("TZ", "UTC");
    // A platform chosen by the caller wins, so QT_QPA_PLATFORM=xcb shows the windows on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    Q_UNUSED(name);
}

// The test object is made after QApplication, so it may hold widgets. The name must be a string
// literal because QStringLiteral is applied to it.
#define VORN_UIKIT_TEST_MAIN(TestClass, name)                                                                    \
    int main(int argc, char **argv)                                                                               \
    {                                                                                                             \
        prepareUiKitTestEnvironment(name);                                                                        \
        QApplication app(argc, argv);                                                                             \
        QCoreApplication::setOrganizationName(QStringLiteral("VornArdisTest"));                                   \
        QCoreApplication::setApplicationName(QStringLiteral(name));                                               \
        TestClass tc;                                                                                             \
        return QTest::qExec(&tc, argc, argv);                                                                     \
    }
