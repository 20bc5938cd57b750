// Run by hand: how long each settings page takes to build (goal: at most 30 ms), and the longest
// stall of the GUI thread while a 200 MB update is verified and then checked again, unpacked and
// switched (goal: never over 50 ms).
#include "settings/settingswindow.h"
#include "tests/settings/settingsdoor.h"
#include "tests/settings/settings_env.h"

#include "store/store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

SETTINGSTEST_USE_TEST_KEY()

using namespace settingstest;

namespace {

struct Stall
{
    QTimer tick;
    QElapsedTimer since;
    qint64 worst = 0;
    Stall()
    {
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, &tick, [this] {
            worst = std::max(worst, since.restart());
        });
    }
    void start()
    {
        worst = 0;
        since.start();
        tick.start();
    }
};

// This thread's processor time: on a busy machine the wall time also counts waits for a core.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    servicestest::isolate();
    QApplication app(argc, argv);
    servicestest::identify();
    std::unique_ptr<dev::Server> server;
    if (!servicestest::startSignedIn(server))
        return 1;
    Store::instance()->loadMe();
    QWidget host;
    host.resize(1100, 800);
    host.show();
    SettingsWindow *w = SettingsDoor::open(&host);
    QElapsedTimer wait;
    wait.start();
    while (w->me.isEmpty() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    std::printf("page build + first layout and paint (ms; median / worst of 15, wall and this thread's CPU; "
                "goal <= 30)\n");
    const std::pair<const char *, int> pages[] = {{"root", 0},     {"account", 1},   {"notifications", 2},
                                                  {"privacy", 3},  {"devices", 4},   {"theme", 5},
                                                  {"vip", 6},      {"data", 8},      {"interface", 9},
                                                  {"coins", 10},   {"business", 11}, {"questions", 12},
                                                  {"about", 13},   {"policy", 14}};
    for (const auto &[name, number] : pages) {
        QList<double> times, cpu;
        for (int i = 0; i < 15; ++i) {
            QElapsedTimer t;
            const double cpuStart = threadCpuMs();
            t.start();
            if (number == 0)
                w->push(w->rootPage());
            else
                w->openPage(number);
            w->stack->currentWidget()->grab();
            times << t.nsecsElapsed() / 1e6;
            cpu << threadCpuMs() - cpuStart;
            w->back();
            // Outside a running event loop deleteLater() waits for one: without this the
            // pages closed so far would stay children of the window, and every later page's
            // show and paint would walk them all.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        std::sort(times.begin(), times.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("  %-14s wall %6.2f / %6.2f   cpu %6.2f / %6.2f\n", name, times.at(times.size() / 2), times.last(),
                    cpu.at(cpu.size() / 2), cpu.last());
    }

    // A 200 MB archive of a program folder: a few big files and many small ones.
    QTemporaryDir dir;
    const QString archive = dir.path() + QStringLiteral("/update.tar");
    QJsonArray entries{QJsonObject{{"name", "VornArdis-1.0.13"}, {"type", "dir"}},
                       fileEntry(QStringLiteral("VornArdis-1.0.13/VornArdis"), QStringLiteral("#!/bin/sh\n"))};
    QByteArray blob(1 << 20, Qt::Uninitialized);
    for (char &c : blob)
        c = char(QRandomGenerator::global()->generate());
    const QString big = QString::fromLatin1(blob.toBase64()); // ~1.4 MB of text
    for (int i = 0; i < 150; ++i)
        entries.append(fileEntry(QStringLiteral("VornArdis-1.0.13/lib/part%1.so").arg(i), big, QStringLiteral("644")));
    if (!makeArchive(archive, entries, QStringLiteral("w")))
        return 2;
    const QByteArray bytes = servicestest::readAll(archive);
    std::printf("archive: %.1f MB\n", bytes.size() / 1048576.0);

    Updater *u = Updater::instance();
    u->installRoot = makeInstallRoot(dir.path() + QStringLiteral("/root"));
    const QJsonObject manifest{{"version", "1.0.13"}, {"platform", update::platformId()},
                               {"url", "/downloads/desktop/x.tar"}, {"sha256", sha256Hex(bytes)},
                               {"size", double(bytes.size())}};
    u->manifestDocument = dev::UpdateFeed::envelope(manifest, testKey().secretKey);
    u->manifest.version = QStringLiteral("1.0.13");
    u->manifest.sha256 = sha256Hex(bytes);
    u->manifest.size = bytes.size();
    u->manifest.url = QStringLiteral("http://127.0.0.1/none");
    QFile::copy(archive, u->partPath()); // the whole download is on disk: download() only verifies

    Stall stall;
    QElapsedTimer t;
    stall.start();
    t.start();
    u->state = Updater::Available;
    u->download();
    while (u->state != Updater::Ready && u->state != Updater::Failed)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("verify (digest of the download): %lld ms, worst GUI stall %lld ms (goal <= 50) %s\n",
                t.elapsed(), stall.worst, u->state == Updater::Ready ? "" : qPrintable(u->errorText));
    bool quit = false;
    QObject::connect(u, &Updater::quitRequested, &app, [&quit] { quit = true; });
    stall.start();
    t.restart();
    u->install();
    while (!quit && u->state != Updater::Failed)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("install (signature, digest, unpack, switch): %lld ms, worst GUI stall %lld ms (goal <= 50) %s\n",
                t.elapsed(), stall.worst, quit ? "" : qPrintable(u->errorText));
    u->pendingProgram.clear();
    return 0;
}
