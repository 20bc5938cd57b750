/*
 * Builds the appearance page and the widgets painted on it. The controls write each choice
 * straight to the shared Theme instance; the preview and the tile grids repaint on its changed
 * signal and read the values afresh while painting. A tile grid stores no selection of its own:
 * one callback names the chosen key, another paints a tile and a third acts on a click. The night
 * schedule differs in that its switch and two time rows hold the values, and one lambda reads all
 * three and hands them to Theme together.
 */
#include "settings/themepage.h"

#include "settings/settingskit.h"
#include "settings/settingswindow.h"

#include "ui/icons.h"
#include "ui/switch.h"
#include "ui/theme.h"
#include "ui/wallpaper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

ChatSample::ChatSample(QWidget *parent)
    : QWidget(parent)
{
    // Fixed, while the bubbles grow with the text size: at a line height of 30 the three of them
    // end at 18 + 3 * 58 - 10 = 182, which still fits.
    setFixedHeight(230);
    // With this as the context object the connection ends with the widget; qOverload picks the
    // update() that takes no arguments.
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

ChatSample::~ChatSample() = default;

void ChatSample::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 14, 14);
    // Set before the wallpaper is painted, so that its corners come out rounded too.
    p.setClipPath(clip);
    paintWallpaperPreview(&p, QRectF(rect()), t.wallpaper);
    const QFont font = t.font(t.textPx, 400);
    const QFontMetricsF metrics(font);
    const double h = metrics.height();
    struct Sample { QString text; QString time; bool out; };
    const Sample samples[] = {
        {QStringLiteral("Привет! Как тебе новая тема?"), QStringLiteral("21:40"), false},
        {QStringLiteral("Отлично, всё как на телефоне \U0001F44D"), QStringLiteral("21:41"), true},
        {QStringLiteral("Обои тоже поменялись \U0001F60A"), QStringLiteral("21:41"), false},
    };
    const QFont timeFont = t.font(11, 400);
    double y = 18;
    for (const Sample &s : samples) {
        // The 70 covers the 12 px left inset, the 44 px kept for the time and some slack. In a
        // widget 400 wide, a text of 200 gives a bubble of 270, while a long one stops at 312 and
        // is elided.
        const double w = qMin(metrics.horizontalAdvance(s.text) + 70, 0.78 * width());
        // Outgoing bubbles are placed from the right edge and incoming ones from the left, both
        // with a 14 px margin.
        const QRectF bubble(s.out ? width() - 14 - w : 14, y, w, h + 18);
        p.setPen(Qt::NoPen);
        p.setBrush(s.out ? t.bubbleOut : t.bubbleIn);
        p.drawRoundedRect(bubble, t.bubbleRadius, t.bubbleRadius);
        p.setFont(font);
        p.setPen(s.out ? t.bubbleOutText : t.text);
        // The text area is w - 56 wide and the text is elided to w - 58, so it never runs under
        // the time in the corner.
        p.drawText(bubble.adjusted(12, 0, -44, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(s.text, Qt::ElideRight, w - 58));
        QColor timeColour = s.out ? t.bubbleOutText : t.muted;
        if (s.out)
            timeColour.setAlpha(180);
        p.setFont(timeFont);
        p.setPen(timeColour);
        p.drawText(bubble.adjusted(0, 0, -10, -6), Qt::AlignRight | Qt::AlignBottom, s.time);
        // The bubble is h + 18 high, which leaves a gap of 10 before the next one.
        y += h + 28;
    }
}

// Entries are pairs of key and caption: the callbacks get the key, the user sees the caption. The
// callbacks may stay unset; painting and clicking check each one before calling it.
Tiles::Tiles(const QList<QPair<QString, QString>> &entries, int columns, int tileHeight, QWidget *parent)
    : QWidget(parent)
    , entries(entries)
    , columns(qMax(1, columns))
    , tileHeight(tileHeight)
{
    // Without tracking, move events arrive only while a button is held, and the hover outline
    // would not follow the pointer.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // Rounds up, so 7 entries in 3 columns take 3 rows. The member is used rather than the
    // parameter of the same name because only the member is clamped to at least 1, which keeps the
    // division valid.
    const int rows = int((entries.size() + this->columns - 1) / this->columns);
    // A row is the tile plus 26 px: a gap of 4, a caption of 18 and 4 px before the next row. The
    // last row needs no such space, hence the 4 taken off.
    setFixedHeight(rows * (tileHeight + 26) - 4);
}

Tiles::~Tiles() = default;

// The single source of tile geometry for painting, hover and clicks; the caption lies below this
// rectangle. With a width of 400, 4 columns and a tile height of 86, a tile is 92.5 wide and index
// 5 lands in column 1, row 1, at (102.5, 112).
QRectF Tiles::tileRect(int i) const
{
    const double c = (width() - (columns - 1) * 10.0) / columns;
    return QRectF((c + 10) * (i % columns), (i / columns) * (tileHeight + 26), c, tileHeight);
}

void Tiles::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Asked once per paint. A key that matches no entry simply leaves every tile unselected.
    const QString selected = current ? current() : QString();
    for (int i = 0; i < entries.size(); ++i) {
        const QRectF r = tileRect(i);
        const QString &key = entries.at(i).first;
        const bool isSelected = key == selected;
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(r, 12, 12);
        p.setClipPath(clip);
        if (paintTile)
            paintTile(p, r, key);
        // Drops the clip, which would cut into the outline, along with any pen or brush paintTile
        // left set.
        p.restore();
        p.setBrush(Qt::NoBrush);
        if (isSelected)
            p.setPen(QPen(t.accent, 2.5));
        else
            p.setPen(QPen(r.contains(hover) ? t.muted : t.border, 1));
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 11, 11);
        // A caption wider than its tile steps down a pixel, then ends in "…".
        QFont captionFont = t.font(12, isSelected ? 600 : 400);
        QString caption = entries.at(i).second;
        // Measured with the font actually used, as the selected caption is heavier and may
        // overflow where the regular one fits.
        if (QFontMetricsF(captionFont).horizontalAdvance(caption) > r.width()) {
            captionFont.setPixelSize(11);
            caption = QFontMetricsF(captionFont).elidedText(caption, Qt::ElideRight, r.width());
        }
        p.setFont(captionFont);
        p.setPen(isSelected ? t.accent : t.subtext);
        p.drawText(QRectF(r.left(), r.bottom() + 4, r.width(), 18), Qt::AlignCenter, caption);
    }
}

// Acts on the tile under the release point; captions and gaps do nothing. There is no update()
// here: the new highlight shows once Theme emits changed.
void Tiles::mouseReleaseEvent(QMouseEvent *event)
{
    for (int i = 0; i < entries.size(); ++i)
        if (tileRect(i).contains(event->position())) {
            if (picked)
                picked(entries.at(i).first);
            return;
        }
}

void Tiles::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    update();
}

void Tiles::leaveEvent(QEvent *)
{
    // Tiles start at coordinate 0, so this point lies in none of them and clears the hover
    // outline.
    hover = QPointF(-1, -1);
    update();
}

// The key serves both as the Theme size to write and as the slider's object name. The number shown
// and the Theme value follow the slider on every step of a drag, not just on release.
QWidget *sliderRow(QWidget *parent, const QString &title, const QString &key, int value, int min, int max,
                   const QString &suffix)
{
    auto *row = new QWidget(parent);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(16, 10, 16, 8);
    column->setSpacing(4);
    auto *line = new QHBoxLayout;
    line->addWidget(new QLabel(title, row), 1);
    auto *shown = new QLabel(QString::number(value) + suffix, row);
    shown->setObjectName(QStringLiteral("muted"));
    line->addWidget(shown);
    column->addLayout(line);
    auto *slider = new QSlider(Qt::Horizontal, row);
    // The range must come before the value, which would otherwise be clamped to the slider's
    // default range of 0 to 99.
    slider->setRange(min, max);
    slider->setValue(value);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setCursor(Qt::PointingHandCursor);
    slider->setObjectName(key);
    column->addWidget(slider);
    // Connected after setValue, so that filling in the starting value does not write it back to
    // Theme.
    QObject::connect(slider, &QSlider::valueChanged, row, [shown, key, suffix](int v) {
        shown->setText(QString::number(v) + suffix);
        Theme::instance().setSize(key, v);
    });
    return row;
}

// Paints a tiny chat in the set's colours, following the light or dark mode now in use. In a tile
// 100 wide the incoming bubble spans 8 to 68 and the outgoing one 37 to 92, with the accent dot in
// the bottom right corner.
void paintColorSetTile(QPainter &painter, const QRectF &r, const QString &key)
{
    const Theme &t = Theme::instance();
    ColorSet set;
    for (const ColorSet &s : Theme::colorSets())
        if (s.key == key)
            set = s;
    QColor background, in, out;
    // A valid light window colour marks a set that has its own palettes; otherwise the fixed
    // colours below stand in.
    if (set.light.window.isValid()) {
        background = t.dark ? set.dark.chatBackground : set.light.chatBackground;
        in = t.dark ? set.dark.bubbleIn : set.light.bubbleIn;
        out = t.dark ? set.dark.bubbleOut : set.light.bubbleOut;
    } else {
        background = t.dark ? QColor(0x1E1F22) : QColor(0xFFFFFF);
        in = t.dark ? QColor(0x2B2D31) : QColor(0xF2F3F5);
        out = QColor(0x5865F2);
    }
    painter.fillRect(r, background);
    painter.setPen(Qt::NoPen);
    painter.setBrush(in);
    painter.drawRoundedRect(QRectF(r.left() + 8, r.top() + 12, 0.6 * r.width(), 18), 9, 9);
    painter.setBrush(out);
    painter.drawRoundedRect(QRectF(r.right() - 8 - 0.55 * r.width(), r.top() + 36, 0.55 * r.width(), 18), 9, 9);
    painter.setBrush(set.accent);
    painter.drawEllipse(QRectF(r.right() - 26, r.bottom() - 24, 16, 16));
}

// The light and dark tiles use fixed colours, so they look the same under any theme, while the
// system tile takes its colours from the current one.
void paintLookTile(QPainter &painter, const QRectF &r, const QString &key)
{
    const Theme &t = Theme::instance();
    painter.fillRect(r, key == QLatin1String("system") ? t.control
                        : key == QLatin1String("light") ? QColor(0xF2F3F5)
                                                        : QColor(0x1E1F22));
    const QRectF icon(r.center().x() - 12, r.center().y() - 12, 24, 24);
    if (key == QLatin1String("light"))
        paintIcon(&painter, icon, QStringLiteral("sun"), QColor(0x4E5058));
    else if (key == QLatin1String("dark"))
        paintIcon(&painter, icon, QStringLiteral("moon"), QColor(0xDCDDDE));
    else
        paintIcon(&painter, icon, QStringLiteral("settings"), t.subtext);
}

// Starting values are read from Theme once, during the build. Widgets that must follow later
// changes do so through the changed signal.
QWidget *SettingsWindow::themePage()
{
    Theme &t = Theme::instance();
    QVBoxLayout *body = nullptr;
    QWidget *page = headedPage(QStringLiteral("Темы и чаты"), &body);
    // The widgets are parented to the one that holds the body layout, which headedPage has filled
    // in by now.
    QWidget *host = body->parentWidget();
    body->setSpacing(6);
    auto caption = [&](const QString &text) {
        body->addSpacing(10);
        body->addWidget(capsLabel(text, host));
    };

    body->addWidget(new ChatSample(host));
    QVBoxLayout *sizes = nullptr;
    body->addWidget(cardFrame(host, &sizes));
    sizes->addWidget(sliderRow(host, QStringLiteral("Размер текста сообщений"), QStringLiteral("textPx"), t.textPx, 12, 22, QString()));
    sizes->addWidget(sliderRow(host, QStringLiteral("Углы облаков"), QStringLiteral("bubbleRadius"), t.bubbleRadius, 4, 24, QString()));

    caption(QStringLiteral("Цветовая тема"));
    QList<QPair<QString, QString>> sets;
    for (const ColorSet &s : Theme::colorSets())
        sets.append({s.key, s.title});
    auto *setTiles = new Tiles(sets, 4, 86, host);
    setTiles->setObjectName(QStringLiteral("colorSets"));
    // Reads Theme at call time instead of capturing a key, so each repaint sees the present
    // choice.
    setTiles->current = [] { return Theme::instance().colorSet; };
    setTiles->picked = [](const QString &key) { Theme::instance().setColorSet(key); };
    setTiles->paintTile = paintColorSetTile;
    body->addWidget(setTiles);

    caption(QStringLiteral("Обои переписки"));
    QList<QPair<QString, QString>> papers;
    for (const WallpaperPreset &w : wallpaperPresets())
        papers.append({w.key, w.title});
    auto *paperTiles = new Tiles(papers, 3, 110, host);
    paperTiles->setObjectName(QStringLiteral("wallpapers"));
    paperTiles->current = [] { return Theme::instance().wallpaper; };
    paperTiles->picked = [](const QString &key) { Theme::instance().setWallpaper(key); };
    paperTiles->paintTile = [](QPainter &p, const QRectF &r, const QString &key) { paintWallpaperPreview(&p, r, key); };
    body->addWidget(paperTiles);

    caption(QStringLiteral("Оформление"));
    auto *lookTiles = new Tiles({{QStringLiteral("light"), QStringLiteral("Светлая")},
                                 {QStringLiteral("dark"), QStringLiteral("Тёмная")},
                                 {QStringLiteral("system"), QStringLiteral("Как в системе")}},
                                3, 64, host);
    lookTiles->setObjectName(QStringLiteral("looks"));
    lookTiles->current = [] {
        const Theme &theme = Theme::instance();
        // No tile has the key "schedule", so none is highlighted while the night schedule is on.
        return theme.nightSchedule ? QStringLiteral("schedule") : theme.choice();
    };
    lookTiles->picked = [](const QString &key) { Theme::instance().setChoice(key); };
    lookTiles->paintTile = paintLookTile;
    body->addWidget(lookTiles);

    body->addSpacing(6);
    QVBoxLayout *night = nullptr;
    QFrame *nightCard = cardFrame(host, &night);
    body->addWidget(nightCard);
    // The callback is left empty because toggling is connected below, once the time rows that
    // apply needs exist.
    QWidget *scheduleRow = switchRow(nightCard, QStringLiteral("Ночная тема по расписанию"),
                                     QStringLiteral("Тёмная с вечера до утра, днём светлая"), t.nightSchedule, {});
    auto *toggle = scheduleRow->findChild<Switch *>();
    toggle->setObjectName(QStringLiteral("nightSchedule"));
    night->addWidget(scheduleRow);
    auto *from = new Row(QStringLiteral("moon"), QStringLiteral("Ночь с"), QString(), nightCard, false, true);
    // The row's value is both the text shown and the stored time; apply parses it back with the
    // same "HH:mm" format, so the two must match.
    from->value = t.nightFrom.toString(QStringLiteral("HH:mm"));
    from->setObjectName(QStringLiteral("nightFrom"));
    auto *to = new Row(QStringLiteral("sun"), QStringLiteral("До"), QString(), nightCard, false, true);
    to->value = t.nightTo.toString(QStringLiteral("HH:mm"));
    to->setObjectName(QStringLiteral("nightTo"));
    night->addWidget(from);
    night->addWidget(to);
    from->setEnabled(t.nightSchedule);
    to->setEnabled(t.nightSchedule);
    // Captures the pointers by value, since it runs long after this function has returned. It
    // always sends the switch and both times, whichever of them changed.
    auto apply = [toggle, from, to] {
        const bool on = toggle->isChecked();
        Theme::instance().setNightSchedule(on, QTime::fromString(from->value, QStringLiteral("HH:mm")),
                                           QTime::fromString(to->value, QStringLiteral("HH:mm")));
        from->setEnabled(on);
        to->setEnabled(on);
    };
    QObject::connect(toggle, &Switch::toggled, toggle, [apply](bool) { apply(); });
    QObject::connect(&Theme::instance(), &Theme::changed, toggle, [toggle] {
        // Without the blocker, setChecked would emit toggled and run apply, writing to Theme again
        // from inside its own change signal.
        const QSignalBlocker block(toggle);
        toggle->setChecked(Theme::instance().nightSchedule);
    });
    QList<QPair<QString, QString>> times;
    // Half-hour steps give 48 entries, "00:00" to "23:30"; minute 90, for example, becomes
    // "01:30". Key and caption are the same text, so a picked key can go straight into the row's
    // value.
    for (int minutes = 0; minutes < 24 * 60; minutes += 30) {
        const QString text = QTime(minutes / 60, minutes % 60).toString(QStringLiteral("HH:mm"));
        times.append({text, text});
    }
    for (Row *row : {from, to})
        row->onClick = [row, times, apply] {
            choiceMenu(row, times, row->value, [row, apply](const QString &key, const QString &) {
                // Stored before apply runs, because apply reads the times from the rows.
                row->value = key;
                row->update();
                apply();
            });
        };

    caption(QStringLiteral("Список чатов"));
    QVBoxLayout *list = nullptr;
    body->addWidget(cardFrame(host, &list));
    list->addWidget(sliderRow(host, QStringLiteral("Высота строки в списке"), QStringLiteral("rowHeight"), t.rowHeight, 56, 92, QString()));
    list->addWidget(sliderRow(host, QStringLiteral("Размер кружка"), QStringLiteral("avatarSize"), t.avatarSize, 36, 64, QString()));
    body->addStretch(1);
    return page;
}
