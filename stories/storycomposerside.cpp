// The composer's side panel: the settings of the current frame and of the whole story, the
// status line and the preview and publish buttons, kept in line with the state by refreshSide.
#include "stories/storycomposer.h"

#include "ui/icons.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Builds the panel once and from then on moves data both ways. A control's signal writes into the
// current frame or into the story's fields; refreshSide reads those back into the controls, hides
// what does not apply and corrects the music start. buildSide has to come first, since refreshSide
// and paintEvent use the widgets without checking them. Signal blockers in refreshSide keep the
// two directions from feeding each other, so handlers may call it freely. Code that changes the
// frames, the track or the audience elsewhere has to call it too.
QLabel *sideHeading(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("heading"));
    return label;
}

// Returns the row for the layout and hands the switch out through out, so a caller can hide label
// and switch together, as with beatRow, and still reach the switch.
QWidget *switchRow(QWidget *parent, const QString &text, Switch **out)
{
    auto *row = new QWidget(parent);
    auto *box = new QHBoxLayout(row);
    box->setContentsMargins(0, 2, 0, 2);
    box->addWidget(new QLabel(text, row), 1);
    *out = new Switch(row);
    box->addWidget(*out);
    return row;
}

} // namespace

// Controls that need starting values get them before their signals are connected. A handler that
// ran earlier could call refreshSide while widgets further down are still null.
void StoryComposer::buildSide()
{
    const Theme &theme = Theme::instance();
    side = new QWidget(this);
    side->setObjectName(QStringLiteral("side"));
    side->setAttribute(Qt::WA_StyledBackground);
    side->setStyleSheet(sideStyle());
    auto *outer = new QVBoxLayout(side);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *scroll = new QScrollArea(side);
    // Lets the content follow the panel's width, so labels wrap instead of being cut off with the
    // horizontal bar disabled.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *inner = new QWidget(scroll);
    inner->setObjectName(QStringLiteral("inner"));
    auto *box = new QVBoxLayout(inner);
    box->setContentsMargins(18, 16, 18, 8);
    box->setSpacing(6);
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Новая история"), inner);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title, 1);
    auto *closeButton = new QPushButton(inner);
    closeButton->setObjectName(QStringLiteral("quiet"));
    closeButton->setIcon(tintedIcon(QStringLiteral("close"), theme.muted, theme.text));
    closeButton->setIconSize(QSize(20, 20));
    closeButton->setCursor(Qt::PointingHandCursor);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    header->addWidget(closeButton);
    box->addLayout(header);

    box->addWidget(sideHeading(inner, QStringLiteral("ОФОРМЛЕНИЕ КАДРА")));
    auto *tools = new QHBoxLayout;
    auto *textButton = new QPushButton(QStringLiteral("Надпись"), inner);
    auto *stickerButton = new QPushButton(QStringLiteral("Стикер"), inner);
    drawButton = new QPushButton(QStringLiteral("Рисовать"), inner);
    drawButton->setCheckable(true);
    for (QPushButton *b : {textButton, stickerButton, drawButton}) {
        b->setCursor(Qt::PointingHandCursor);
        tools->addWidget(b);
    }
    connect(textButton, &QPushButton::clicked, this, &StoryComposer::addText);
    connect(stickerButton, &QPushButton::clicked, this, &StoryComposer::pickSticker);
    // Runs for clicks and also when editText unchecks the button, so drawing changes in one place.
    // The selection goes because a press in drawing mode adds a stroke instead of picking a layer.
    connect(drawButton, &QPushButton::toggled, this, [this](bool on) {
        drawing = on;
        selected = -1;
        update();
    });
    box->addLayout(tools);

    swatches = new QWidget(inner);
    auto *swatchBox = new QHBoxLayout(swatches);
    swatchBox->setContentsMargins(0, 2, 0, 2);
    // Six-digit values give opaque colours, as this QColor constructor ignores the alpha byte.
    for (const QColor &c : {QColor(0xFF3B30), QColor(0xFF9500), QColor(0xFFCC00), QColor(0x34C759), QColor(0x0A84FF),
                            QColor(0xAF52DE), QColor(Qt::white), QColor(Qt::black)}) {
        auto *swatch = new QPushButton(swatches);
        swatch->setFixedSize(26, 26);
        swatch->setCursor(Qt::PointingHandCursor);
        swatch->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 13px; border: 2px solid %2; padding: 0; }")
                                  .arg(c.name(QColor::HexRgb), theme.border.name(QColor::HexRgb)));
        // c is captured by copy: the loop variable is a reference into a list that is gone once
        // the loop ends.
        connect(swatch, &QPushButton::clicked, this, [this, c] { applySwatch(c); });
        swatchBox->addWidget(swatch);
    }
    swatchBox->addStretch(1);
    box->addWidget(swatches);

    auto *hint = new QLabel(QStringLiteral("Перетаскивайте стикеры и надписи; колесо — размер, Shift+колесо — поворот, "
                                           "Delete — убрать, Ctrl+Z — последний росчерк."),
                            inner);
    hint->setObjectName(QStringLiteral("muted"));
    hint->setWordWrap(true);
    box->addWidget(hint);
    box->addWidget(switchRow(inner, QStringLiteral("Целиком, в оригинале"), &fitSwitch));
    connect(fitSwitch, &Switch::toggled, this, [this](bool on) {
        if (Frame *f = currentFrame()) {
            // No picture is rescaled here; canvasPicture notices the changed fit at the next
            // paint.
            f->fit = on;
            update();
        }
    });

    box->addWidget(sideHeading(inner, QStringLiteral("ЭФФЕКТ")));
    effectBox = new QComboBox(inner);
    for (int kind = 0; kind <= 5; ++kind)
        effectBox->addItem(story::effectTitle(kind), kind);
    // Connected after the items are added, because the first addItem already changes the current
    // index. The kind is read from the item's data, so the order of the list does not matter to
    // it.
    connect(effectBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (Frame *f = currentFrame()) {
            f->effect.kind = effectBox->itemData(index).toInt();
            // Strength and beat are shown only for a kind other than 0, so the panel has to be
            // refreshed as well as the canvas.
            refreshSide();
            update();
        }
    });
    box->addWidget(effectBox);
    strengthSlider = new QSlider(Qt::Horizontal, inner);
    // Percent in the slider, a fraction in the frame: 10 to 100 is stored as 0.1 to 1.0, so an
    // effect set here cannot drop to zero strength.
    strengthSlider->setRange(10, 100);
    connect(strengthSlider, &QSlider::valueChanged, this, [this](int v) {
        if (Frame *f = currentFrame())
            f->effect.strength = v / 100.0;
    });
    box->addWidget(strengthSlider);
    beatRow = switchRow(inner, QStringLiteral("В такт музыке"), &beatSwitch);
    connect(beatSwitch, &Switch::toggled, this, [this](bool on) {
        if (Frame *f = currentFrame())
            f->effect.beat = on;
    });
    box->addWidget(beatRow);

    box->addWidget(sideHeading(inner, QStringLiteral("ПОДПИСЬ")));
    caption = new QLineEdit(inner);
    caption->setPlaceholderText(QStringLiteral("Подпись ко всей истории"));
    // The limit is copied into the field, so changing captionMax later has no effect until it is
    // set on the field again. The same goes for photoSecondsMax and the slider range below.
    caption->setMaxLength(captionMax);
    box->addWidget(caption);

    box->addWidget(sideHeading(inner, QStringLiteral("МУЗЫКА")));
    auto *musicRow = new QHBoxLayout;
    musicButton = new QPushButton(QStringLiteral("Выбрать трек"), inner);
    musicRemove = new QPushButton(QStringLiteral("Убрать"), inner);
    musicRemove->setObjectName(QStringLiteral("quiet"));
    musicRow->addWidget(musicButton, 1);
    musicRow->addWidget(musicRemove);
    connect(musicButton, &QPushButton::clicked, this, &StoryComposer::pickMusic);
    connect(musicRemove, &QPushButton::clicked, this, [this] {
        // An empty musicId is what refreshSide takes as "no track". The other fields are cleared
        // with it so that nothing of the old track carries over to the next one.
        musicId.clear();
        musicTitle.clear();
        musicArtist.clear();
        musicUrl.clear();
        musicDurationMs = 0;
        musicStartMs = 0;
        refreshSide();
    });
    box->addLayout(musicRow);
    musicLabel = new QLabel(inner);
    musicLabel->setWordWrap(true);
    box->addWidget(musicLabel);
    musicSlider = new QSlider(Qt::Horizontal, inner);
    // Stores the start in milliseconds and refreshes the range label. refreshSide sets the slider
    // again, but with its signals blocked, so this does not loop.
    connect(musicSlider, &QSlider::valueChanged, this, [this](int v) {
        musicStartMs = v;
        refreshSide();
    });
    box->addWidget(musicSlider);
    musicRange = new QLabel(inner);
    musicRange->setObjectName(QStringLiteral("muted"));
    box->addWidget(musicRange);

    box->addWidget(sideHeading(inner, QStringLiteral("СНИМОК ДЕРЖИТСЯ")));
    photoSlider = new QSlider(Qt::Horizontal, inner);
    photoSlider->setRange(3, photoSecondsMax);
    photoSlider->setValue(photoSeconds);
    connect(photoSlider, &QSlider::valueChanged, this, [this](int v) {
        photoSeconds = v;
        // Longer photos lengthen the story, which leaves less room for moving the music start, so
        // more than the label has to be refreshed.
        refreshSide();
    });
    box->addWidget(photoSlider);
    photoLabel = new QLabel(inner);
    photoLabel->setObjectName(QStringLiteral("muted"));
    box->addWidget(photoLabel);

    box->addWidget(sideHeading(inner, QStringLiteral("КТО УВИДИТ")));
    audienceBox = new QComboBox(inner);
    // The position in the list is the stored audience: 0 everyone, 1 everyone except the chosen, 2
    // only the chosen. Reordering the items would change its meaning. They are added before
    // connecting, since the first one changes the index and refreshSide would then meet a null
    // peopleButton.
    audienceBox->addItems({QStringLiteral("Все"), QStringLiteral("Все, кроме выбранных"), QStringLiteral("Только выбранные")});
    connect(audienceBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        audience = i;
        refreshSide();
    });
    box->addWidget(audienceBox);
    peopleButton = new QPushButton(inner);
    connect(peopleButton, &QPushButton::clicked, this, &StoryComposer::pickAudience);
    box->addWidget(peopleButton);
    box->addWidget(switchRow(inner, QStringLiteral("Разрешить сохранять"), &allowSave));
    // Matches the initial allowDownload, and is set before connecting, so no signal is needed to
    // bring them in line.
    allowSave->setChecked(true);
    connect(allowSave, &Switch::toggled, this, [this](bool on) { allowDownload = on; });
    box->addStretch(1);

    // Sits outside the scroll area, so the status line and the buttons stay in view however long
    // the settings get.
    auto *bottom = new QWidget(side);
    auto *bottomBox = new QVBoxLayout(bottom);
    bottomBox->setContentsMargins(18, 8, 18, 16);
    status = new QLabel(bottom);
    status->setObjectName(QStringLiteral("muted"));
    status->setWordWrap(true);
    bottomBox->addWidget(status);
    auto *buttons = new QHBoxLayout;
    auto *previewButton = new QPushButton(QStringLiteral("Предпросмотр"), bottom);
    publishButton = new QPushButton(QStringLiteral("Опубликовать"), bottom);
    publishButton->setObjectName(QStringLiteral("primary"));
    previewButton->setCursor(Qt::PointingHandCursor);
    publishButton->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(previewButton);
    buttons->addWidget(publishButton, 1);
    bottomBox->addLayout(buttons);
    connect(previewButton, &QPushButton::clicked, this, &StoryComposer::preview);
    connect(publishButton, &QPushButton::clicked, this, &StoryComposer::publish);
    outer->addWidget(bottom);
    side->setGeometry(sideGeometry());
}

void StoryComposer::refreshSide()
{
    const Frame *f = currentFrame();
    {
        // Without the blockers, showing a frame could change it. A strength of 0.05 is 5 percent,
        // which the slider raises to 10, and its handler would write 0.1 back into the frame. With
        // no frame the controls show defaults: 60 percent and beat on.
        const QSignalBlocker b1(fitSwitch), b2(effectBox), b3(strengthSlider), b4(beatSwitch);
        fitSwitch->setChecked(f && f->fit);
        const int kind = f ? f->effect.kind : 0;
        const int index = effectBox->findData(kind);
        // findData gives -1 for a kind that is not in the list; the box then shows its first item
        // while the frame keeps its kind.
        effectBox->setCurrentIndex(index < 0 ? 0 : index);
        // Rounding is needed because 0.29 * 100 comes out just under 29 and a plain cast would
        // give 28.
        strengthSlider->setValue(int(std::round((f ? f->effect.strength : 0.6) * 100)));
        beatSwitch->setChecked(!f || f->effect.beat);
        strengthSlider->setVisible(f && kind != 0);
        beatRow->setVisible(f && kind != 0);
    }

    const bool chosen = !musicId.isEmpty();
    musicButton->setText(chosen ? QStringLiteral("Другой трек") : QStringLiteral("Выбрать трек"));
    musicRemove->setVisible(chosen);
    musicLabel->setVisible(chosen);
    musicLabel->setText(QStringLiteral("♪ ") + (musicArtist.isEmpty() ? musicTitle : musicArtist + QStringLiteral(" — ") + musicTitle));
    int t = totalDuration();
    // Counts the story as at least one second, so the music range is never empty, even with no
    // frames.
    if (t <= 1000)
        t = 1000;
    // How far the start can move while the track still covers the story: a 180000 ms track and a
    // 15000 ms story leave 165000. A track that is no longer than the story leaves 0.
    const int spare = musicDurationMs - t;
    const int top = spare > 0 ? spare : 0;
    {
        // setRange can move the value by itself, and the handler would then overwrite musicStartMs
        // and enter refreshSide again in the middle of this one.
        const QSignalBlocker block(musicSlider);
        musicSlider->setRange(0, top);
        // Pulls the start back when the story has grown: at 165000, with the story now 20000 ms
        // long, it becomes 160000. The clamp writes the field itself, so the label below uses the
        // corrected start.
        musicStartMs = std::clamp(musicStartMs, 0, top);
        musicSlider->setValue(musicStartMs);
    }
    // Hidden when there is nothing to choose, that is when the track has no spare length.
    musicSlider->setVisible(chosen && spare >= 1);
    musicRange->setVisible(chosen);
    musicRange->setText(QStringLiteral("Отрезок %1 – %2 из %3")
                            .arg(durationText(musicStartMs), durationText(musicStartMs + t), durationText(musicDurationMs)));
    photoLabel->setText(QStringLiteral("%1 с на каждый снимок").arg(photoSeconds));
    // The list of people matters only to the two restricted choices. audienceIds is kept when the
    // button hides, so returning to one of them shows the earlier count.
    peopleButton->setVisible(audience != 0);
    peopleButton->setText(audienceIds.isEmpty() ? QStringLiteral("Выбрать людей") : QStringLiteral("Выбрано: %1").arg(audienceIds.size()));
    // Disabled while publishing, so a second run cannot be started from the button, and when there
    // is no frame to send.
    publishButton->setEnabled(!publishing && !frames.isEmpty());
    publishButton->setText(frames.size() < 2 ? QStringLiteral("Опубликовать") : QStringLiteral("Опубликовать (%1)").arg(frames.size()));
}
