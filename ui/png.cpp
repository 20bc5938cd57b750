/*
 * Decodes a PNG from a device, a named file or bytes in memory; a failed read gives a null image.
 */
#include "ui/png.h"

#include <QBuffer>
#include <QImageReader>

QImage readPng(QIODevice *device)
{
    QImageReader reader(device, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QImage readPng(const QString &fileName)
{
    QImageReader reader(fileName, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QImage readPng(const uchar *data, qsizetype size)
{
    // Wraps the caller's bytes without copying them; they must stay valid until decoding returns.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), size);
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return readPng(&buffer);
}
