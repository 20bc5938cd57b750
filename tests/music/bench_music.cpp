// Figures of the music page and players: paint cost with 100 and 10 000 tracks, reading 10 000
// tracks, the mini and floating players' paint cost and progress rate, and the CPU the page costs
// while a track plays. Usage: bench_music
#include "music/floatingplayer.h"
#include "music/miniplayer.h"
#include "music/musicview.h"
#include "music/player.h"
#include "tests/music/music_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QScrollBar>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace musictest;

namespace {

// Fills the widgets with synthetic tracks, paints them into an image and prints the measured costs
// beside their goals; a missed goal does not change the exit code. main() measures painting first,
// with lists put straight into the view, then JSON reading, and starts real playback last, because
// the players' figures need a current track. Wall time comes from QElapsedTimer. CPU time is the
// difference of two cpuSeconds() readings, which add the user and system time of the whole
// process, its audio and worker threads included.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QList<music::Song> songs(int n)
{
    QList<music::Song> list;
    list.reserve(n);
    for (int i = 0; i < n; ++i) {
        music::Song s;
        s.id = QStringLiteral("b%1").arg(i);
        s.title = QStringLiteral("Трек номер %1 🎵").arg(i);
        s.genre = QStringLiteral("Эмбиент");
        s.composerName = QStringLiteral("Оля Ветер");
        s.durationMs = 180000 + i;
        // The figures vary by index so that rows differ: track 14 gets 518 plays, 1 like (14 % 13)
        // and counts as liked (14 % 7 is 0).
        s.plays = i * 37;
        s.likes = i % 13;
        s.liked = i % 7 == 0;
        list.append(s);
    }
    return list;
}

// One full paint of the widget, as the backing store would ask for it.
double paintMs(QWidget *w, int rounds)
{
    QImage target(w->size(), QImage::Format_ARGB32_Premultiplied);
    // An untimed paint first, so that work done once, such as filling glyph caches, stays out of
    // the batches.
    w->render(&target);
    // The best of ten batches: other work on the machine only ever adds time.
    double best = 1e9;
    for (int batch = 0; batch < 10; ++batch) {
        QElapsedTimer t;
        t.start();
        // rounds must be at least 10, since this integer division gives the paints per batch: 200
        // makes ten batches of 20, and the batch time is divided by the same 20.
        for (int i = 0; i < rounds / 10; ++i)
            w->render(&target);
        best = std::min(best, double(t.nsecsElapsed()) / 1e6 / (rounds / 10));
    }
    return best;
}

// Lets the event loop run idle (no busy waiting) for ms.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // exec() sleeps between events, so CPU time measured across this call belongs to the program's
    // timers, audio and paints and not to the waiting.
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    servicestest::isolate();
    // Has to happen before QApplication is constructed, which is when the platform plugin is
    // chosen. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testenv::identify();
    std::unique_ptr<dev::Server> server;
    if (!startSignedIn(server))
        return 1;

    MusicView view;
    view.resize(1000, 760);
    view.show();
    view.tabLoaded[MusicView::Popular] = true;
    view.lists[MusicView::Popular] = songs(100);
    const double small = paintMs(view.viewport(), 200);
    view.lists[MusicView::Popular] = songs(10000);
    const double large = paintMs(view.viewport(), 200);
    // Half way down, a paint cost that grows with the distance from the top would show.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    const double middle = paintMs(view.viewport(), 200);
    std::printf("music page paint: 100 tracks %.3f ms, 10000 tracks %.3f ms (%.2fx), scrolled to the middle %.3f ms  [goal <= 8 ms, <= 1.3x]\n",
                small, large, large / small, middle);

    QJsonArray array;
    for (const music::Song &s : songs(10000))
        array.append(QJsonObject{{"id", s.id}, {"title", s.title}, {"genre", s.genre}, {"audioUrl", "/media/a.mp3"},
                                 {"coverUrl", "/media/c.png"}, {"durationMs", s.durationMs}, {"likes", s.likes}, {"kbps", 320},
                                 {"plays", double(s.plays)}, {"liked", s.liked}, {"hidden", false}, {"canDownload", true},
                                 {"createdAt", "2026-01-02T03:04:05.678Z"}, {"composerId", "u4"}, {"composerName", s.composerName},
                                 {"allowDownload", true}});
    const QJsonValue value(array);
    QElapsedTimer t;
    t.start();
    int rounds = 0;
    qsizetype total = 0;
    // Runs for at least two seconds and at least five rounds, so a slow machine still averages
    // over five reads. total uses the results and decides the exit code.
    while (t.elapsed() < 2000 || rounds < 5) {
        total += music::readSongs(value).size();
        ++rounds;
    }
    std::printf("readSongs of 10000 tracks: %.2f ms  [goal <= 50 ms]\n", double(t.elapsed()) / rounds);

    // Playing: the players, the progress rate and what the open page costs.
    const QList<music::Song> demo = music::readSongs(QJsonArray{dev::Music::of(*server).trackJson(dev::Music::of(*server).tracks.at(0), "u1")});
    // The demo track goes first because it is the one played; those from songs() carry no audio
    // address and just fill the rows below it.
    view.lists[MusicView::Popular] = demo + songs(30);
    view.verticalScrollBar()->setValue(0);
    music::Player *player = music::Player::instance();
    player->play(view.lists[MusicView::Popular], 0);
    if (!waitFor([&] { return player->isPlaying() && player->position() > 0; }))
        std::printf("playback did not start\n");
    MiniPlayer mini;
    mini.resize(900, 50);
    mini.show();
    FloatingPlayer floating;
    floating.show();
    std::printf("mini player paint %.3f ms, floating player paint %.3f ms  [goal <= 1 ms]\n", paintMs(&mini, 300), paintMs(&floating, 300));
    // Hidden again so that their repaints do not count towards the page's share of the CPU.
    mini.hide();
    floating.hide();

    int progress = 0;
    QObject::connect(player, &music::Player::progress, [&progress] { ++progress; });
    view.hide();
    // Two spans of five seconds with the same playback, one with the page hidden and one with it
    // open. Their difference is the page's own cost: 6 % hidden and 8 % open give a share of 2 %.
    double c0 = cpuSeconds();
    t.restart();
    idle(5000);
    const double hiddenCpu = (cpuSeconds() - c0) / (double(t.elapsed()) / 1000);
    // Taken before the page is shown again, so it covers the hidden span: 50 reports in 5.0 s give
    // 10 per second.
    const double rate = progress / (double(t.elapsed()) / 1000);
    view.show();
    c0 = cpuSeconds();
    t.restart();
    idle(5000);
    const double shownCpu = (cpuSeconds() - c0) / (double(t.elapsed()) / 1000);
    std::printf("progress reports while playing: %.1f per second  [goal <= 10]\n", rate);
    std::printf("process CPU while playing: page hidden %.1f %%, page open %.1f %%, the page's share %.1f %% of a core  [goal <= 3 %%]\n",
                hiddenCpu * 100, shownCpu * 100, (shownCpu - hiddenCpu) * 100);
    player->stop();
    return total > 0 ? 0 : 1;
}
