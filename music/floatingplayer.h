#pragma once

#include <QWidget>

// A small always-on-top music window while the main window is hidden or minimised.
class FloatingPlayer : public QWidget
{
    Q_OBJECT
public:
    FloatingPlayer();

    // Top right of the primary screen, unless the user has moved it.
    void placeDefault();

Q_SIGNALS:
    void openAsked();
    void closeAsked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRect closeRect() const { return QRect(width() - 36, 8, 28, 28); }
    bool dragged = false;
    bool dragging = false;
    QPoint grabOffset;
    QPoint pressPos;
};
