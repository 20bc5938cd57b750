/*
 * Draws the card rows of the settings pages and assembles the widgets around them. A Row keeps its
 * content in public fields and reads them afresh at each paint and click, so a page can fill them
 * in after construction. The free functions build widget trees, hand inner layouts back through
 * out-parameters, and set object names such as "card" or "muted" by which a style sheet finds the
 * widgets. paintEmoji and paintStar draw with the caller's painter and leave its state as it was,
 * which lets Row use them in the middle of its own painting.
 */
#include "settings/settingskit.h"

#include "services/images.h"
#include "services/resolver.h"
#include "ui/avatar.h"
#include "ui/emoji.h"
#include "ui/icons.h"
#include "ui/scrollthumb.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include "core/clock.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

Row::Row(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent, bool danger,
         bool chevron)
    : QFrame(parent)
    , icon(icon)
    , title(title)
    , subtitle(subtitle)
    , danger(danger)
    , chevron(chevron)
{
    // Hover makes Qt repaint the row when the pointer enters or leaves, which the highlight in
    // paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    // Without tracking, move events come only while a button is held, and the pill button would
    // not light up under a passing pointer.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // The height is settled here, from the constructor's subtitle. Assigning the subtitle field
    // later changes what is painted but not the height.
    setFixedHeight(subtitle.isEmpty() ? 48 : 58);
    connect(ringTimer(), &Timer::timeout, this, &Row::repaintOnTick);
    // paintEmoji draws nothing while a custom emoji is unresolved or its picture is not loaded.
    // These two signals repaint the row so that a late picture appears.
    connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
    connect(Resolver::instance(), &Resolver::resolved, this, qOverload<>(&QWidget::update));
}

Row::~Row() = default;

// Limits a tick to the region takeRingRegion reports for this row. An empty region causes no
// repaint at all.
void Row::repaintOnTick()
{
    if (const QRegion rings = takeRingRegion(this); !rings.isEmpty())
        update(rings);
}

// Shared by painting and hit testing, so the visible pill and the clickable one agree. In a row
// 400 wide, a label 60 wide gives a pill of 84 from x = 308 to 392. An empty label still yields a
// rectangle 24 wide, so callers check button first.
QRectF Row::buttonRect() const
{
    const double w = QFontMetricsF(Theme::instance().font(14, 400)).horizontalAdvance(button) + 24;
    return QRectF(width() - w - 8, height() / 2.0 - 16, w, 32);
}

// Moving between the pill and the rest of the row is no enter or leave for the row itself, so the
// pill's highlight needs its own repaint.
void Row::mouseMoveEvent(QMouseEvent *event)
{
    QFrame::mouseMoveEvent(event);
    if (!button.isEmpty())
        update();
}

void Row::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    // The widget that got the press also gets the release, even when the pointer has since left
    // it. Letting go outside the row therefore cancels the click.
    const QPoint whole(int(std::lround(at.x())), int(std::lround(at.y())));
    if (!rect().contains(whole))
        return;
    // The pill is tried first and returns, so one release never runs both handlers. A pill without
    // onButton lets the click through to onClick.
    if (!button.isEmpty() && onButton && buttonRect().contains(at)) {
        onButton();
        return;
    }
    if (onClick)
        onClick();
}

// Works from left to right: highlight, leading graphic, then the title, whose width depends on
// what the right end needs, and last the right end itself.
void Row::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const double W = width(), H = height();
    if (!isEnabled())
        p.setOpacity(0.45);
    // Only a row that has onClick lights up, so a row with nothing but a pill, or one passed
    // through makeInert, stays flat.
    if (testAttribute(Qt::WA_UnderMouse) && onClick && isEnabled()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.hover);
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 10, 10);
    }
    QRectF g(18, H / 2 - 12, 24, 24);
    const bool hasTile = tile.isValid();
    if (hasTile) {
        g = QRectF(14, H / 2 - 20, 40, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(tile);
        p.drawRoundedRect(g, 12, 12);
    }
    // The first graphic that is set wins, in the order avatar, ring, emoji, badge, icon. A badge
    // together with a ring is drawn inside the ring instead of alone.
    if (avatar) {
        paintAvatar(&p, QRectF(14, H / 2 - 18, 36, 36), avatarUrl, avatarName, avatarKey, ring);
    } else if (!ring.isEmpty()) {
        const QRectF r = hasTile ? g.adjusted(6, 6, -6, -6) : g.adjusted(1, 1, -1, -1);
        paintAvatar(&p, r, QString(), QStringLiteral("VIP"), QStringLiteral("vip"), ring);
        // This disc covers the inside of the avatar just painted, leaving visible only what
        // paintAvatar draws beyond r. The star or badge then goes on top.
        p.setPen(Qt::NoPen);
        p.setBrush(t.control);
        p.drawEllipse(r);
        if (badge.isEmpty())
            paintStar(&p, r.adjusted(r.width() * 0.22, r.height() * 0.22, -r.width() * 0.22, -r.height() * 0.22), t.accent);
        else
            paintEmoji(&p, r.adjusted(r.width() * 0.16, r.height() * 0.16, -r.width() * 0.16, -r.height() * 0.16), badge);
    } else if (!emoji.isEmpty()) {
        paintEmoji(&p, g.adjusted(2, 2, -2, -2), emoji);
    } else if (!badge.isEmpty()) {
        paintEmoji(&p, hasTile ? g.adjusted(9, 9, -9, -9) : g, badge);
    } else if (!icon.isEmpty()) {
        // Danger outranks the rest. Otherwise a faint tile, with alpha below 60, gets an accent
        // icon, and a stronger tile or none gets the subtext colour.
        const QColor tint = danger ? t.danger : (hasTile && tile.alpha() < 60 ? t.accent : t.subtext);
        paintIcon(&p, hasTile ? g.adjusted(9, 9, -9, -9) : g, icon, tint);
    }

    const double x = hasTile ? 68 : 60;
    const QFont valueFont = t.font(14, 400);
    const QFont titleFont = t.font(15, 400);
    // Repeats the right edge that the value is drawn against further down, 36 from the end with a
    // chevron and 16 without. The two must change together, or title and value overlap.
    const double valueRight = chevron ? W - 36 : W - 16;
    double available;
    double valueWidth = 0;
    if (!button.isEmpty()) {
        available = buttonRect().left() - x - 8;
    } else {
        available = W - x - 40;
        if (!value.isEmpty() && trailIcon.isEmpty()) {
            // Both whole where they fit; where they do not, the title (what the row is) stays
            // whole as far as it can and the value gives way, ending in "…".
            const double room = valueRight - x - 10;
            const double titleNeeds = QFontMetricsF(titleFont).horizontalAdvance(title);
            valueWidth = QFontMetricsF(valueFont).horizontalAdvance(value);
            // With W = 400, a chevron and no tile, room is 294. A title of 100 and a value of 250
            // leave the value 194 and the title whole. A title of 200 and a value of 150 give the
            // value its floor of 117.6, and the title is cut to 176.4.
            if (titleNeeds + valueWidth > room)
                valueWidth = std::max(room * 0.4, room - titleNeeds);
            available = std::min(available, room - valueWidth);
        }
    }
    // A title too long for its place ends in "…" rather than in half a letter.
    const QString shownTitle = QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, std::max(0.0, available));
    p.setPen(danger ? t.danger : t.text);
    p.setFont(titleFont);
    if (subtitle.isEmpty()) {
        p.drawText(QRectF(x, 0, available, H), Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
    } else {
        p.drawText(QRectF(x, H / 2 - 20, available, 22), Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
        const QFont small = t.font(12, 400);
        p.setFont(small);
        p.setPen(t.muted);
        p.drawText(QRectF(x, H / 2 + 1, available, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(small).elidedText(subtitle, Qt::ElideRight, qMax(0.0, available)));
    }

    // A pill takes the whole right end: value, chevron and trailing icon are not drawn beside it.
    if (!button.isEmpty()) {
        const QRectF b = buttonRect();
        // A paint event carries no pointer position, so the cursor is asked for directly.
        if (b.contains(mapFromGlobal(QCursor::pos()))) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.control);
            p.drawRoundedRect(b, 16, 16);
        }
        p.setPen(t.danger);
        p.setFont(valueFont);
        p.drawText(b, Qt::AlignCenter, button);
    } else if (trailIcon.isEmpty()) {
        double right = W - 16;
        if (chevron) {
            QPen pen(t.muted, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            const QPointF tip(W - 22, H / 2);
            p.drawLine(QPointF(W - 27, H / 2 - 5), tip);
            p.drawLine(tip, QPointF(W - 27, H / 2 + 5));
            right = W - 36;
        }
        if (!value.isEmpty()) {
            p.setPen(t.accent);
            p.setFont(valueFont);
            // The extra half pixel keeps a value that fits exactly from being elided through
            // rounding.
            p.drawText(QRectF(x, 0, right - x, H), Qt::AlignRight | Qt::AlignVCenter,
                       QFontMetricsF(valueFont).elidedText(value, Qt::ElideRight, valueWidth + 0.5));
        }
    } else {
        paintIcon(&p, QRectF(W - 38, H / 2 - 11, 22, 22), trailIcon, trailColor);
    }
}

namespace {

// A page's title beside the back button and whatever the page adds to the header: where it does
// not fit it ends in "…" instead of being cut mid-letter, and it never pushes the header's buttons
// out.
class PageTitle : public QLabel
{
public:
    using QLabel::QLabel;

    // A zero width hint lets the layout shrink the label below its text. The stretch given in
    // headedPage then hands it whatever width the buttons leave.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
    QSize sizeHint() const override { return QSize(0, QLabel::sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        p.setFont(font());
        const QRect area = contentsRect();
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

} // namespace

// The page comes back without a parent, so the caller has to place it in one. Rows go into *body,
// the layout inside the scroll area, and body may be null.
QWidget *headedPage(const QString &title, QVBoxLayout **body, std::function<void()> back)
{
    const Theme &t = Theme::instance();
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(10, 12, 12, 6);
    auto *backButton = new QPushButton(page);
    backButton->setObjectName(QStringLiteral("icon"));
    backButton->setIcon(tintedIcon(QStringLiteral("back"), t.subtext, t.text));
    backButton->setIconSize(QSize(22, 22));
    backButton->setFixedSize(34, 34);
    backButton->setCursor(Qt::PointingHandCursor);
    backButton->setToolTip(QStringLiteral("Назад"));
    QObject::connect(backButton, &QPushButton::clicked, page, [back = std::move(back)] {
        if (back)
            back();
    });
    header->addWidget(backButton);
    header->addSpacing(6);
    auto *label = new PageTitle(title, page);
    label->setObjectName(QStringLiteral("title"));
    header->addWidget(label, 1);
    column->addLayout(header);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("page"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(18, 6, 18, 12);
    layout->setSpacing(8);
    column->addWidget(scrollWrap(content), 1);
    if (body)
        *body = layout;
    return page;
}

QLabel *capsLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text.toUpper(), parent);
    label->setObjectName(QStringLiteral("caps"));
    return label;
}

QFrame *cardFrame(QWidget *parent, QVBoxLayout **layout)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card"));
    auto *box = new QVBoxLayout(card);
    box->setContentsMargins(0, 6, 0, 6);
    box->setSpacing(0);
    if (layout)
        *layout = box;
    return card;
}

QWidget *switchRow(QWidget *parent, const QString &title, const QString &subtitle, bool on,
                   std::function<void(bool)> toggled)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 8, 14, 8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(new QLabel(title, row));
    if (!subtitle.isEmpty())
        texts->addWidget(mutedLabel(subtitle, row));
    line->addLayout(texts, 1);
    auto *toggle = new Switch(row);
    // Set before the signal is connected, so showing the initial state does not run the callback.
    toggle->setChecked(on);
    line->addWidget(toggle);
    if (toggled)
        QObject::connect(toggle, &Switch::toggled, row, [toggled = std::move(toggled)](bool state) { toggled(state); });
    return row;
}

QScrollArea *scrollWrap(QWidget *content)
{
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    // setWidget turns on the content's background filling, so both calls must follow it, or an
    // opaque page would hide the card behind.
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    ScrollThumb::attach(area);
    return area;
}

// Clearing onClick also removes the highlight, since paintEvent asks for it. onButton is left
// alone.
void makeInert(Row *row)
{
    row->onClick = nullptr;
    row->setCursor(Qt::ArrowCursor);
    row->setAttribute(Qt::WA_Hover, false);
}

// Items are (title, key) pairs, while chosen receives the key first. If no key equals current,
// nothing is ticked.
QMenu *buildChoiceMenu(QWidget *anchor, const QList<QPair<QString, QString>> &items, const QString &current,
                       std::function<void(const QString &key, const QString &title)> chosen)
{
    auto *menu = new QMenu(anchor);
    menu->setMinimumWidth(200);
    for (const auto &[title, key] : items) {
        QAction *action = menu->addAction(title);
        action->setCheckable(true);
        action->setChecked(key == current);
        // Each action keeps its own copies, because it fires after items and the loop variables
        // are gone. It also fires when the entry already ticked is picked again.
        QObject::connect(action, &QAction::triggered, menu, [chosen, key = key, title = title] {
            if (chosen)
                chosen(key, title);
        });
    }
    return menu;
}

// popup() returns at once, so chosen runs later from the event loop, and the menu deletes itself
// on closing. Under an anchor 400 wide it starts at x = 180, so at its minimum width of 200 it
// ends 20 short of the right edge.
void choiceMenu(QWidget *anchor, const QList<QPair<QString, QString>> &items, const QString &current,
                std::function<void(const QString &key, const QString &title)> chosen)
{
    QMenu *menu = buildChoiceMenu(anchor, items, current, std::move(chosen));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(anchor->mapToGlobal(QPoint(anchor->width() - 220, anchor->height() + 4)));
}

void paintEmoji(QPainter *painter, const QRectF &rect, const QString &emoji)
{
    QImage image;
    if (emoji.startsWith(QLatin1String("![e](")) && emoji.endsWith(QLatin1Char(')'))) {
        // Drops the five characters of the prefix and the closing bracket: "![e](ab)" has 8
        // characters, so mid(5, 2) gives "ab".
        const QString id = emoji.mid(5, emoji.size() - 6);
        const QString url = Resolver::instance()->sticker(id);
        if (url.isEmpty())
            return;
        image = Images::instance()->get(url);
        if (image.isNull())
            return;
    } else {
        image = emojiImage(emoji);
    }
    if (!image.isNull()) {
        // The picture keeps its proportions and is centred: 100 by 50 in a 20 by 20 rect becomes
        // 20 by 10.
        const QSizeF fitted = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatio);
        const QRectF target(rect.center().x() - fitted.width() / 2, rect.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, image);
        painter->restore();
        return;
    }
    // Not in the picture set: let the font draw it.
    painter->save();
    QFont font = Theme::instance().font(int(std::lround(rect.height() * 0.78)), 400);
    font.setFamilies({Theme::emojiFamily(), QStringLiteral("Segoe UI Emoji")});
    painter->setFont(font);
    painter->drawText(rect, Qt::AlignCenter, emoji);
    painter->restore();
}

void paintStar(QPainter *painter, const QRectF &rect, const QColor &colour)
{
    painter->save();
    const double cx = rect.center().x(), cy = rect.center().y();
    const double r = qMin(rect.width(), rect.height()) / 2;
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double a = i * M_PI / 5 - M_PI / 2;
        const double d = i % 2 == 0 ? r : 0.45 * r;
        star << QPointF(cx + std::cos(a) * d, cy + std::sin(a) * d + 0.06 * r);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawPolygon(star, Qt::OddEvenFill);
    painter->restore();
}

QLabel *mutedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("muted"));
    label->setWordWrap(true);
    return label;
}
