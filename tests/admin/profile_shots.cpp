// Pictures of the profile window against the stand-in's demo data, light and dark: a person
// (Maria, with gifts, bio and shared media) and a group (its media and members), each over a
// plain window the size of the main one, plus the group scrolled down to its members.
// Usage: profile_shots <output folder>
#include "admin/infopanel.h"
#include "admin/profileparts.h"
#include "admin/profilewindow.h"
#include "chat/imageviewer.h"
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "store/store.h"
#include "ui/frame.h"
#include "ui/theme.h"
#include "tests/shotsenv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

using shotsenv::pump;

QString chatNamed(const QString &name)
{
    for (const Chat &c : Store::instance()->chats)
        if (c.name == name)
            return c.id;
    return {};
}

} // namespace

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
    // Maria's photos, for the picture of the photo viewer.
    if (dev::User *maria = server.user(QStringLiteral("u2")))
        maria->extra.insert(QStringLiteral("avatars"), QJsonArray{QStringLiteral("/uploads/demo/sunset.jpg"), QStringLiteral("/uploads/demo/icons.png")});
    shotsenv::signIn(server, QString::fromLatin1(dev::demo::meId), QStringLiteral("shots"));
    Store::instance()->loadChats();
    pump(1500);
    const QString team = chatNamed(QStringLiteral("Команда ВорнАрдиса"));

    for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
        Theme::instance().setChoice(look);
        frame::applyAppStyleSheet();
        QWidget host;
        host.resize(1180, 820);
        host.setAutoFillBackground(true);
        host.show();
        pump(100);

        ProfileWindow *w = ProfileWindow::showUser(&host, QStringLiteral("u2"));
        pump(2500);
        host.grab().save(QStringLiteral("%1/profile-person-%2.png").arg(out, look));
        // The photo opened from the header: the program's viewer over the whole window.
        if (auto *hero = w->panel->findChild<profile::Hero *>(); hero && !hero->avatars.isEmpty() && hero->onOpenPhoto) {
            hero->onOpenPhoto(hero->avatars, 0);
            pump(1500);
            host.grab().save(QStringLiteral("%1/profile-photo-%2.png").arg(out, look));
            if (auto *viewer = host.findChild<ImageViewer *>())
                viewer->close();
            pump(100);
        }
        w->panel->scroll->verticalScrollBar()->setValue(w->panel->scroll->verticalScrollBar()->maximum() / 3);
        pump(300);
        host.grab().save(QStringLiteral("%1/profile-person-%2-scrolled.png").arg(out, look));

        ProfileWindow::showChat(&host, team);
        pump(2500);
        host.grab().save(QStringLiteral("%1/profile-group-%2.png").arg(out, look));
        QScrollBar *bar = w->panel->scroll->verticalScrollBar();
        bar->setValue(bar->maximum());
        pump(300);
        host.grab().save(QStringLiteral("%1/profile-group-%2-members.png").arg(out, look));
        // A member opened from the group: the back button shows.
        w->panel->openMember(QStringLiteral("u3"));
        pump(1500);
        host.grab().save(QStringLiteral("%1/profile-member-%2.png").arg(out, look));
        w->close();
        pump(100);
    }
    return 0;
}
