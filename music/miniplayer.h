#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>

// The 50-px bar above the right column while a track is current: previous, play, next, the
// cover, title and times, like and close, and a thin progress line. A click elsewhere opens the
// now-playing card.
class MiniPlayer : public QWidget
{
    Q_OBJECT
public:
    explicit MiniPlayer(QWidget *parent = nullptr);
    ~MiniPlayer() override;
    QSize sizeHint() const override { return {400, 50}; }

    // Kind 0 previous, 1 play/pause, 2 next, 3 like, 4 close.
    QRectF controlRect(int kind) const;

    QPointF hover{-1, -1};

Q_SIGNALS:
    void openComposer(const QString &composerId);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
