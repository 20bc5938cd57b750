#pragma once

// Shared set-up of the picture programs and the benchmarks that run by hand: a private home made
// before the application object, the product identity with test folders, the theme and window
// frame, and the stand-in service on a free port with a user signed in.

#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "ui/frame.h"
#include "ui/theme.h"
#include "tests/testenv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QStringList>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>

namespace shotsenv {

// Before the application object: settings, session and caches in the given folder, offscreen
// unless a platform is named.
inline void isolate(const QTemporaryDir &home)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// After it: the product's settings store under a name of the program's own, test folders.
inline void identify(QApplication &app, const QString &name)
{
    app.setOrganizationName(QStringLiteral("VornArdis"));
    app.setApplicationName(name);
    QStandardPaths::setTestModeEnabled(true);
}

// The look every picture is taken with: the theme and the application style sheet.
inline void dress()
{
    Theme::instance();
    frame::install();
}

// The folder named as the first argument (made when missing), else the current one.
inline QString outputFolder(int argc, char **argv)
{
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    return out;
}

// The program's service address points at the server and the user is signed in to it.
inline void signIn(dev::Server &server, const QString &userId, const QString &device)
{
    QSettings().setValue(QStringLiteral("serviceUrl"), server.baseUrl());
    const QJsonObject tokens = server.issueTokens(userId, device);
    SessionStore::instance().save(tokens.value(QStringLiteral("accessToken")).toString(),
                                  tokens.value(QStringLiteral("refreshToken")).toString(), userId);
}

// Lets the event loop run for ms milliseconds (pictures arrive, layouts settle).
inline void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Lets the event loop run until pred holds; false when ms milliseconds pass first.
template<class Pred>
inline bool waitFor(Pred pred, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The process's resident memory in KiB (-1 when unknown).
inline long residentKb() { return testenv::residentKb(); }

// The value below which the fraction p of the values lie (0 for none).
inline double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * values.size())));
}

// A made-up Russian (now and then Latin) full name with a number, for crowds of demo people.
inline QString randomName(QRandomGenerator &rng)
{
    static const QStringList first{"Александр", "Мария", "Ёлка", "Дмитрий", "Анна", "Юрий", "Олег", "Евгения",
                                   "Игорь", "Жанна", "Светлана", "Борис", "Яна", "Zoe", "Adam"};
    static const QStringList last{"Иванов", "Петрова", "Сидоров", "Кузнецова", "Ёлкин", "Орлова", "Смирнов",
                                  "Лебедева", "Волков", "Жукова"};
    return first.at(rng.bounded(int(first.size()))) + QLatin1Char(' ') + last.at(rng.bounded(int(last.size())))
           + QString::number(rng.bounded(1000));
}

} // namespace shotsenv
