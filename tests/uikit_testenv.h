/*
 * Builds a throwaway home folder and points the environment of the test process at it before Qt
 * starts. The function must run ahead of QApplication, and the macro supplies a main() that does
 * so and then hands the test class to QTest.
 */
#pragma once

// Every UI-kit test runs with its own settings and standard folders, in the C locale's time zone
// UTC, on the offscreen platform.

#include <QByteArray>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

inline void prepareUiKitTestEnvironment(const char *name)
{
    // Static, so the folder lasts until the process exits. A plain local would delete it on
    // return, while HOME and the XDG variables still pointed there.
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/vorn-uikit-XXXXXX"));
    const QByteArray root = home.path().toLocal8Bit();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    // Only a missing runtime folder is replaced, and this is the one subfolder created here;
    // config, data and cache are merely named.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        QDir().mkpath(home.path() + QStringLiteral("/run"));
        QFile::setPermissions(home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", root + "/run");
    }
    qputenv("TZ", "UTC");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    Q_UNUSED(name);
}

// Expands to a whole main(), so use it once per test program, where QApplication and QTest are
// declared. The result of qExec becomes the exit code.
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
