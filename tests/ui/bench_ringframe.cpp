// What one frame of a turning ring costs to draw: the ring and its sparkles around an avatar, as
// the ring clock asks for 20 times a second, onto an opaque window-sized picture at 100 and 200 %,
// for the message list's and the chat list's avatars and a profile's large one. Prints
// microseconds a frame and what that is of a core at 20 frames a second.
//   bench_ringframe [frames = 2000]
#include "core/clock.h"
#include "tests/ui/uikit_testenv.h"
#include "ui/avatar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <cstdio>

int main(int argc, char **argv)
{
    prepareUiKitTestEnvironment("bench_ringframe");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VornArdisTest"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_ringframe"));
    const int frames = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 2000;
    ManualClock clock;
    ManualClock::Scope scope(clock);
    std::printf("bench_ringframe: %d frames each\n", frames);
    for (const qreal ratio : {1.0, 2.0}) {
        for (const int side : {34, 48, 120}) {
            QImage img(QSize(400, 300) * ratio, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(ratio);
            img.fill(QColor(0x17212B));
            const QRectF avatar(100.5 - side / 2.0, 100, side, side);
            const auto frame = [&](int i) {
                clock.setEpochMs(1'700'000'000'000 + qint64(i) * 50);
                QPainter p(&img);
                paintAvatarMotion(&p, avatar, QStringLiteral("default"));
                takeRingRegion(&img);
            };
            for (int i = 0; i < 100; ++i) // the kept pictures of every step of the sparkles' lives
                frame(i);
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < frames; ++i)
                frame(i);
            const double us = double(timer.nsecsElapsed()) / 1000.0 / frames;
            std::printf("  %3d px avatar at %3.0f %%: %7.1f us a frame, %.3f %% of a core at 20 frames a second\n", side,
                        ratio * 100, us, us * 20 / 1e4);
        }
    }
    return 0;
}
