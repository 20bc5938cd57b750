/*
 * Lays a dimmed overlay over the parent widget with a rounded card centred in it. An event filter
 * keeps the overlay as large as the parent, and each resize places the card anew through
 * cardGeometry(). Escape or a press outside the card closes the overlay, which also deletes it.
 */
#include "ui/modalcard.h"

#include "ui/theme.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

ModalCard::ModalCard(QWidget *parent, double ratio, bool flush)
    : QWidget(parent), widthRatio(ratio)
{
    // close() deletes the object, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    if (parent)
        parent->installEventFilter(this);
    card = new QFrame(this);
    card->setFrameShape(QFrame::NoFrame);
    layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, flush ? 0 : 16, 0, 16);
    layout->setSpacing(0);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
    if (parent)
        setGeometry(parent->rect());
}

ModalCard::~ModalCard() = default;

QRect ModalCard::cardGeometry(QSize overlay, double ratio, QSize preferred)
{
    const int W = overlay.width(), H = overlay.height();
    int width, height;
    if (preferred.isValid()) {
        width = qMin(W - 24, preferred.width());
        height = qMin(H - 24, preferred.height());
    } else {
        auto pick = [](int v, int lo, int hi) { return v > hi ? hi : (v < lo ? lo : v); };
        // Both limits are capped at W - 24, so the lower never passes the upper. At 1000 x 700 and
        // ratio 0.5 the card is 500 x 616 at (250, 42).
        width = pick(qRound(W * ratio), qMin(340, W - 24), qMin(620, W - 24));
        height = pick(qRound(H * 0.88), qMin(360, H - 24), H - 24);
    }
    return QRect((W - width) / 2, (H - height) / 2, width, height);
}

bool ModalCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return false;
}

void ModalCard::mousePressEvent(QMouseEvent *event)
{
    // Presses that the card and its children ignore arrive here too, hence the test.
    if (!card->geometry().contains(event->position().toPoint()))
        close();
}

void ModalCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModalCard::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, t.window.lightness() < 128 ? 150 : 110));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r = card->geometry();
    // Overlapping faint layers add up towards the card, giving a soft shadow; each is shifted 3 px
    // down.
    for (int b : {12, 10, 8, 6, 4, 2}) {
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawRoundedRect(r.adjusted(-b, -(b - 3), b, b + 3), b + 16, b + 16);
    }
    p.setBrush(t.window);
    p.drawRoundedRect(r, 16, 16);
}

void ModalCard::resizeEvent(QResizeEvent *)
{
    card->setGeometry(cardGeometry(size(), widthRatio, preferredSize));
}
