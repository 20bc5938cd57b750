#pragma once

// What the long-run peers measure about themselves for the soak programs: resident memory, how
// dark a picture is, and the sound the headless speaker reports having played.

#include <QFile>
#include <QImage>
#include <QString>

namespace soak {

// Resident memory of this process in KiB (0 when /proc cannot be read).
inline qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Mean brightness (0…255) over an 8 × 8 grid of the picture; -1 for no picture.
inline int meanLuma(const QImage &image)
{
    if (image.isNull() || image.width() < 2 || image.height() < 2)
        return -1;
    int sum = 0;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            sum += qGray(image.pixel(i * (image.width() - 1) / 7, j * (image.height() - 1) / 7));
    return sum / 64;
}

} // namespace soak
