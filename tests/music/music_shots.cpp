// Pictures of the music page, the now-playing card and both players against the stand-in's demo
// catalogue, light and dark. Usage: music_shots <output folder>
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "music/floatingplayer.h"
#include "music/miniplayer.h"
#include "music/musicview.h"
#include "music/player.h"
#include "music/songplayer.h"
#include "store/store.h"
#include "ui/frame.h"
#include "ui/theme.h"
#include "tests/shotsenv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>

using shotsenv::pump;

// Stacks the mini player above the music page in one window, keeps the floating player as a window
// of its own, and takes all of them through the same states once per look, saving a picture after
// each state. Sign-in and loading the user come before the widgets are made. The pictures follow
// fixed pump() figures, not a condition, so those figures must leave room for loading and
// animations.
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
    shotsenv::signIn(server, QString::fromLatin1(dev::demo::meId), QStringLiteral("shots"));
    Store::instance()->loadMe();

    QWidget window;
    window.resize(1000, 760);
    auto *box = new QVBoxLayout(&window);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto *mini = new MiniPlayer(&window);
    auto *view = new MusicView(&window);
    box->addWidget(mini);
    box->addWidget(view, 1);
    window.show();
    FloatingPlayer floating;

    for (const char *look : {"light", "dark"}) {
        Theme::instance().setChoice(QString::fromLatin1(look));
        // Ends the file names, as in music-home-light.png and music-home-dark.png.
        const QString suffix = QStringLiteral("-%1.png").arg(QLatin1String(look));
        // The first look leaves its track playing; without this stop the second home picture would
        // show the mini player in use.
        music::Player::instance()->stop();
        view->showHome();
        pump(1500);
        window.grab().save(out + QStringLiteral("/music-home") + suffix);

        view->openComposer(QStringLiteral("u4"));
        pump(1500);
        window.grab().save(out + QStringLiteral("/music-composer") + suffix);

        view->showHome();
        pump(500);
        // Index 1 is the second track of the list on show, so the home page has to be back before
        // this call.
        music::Player::instance()->play(view->currentList(), 1);
        pump(2500);
        window.grab().save(out + QStringLiteral("/music-playing") + suffix);
        mini->grab().save(out + QStringLiteral("/music-mini") + suffix);

        floating.show();
        pump(500);
        floating.grab().save(out + QStringLiteral("/music-floating") + suffix);
        floating.hide();

        SongPlayer *card = SongPlayer::open(mini);
        pump(1200);
        window.grab().save(out + QStringLiteral("/music-card") + suffix);
        // Closed before the next look begins, or the card would lie over its home picture.
        card->close();
        pump(200);
    }
    music::Player::instance()->stop();
    return 0;
}
