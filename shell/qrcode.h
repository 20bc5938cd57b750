#pragma once

#include <QBitArray>
#include <QByteArray>

// The module matrix of one QR symbol. The sign-in page only ever needs a short text, so the
// encoder is fixed to version 3 (29 x 29), error-correction level M and byte mode.
struct QrCode
{
    int size = 0;        // modules per side: 29, or 0 when the payload did not fit
    QBitArray modules;   // row-major, set = dark; no quiet zone

    bool isEmpty() const { return size == 0; }
    bool dark(int row, int column) const { return modules.testBit(row * size + column); }
};

// Longest payload a version 3-M symbol carries in byte mode.
constexpr int QrPayloadLimit = 42;

// Encodes payload (the caller passes UTF-8 bytes). Longer than QrPayloadLimit: the empty QrCode.
QrCode qrEncode(const QByteArray &payload);

// The mask the encoder picked for a result, read back from its format information (-1 when the
// format bits do not belong to level M). Tests use it to check what a reader would see.
int qrMaskOf(const QrCode &code);
