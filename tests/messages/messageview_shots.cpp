// Pictures of the message view over the stand-in's demo chats, light and dark, at three widths.
// Usage: messageview_shots <output folder>
#include "tests/messages/messages_env.h"

#include "ui/frame.h"
#include "ui/theme.h"
#include "tests/shotsenv.h"

#include <QDir>
#include <QLocale>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>

using namespace messagestest;

// Renders chats from an in-process server into PNG files and prints each path. One window serves
// all shots: for each chat it is grabbed at the bottom and at the top, in two themes and three
// widths, twelve pictures a chat. The server must listen before the sign-in, and the chats must be
// loaded before a shot looks for its own. The exit code is 1 when the server cannot listen and 2
// when the chats do not load.
int main(int argc, char **argv)
{
    QTemporaryDir home;
    shotsenv::isolate(home);
    QApplication app(argc, argv);
    shotsenv::identify(app, QStringLiteral("VornArdisShots"));
    QLocale::setDefault(QLocale(QLocale::Russian));
    shotsenv::dress();
    const QString out = shotsenv::outputFolder(argc, argv);
    // Arguments after the output folder name the shots to take: "out media bot" leaves media and
    // bot, and none means all.
    const QStringList only = app.arguments().mid(2);

    dev::Server server;
    if (!server.listen(0))
        return 1;
    signIn(server, QString::fromLatin1(dev::demo::meId));
    connectHub();
    if (!loadChats())
        return 2;

    struct Shot
    {
        QString name;
        QString room;
    };
    const QList<Shot> shots{{QStringLiteral("media"), QStringLiteral("Дизайн и медиа")},
                            {QStringLiteral("team"), QStringLiteral("Команда ВорнАрдиса")},
                            {QStringLiteral("channel"), QStringLiteral("Новости ВорнАрдиса")},
                            {QStringLiteral("bot"), QString()}};
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new MessageView(&window);
    layout->addWidget(view);
    window.show();
    // Keeps 70 pixels free below the newest message, the room an input plate would cover.
    view->setBottomInset(70);
    Store *store = Store::instance();
    for (const Shot &shot : shots) {
        if (!only.isEmpty() && !only.contains(shot.name))
            continue;
        QString id = shot.room.isEmpty() ? QString() : roomNamed(server, shot.room);
        // This chat has no room name to search for, so it is found by its two participants.
        if (shot.name == QLatin1String("bot"))
            id = dev::Chats::of(server).directBetween(QString::fromLatin1(dev::demo::meId), QStringLiteral("u7")).id;
        // A room the server does not have is skipped, and the run still ends with 0.
        if (id.isEmpty())
            continue;
        loadMessages(id);
        // Posters come from playing each video once: give them time before the first picture.
        view->setChat(id);
        pump(shot.name == QLatin1String("media") ? 6000 : 500);
        for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
            Theme::instance().setChoice(look);
            for (int width : {420, 760, 1100}) {
                window.resize(width, 1400);
                view->setChat(id);
                pump(1500); // pictures, posters, polls and previews arrive
                // Scrolled after the wait, because arriving pictures change row heights and so
                // move the bottom.
                view->scrollToBottom();
                pump(300);
                // The two-string arg fills %1 and %2 in one pass, leaving %3 for the width:
                // messages-media-light-420.png.
                const QString path = out + QStringLiteral("/messages-%1-%2-%3.png").arg(shot.name, look).arg(width);
                window.grab().save(path);
                std::printf("%s\n", qPrintable(path));
                view->verticalScrollBar()->setValue(0);
                pump(600);
                const QString top = out + QStringLiteral("/messages-%1-%2-%3-top.png").arg(shot.name, look).arg(width);
                window.grab().save(top);
                std::printf("%s\n", qPrintable(top));
            }
        }
        (void)store;
    }
    return 0;
}
