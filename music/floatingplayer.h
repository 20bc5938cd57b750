#pragma once

#include <QPoint>
#include <QRectF>
#include <QString>
#include <QWidget>

// A small always-on-top window while the main window is hidden or minimised: cover, title and
// composer, previous, play and next, a close cross and a progress line. A click opens the main
// window; a drag moves it, and it stays where the user put it for the rest of the run.
class FloatingPlayer : public QWidget
{
    Q_OBJECT
public:
    FloatingPlayer();
    ~FloatingPlayer() override;

    // The top right of the primary screen, unless the user has moved the window.
    void placeDefault();
    // "prev", "play", "next", "close" or empty.
    QString controlAt(const QPointF &pos) const;
    QRectF controlRect(const QString &name) const;

    QString hovered;
    QPoint dragOffset;
    QPoint pressPos;
    bool pressed = false;
    bool moved = false;

Q_SIGNALS:
    void openAsked();
    void closeAsked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
};
