// The tray icon on a real X display with a tray host (trayer): the icon docks, reports itself
// available (so closing the window may hide it), and balloons go out without trouble. Skipped
// where there is no display or no trayer.
#include "shell/trayicon.h"
#include "tests/testenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

// libdbus keeps a buffer for the life of the process once Qt has probed the session bus for a
// StatusNotifier host; it is not ours to free.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

class TestTrayHost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void iconDocksInATrayHost();
};

void TestTrayHost::iconDocksInATrayHost()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display");
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (trayer.isEmpty())
        QSKIP("trayer is not installed");

    QWidget window;
    TrayIcon before(&window);
    QVERIFY(!before.available() || QSystemTrayIcon::isSystemTrayAvailable());

    QProcess host;
    host.start(trayer, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--width"),
                        QStringLiteral("10"), QStringLiteral("--height"), QStringLiteral("24")});
    QVERIFY(host.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);

    TrayIcon tray(&window);
    QTRY_VERIFY(tray.icon()->isVisible()); // docks once the event loop runs: the window is hidden
    QVERIFY(tray.available());
    QSignalSpy balloons(&tray, &TrayIcon::balloonShown);
    Chat c;
    c.id = QStringLiteral("g1");
    c.name = QStringLiteral("Работа");
    tray.showNotice(c, QStringLiteral("Работа"), QStringLiteral("Проверка уведомления"), QString(),
                    QStringLiteral("Работа"), QStringLiteral("g1"), QString());
    QCOMPARE(balloons.count(), 1);
    QTest::qWait(300);

    host.terminate();
    if (!host.waitForFinished(3000))
        host.kill();
    host.waitForFinished(3000);
}

// A tray needs real windows: use the X display when there is one.
static void useRealDisplay()
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

VORN_TEST_MAIN_WITH(TestTrayHost, QApplication, QStringLiteral("VornArdisTestTrayHost"), useRealDisplay(), (void)0)

#include "tst_trayhost.moc"
