#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

class QAbstractScrollArea;
class QScrollBar;
class Timer;

// A thin translucent thumb over the right edge of a list's viewport, in place of a scroll bar.
// It shows while the list scrolls or the mouse moves over it, fades after a pause, widens under
// the mouse and can be dragged or clicked above or below for page steps. The list's own vertical
// scroll bar stays the model.
class ScrollThumb : public QWidget
{
    Q_OBJECT
public:
    static ScrollThumb *attach(QAbstractScrollArea *area);
    ~ScrollThumb() override;

    // The thumb rectangle inside the strip (empty when the list fits).
    QRectF thumbRect() const;
    void place();
    void wake();

    Timer *hideTimer = nullptr;
    Timer *fadeTimer = nullptr;
    double opacity = 0;
    double targetOpacity = 0;
    bool hovered = false;
    bool dragging = false;
    double grabOffset = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit ScrollThumb(QAbstractScrollArea *area);
    void fadeOut();
    void animate();

    QPointer<QAbstractScrollArea> area;
    QPointer<QScrollBar> bar;
    // For telling watched objects apart without touching them: the area sends events (focus
    // out, hide) while it is being destroyed, when it is no longer a scroll area.
    QObject *areaObject = nullptr;
    QObject *viewportObject = nullptr;
};
