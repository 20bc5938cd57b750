// Messages that leave the list while on screen fall apart into small squares that drift away;
// the space they leave stays for a moment, then closes smoothly.
#include "messages/messageview.h"

#include "core/clock.h"
#include "services/images.h"

#include <QPainter>
#include <QRandomGenerator64>
#include <QScrollBar>

#include <cmath>

// Walks the rows from the top edge of the first one, adding heights, and turns each leaving
// message that shows in the viewport into a cloud of squares plus a gap. It paints the message
// from rows and messages as they stand, so the call must come while the leaving messages are still
// in both.
void MessageView::startDissolve(const QSet<QString> &ids)
{
    if (!boolSetting("animations", true))
        return;
    const qint64 t = now();
    const double H = viewport()->height();
    const int W = viewport()->width();
    double y = firstTop();
    QString anchor;
    for (const Row &row : std::as_const(rows)) {
        const double rh = rowHeight(row);
        const double bottom = y + rh;
        const bool messageRow = row.kind == 0 && !row.isDivider && row.gapIndex < 0 && row.messageIndex >= 0
                                && row.messageIndex < messages.size();
        if (messageRow) {
            const QString id = messages.at(row.messageIndex).id;
            if (!ids.contains(id)) {
                // The nearest staying message above. Leaving messages never become the anchor, so
                // neighbours that go together share one, and it stays empty when no message above
                // them stays.
                anchor = id;
            } else if (bottom > 0 && y < H && rh > 0 && W > 0) {
                QImage picture(W, int(std::ceil(rh)), QImage::Format_ARGB32_Premultiplied);
                picture.fill(Qt::transparent);
                {
                    QPainter p(&picture);
                    p.setRenderHint(QPainter::Antialiasing);
                    // paintMessage draws at viewport height y; the shift brings the row's top to
                    // the top of the picture.
                    p.translate(0, -y);
                    // A sample only: nothing is marked seen and no burst starts for a message
                    // that is going away.
                    paintMessage(p, row, y, false);
                }
                // The sampling step grows until at most 6000 squares remain, which bounds the cost
                // of each frame. An opaque 400 by 200 picture gives 20000 samples at step 2, 8978
                // at 3 and 5000 at 4, so 4 is taken.
                int step = 2;
                auto count = [&](int s) {
                    int n = 0;
                    for (int v = 0; v < picture.height(); v += s) {
                        const QRgb *line = reinterpret_cast<const QRgb *>(picture.constScanLine(v));
                        for (int x = 0; x < picture.width(); x += s)
                            n += qAlpha(line[x]) > 40;
                    }
                    return n;
                };
                int n = count(step);
                while (n > 6000)
                    n = count(++step);
                if (n > 0) {
                    Dissolve d;
                    d.size = step;
                    d.start = t;
                    int minX = W, maxX = 0;
                    for (int v = 0; v < picture.height(); v += step) {
                        const QRgb *line = reinterpret_cast<const QRgb *>(picture.constScanLine(v));
                        for (int x = 0; x < picture.width(); x += step) {
                            const QRgb px = line[x];
                            const int A = qAlpha(px);
                            if (A <= 40)
                                continue;
                            // The picture holds premultiplied colours, so each channel is divided
                            // by alpha, then moved 35% towards white. With A = 128 a channel of 64
                            // becomes 127, then 171. The alpha test above keeps A from being zero.
                            auto lift = [A](int c) {
                                int u = c * 255 / A;
                                u = u + (255 - u) * 35 / 100;
                                return qMin(u, 255);
                            };
                            d.positions.append(QPointF(x, y + v));
                            d.colors.append(qRgba(lift(qRed(px)), lift(qGreen(px)), lift(qBlue(px)), A));
                            minX = qMin(minX, x);
                            maxX = qMax(maxX, x);
                        }
                    }
                    auto *random = QRandomGenerator64::global();
                    for (const QPointF &pos : std::as_const(d.positions)) {
                        const double r1 = random->generateDouble(), r2 = random->generateDouble(),
                                     r3 = random->generateDouble();
                        // Sideways speed lies between -0.3 and 1.0, vertical between -1.0 and 0.2,
                        // so most squares drift right and up.
                        d.velocities.append(QPointF(1.3 * r2 - 0.3, 1.2 * r1 - 1.0));
                        // The delay grows from left to right and stays below 0.5. paintDissolves
                        // needs half of its 1100 ms for one square, so even the last square is
                        // gone when that time is over.
                        d.delays.append((pos.x() - minX) * 0.42 / qMax(maxX - minX, 1) + 0.08 * r3);
                    }
                    dissolves.append(d);
                    gaps.append({anchor, rh, t + 600});
                }
            }
        }
        y = bottom;
    }
    if (!dissolves.isEmpty())
        animTimer->start();
}

// Takes the newest n messages that are not system ones, or fewer if the list runs out. With
// animations off startDissolve returns at once, yet vanishing is still replaced and the view
// repainted.
void MessageView::dissolveLast(int n)
{
    QSet<QString> ids;
    for (qsizetype i = messages.size() - 1; i >= 0 && ids.size() < n; --i)
        if (!messages.at(i).isSystem)
            ids.insert(messages.at(i).id);
    startDissolve(ids);
    vanishing = ids;
    viewport()->update();
}

// Each frame is computed from the clock alone and changes no stored square, so a late or dropped
// frame does not alter the motion.
void MessageView::paintDissolves(QPainter &p)
{
    if (dissolves.isEmpty())
        return;
    const qint64 t0 = now();
    p.save();
    p.setPen(Qt::NoPen);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const Dissolve &d : std::as_const(dissolves)) {
        const double t = double(t0 - d.start);
        for (int i = 0; i < d.positions.size(); ++i) {
            // Progress of one square: at 550 ms with a delay of 0.2 it is 2 * (0.5 - 0.2) = 0.6.
            // Before its delay a square stays at 0, drawn whole in its place.
            const double pr = qBound(0.0, 2 * (t / 1100 - d.delays.at(i)), 1.0);
            const QRgb c = d.colors.at(i);
            const int alpha = int(std::lround(qAlpha(c) * (1 - pr)));
            if (alpha <= 0)
                continue;
            // Eases out: progress 0.6 already gives 0.84 of the way, so squares start fast and
            // slow down.
            const double e = (2 - pr) * pr;
            const QPointF &pos = d.positions.at(i);
            const QPointF &v = d.velocities.at(i);
            const QPointF point(pos.x() + 70 * e * v.x(), pos.y() + 70 * e * v.y() - 14 * e);
            // Squares start 1.35 times as wide as the sampling step, so neighbours overlap and the
            // message looks whole at first; they end at 45% of that.
            const double side = (1 - 0.55 * pr) * 1.35 * d.size;
            p.fillRect(QRectF(point, QSizeF(side, side)), QColor(qRed(c), qGreen(c), qBlue(c), alpha));
        }
    }
    p.restore();
}
