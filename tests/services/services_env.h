#pragma once

// Shared set-up of the content-service tests: the private folders and identity of
// tests/testenv.h, a signed-in session against an in-process stand-in, and fixtures (pictures,
// animations, videos, voice, speech) made at test time with Debian's tools.

#include "core/serviceaddress.h"
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "devserver/media.h"
#include "tests/testenv.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace servicestest {

using testenv::identify;
using testenv::privateHome;

inline void isolate()
{
    testenv::isolate();
    testenv::isolateTemp();
}

inline void useService(dev::Server &server)
{
    QSettings().setValue(QStringLiteral("serviceUrl"), server.baseUrl());
}

inline void signIn(dev::Server &server, const QString &userId = QString::fromLatin1(dev::demo::meId))
{
    const QJsonObject tokens = server.issueTokens(userId, SessionStore::instance().deviceId);
    SessionStore::instance().save(tokens.value("accessToken").toString(), tokens.value("refreshToken").toString(),
                                  userId);
}

// A fresh stand-in on a free port with the client pointed at it and signed in; false when it cannot
// listen.
inline bool startSignedIn(std::unique_ptr<dev::Server> &server)
{
    server = std::make_unique<dev::Server>();
    if (!server->listen(0))
        return false;
    useService(*server);
    signIn(*server);
    return true;
}

inline QByteArray png(int width, int height, QColor color = QColor(40, 120, 200))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Runs a tool; false (with its output logged) when it is missing or fails.
inline bool run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return false;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

inline QString fixtureDir()
{
    static QTemporaryDir dir(privateHome().path() + QStringLiteral("/fixtures-XXXXXX"));
    return dir.path();
}

// An ffmpeg lavfi recipe rendered into fixtureDir()/name; empty path when ffmpeg is missing.
inline QString ffmpegFixture(const QString &name, const QStringList &args)
{
    const QString path = fixtureDir() + QLatin1Char('/') + name;
    if (QFile::exists(path))
        return path;
    QStringList all{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")};
    all += args;
    all += path;
    return run(QStringLiteral("ffmpeg"), all) ? path : QString();
}

// An animated GIF of frames x 32 x 32 with every frame delay set to centiseconds.
inline QByteArray animatedGif(int frames, int centiseconds)
{
    const QString path = ffmpegFixture(QStringLiteral("anim-%1.gif").arg(frames),
                                       {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                        QStringLiteral("testsrc=s=32x32:r=10:d=%1").arg(frames / 10.0)});
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    QByteArray gif = file.readAll();
    // Rewrite the delay of every graphic control extension (21 F9 04 flags delay-lo delay-hi …).
    for (qsizetype at = gif.indexOf("\x21\xF9\x04"); at >= 0 && at + 6 < gif.size(); at = gif.indexOf("\x21\xF9\x04", at + 1)) {
        gif[at + 4] = char(centiseconds & 0xff);
        gif[at + 5] = char((centiseconds >> 8) & 0xff);
    }
    return gif;
}

// Russian speech as M4A (espeak-ng, then ffmpeg); empty when a tool is missing.
inline QString speechFixture()
{
    const QString wav = fixtureDir() + QStringLiteral("/speech.wav");
    const QString m4a = fixtureDir() + QStringLiteral("/speech.m4a");
    if (QFile::exists(m4a))
        return m4a;
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("ru"), QStringLiteral("--stdin"), QStringLiteral("-w"), wav},
             QStringLiteral("Привет, это проверка озвучки").toUtf8()))
        return {};
    return ffmpegFixture(QStringLiteral("speech.m4a"), {QStringLiteral("-i"), wav, QStringLiteral("-c:a"), QStringLiteral("aac"),
                                                         QStringLiteral("-ar"), QStringLiteral("48000"), QStringLiteral("-ac"), QStringLiteral("1")});
}

// A voice-like tone as M4A (sox, then ffmpeg); empty when a tool is missing.
inline QString voiceFixture(double seconds = 1.5)
{
    const QString wav = fixtureDir() + QStringLiteral("/voice-%1.wav").arg(seconds);
    const QString name = QStringLiteral("voice-%1.m4a").arg(seconds);
    if (QFile::exists(fixtureDir() + QLatin1Char('/') + name))
        return fixtureDir() + QLatin1Char('/') + name;
    if (!run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("1"),
                                     wav, QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"), QStringLiteral("300")}))
        return {};
    return ffmpegFixture(name, {QStringLiteral("-i"), wav, QStringLiteral("-c:a"), QStringLiteral("aac")});
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace servicestest

// Tools the fixtures run write their scratch files into the private home as well.
#define VORN_SERVICES_TEST_MAIN(TestObject, App)                                                       \
    VORN_TEST_MAIN_WITH(TestObject, App, QStringLiteral("VornArdis"), testenv::isolateTemp(), (void)0)
