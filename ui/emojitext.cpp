#include "ui/emojitext.h"

#include "ui/emoji.h"
#include "ui/paintcache.h"

#include <QCache>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace {

constexpr QChar emSpace(0x2003);
constexpr QChar wordJoiner(0x2060);
const QString ellipsis = QStringLiteral("\u2026");

} // namespace

QList<EmojiRun> findEmojiRuns(QString &text)
{
    QList<EmojiRun> runs;
    if (text.isEmpty())
        return runs;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype next = finder.toNextBoundary();
        if (next < 0 || next <= start)
            next = text.size();
        const qsizetype len = next - start;
        if (len == 1) {
            if (text.at(start).unicode() >= 0x00A9 && hasEmoji(text.at(start)))
                runs.append({int(start), text.mid(start, 1)});
        } else {
            const QString cluster = text.mid(start, len);
            if (hasEmoji(cluster))
                runs.append({int(start), cluster});
        }
        start = next;
    }
    for (const EmojiRun &run : runs) {
        text[run.position] = emSpace;
        for (qsizetype i = 1; i < run.text.size(); ++i)
            text[run.position + i] = wordJoiner;
    }
    return runs;
}

double emojiSize(const QFont &font)
{
    return std::round(QFontMetricsF(font).height() * 1.05);
}

QList<QTextLayout::FormatRange> emojiFormats(const QList<EmojiRun> &runs, const QFont &font)
{
    QList<QTextLayout::FormatRange> out;
    if (runs.isEmpty())
        return out;
    const double e = emojiSize(font);
    const double a = QFontMetricsF(font).horizontalAdvance(emSpace);
    for (const EmojiRun &run : runs) {
        QTextLayout::FormatRange r;
        r.start = run.position;
        r.length = 1;
        r.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        r.format.setFontLetterSpacing(qMax(0.0, e - a) + 3);
        out << r;
    }
    return out;
}

void drawEmojiImages(QPainter *painter, const QTextLayout &layout, QPointF origin, const QList<EmojiRun> &runs,
                     double size)
{
    if (runs.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Where the painter only moves and scales, each picture is scaled once to its size on the
    // device and put on whole device pixels: a copy, where scaling it on every paint costs
    // most of a text's paint.
    const QTransform device = painter->deviceTransform();
    const bool plain = device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0
                       && qFuzzyCompare(device.m11(), device.m22());
    const qreal ratio = plain ? device.m11() : 1;
    for (const EmojiRun &run : runs) {
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            if (run.position < line.textStart() || run.position >= line.textStart() + line.textLength())
                continue;
            const double x0 = line.cursorToX(run.position);
            const double x1 = line.cursorToX(run.position + 1);
            const QRectF r(origin.x() + x0 + (x1 - x0 - size) / 2, origin.y() + line.y() + (line.height() - size) / 2,
                           size, size);
            if (plain) {
                QImage img = emojiImageAt(run.text, qRound(size * ratio));
                if (!img.isNull()) {
                    img.setDevicePixelRatio(ratio);
                    painter->drawImage(onWholeDevicePixels(painter, r.topLeft()), img);
                }
            } else {
                const QImage img = emojiImage(run.text);
                if (!img.isNull())
                    painter->drawImage(r, img);
            }
            break;
        }
    }
    painter->restore();
}

void EmojiLine::measure(const QFont &font, const QString &source)
{
    text = source;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    runs = findEmojiRuns(text);
    layout.clearLayout();
    layout.setText(text);
    layout.setFont(font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(opt);
    layout.setFormats(emojiFormats(runs, font));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1000000);
    layout.endLayout();
    width = line.isValid() ? line.naturalTextWidth() : 0;
}

namespace {

// List rows draw the same names and previews on every repaint: their measured lines are kept
// (the most recently used 600, and no more than about 4 MiB of them), so a repaint draws instead
// of laying out again.
const EmojiLine *measuredLine(const QFont &font, const QString &text)
{
    // A cost of 1 is a 7 KiB share of the limit: a line's cost is its shares, at least one.
    constexpr qint64 share = 4 * 1024 * 1024 / 600;
    static QCache<QString, EmojiLine> cache(600);
    const QString key = fontKey(font) + QChar(0x1F) + text;
    if (const EmojiLine *hit = cache.object(key))
        return hit;
    auto *line = new EmojiLine;
    line->measure(font, text);
    // A laid-out line holds about 48 bytes a character (glyphs, advances, clusters).
    const qint64 bytes = qint64(key.size()) * 2 + qint64(text.size()) * 48 + 512;
    cache.insert(key, line, int(std::clamp<qint64>((bytes + share - 1) / share, 1, 600)));
    return line;
}

} // namespace

double emojiTextWidth(const QFont &font, const QString &text)
{
    if (text.isEmpty())
        return 0;
    // The same measured line that drawing the text uses: a row measures its name and draws it.
    return measuredLine(font, text)->width;
}

namespace {

// Cuts a measured line to fit width: the cut falls before the character under width minus the
// ellipsis (so the result fits, rather than overshooting by half a character), never inside an
// emoji or a surrogate pair, and drops the spaces before the "…".
QString cutToFit(const EmojiLine &line, const QString &source, const QFont &font, double width)
{
    const double ew = QFontMetricsF(font).horizontalAdvance(ellipsis);
    const QTextLine tl = line.layout.lineAt(0);
    int n = tl.xToCursor(qMax(width - ew, 0.0), QTextLine::CursorOnCharacter);
    n = qBound(0, n, int(line.text.size()));
    if (n < line.text.size() && tl.cursorToX(n + 1) <= width - ew)
        ++n; // xToCursor rounds to the nearer edge; the character still fits
    while (n > 0 && n < line.text.size()
           && (line.text.at(n) == wordJoiner || line.text.at(n).isLowSurrogate()))
        --n;
    QString cut = source.left(n);
    cut.replace(QLatin1Char('\n'), QLatin1Char(' '));
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut + ellipsis;
}

} // namespace

QString elideEmojiText(const QFont &font, const QString &text, double width)
{
    if (text.isEmpty())
        return text;
    EmojiLine line;
    line.measure(font, text);
    if (width >= line.width || line.layout.lineCount() == 0)
        return text;
    return cutToFit(line, text, font, width);
}

namespace {

void drawEmojiTextDirectly(QPainter *painter, const QRectF &rect, const QString &text, int alignment)
{
    const QFont font = painter->font();
    const EmojiLine *measured = measuredLine(font, text);
    if (rect.width() < measured->width && measured->layout.lineCount() > 0)
        measured = measuredLine(font, cutToFit(*measured, text, font, rect.width()));
    const EmojiLine &line = *measured;
    if (line.layout.lineCount() == 0)
        return;
    const QTextLine tl = line.layout.lineAt(0);
    double x = rect.left();
    if (alignment & Qt::AlignHCenter)
        x = rect.center().x() - line.width / 2;
    else if (alignment & Qt::AlignRight)
        x = rect.right() - line.width;
    double y = rect.top();
    if (alignment & Qt::AlignVCenter)
        y = rect.center().y() - tl.height() / 2;
    else if (alignment & Qt::AlignBottom)
        y = rect.bottom() - tl.height();
    const QPointF origin(x, y);
    line.layout.draw(painter, origin);
    drawEmojiImages(painter, line.layout, origin, line.runs, emojiSize(font));
}

} // namespace

void drawEmojiText(QPainter *painter, const QRectF &rect, const QString &text, int alignment, bool asPicture)
{
    if (text.isEmpty())
        return;
    // Rows repaint the same lines on every hover move and ring tick: shaping, the emoji pictures'
    // scaling and the glyphs are done once into a picture.
    // Beyond its rectangle a line may draw a little (a centred line taller than the rectangle,
    // overhanging glyphs): the picture has room for that, unless the caller wants the line cut off
    // at the rectangle.
    QRectF area = rect;
    if (!asPicture) {
        const double lineHeight = QFontMetricsF(painter->font()).height();
        const double side = std::ceil(lineHeight / 4) + 1;
        const double above = qMax(0.0, (lineHeight * 1.05 - rect.height()) / 2) + side;
        area.adjust(-side, -above, side, above);
    }
    QString key = QStringLiteral("emoji-text:");
    key += QString::number(alignment) + QLatin1Char(':') + text;
    const bool drawn = drawCachedPicture(painter, area, key, [&](QPainter *p) {
        drawEmojiTextDirectly(p, rect, text, alignment);
    }, asPicture);
    if (!drawn)
        drawEmojiTextDirectly(painter, rect, text, alignment);
}

bool isSingleEmoji(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || !emojiIndex().entries.contains(emojiKey(t)))
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, t);
    return finder.toNextBoundary() == t.size();
}

bool emojiMatches(const QString &emoji, const QStringList &list)
{
    if (emoji.isEmpty())
        return false;
    const QString k = emojiKey(emoji);
    for (const QString &entry : list) {
        const QString ek = emojiKey(entry);
        if (ek.isEmpty())
            continue;
        const QString dash = QStringLiteral("-");
        if (k == ek || k.startsWith(ek + dash) || k.endsWith(dash + ek) || k.contains(dash + ek + dash))
            return true;
    }
    return false;
}
