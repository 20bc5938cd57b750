/*
 * Shows two modal pickers, one for the colours of the ring around an avatar and one for the badge
 * beside the name. In the ring picker a canvas paints presets and swatches and finds clicks with
 * the same geometry functions, so the picture and the targets can't part. A preset is reported at
 * once; swatches go through toggleColor, which updates the shared colors list, the apply button
 * and the canvas. Both pickers hand a string to their done callback and then close; neither saves
 * it, and cancelling the ring picker reports nothing.
 */
#include "settings/ringsheet.h"

#include "core/clock.h"
#include "services/images.h"
#include "stickers/emojipanel.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/scrollthumb.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

// Nested so that it can reach the sheet's card, colors and done. The plain pointer back to the
// sheet holds because the canvas lives inside the sheet's card.
class RingSheet::Canvas : public QWidget
{
public:
    explicit Canvas(RingSheet *sheet)
        : QWidget(sheet->card)
        , sheet(sheet)
    {
        // Without tracking, move events come only while a button is held, and cells wouldn't light
        // up under a passing pointer.
        setMouseTracking(true);
        connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
        connect(ringTimer(), &Timer::timeout, this, [this] {
            // Repaints only the region the rings take up; when it is empty, the tick costs no
            // paint.
            if (const QRegion rings = takeRingRegion(this); !rings.isEmpty())
                update(rings);
        });
    }
    ~Canvas() override = default;

    RingSheet *sheet;
    // Outside the widget, so no cell contains it.
    QPointF hover{-1, -1};

    // Rows of five, 80 pixels each, plus 60 for the headings. Nine presets: ceil(9 / 5.0) is 2, so
    // 220. Dividing by the whole number 5 would give 1 and let the palette cover the second row.
    static int paletteTop() { return int(std::ceil(RingSheet::presets().size() / 5.0)) * 80 + 60; }
    // At a width of 400, preset 7 is in column 2 of row 1: x 160, y 106, 80 by 72. The rows are 80
    // apart, so the 8 pixels between them belong to no cell.
    QRectF presetCell(int i) const
    {
        const double W = width();
        return QRectF((i % 5) * W / 5, (i / 5) * 80 + 26, W / 5, 72);
    }
    static QRectF photoCircle(const QRectF &cell) { return QRectF(cell.center().x() - 22, cell.top() + 2, 44, 44); }
    // Eight to a row, each centred in its column. At a width of 400 the columns are 50 wide with 7
    // pixels either side, so colour 9 starts at x 57, y 266.
    QRectF swatch(int j) const
    {
        const double W = width();
        return QRectF((j % 8) * W / 8 + (W / 8 - 36) / 2, paletteTop() + (j / 8) * 46, 36, 36);
    }
    // Hangs below the last swatch, so it moves with the size of both lists: sixteen colours end at
    // 302 and the sample starts at 324.
    QRectF preview() const
    {
        const QRectF last = swatch(int(RingSheet::palette().size()) - 1);
        return QRectF((width() - 80) / 2.0, last.bottom() + 22, 80, 80);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const QPointF at = event->position();
        for (int i = 0; i < RingSheet::presets().size(); ++i)
            if (presetCell(i).contains(at)) {
                const QString spec = RingSheet::presets().at(i).second;
                // From here on the sheet is reached through a local pointer and the function
                // returns right after close(), so no member of the canvas is read once done has
                // run.
                RingSheet *s = sheet;
                if (s->done)
                    s->done(spec);
                s->close();
                return;
            }
        for (int j = 0; j < RingSheet::palette().size(); ++j)
            if (swatch(j).adjusted(-4, -4, 4, 4).contains(at)) {
                sheet->toggleColor(RingSheet::palette().at(j));
                return;
            }
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        hover = event->position();
        update();
    }
    void leaveEvent(QEvent *) override
    {
        hover = QPointF(-1, -1);
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        const Theme &t = Theme::instance();
        const Person &me = Store::instance()->me;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const int W = width();
        auto heading = [&](const QRectF &rect, const QString &text) {
            p.setFont(t.font(11, 700));
            p.setPen(t.muted);
            p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
        };
        heading(QRectF(0, 0, W, 20), QStringLiteral("ГОТОВЫЕ НАБОРЫ"));
        const QString mine = me.ringColors;
        for (int i = 0; i < RingSheet::presets().size(); ++i) {
            const auto &[name, spec] = RingSheet::presets().at(i);
            // Compares whole strings. An empty or default ring counts as the first preset, so that
            // entry has to stay first. A ring put together from the palette marks none: every
            // preset repeats a colour, and toggleColor allows no repeats.
            const bool selected = spec == mine || (i == 0 && (mine.isEmpty() || mine == QLatin1String("default")));
            const QRectF cell = presetCell(i);
            if (cell.contains(hover)) {
                p.setPen(Qt::NoPen);
                p.setBrush(t.hover);
                p.drawRoundedRect(cell.adjusted(4, 0, -4, 0), 10, 10);
            }
            const QRectF circle = photoCircle(cell);
            paintAvatar(&p, circle.adjusted(5, 5, -5, -5), me.avatarUrl, me.displayName, me.id, spec);
            if (selected) {
                p.setPen(QPen(t.accent, 2));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(circle.adjusted(-1, -1, 1, 1));
            }
            p.setFont(t.font(11, selected ? 600 : 400));
            p.setPen(selected ? t.accent : t.subtext);
            p.drawText(QRectF(cell.left(), circle.bottom() + 4, cell.width(), 16), Qt::AlignCenter, name);
        }
        heading(QRectF(0, paletteTop() - 28, W, 20), QStringLiteral("СВОИ ЦВЕТА — ОТ ДВУХ ДО ШЕСТИ, ПО ПОРЯДКУ"));
        for (int j = 0; j < RingSheet::palette().size(); ++j) {
            const QString hex = RingSheet::palette().at(j);
            const QColor colour(QLatin1Char('#') + hex);
            const QRectF r = swatch(j);
            p.setPen(QPen(t.border, 1));
            p.setBrush(colour);
            p.drawEllipse(r);
            const int k = int(sheet->colors.indexOf(hex));
            if (k >= 0) {
                p.setPen(QPen(t.accent, 2.5));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(r.adjusted(-3, -3, 3, 3));
                p.setFont(t.font(13, 700));
                // HSL lightness on a scale to 255 decides the digit's colour: 212121 has 33 and
                // gets white, B0BEC5 has 186 and gets the dark one.
                p.setPen(colour.lightness() < 151 ? QColor(Qt::white) : QColor(0x21, 0x21, 0x21));
                p.drawText(r, Qt::AlignCenter, QString::number(k + 1));
            }
        }
        const QRectF box = preview();
        if (sheet->colors.size() < 2) {
            p.setFont(t.font(12, 400));
            p.setPen(t.muted);
            p.drawText(QRectF(0, box.top(), W, 80), Qt::AlignCenter | Qt::TextWordWrap,
                       QStringLiteral("Нажимайте на цвета по порядку — здесь появится образец"));
        } else {
            paintAvatar(&p, box.adjusted(6, 6, -6, -6), me.avatarUrl, me.displayName, me.id,
                        sheet->colors.join(QLatin1Char(',')));
        }
    }
};

const QList<QPair<QString, QString>> &RingSheet::presets()
{
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("Радуга"), QStringLiteral("FFD700,FFA500,FF6B6B,B44FFF,4FC3FF,FFD700")},
        {QStringLiteral("Золото"), QStringLiteral("FFF3B0,FFD700,C9971A,FFD700")},
        {QStringLiteral("Закат"), QStringLiteral("FF8A65,FF5252,D81B60,FF8A65")},
        {QStringLiteral("Океан"), QStringLiteral("4FC3FF,2979FF,00E5C0,4FC3FF")},
        {QStringLiteral("Неон"), QStringLiteral("00FFA3,00E5FF,B44FFF,00FFA3")},
        {QStringLiteral("Изумруд"), QStringLiteral("A8E063,43A047,00897B,A8E063")},
        {QStringLiteral("Пламя"), QStringLiteral("FFE082,FF9800,E53935,FFE082")},
        {QStringLiteral("Аметист"), QStringLiteral("E1BEE7,B44FFF,6A1B9A,E1BEE7")},
        {QStringLiteral("Сталь"), QStringLiteral("ECEFF1,90A4AE,455A64,ECEFF1")},
    };
    return list;
}

// Bare hex without #, the form the presets use too; painting adds the sign. toggleColor and the
// mark on picked swatches compare these strings exactly.
const QStringList &RingSheet::palette()
{
    static const QStringList list{
        QStringLiteral("FFD700"), QStringLiteral("FFA000"), QStringLiteral("FF6B6B"), QStringLiteral("E53935"),
        QStringLiteral("D81B60"), QStringLiteral("B44FFF"), QStringLiteral("7C4DFF"), QStringLiteral("2979FF"),
        QStringLiteral("4FC3FF"), QStringLiteral("00E5C0"), QStringLiteral("43A047"), QStringLiteral("A8E063"),
        QStringLiteral("FFFFFF"), QStringLiteral("B0BEC5"), QStringLiteral("546E7A"), QStringLiteral("212121"),
    };
    return list;
}

namespace {

QLabel *sheetTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700; color: %1;").arg(Theme::instance().text.name()));
    return label;
}

} // namespace

RingSheet::RingSheet(QWidget *parent, std::function<void(const QString &spec)> done)
    : ModalCard(parent, 0.3, false)
    , done(std::move(done))
{
    preferredSize = QSize(440, 600);
    const Theme &t = Theme::instance();
    auto *content = new QWidget(card);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 0, 20, 0);
    column->setSpacing(8);
    column->addWidget(sheetTitle(QStringLiteral("Цвета обводки"), content));
    canvas = new Canvas(this);
    canvas->setParent(content);
    column->addWidget(canvas, 1);
    auto *buttons = new QHBoxLayout;
    const QString base = QStringLiteral("QPushButton { border: none; border-radius: 10px; padding: 9px 16px; font-size: "
                                        "14px; font-weight: 600; }");
    // arg() belongs to the second literal only; base is joined afterwards. HexArgb keeps the alpha
    // of the hover colour, which the default name() would drop.
    const QString flat = base + QStringLiteral("QPushButton { background: transparent; color: %1; } QPushButton:hover "
                                               "{ background: %2; }")
                                    .arg(t.accent.name(), t.hover.name(QColor::HexArgb));
    auto *reset = new QPushButton(QStringLiteral("Сбросить"), content);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), content);
    apply = new QPushButton(QStringLiteral("Применить"), content);
    reset->setStyleSheet(flat);
    cancel->setStyleSheet(flat);
    apply->setStyleSheet(base + QStringLiteral("QPushButton { background: %1; color: white; } QPushButton:disabled { "
                                               "background: %2; color: %3; }")
                                    .arg(t.accent.name(), t.control.name(), t.muted.name()));
    for (QPushButton *b : {reset, cancel, apply})
        b->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    column->addLayout(buttons);
    apply->setEnabled(false);
    layout->addWidget(content);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    // Clears the picks only: the sheet stays open and done isn't called.
    connect(reset, &QPushButton::clicked, this, [this] {
        colors.clear();
        apply->setEnabled(false);
        canvas->update();
    });
    connect(apply, &QPushButton::clicked, this, [this] {
        if (colors.size() < 2)
            return;
        // this-> reaches the member, as the constructor's parameter of the same name has already
        // been moved from. Two picks give, for example, FFD700,2979FF.
        if (this->done)
            this->done(colors.join(QLatin1Char(',')));
        close();
    });
    // Called by hand once the content is in place; there is no event, so the handler must cope
    // with null.
    resizeEvent(nullptr);
}

RingSheet::~RingSheet() = default;

void RingSheet::toggleColor(const QString &hex)
{
    // A second click takes the colour out and the later ones move up: after removing the first of
    // three, the second becomes number 1. With six picked, a seventh is ignored.
    if (colors.contains(hex))
        colors.removeAll(hex);
    else if (colors.size() < 6)
        colors.append(hex);
    apply->setEnabled(colors.size() >= 2);
    canvas->update();
}

BadgeSheet::BadgeSheet(QWidget *parent, std::function<void(const QString &badge)> done)
    : ModalCard(parent, 0.3, false)
{
    preferredSize = QSize(420, 540);
    auto *content = new QWidget(card);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 0, 20, 0);
    column->addWidget(sheetTitle(QStringLiteral("Значок рядом с именем"), content));
    // The picker embedded in the card: emoji and custom emoji from the packs, no stickers.
    auto *panel = new EmojiPanel(content);
    panel->embed();
    panel->setFixedSize(380, 460);
    // The overlay thumb of the settings window instead of the system scroll bar.
    if (auto *area = panel->findChild<QScrollArea *>()) {
        // Hides the bar only; the area still scrolls by wheel.
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ScrollThumb::attach(area);
    }
    column->addWidget(panel, 0, Qt::AlignHCenter);
    layout->addWidget(content);
    // Text in the ![ form is passed over with the sheet left open; a custom emoji is reported by
    // the handler below, which builds that form from the id: 42 becomes ![e](42).
    connect(panel, &EmojiPanel::reaction, this, [this, done](const QString &text) {
        if (text.startsWith(QLatin1String("![")))
            return;
        if (done)
            done(text);
        close();
    });
    connect(panel, &EmojiPanel::customPicked, this, [this, done](const QString &id, const QString &) {
        if (done)
            done(QStringLiteral("![e](") + id + QLatin1Char(')'));
        close();
    });
    resizeEvent(nullptr);
}

BadgeSheet::~BadgeSheet() = default;
