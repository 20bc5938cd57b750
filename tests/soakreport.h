#pragma once

// The figures of a soak run, read from the "stats" lines a long-run peer writes at a fixed interval
// (tests/soakstats.h): memory growth after the first minute, each video's frame rate minute by
// minute against its first minute, samples of a black or frozen video, and intervals without sound.

#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace soak {

// The lines a peer has written to its log so far.
inline QStringList linesOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

struct Sample
{
    qint64 rssKb = 0;
    qint64 heard = 0;
    QHash<QString, int> frames; // by video name
    QHash<QString, int> luma;
};

// "stats rss=… heard=… | name frames=… luma=…" (group calls) or
// "stats rss=… heard=… frames=… luma=…" (one video, named "video").
inline QList<Sample> readSamples(const QStringList &lines)
{
    static const QRegularExpression value(QStringLiteral("(\\w+)=(-?\\d+)"));
    QList<Sample> out;
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("stats ")))
            continue;
        const QStringList parts = line.mid(6).split(QStringLiteral(" | "));
        Sample s;
        for (int i = 0; i < parts.size(); ++i) {
            QString name = i == 0 ? QStringLiteral("video") : parts[i].section(QStringLiteral(" frames="), 0, 0);
            auto it = value.globalMatch(i == 0 ? parts[i] : parts[i].mid(name.size()));
            while (it.hasNext()) {
                const auto m = it.next();
                const QString key = m.captured(1);
                const qint64 v = m.captured(2).toLongLong();
                if (key == QLatin1String("rss"))
                    s.rssKb = v;
                else if (key == QLatin1String("heard"))
                    s.heard = v;
                else if (key == QLatin1String("frames"))
                    s.frames[name] = int(v);
                else if (key == QLatin1String("luma"))
                    s.luma[name] = int(v);
            }
        }
        out.append(s);
    }
    return out;
}

struct Figures
{
    double growthMb = 0;      // largest resident size after the first minute, less the size at one minute
    double worstFpsRatio = 1; // the lowest (and below, highest) minute's rate against the first minute's
    double bestFpsRatio = 1;
    QString worstVideo;
    int blackSamples = 0;     // a video with a dark picture or no frame in an interval
    int silentSamples = 0;    // intervals in which the speaker played nothing above silence
    int videos = 0;
    int minutes = 0;
    QMap<QString, double> firstMinuteFps;
    bool pass() const
    {
        return growthMb < 20 && worstFpsRatio >= 0.9 && bestFpsRatio <= 1.1 && blackSamples == 0 && silentSamples == 0
               && videos > 0 && minutes >= 2;
    }
};

// intervalMs is the peer's stats interval; expectedVideos the videos the measured peer must see.
inline Figures figuresOf(const QList<Sample> &samples, int intervalMs, int expectedVideos)
{
    Figures f;
    const int perMinute = std::max(1, 60000 / intervalMs);
    if (samples.size() < perMinute)
        return f;
    const qint64 atOneMinute = samples[perMinute - 1].rssKb;
    qint64 largest = atOneMinute;
    for (int i = perMinute; i < samples.size(); ++i)
        largest = std::max(largest, samples[i].rssKb);
    f.growthMb = double(largest - atOneMinute) / 1024.0;

    QMap<QString, QList<int>> perMinuteFrames; // frames of each whole minute
    f.minutes = int(samples.size()) / perMinute;
    for (int m = 0; m < f.minutes; ++m) {
        QHash<QString, int> sum;
        for (int i = m * perMinute; i < (m + 1) * perMinute; ++i)
            for (auto it = samples[i].frames.cbegin(); it != samples[i].frames.cend(); ++it)
                sum[it.key()] += it.value();
        for (auto it = sum.cbegin(); it != sum.cend(); ++it)
            perMinuteFrames[it.key()].resize(f.minutes);
        for (auto it = sum.cbegin(); it != sum.cend(); ++it)
            perMinuteFrames[it.key()][m] = it.value();
    }
    f.videos = int(perMinuteFrames.size());
    if (f.videos < expectedVideos)
        f.blackSamples += expectedVideos - f.videos; // a video that never came counts as black
    for (auto it = perMinuteFrames.cbegin(); it != perMinuteFrames.cend(); ++it) {
        const double first = it.value().value(0) / 60.0;
        f.firstMinuteFps[it.key()] = first;
        for (int m = 1; m < f.minutes; ++m) {
            const double ratio = first > 0 ? (it.value().value(m) / 60.0) / first : 0;
            if (ratio < f.worstFpsRatio) {
                f.worstFpsRatio = ratio;
                f.worstVideo = it.key();
            }
            f.bestFpsRatio = std::max(f.bestFpsRatio, ratio);
        }
    }
    // The first interval may come before the media is up; every later one must show pictures.
    for (int i = 1; i < samples.size(); ++i) {
        for (auto it = perMinuteFrames.cbegin(); it != perMinuteFrames.cend(); ++it) {
            const int frames = samples[i].frames.value(it.key(), 0);
            const int luma = samples[i].luma.value(it.key(), -1);
            if (frames == 0 || luma < 16)
                ++f.blackSamples;
        }
        if (samples[i].heard == 0)
            ++f.silentSamples;
    }
    return f;
}

inline void print(const QString &title, const Figures &f, int samples, int intervalMs)
{
    QTextStream out(stdout);
    out << "== " << title << ": " << samples << " samples of " << intervalMs / 1000 << " s, " << f.minutes
        << " whole minutes, " << f.videos << " videos\n";
    out << QStringLiteral("memory growth after the first minute: %1 MB (goal < 20)\n").arg(f.growthMb, 0, 'f', 1);
    for (auto it = f.firstMinuteFps.cbegin(); it != f.firstMinuteFps.cend(); ++it)
        out << QStringLiteral("  %1: %2 fps in the first minute\n").arg(it.key()).arg(it.value(), 0, 'f', 1);
    out << QStringLiteral("frame rate of later minutes against the first: %1 … %2 (goal 0.90 … 1.10), lowest: %3\n")
               .arg(f.worstFpsRatio, 0, 'f', 2)
               .arg(f.bestFpsRatio, 0, 'f', 2)
               .arg(f.worstVideo.isEmpty() ? QStringLiteral("-") : f.worstVideo);
    out << "black or frozen video samples: " << f.blackSamples << " (goal 0)\n";
    out << "intervals without sound: " << f.silentSamples << " (goal 0)\n";
    out << (f.pass() ? "RESULT: within the goals\n" : "RESULT: OUTSIDE the goals\n");
    out.flush();
}

} // namespace soak
