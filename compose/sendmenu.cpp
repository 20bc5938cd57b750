/*
 * Draws and runs a sheet that covers a whole window and ends in a send, a row's action or a plain
 * dismissal. Opening grabs the window as a blurred backdrop and shows the sheet as a child of it.
 * Painting starts by recomputing the rectangles, and mouse presses are tested against those same
 * rectangles, so state changes need only a repaint request to move both picture and hit areas.
 * Sending and running a row first copy the callback, then hide the sheet and schedule its
 * deletion, and call the copy last.
 */
#include "compose/sendmenu.h"

#include "compose/sendfx.h"
#include "core/accountsession.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr int Columns = 7;
constexpr double CellHeight = 44;
constexpr double RowHeight = 48;

} // namespace

QImage grabBlurred(QWidget *window)
{
    if (!window)
        return {};
    const QImage grabbed = window->grab().toImage();
    if (grabbed.isNull())
        return {};
    // Sizes count the grab's own pixels: 1200 x 800 goes to 120 x 80, then to 400 x 267. The floor
    // of 1 matters for tiny windows, where a width of 4 would round to 0.
    const QSize tenth(std::max(1, qRound(grabbed.width() / 10.0)), std::max(1, qRound(grabbed.height() / 10.0)));
    const QSize third(std::max(1, qRound(grabbed.width() / 3.0)), std::max(1, qRound(grabbed.height() / 3.0)));
    return grabbed.scaled(tenth, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(third, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

SendMenu *SendMenu::open(QWidget *from, const QRect &anchorGlobal, const QString &text, bool effectsEnabled,
                         bool vip, const QList<Item> &items)
{
    QWidget *window = from ? from->window() : nullptr;
    if (!window)
        return nullptr;
    // Only the corner is mapped; the size is the same in both coordinate systems. From here on the
    // anchor is in window coordinates, which are also the sheet's own because it fills the window
    // from its origin.
    const QRect anchor(window->mapFromGlobal(anchorGlobal.topLeft()), anchorGlobal.size());
    auto *menu = AccountSession::adopt(new SendMenu(window, anchor, text, effectsEnabled, vip, items));
    menu->show();
    menu->raise();
    // Without focus, Escape and Return would go to whatever had it before, not to keyPressEvent().
    // The caller can still set onSend after this returns, since input arrives only once the event
    // loop runs again.
    menu->setFocus(Qt::OtherFocusReason);
    return menu;
}

SendMenu::SendMenu(QWidget *window, const QRect &anchorRect, const QString &message, bool effects, bool isVip,
                   QList<Item> rows)
    : QWidget(window), anchor(anchorRect), text(message), effectsEnabled(effects), vip(isVip), items(std::move(rows))
{
    setObjectName(QStringLiteral("sendMenu"));
    // Taken while the sheet is still hidden, so it does not appear in its own backdrop.
    backdrop = grabBlurred(window);
    if (window)
        setGeometry(window->rect());
    setFocusPolicy(Qt::StrongFocus);
    // Covers a close() from outside, such as the account session ending; finish() schedules the
    // deletion itself.
    setAttribute(Qt::WA_DeleteOnClose);
}

SendMenu::~SendMenu() = default;

void SendMenu::relayout()
{
    const Theme &t = Theme::instance();
    const double W = width(), H = height();

    const QFontMetricsF textMetrics(t.font(15, 400));
    const double lines = 8 * textMetrics.lineSpacing();
    const double boxWidth = std::min(520.0, 0.6 * W) - 24;
    const QRectF bounds = textMetrics.boundingRect(QRectF(0, 0, boxWidth, lines), Qt::TextWordWrap, text);
    // The text is measured without its padding, which is added here: 12 at each side, 9 above and
    // below. A chosen effect widens the bubble by 22 for its picture, and paintEvent() takes the
    // same 22 off the text box. Height stops at eight lines.
    const QSizeF bubble(std::max(bounds.width(), 40.0) + 24 + (effect.isEmpty() ? 0 : 22),
                        std::min(lines, bounds.height()) + 18);

    const QFontMetricsF rowMetrics(t.font(14, 400));
    double rowsWidth = 230;
    for (const Item &i : items)
        rowsWidth = std::max(rowsWidth, rowMetrics.horizontalAdvance(i.label) + 72);
    const double rowsHeight = items.isEmpty() ? 0 : items.size() * RowHeight + 8;

    const double side = std::max(32, std::min(anchor.width(), anchor.height()));
    // How far the rows would reach past the window's bottom, keeping 12 free. With H = 800, an
    // anchor bottom of 780 and two rows (2 * 48 + 8 = 104), it is 780 + 10 + 104 + 12 - 800 = 106,
    // so the button copy moves up by 106. The other rectangles are placed from sendRect and follow
    // it.
    const double overflow = anchor.bottom() + 10 + rowsHeight + 12 - H;
    const QPointF centre = QRectF(anchor).center();
    sendRect = QRectF(centre.x() - side / 2, centre.y() - side / 2 - std::max(0.0, overflow), side, side);

    bubbleRect = QRectF(sendRect.left() - 8 - bubble.width(), sendRect.bottom() - bubble.height(), bubble.width(),
                        bubble.height());

    const double right = std::min(sendRect.right(), W - 8);
    itemsRect = items.isEmpty() ? QRectF()
                                : QRectF(std::max(8.0, right - rowsWidth), sendRect.bottom() + 10, rowsWidth, rowsHeight);

    cells.clear();
    if (effectsEnabled) {
        const QList<sendfx::SendEffect> &all = sendfx::effects();
        const int n = expanded ? int(all.size()) : std::min<int>(Columns, int(all.size()));
        const double panelWidth = std::min(368.0, W - 16);
        // 28 holds the caption line and 10 is the bottom margin. Collapsed, one row gives 82;
        // expanded, 24 effects need four rows and give 214. The panel grows upwards from the
        // bubble until its top reaches 8.
        const double panelHeight = std::ceil(n / double(Columns)) * CellHeight + 28 + 10;
        effectsRect = QRectF(right - panelWidth, std::max(8.0, bubbleRect.top() - 12 - panelHeight), panelWidth,
                             panelHeight);
        // Takes off the side margins of 8 and the 44 column kept for the expand button: at the
        // full 368, (368 - 16 - 44) / 7 = 44, which makes the cells square. Index 9 lands in the
        // second row, third column.
        const double cellWidth = (panelWidth - 16 - 44) / Columns;
        for (int i = 0; i < n; ++i)
            cells.append({QRectF(effectsRect.left() + 8 + (i % Columns) * cellWidth,
                                 effectsRect.top() + 28 + (i / Columns) * CellHeight, cellWidth, CellHeight),
                          all.at(i).emoji});
        moreRect = QRectF(effectsRect.right() - 8 - 44, effectsRect.top() + 28, 44, 44);
    } else {
        effectsRect = QRectF();
        moreRect = QRectF();
    }
}

void SendMenu::paintEvent(QPaintEvent *)
{
    // Must come before any drawing, as effect, hint and expanded may have changed since the last
    // paint.
    relayout();
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!backdrop.isNull())
        p.drawImage(QRectF(rect()), backdrop);
    p.fillRect(rect(), QColor(0, 0, 0, 115));
    p.setPen(Qt::NoPen);

    if (!effectsRect.isNull()) {
        p.setBrush(t.panel);
        p.drawRoundedRect(effectsRect, 22, 22);
        p.setFont(t.font(12, 400));
        p.setPen(hint.isEmpty() ? t.muted : t.accent);
        p.drawText(QRectF(effectsRect.left(), effectsRect.top() + 6, effectsRect.width(), 18), Qt::AlignCenter,
                   hint.isEmpty() ? QStringLiteral("Добавить анимированный эффект") : hint);
        p.setPen(Qt::NoPen);
        for (const Cell &c : std::as_const(cells)) {
            const QPointF mid = c.rect.center();
            if (c.emoji == effect) {
                QColor ring = t.accent;
                ring.setAlpha(60);
                p.setBrush(ring);
                p.drawEllipse(mid, 20, 20);
            }
            const QImage picture = sendfx::image(c.emoji);
            if (!picture.isNull())
                p.drawImage(QRectF(mid.x() - 15, mid.y() - 15, 30, 30), picture);
            const sendfx::SendEffect *entry = sendfx::find(c.emoji);
            if (!vip && entry && entry->vip) {
                const QPointF badge = mid + QPointF(11, 11);
                p.setBrush(QColor(58, 58, 60));
                p.drawEllipse(badge, 8, 8);
                paintIcon(&p, QRectF(badge.x() - 5, badge.y() - 5, 10, 10), QStringLiteral("lock"), Qt::white);
            }
        }
        QColor more = t.muted;
        more.setAlpha(60);
        p.setBrush(more);
        p.drawEllipse(moreRect.center(), 16, 16);
        p.save();
        // The origin moves to the button's centre so that the rotation turns the arrow in place.
        p.translate(moreRect.center());
        if (expanded)
            p.rotate(180);
        paintIcon(&p, QRectF(-10, -10, 20, 20), QStringLiteral("down"), t.text);
        p.restore();
    }

    p.setBrush(t.bubbleOut);
    p.drawRoundedRect(bubbleRect, 16, 16);
    p.setPen(t.bubbleOutText);
    p.setFont(t.font(15, 400));
    // The right inset of 34 is the usual 12 plus the 22 that relayout() reserved. Text beyond
    // eight lines is cut by the clip below.
    const QRectF textBox = bubbleRect.adjusted(12, 9, effect.isEmpty() ? -12 : -34, -9);
    p.save();
    p.setClipRect(textBox);
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    p.restore();
    p.setPen(Qt::NoPen);
    if (!effect.isEmpty()) {
        const QImage picture = sendfx::image(effect);
        if (!picture.isNull())
            p.drawImage(QRectF(bubbleRect.right() - 24, bubbleRect.bottom() - 22, 16, 16), picture);
    }

    p.setBrush(t.accent);
    p.drawEllipse(sendRect);
    const double inset = 0.24 * sendRect.width();
    paintIcon(&p, sendRect.adjusted(inset, 0.24 * sendRect.height(), -inset, -0.24 * sendRect.height()),
              QStringLiteral("send"), t.onAccent);

    if (!itemsRect.isNull()) {
        p.setBrush(t.panel);
        p.drawRoundedRect(itemsRect, 14, 14);
        p.setFont(t.font(14, 400));
        for (int i = 0; i < items.size(); ++i) {
            const double top = itemsRect.top() + 4 + RowHeight * i;
            paintIcon(&p, QRectF(itemsRect.left() + 16, top + 14, 20, 20), items.at(i).icon, t.text);
            p.setPen(t.text);
            p.drawText(QRectF(itemsRect.left() + 52, top, itemsRect.width() - 60, RowHeight),
                       Qt::AlignLeft | Qt::AlignVCenter, items.at(i).label);
            p.setPen(Qt::NoPen);
        }
    }
}

void SendMenu::finish()
{
    hide();
    deleteLater();
}

void SendMenu::send()
{
    // Copied before finish() because the callback may destroy the window and the sheet with it; no
    // member is read after the call.
    const auto callback = onSend;
    const QString chosen = effect;
    finish();
    if (callback)
        callback(chosen);
}

// Order decides here: the bubble and button are painted over the panel, so they are tested first.
// Rectangles left null, as with effects disabled or no rows, contain no point, and a press that
// hits nothing closes the sheet without sending.
void SendMenu::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    if (sendRect.contains(at) || bubbleRect.contains(at)) {
        send();
        return;
    }
    // Lies inside effectsRect, whose branch swallows every press it gets, so it has to be tested
    // before it.
    if (moreRect.contains(at)) {
        expanded = !expanded;
        update();
        return;
    }
    if (effectsRect.contains(at)) {
        for (const Cell &c : std::as_const(cells)) {
            if (!c.rect.contains(at))
                continue;
            const sendfx::SendEffect *entry = sendfx::find(c.emoji);
            if (!entry)
                return;
            if (!vip && entry->vip) {
                // A locked effect leaves the current choice alone; the hint replaces the panel's
                // caption.
                hint = QStringLiteral("Этот эффект доступен с VIP");
                update();
                return;
            }
            // Pressing the chosen effect again clears it, and then nothing is played.
            effect = c.emoji == effect ? QString() : c.emoji;
            update();
            if (!effect.isEmpty()) {
                const QPointF mid = bubbleRect.center();
                sendfx::play(this, effect, mapToGlobal(QPoint(qRound(mid.x()), qRound(mid.y()))));
            }
            return;
        }
        return;
    }
    if (itemsRect.contains(at)) {
        // Undoes the 4 of padding above the first row. With two rows, a press 102 below the top
        // gives 98 / 48, row 2, which is out of range: the bottom padding runs nothing and leaves
        // the sheet open.
        const int row = int((at.y() - itemsRect.top() - 4) / RowHeight);
        if (at.y() - itemsRect.top() - 4 > -RowHeight && row >= 0 && row < items.size()) {
            // A copy for the same reason as in send().
            const auto run = items.at(row).run;
            finish();
            if (run)
                run();
        }
        return;
    }
    finish();
}

void SendMenu::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        finish();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        send();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
