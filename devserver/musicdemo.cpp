// Demo material of the music catalogue, made in code: short synthesised tracks and covers.
#include "devserver/music.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QtEndian>
#include <QtMath>

namespace dev {

// Each sample is computed from its time alone, with no random source, so the same seconds and seed
// give the same bytes. With zero seconds only the 44-byte header comes back.
QByteArray demoSong(int seconds, int seed)
{
    const int rate = 22050;
    const int samples = rate * seconds;
    // Four chords (root frequencies), each bar arpeggiated in eighths.
    static const double progressions[][4] = {{220.0, 174.6, 261.6, 196.0}, {196.0, 246.9, 164.8, 220.0},
                                             {261.6, 220.0, 174.6, 196.0}, {164.8, 196.0, 220.0, 246.9}};
    // The modulo keeps the index inside the table, and qAbs does so for negative seeds. Seed 6
    // picks the third progression and a tempo of 96 + 8 * 1 = 104.
    const double *roots = progressions[qAbs(seed) % 4];
    const double tempo = 96 + 8 * (qAbs(seed) % 5); // beats per minute
    const double beat = 60.0 / tempo;
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        // Four beats make a bar and the chords wrap after four bars: at 96 beats per minute a bar
        // lasts 2.5 s and the progression repeats every 10 s.
        const int bar = int(t / (4 * beat)) % 4;
        const double root = roots[bar];
        const int eighth = int(t / (beat / 2));
        static const double steps[] = {1.0, 1.25, 1.5, 2.0, 1.5, 1.25, 1.0, 1.5};
        const double note = root * steps[eighth % 8];
        // Time since the current eighth began; it drops back to zero at each new note, which
        // restarts the decay below.
        const double since = t - eighth * (beat / 2);
        const double pluck = qExp(-since * 6);
        const double lead = pluck * (qSin(2 * M_PI * note * t) + 0.3 * qSin(4 * M_PI * note * t));
        const double bass = 0.6 * qSin(2 * M_PI * root / 2 * t) * (0.6 + 0.4 * qExp(-(t - int(t / beat) * beat) * 3));
        // Fade in and out so the track starts and ends softly.
        const double edge = qMin(1.0, qMin(t / 0.5, (seconds - t) / 1.0));
        // The lead peaks at 1.3 and the bass at 0.6, so the mix stays within about 0.8 and the
        // bound is only a guard before the cast to 16 bits.
        const double value = qBound(-1.0, (0.45 * lead + 0.35 * bass) * edge, 1.0);
        qToLittleEndian<qint16>(qint16(value * 14000), pcm.data() + 2 * i);
    }
    QByteArray wav;
    auto u32 = [&wav](quint32 v) { char b[4]; qToLittleEndian(v, b); wav.append(b, 4); };
    auto u16 = [&wav](quint16 v) { char b[2]; qToLittleEndian(v, b); wav.append(b, 2); };
    wav.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36.
    u32(36 + quint32(pcm.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(pcm.size()));
    wav.append(pcm);
    return wav;
}

// Writes kbps only on success, so callers should initialise it. Ten seconds from demoSong hold
// 441000 bytes at 44100 per second: 10000 ms and 352 kbps.
int wavDurationMs(const QByteArray &bytes, int *kbps)
{
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return 0;
    // Walk the chunks: "fmt " gives the byte rate, "data" the length.
    quint32 byteRate = 0;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        if (id == "fmt " && at + 16 <= bytes.size())
            byteRate = qFromLittleEndian<quint32>(bytes.constData() + at + 16);
        if (id == "data") {
            if (byteRate == 0)
                return 0;
            // A file cut short counts only the bytes present, whatever its header claims.
            const quint64 length = qMin<quint64>(size, quint64(bytes.size() - at - 8));
            if (kbps)
                *kbps = int(byteRate * 8 / 1000);
            return int(length * 1000 / byteRate);
        }
        // Chunks are padded to an even length, so a 5-byte chunk advances by 14.
        at += 8 + size + (size & 1);
    }
    return 0;
}

QByteArray demoCover(int size, int seed, bool tall)
{
    const int width = size;
    // Multiplies first, as integer 16 / 9 would be 1; size 320 gives 568.
    const int height = tall ? size * 16 / 9 : size;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const int hue = (seed * 67 + 200) % 360;
    QLinearGradient wash(0, 0, width, height);
    wash.setColorAt(0, QColor::fromHsv(hue, 170, 120));
    wash.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 200, 230));
    p.fillRect(image.rect(), wash);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        p.setBrush(QColor::fromHsv((hue + 30 * i) % 360, 120, 255, 70));
        const double r = size * (0.12 + 0.07 * ((seed + i) % 4));
        p.drawEllipse(QPointF(width * (0.2 + 0.15 * i), height * (0.3 + 0.1 * ((seed * i) % 5))), r, r);
    }
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(width * 0.5, height * 0.55), size * 0.16, size * 0.16);
    p.setBrush(QColor::fromHsv(hue, 170, 90));
    p.drawEllipse(QPointF(width * 0.5, height * 0.55), size * 0.05, size * 0.05);
    // Painting must be finished before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace dev
