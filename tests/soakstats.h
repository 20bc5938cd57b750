#pragma once

// What the long-run peers measure about themselves for the soak programs beside their resident
// memory (tests/shotsenv.h): how dark a picture is.

#include <QImage>
#include <QString>

namespace soak {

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
