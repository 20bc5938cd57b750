#pragma once

// Shared set-up of the music tests: the content-service environment (private folders, a signed-in
// session against an in-process stand-in, fixtures made with ffmpeg and sox) and audio fixtures
// of the catalogue.

#include "devserver/media.h"
#include "devserver/music.h"
#include "tests/services/services_env.h"

#include <QEventLoop>
#include <QTimer>

namespace musictest {

using namespace servicestest;

// Runs the event loop until cond holds or ms pass; returns cond().
template<class F>
bool waitFor(F cond, int ms = 8000)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Closed cards delete themselves later; processEvents alone never gets to it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return cond();
}

// A tone of that length rendered by sox and ffmpeg into the codec of the extension ("mp3",
// "flac", "wav"); empty when a tool is missing.
inline QString toneFixture(const QString &name, double seconds, int frequency = 440)
{
    const QString wav = fixtureDir() + QStringLiteral("/tone-%1-%2.wav").arg(seconds).arg(frequency);
    if (!QFile::exists(wav)
        && !run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                        QStringLiteral("2"), wav, QStringLiteral("synth"), QString::number(seconds),
                                        QStringLiteral("sine"), QString::number(frequency)}))
        return {};
    if (name.endsWith(QLatin1String(".wav")))
        return wav;
    QStringList args{QStringLiteral("-i"), wav};
    if (name.endsWith(QLatin1String(".mp3")))
        args << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-b:a") << QStringLiteral("128k");
    return ffmpegFixture(name, args);
}

} // namespace musictest
