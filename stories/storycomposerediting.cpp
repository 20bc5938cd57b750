// Editing in the story composer: frames in the strip, moving, scaling and turning stickers and
// texts, strokes, Ctrl+Z, and the text editor laid over the canvas.
#include "stories/storycomposer.h"

#include "services/images.h"
#include "ui/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTextOption>
#include <QWheelEvent>

#include <cmath>

namespace {
// Turns mouse, wheel and key input into changes to the current frame's layers, which update() then
// gets redrawn. A layer's kind decides how it is treated: 1 is a stroke, 2 a text, anything else a
// picture with a url. A press sets up the state (selected, dragging, pressPos, grabPos) that the
// move handler reads until the release. Texts take a detour: editText lays a widget over the
// canvas and commitText writes its content back as a layer. Since selected is an index into the
// layer list, it is cleared when a layer is removed here.
const QColor defaultRed(0xFF, 0x3B, 0x30);

// The colour a new or edited text takes: the default red of strokes would make texts red by
// surprise, so texts start white until another colour is picked.
QColor textColour(const QColor &picked)
{
    // The comparison is by value, so defaultRed has to stay equal to the initial value of color in
    // the class. With that value a new text comes out white; (0xFF, 0x95, 0x00) is returned as it
    // is.
    return picked == defaultRed ? QColor(Qt::white) : picked;
}
} // namespace

// An open text editor gets the press first, then the strip tiles, the tile after the last frame
// and at last the canvas. A press beside the open editor only saves the text, so it does not also
// draw or select something.
void StoryComposer::mousePressEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    if (textEdit && textEdit->isVisible()) {
        commitText(true);
        return;
    }
    // Takes the keyboard back from the fields of the side panel, so that Delete and Ctrl+Z reach
    // keyPressEvent.
    setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < frames.size(); ++i) {
        const QRectF T = thumbRect(i);
        // The same rectangle in which stripTile draws the close mark; change both together. It
        // lies inside the tile (x 34 to 52 of 54), so it has to be tested before the tile.
        const QRectF badge(T.right() - 20, T.top() + 2, 18, 18);
        if (badge.contains(p)) {
            frames.removeAt(i);
            // Keeps the index inside the shorter list: with three frames and current at 2,
            // removing one gives 1. With no frames left it is -1.
            current = frames.isEmpty() ? -1 : std::min(current, int(frames.size()) - 1);
        } else if (T.contains(p)) {
            current = i;
        } else {
            continue;
        }
        // The index belonged to the layers of the frame shown before. The loop also has to end
        // here, because a removal shifts the list and the tile positions.
        selected = -1;
        refreshSide();
        update();
        return;
    }
    if (thumbRect(int(frames.size())).contains(p)) {
        pickFiles();
        return;
    }
    const QRectF R = canvasRect();
    Frame *f = currentFrame();
    if (f && R.contains(p)) {
        if (drawing) {
            // A viewer's reader stops at its caps; the canvas stops there too.
            const story::Room room = story::roomLeft(f->layers);
            // With no layer or point left the press starts nothing, and dragging stays false, so
            // the moves that follow are ignored too.
            if (room.layers < 1 || room.points < 1)
                return;
            story::Layer stroke;
            stroke.kind = 1;
            stroke.color = color;
            stroke.width = 0.012;
            // Points are stored as fractions of the canvas, so a stroke keeps its place when the
            // window is resized. On a canvas 360 wide starting at x = 100, a press at x = 280 is
            // stored as 0.5.
            stroke.points = {QPointF((p.x() - R.left()) / R.width(), (p.y() - R.top()) / R.height())};
            f->layers.append(stroke);
            dragging = true;
            update();
            return;
        }
        selected = layerAt(p);
        if (selected >= 0) {
            dragging = true;
            pressPos = p;
            // Remembers where the layer's centre was at the press; moves add the pointer's travel
            // to it, so the layer does not jump to the pointer.
            grabPos = QPointF(f->layers.at(selected).x, f->layers.at(selected).y);
        }
    } else {
        selected = -1;
    }
    update();
}

void StoryComposer::mouseMoveEvent(QMouseEvent *event)
{
    Frame *f = currentFrame();
    if (!dragging || !f)
        return;
    const QPointF p = event->position();
    const QRectF R = canvasRect();
    // In drawing mode dragging is set only after a stroke was appended, so the last layer is the
    // stroke being drawn.
    if (drawing && !f->layers.isEmpty()) {
        story::Layer &stroke = f->layers.last();
        // Clamping makes a stroke that leaves the canvas run along its edge.
        const QPointF point(std::clamp((p.x() - R.left()) / R.width(), 0.0, 1.0), std::clamp((p.y() - R.top()) / R.height(), 0.0, 1.0));
        const story::Room room = story::roomLeft(f->layers);
        // A point that breaks the per-stroke cap, the frame's remaining points or the remaining
        // stroke length is dropped. The stroke itself goes on, so a later point closer to the last
        // one may still be taken.
        if (stroke.points.size() < story::limits::maxPointsPerStroke && room.points > 0
            && (stroke.points.isEmpty() || story::strokeStep(stroke.points.last(), point) <= room.strokeLength))
            stroke.points.append(point);
    } else if (selected >= 0 && selected < f->layers.size()) {
        story::Layer &l = f->layers[selected];
        // Grabbed at x = 0.5 on a canvas 360 wide, 36 pixels of travel give 0.6. The clamp keeps
        // the layer's centre on the canvas, so it can be grabbed again.
        l.x = std::clamp((p.x() - pressPos.x()) / R.width() + grabPos.x(), 0.0, 1.0);
        l.y = std::clamp((p.y() - pressPos.y()) / R.height() + grabPos.y(), 0.0, 1.0);
    }
    update();
}

void StoryComposer::mouseReleaseEvent(QMouseEvent *)
{
    dragging = false;
}

// Does not pass the event to QWidget, whose default treats a double click as another press.
void StoryComposer::mouseDoubleClickEvent(QMouseEvent *event)
{
    Frame *f = currentFrame();
    if (!f)
        return;
    const int i = layerAt(event->position());
    if (i >= 0 && f->layers.at(i).kind == 2)
        editText(i);
}

// Walks from the last layer to the first, so the topmost one under the pointer wins. Strokes are
// skipped: they can be neither selected nor dragged, only undone.
int StoryComposer::layerAt(const QPointF &pos)
{
    const Frame *f = currentFrame();
    if (!f)
        return -1;
    const QRectF R = canvasRect();
    for (int i = int(f->layers.size()) - 1; i >= 0; --i) {
        const story::Layer &l = f->layers.at(i);
        if (l.kind == 1)
            continue;
        double w, h;
        if (l.kind == 2) {
            w = R.width() * 0.8;
            // A text's box is 80% of the canvas width and grows by line breaks: at a canvas height
            // of 640 and scale 0.06, one line gives about 54 pixels and two lines about 108.
            h = R.height() * l.scale * 1.4 * (l.text.count(QLatin1Char('\n')) + 1);
        } else {
            w = R.width() * l.scale;
            const QImage image = Images::instance()->get(l.url);
            // Until the sticker's picture is available its box is a square. The lower bound of 1
            // on the width keeps the division defined.
            h = image.isNull() ? w : w * image.height() / (image.width() < 2 ? 1 : image.width());
        }
        QRectF box(0, 0, w, h);
        box.moveCenter(QPointF(R.left() + R.width() * l.x, R.top() + R.height() * l.y));
        if (box.contains(pos))
            return i;
    }
    return -1;
}

void StoryComposer::wheelEvent(QWheelEvent *event)
{
    Frame *f = currentFrame();
    if (!f || selected < 0 || selected >= f->layers.size())
        return;
    // One notch of a usual wheel reports 120, so it counts as one step; finer devices give
    // fractions of a step.
    const double steps = event->angleDelta().y() / 120.0;
    story::Layer &l = f->layers[selected];
    if (event->modifiers() & Qt::ShiftModifier) {
        l.rotation += 0.1 * steps;
    } else {
        // Multiplying makes steps up and down cancel out unless a limit was hit: two notches up
        // give 1.21 times the size. Texts and stickers have separate limits because their scale is
        // measured differently, by canvas height and by canvas width.
        l.scale *= std::pow(1.1, steps);
        if (l.kind == 2)
            l.scale = std::clamp(l.scale, story::limits::textScaleMin, story::limits::textScaleMax);
        else
            l.scale = std::clamp(l.scale, story::limits::stickerScaleMin, story::limits::stickerScaleMax);
    }
    update();
}

void StoryComposer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    Frame *f = currentFrame();
    if (!f) {
        QWidget::keyPressEvent(event);
        return;
    }
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && selected >= 0 && selected < f->layers.size()) {
        f->layers.removeAt(selected);
    } else if (event->key() == Qt::Key_Z && (event->modifiers() & Qt::ControlModifier)) {
        // Takes the stroke nearest the end of the list and leaves stickers and texts above it
        // alone.
        for (int i = int(f->layers.size()) - 1; i >= 0; --i)
            if (f->layers.at(i).kind == 1) {
                f->layers.removeAt(i);
                break;
            }
    } else {
        // Keys not used here go to the base class, which lets them travel on to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    selected = -1;
    update();
}

// Opens the editor for the layer at index, or for a new text with -1. The widgets are created on
// first use and kept; later calls only place, style and fill them again.
void StoryComposer::editText(int index)
{
    if (!textEdit) {
        textEdit = new QPlainTextEdit(this);
        textEdit->setFrameShape(QFrame::NoFrame);
        textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        textEdit->viewport()->setAutoFillBackground(false);
        textEdit->installEventFilter(this);
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WordWrap);
        textEdit->document()->setDefaultTextOption(option);
        doneButton = new QPushButton(QStringLiteral("Готово"), this);
        doneButton->setCursor(Qt::PointingHandCursor);
        connect(doneButton, &QPushButton::clicked, this, [this] { commitText(true); });
    }
    editing = index;
    // Unchecking the button emits toggled, and its handler in buildSide is what clears drawing.
    if (drawButton)
        drawButton->setChecked(false);
    const QRectF R = canvasRect();
    // Starting at 0.28 and 0.44 high, the editor is centred on the canvas (0.28 + 0.22 = 0.5).
    textEdit->setGeometry(QRectF(R.left() + 20, R.top() + R.height() * 0.28, R.width() - 40, R.height() * 0.44).toRect());
    doneButton->setGeometry(QRectF(R.right() - 104, R.top() + 14, 90, 34).toRect());
    const QColor accent = Theme::instance().accent;
    doneButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 17px; "
                                             "font-size: 14px; font-weight: 600; }QPushButton:hover { background: %2; }")
                                  .arg(accent.name(QColor::HexRgb), accent.lighter(110).name(QColor::HexRgb)));
    // Needs editing to be set already, since the colour and size come from that layer.
    styleEditor();
    const Frame *f = currentFrame();
    textEdit->setPlainText(f && index >= 0 && index < f->layers.size() ? f->layers.at(index).text : QString());
    textEdit->show();
    doneButton->show();
    textEdit->raise();
    doneButton->raise();
    textEdit->setFocus(Qt::OtherFocusReason);
    textEdit->moveCursor(QTextCursor::End);
    update();
}

void StoryComposer::styleEditor()
{
    if (!textEdit)
        return;
    QColor c = editing == -1 ? textColour(color) : color;
    double scale = 0.06;
    if (const Frame *f = currentFrame(); f && editing >= 0 && editing < f->layers.size()) {
        c = f->layers.at(editing).color;
        scale = f->layers.at(editing).scale;
    }
    // Uses the layer's own scale so that typing shows the final size: 640 × 0.06 gives 38 pixels.
    // Below 14 the text would be hard to edit, so small canvases stop there.
    const int px = std::max(14, int(std::round(canvasRect().height() * scale)));
    textEdit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; color: %1; font-size: %2px; "
                                           "font-weight: 600; }")
                                .arg(c.name(QColor::HexRgb))
                                .arg(px));
}

void StoryComposer::commitText(bool keep)
{
    // Visibility is what tells whether a text is being edited, because editing is -1 both for a
    // new text and when idle.
    if (!textEdit || !textEdit->isVisible())
        return;
    Frame *f = currentFrame();
    const bool existing = f && editing >= 0 && editing < f->layers.size();
    const story::Room room = f ? story::roomLeft(f->layers, existing ? editing : -1) : story::Room();
    // Trimming comes before cutting, so surrounding blanks do not use up the character limit.
    const QString text = textEdit->toPlainText().trimmed().left(std::min(story::limits::maxTextLength, room.textCharacters));
    textEdit->hide();
    doneButton->hide();
    if (keep && f) {
        if (editing >= 0 && editing < f->layers.size()) {
            // Emptying an existing text deletes its layer; an empty new text adds none.
            if (text.isEmpty()) {
                f->layers.removeAt(editing);
                selected = -1;
            } else {
                f->layers[editing].text = text;
                selected = editing;
            }
        } else if (editing == -1 && !text.isEmpty() && room.layers > 0) {
            story::Layer layer;
            layer.kind = 2;
            layer.text = text;
            layer.color = textColour(color);
            // Equal to the default in styleEditor, so a new text keeps the size it was typed in.
            layer.scale = 0.06;
            f->layers.append(layer);
            selected = int(f->layers.size()) - 1;
        }
    }
    editing = -1;
    setFocus(Qt::OtherFocusReason);
    update();
}

void StoryComposer::applySwatch(const QColor &colour)
{
    color = colour;
    Frame *f = currentFrame();
    if (textEdit && textEdit->isVisible()) {
        if (f && editing >= 0 && editing < f->layers.size())
            f->layers[editing].color = colour;
        styleEditor();
        // Clicking a swatch can take the focus, so it is given back and typing goes on.
        textEdit->setFocus(Qt::OtherFocusReason);
    }
    // Also recolours a selected text that is not open in the editor; strokes and stickers keep
    // their look.
    if (f && selected >= 0 && selected < f->layers.size() && f->layers.at(selected).kind == 2)
        f->layers[selected].color = colour;
    update();
}

void StoryComposer::addText()
{
    if (currentFrame())
        editText(-1);
}
