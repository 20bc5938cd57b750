// The emoji picture set: every emoji of the test file drawn from the colour emoji font into a
// 64 x 64 RGBA PNG. The index lines are "KEY OFFSET LENGTH" with LF endings; the pictures follow
// one another in the .bin without gaps. Keys keep no FE0F: the program looks emoji up without it.

#include "emojidata.h"
#include "generators.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTextLayout>

namespace {

constexpr int side = 64;

// The glyph is drawn large in a square cell (so every emoji keeps its size relative to the
// others), then the cell is scaled down smoothly.
QImage render(const QString &text, const QFont &font, int cell)
{
    QImage big(cell, cell, QImage::Format_ARGB32_Premultiplied);
    big.fill(Qt::transparent);
    {
        QPainter p(&big);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRect(0, 0, cell, cell), Qt::AlignCenter, text);
    }
    return big.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGBA8888);
}

bool drawnSomething(const QImage &img)
{
    for (int y = 0; y < img.height(); ++y) {
        const uchar *row = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            if (row[4 * x + 3] > 16)
                return true;
        }
    }
    return false;
}

// One glyph after shaping: a sequence the font does not know falls apart into several glyphs.
bool singleGlyph(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        for (quint32 index : run.glyphIndexes()) {
            if (index == 0)
                return false; // the font's "missing glyph"
            ++glyphs;
        }
    }
    return glyphs == 1;
}

} // namespace

bool generateEmojiImages(const QString &testFile, const QString &idxPath, const QString &binPath, QString *error)
{
    const QList<EmojiEntry> entries = readEmojiTest(testFile, error);
    if (entries.isEmpty()) {
        if (error && error->isEmpty())
            *error = QStringLiteral("no emoji in %1").arg(testFile);
        return false;
    }
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji"))) {
        *error = QStringLiteral("font \"Noto Color Emoji\" not found (install fonts-noto-color-emoji)");
        return false;
    }
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(109); // the size of the font's own bitmaps: no resampling before ours
    font.setStyleStrategy(QFont::NoFontMerging);
    const QFontMetricsF fm(font);
    const int cell = int(qCeil(qMax(fm.height(), fm.horizontalAdvance(QString::fromUcs4(U"\U0001F600", 1)))));

    QFile idx(idxPath), bin(binPath);
    if (!idx.open(QIODevice::WriteOnly | QIODevice::Truncate) || !bin.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write %1 / %2").arg(idxPath, binPath);
        return false;
    }
    QSet<QString> seen;
    qint64 offset = 0;
    int written = 0, skipped = 0;
    for (const EmojiEntry &e : entries) {
        if (seen.contains(e.key))
            continue;
        if (!singleGlyph(e.text, font)) {
            ++skipped;
            continue;
        }
        const QImage img = render(e.text, font, cell);
        if (!drawnSomething(img)) {
            ++skipped;
            continue;
        }
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        bin.write(png);
        idx.write(QStringLiteral("%1 %2 %3\n").arg(e.key).arg(offset).arg(png.size()).toLatin1());
        offset += png.size();
        seen.insert(e.key);
        ++written;
    }
    if (written == 0) {
        *error = QStringLiteral("no emoji could be drawn");
        return false;
    }
    qInfo("emoji: %d pictures, %lld bytes, %d skipped", written, offset, skipped);
    return true;
}
