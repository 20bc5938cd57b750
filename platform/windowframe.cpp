/*
 * Makes the edges and title bar of a frameless window resize and move it. A WindowFrame is found
 * again through a property on its window and filters the events of both the widget and its
 * QWindow. Widget events tell it when to look for a new QWindow; mouse events on the QWindow go
 * through hitAt() to frameHitTest(), whose answer selects a cursor, a system move or resize, or a
 * switch between maximised and normal.
 */
#include "platform/windowframe.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>

FrameHit frameHitTest(const FrameProbe &pr)
{
    const int w = pr.clientSize.width();
    const int h = pr.clientSize.height();
    const QPoint p = pr.point;
    // Edges are tested before the bar, so the outermost pixels resize even over the caption or its
    // buttons. A maximised window skips them, and its bar reaches to the very edge.
    if (!pr.maximised) {
        const bool left = p.x() < frameEdgeBand;
        const bool right = p.x() >= w - frameEdgeBand;
        const bool top = p.y() < frameEdgeBand;
        const bool bottom = p.y() >= h - frameEdgeBand;
        if (top) {
            // Corners reach farther along the edge than the band is deep: in a window 800 wide, at
            // y = 2, x = 11 is the top left corner and x = 12 the top edge.
            if (p.x() < frameCornerBand)
                return FrameHit::TopLeft;
            if (p.x() > w - frameCornerBand)
                return FrameHit::TopRight;
            return FrameHit::Top;
        }
        if (bottom) {
            if (p.x() < frameCornerBand)
                return FrameHit::BottomLeft;
            if (p.x() > w - frameCornerBand)
                return FrameHit::BottomRight;
            return FrameHit::Bottom;
        }
        // The bottom corners also reach up the sides: with a height of 600, x = 2 and y = 590 lies
        // above the bottom band but still gives the bottom left corner.
        if (left)
            return p.y() > h - frameCornerBand ? FrameHit::BottomLeft : FrameHit::Left;
        if (right)
            return p.y() > h - frameCornerBand ? FrameHit::BottomRight : FrameHit::Right;
    }
    if (!pr.barVisible)
        return FrameHit::Client;
    // The bar's rectangles are logical, so the point is scaled back: at a ratio of 1.5, physical x
    // = 150 becomes 100. A ratio that is not positive counts as 1.
    const qreal dpr = pr.devicePixelRatio > 0 ? pr.devicePixelRatio : 1.0;
    const QPoint q(int(std::lround(p.x() / dpr)), int(std::lround(p.y() / dpr)));
    // Points over the buttons count as client area, so that their presses reach the widgets.
    if (!pr.bar.contains(q) || pr.buttons.contains(q))
        return FrameHit::Client;
    return FrameHit::Caption;
}

namespace {

// Client and Caption give no edges; the press handler deals with both before it asks.
Qt::Edges edgesOf(FrameHit hit)
{
    switch (hit) {
    case FrameHit::Top: return Qt::TopEdge;
    case FrameHit::TopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case FrameHit::TopRight: return Qt::TopEdge | Qt::RightEdge;
    case FrameHit::Left: return Qt::LeftEdge;
    case FrameHit::Right: return Qt::RightEdge;
    case FrameHit::Bottom: return Qt::BottomEdge;
    case FrameHit::BottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case FrameHit::BottomRight: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}

Qt::CursorShape cursorOf(FrameHit hit)
{
    switch (hit) {
    case FrameHit::Top:
    case FrameHit::Bottom: return Qt::SizeVerCursor;
    case FrameHit::Left:
    case FrameHit::Right: return Qt::SizeHorCursor;
    case FrameHit::TopLeft:
    case FrameHit::BottomRight: return Qt::SizeFDiagCursor;
    case FrameHit::TopRight:
    case FrameHit::BottomLeft: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
    }
}

const char *const framePropertyName = "_vorn_windowframe";

} // namespace

WindowFrame::WindowFrame(QWidget *window, QWidget *bar, int buttonsWidth)
    : QObject(window), m_window(window), m_bar(bar), m_buttonsWidth(buttonsWidth)
{
    // Stored as QObject *, the type of() reads back.
    window->setProperty(framePropertyName, QVariant::fromValue(static_cast<QObject *>(this)));
    window->installEventFilter(this);
    // Covers a window that already has its QWindow; otherwise a later Show or WinIdChange brings
    // it.
    watchHandle();
}

WindowFrame *WindowFrame::attach(QWidget *window, QWidget *bar, int buttonsWidth)
{
    if (!window)
        return nullptr;
    // A second frame would filter the same events again, so an existing one only takes the new bar
    // and width.
    if (WindowFrame *existing = of(window)) {
        existing->m_bar = bar;
        existing->m_buttonsWidth = buttonsWidth;
        return existing;
    }
    if (!(window->windowFlags() & Qt::FramelessWindowHint)) {
        const bool visible = window->isVisible();
        window->setWindowFlag(Qt::FramelessWindowHint, true);
        if (visible)
            window->show(); // changing the flags of a shown window hides it
    }
    return new WindowFrame(window, bar, buttonsWidth);
}

WindowFrame *WindowFrame::of(const QWidget *window)
{
    if (!window)
        return nullptr;
    // A window without the property yields a null pointer here, and so a null result.
    return qobject_cast<WindowFrame *>(window->property(framePropertyName).value<QObject *>());
}

void WindowFrame::setColors(QWidget *, bool, unsigned, unsigned, unsigned) {}

// Moves the event filter to the widget's current QWindow, which may not exist yet or may have been
// replaced. A destroyed handle reads as null through the QPointer.
void WindowFrame::watchHandle()
{
    if (!m_window)
        return;
    QWindow *handle = m_window->windowHandle();
    if (handle == m_handle)
        return;
    if (m_handle)
        m_handle->removeEventFilter(this);
    m_handle = handle;
    if (m_handle)
        m_handle->installEventFilter(this);
}

FrameHit WindowFrame::hitAt(QPoint logicalPos) const
{
    if (!m_window)
        return FrameHit::Client;
    const qreal dpr = m_window->devicePixelRatioF();
    FrameProbe probe;
    probe.devicePixelRatio = dpr;
    probe.clientSize = (QSizeF(m_window->size()) * dpr).toSize();
    probe.point = (QPointF(logicalPos) * dpr).toPoint();
    // Full screen counts as maximised: no edge resizes there.
    probe.maximised = m_window->isMaximized() || m_window->isFullScreen();
    probe.barVisible = m_bar && m_bar->isVisible();
    if (probe.barVisible) {
        probe.bar = QRect(m_bar->mapTo(m_window, QPoint(0, 0)), m_bar->size());
        // QRect::right() is the last pixel inside, hence the + 1: a bar from 0 with width 800 and
        // 120 for buttons gives 799 + 1 - 120 = 680 as their left side.
        if (m_buttonsWidth > 0)
            probe.buttons = QRect(probe.bar.right() + 1 - m_buttonsWidth, probe.bar.top(), m_buttonsWidth,
                                  probe.bar.height());
    }
    return frameHitTest(probe);
}

bool WindowFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)
            watchHandle();
        return false;
    }
    // Mouse events are caught at the QWindow, before Qt hands them to child widgets, so the edges
    // work even where a child covers them.
    if (watched != m_handle || !m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        // With a button held, a drag may be under way in a widget, so the cursor is left alone.
        if (me->buttons() != Qt::NoButton)
            return false;
        const FrameHit hit = hitAt(me->position().toPoint());
        const bool edge = hit != FrameHit::Client && hit != FrameHit::Caption;
        if (edge) {
            m_handle->setCursor(cursorOf(hit));
            m_cursorSet = true;
        } else if (m_cursorSet) {
            // Undone only if this filter set it, and only once.
            m_handle->unsetCursor();
            m_cursorSet = false;
        }
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        const FrameHit hit = hitAt(me->position().toPoint());
        if (hit == FrameHit::Client)
            return false;
        // The result doubles as the filter's answer: a move that started consumes the press, and
        // one the platform could not start lets it go on to the widgets. The resize below does the
        // same.
        if (hit == FrameHit::Caption)
            return m_handle->startSystemMove();
        return m_handle->startSystemResize(edgesOf(hit));
    }
    case QEvent::MouseButtonDblClick: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton || hitAt(me->position().toPoint()) != FrameHit::Caption)
            return false;
        if (m_window->isMaximized())
            m_window->showNormal();
        else
            m_window->showMaximized();
        return true;
    }
    default:
        return false;
    }
}
