// Pictures of the main window with the weather bot's chat open: the menu button, the commands
// and keyboard buttons and the reply keyboard, light and dark. Usage: botpanel_shots <output folder>
#include "bots/botpanel.h"
#include "devserver/devserver.h"
#include "shell/mainwindow.h"
#include "store/store.h"
#include "ui/theme.h"
#include "tests/shotsenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

using shotsenv::pump;

int main(int argc, char **argv)
{
    QTemporaryDir home;
    shotsenv::isolate(home);
    QApplication app(argc, argv);
    shotsenv::identify(app, QStringLiteral("VornArdisShots"));
    shotsenv::dress();
    const QString out = shotsenv::outputFolder(argc, argv);

    dev::Server server;
    if (!server.listen(0))
        return 1;
    // The session is stored before MainWindow is built, so the window starts out signed in.
    shotsenv::signIn(server, QString::fromLatin1(dev::demo::meId), QStringLiteral("shots"));
    MainWindow window;
    window.resize(1280, 800);
    window.show();
    pump(1500);
    QString bot;
    for (const Chat &c : Store::instance()->chats)
        if (c.isDirect() && c.peerId == QLatin1String("u7"))
            bot = c.id;
    for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
        Theme::instance().setChoice(look);
        window.openChat(bot);
        pump(1200);
        window.grab().save(out + QStringLiteral("/botpanel-%1.png").arg(look));
        if (auto *panel = window.findChild<BotPanel *>())
            panel->keyboardButton->click();
        pump(300);
        window.grab().save(out + QStringLiteral("/botpanel-folded-%1.png").arg(look));
        // A second click undoes the first, so the dark round starts with the keyboard as the light
        // one found it.
        if (auto *panel = window.findChild<BotPanel *>())
            panel->keyboardButton->click();
    }
    return 0;
}
