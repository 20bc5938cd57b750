// Pictures of the sign-in steps for a look by eye: shell_shots <folder>.

#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "shell/loginview.h"
#include "ui/frame.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Set before the application object and any QSettings exist, so that what the run stores lands
    // in the temporary folder and goes with it.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("VornArdis"));
    QApplication::setApplicationName(QStringLiteral("VornArdis"));
    QStandardPaths::setTestModeEnabled(true);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    dev::Server server;
    server.listen(0);
    // The address is known only once the server listens, and it has to be stored before the
    // sign-in page is created.
    QSettings().setValue(QStringLiteral("serviceUrl"), server.baseUrl());
    Theme::instance();
    frame::install();

    LoginView view;
    view.resize(900, 700);
    view.show();
    view.reset();
    QTest::qWait(500);
    view.grab().save(out + QStringLiteral("/login-qr.png"));
    view.returnName = QStringLiteral("Алексей Ворнов");
    // Assigning the field schedules no repaint by itself.
    view.update();
    QTest::qWait(50);
    view.grab().save(out + QStringLiteral("/login-qr-return.png"));
    view.returnName.clear();
    // The link is an area of the view and not a widget, so the click goes to the view at the
    // middle of that area.
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.phoneLinkArea().center().toPoint());
    QTest::keyClicks(view.findChild<QLineEdit *>(QStringLiteral("phone")), QStringLiteral("9001234567"));
    QTest::qWait(50);
    view.grab().save(out + QStringLiteral("/login-phone.png"));
    view.findChild<QPushButton *>(QStringLiteral("next"))->click();
    QTest::qWait(500);
    view.grab().save(out + QStringLiteral("/login-code.png"));
    // One digit short on purpose: pressing "next" now gives the picture of the error.
    QTest::keyClicks(view.findChild<QLineEdit *>(QStringLiteral("code")), QStringLiteral("12345"));
    view.findChild<QPushButton *>(QStringLiteral("next"))->click();
    QTest::qWait(300);
    view.grab().save(out + QStringLiteral("/login-code-error.png"));
    // The sixth digit completes 123456. Nothing is pressed after it; the next picture shows where
    // the complete code leads.
    QTest::keyClicks(view.findChild<QLineEdit *>(QStringLiteral("code")), QStringLiteral("6"));
    QTest::qWait(500);
    view.grab().save(out + QStringLiteral("/login-name.png"));
    return 0;
}
