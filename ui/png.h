#pragma once

#include <QImage>

class QIODevice;

// Reads a PNG with Qt's built-in reader alone. A reader allowed to detect formats first loads every
// image format plugin to ask whether it reads PNG, even when the format is named; for the images
// the first window draws that would put all of them on the start path.
QImage readPng(QIODevice *device);
QImage readPng(const QString &fileName);
QImage readPng(const uchar *data, qsizetype size);
