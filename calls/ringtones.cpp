/*
 * Turns a tone name into a table of segments, renders these to samples, wraps them in a WAV header
 * and keeps the result on disk. toneFile drives the whole path: it works out the expected size
 * from the table alone and synthesises only when the file on disk differs. Its count of samples
 * and that of appendTone must therefore be rounded in the same way.
 */
#include "calls/ringtones.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <cmath>

namespace ringtones {

namespace {

// Frequency is in hertz, and amplitude is a fraction of full scale, so 0.35 peaks near 11468 of
// 32767.
struct Segment
{
    double frequency;
    double seconds;
    double amplitude;
};

QList<Segment> pattern(const QString &name)
{
    if (name == QLatin1String("ringback"))
        return {{425, 1.0, 0.35}, {0, 4.0, 0}};
    if (name == QLatin1String("ring")) {
        const QList<Segment> burst = {{660, 0.18, 0.45}, {880, 0.18, 0.45}, {660, 0.18, 0.45}, {880, 0.18, 0.45}};
        return burst + QList<Segment>{{0, 0.25, 0}} + burst + QList<Segment>{{0, 1.8, 0}};
    }
    if (name == QLatin1String("connect"))
        return {{880, 0.12, 0.3}, {1320, 0.12, 0.3}};
    return {{480, 0.25, 0.3}, {0, 0.08, 0}, {480, 0.25, 0.3}, {0, 0.08, 0}, {480, 0.25, 0.3}};
}

void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

} // namespace

void appendTone(QList<qint16> &samples, double frequency, double seconds, double amplitude)
{
    const int count = int(seconds * sampleRate);
    samples.reserve(samples.size() + count);
    for (int i = 0; i < count; ++i) {
        // 220.5 samples are 10 ms at 22050 Hz, so this number goes with sampleRate. The fades keep
        // the wave from jumping at a join, which would be heard as a click.
        const double envelope = std::min({1.0, i / 220.5, (count - i) / 220.5});
        double value = 0;
        if (frequency > 0)
            value = std::sin(2 * M_PI * frequency * i / sampleRate) * amplitude * envelope * 32767;
        samples.append(qint16(value));
    }
}

QList<qint16> toneSamples(const QString &name)
{
    QList<qint16> samples;
    for (const Segment &s : pattern(name))
        appendTone(samples, s.frequency, s.seconds, s.amplitude);
    return samples;
}

QByteArray wavBytes(const QList<qint16> &samples)
{
    // Two bytes per sample. The header takes 44 bytes, and the RIFF size is 36 + data because it
    // leaves out its own first 8 bytes.
    const quint32 data = quint32(samples.size()) * 2;
    QByteArray out;
    out.reserve(int(44 + data));
    out.append("RIFF", 4);
    put32(out, 36 + data);
    out.append("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, sampleRate);
    put32(out, sampleRate * 2);
    put16(out, 2);
    put16(out, 16);
    out.append("data", 4);
    put32(out, data);
    for (qint16 s : samples)
        put16(out, quint16(s));
    return out;
}

QString toneFile(const QString &name)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/tones");
    if (!QDir().mkpath(folder))
        return {};
    // Only the size is compared below, so a tone whose pitch changes but not its length needs
    // another file name to be written anew.
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral("-1.wav");
    qint64 count = 0;
    // Truncated per segment, as in appendTone: 0.25 s is 5512 samples, so two of them make 11024,
    // while truncating their sum would give 11025 and the sizes would never match.
    for (const Segment &s : pattern(name))
        count += int(s.seconds * sampleRate);
    // A file cut short by a crash or a full disk would otherwise play broken forever: one of the
    // wrong size is written anew, and writing goes through a temporary file renamed at the end.
    if (QFileInfo(path).size() == 44 + count * 2)
        return path;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    const QByteArray bytes = wavBytes(toneSamples(name));
    if (file.write(bytes) != bytes.size() || !file.commit())
        return {};
    return path;
}

} // namespace ringtones
