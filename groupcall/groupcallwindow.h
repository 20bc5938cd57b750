#pragma once

#include "core/clock.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

class QSizeGrip;
struct CallParticipant;

// One control of the button row; built afresh for each paint, pointer move or press.
struct GroupCallButton
{
    QString id;
    QString label;
    QRectF rect;
    bool danger = false;
    bool on = false;
};

// The one window of the running group call or live stream: a header, one tile per participant
// (live video or the avatar), the control row, and a small draggable pill on demand. It owns no
// call state: everything is read from GroupCall and CallEngine's frames at paint time.
class GroupCallWindow : public QWidget
{
    Q_OBJECT
public:
    // Shows the window whenever a group call opens, hides it shortly after it closes.
    static void install();
    // The window when one has been made (tests, automation), else null.
    static GroupCallWindow *existing();

    GroupCallWindow();
    ~GroupCallWindow() override;

    // The tile rectangles for count participants in a window of the given size.
    static QList<QRectF> tileRects(int count, const QSizeF &size);
    static QString statusLine();
    // What a tile's name plate reads: the name, and " · экран" for a screen share.
    static QString plateText(const CallParticipant &who);
    QList<GroupCallButton> buttons() const;
    bool isCompact() const { return compact; }
    void press(const QString &id);
    void setCompact(bool on);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QList<QRectF> tiles(int count) const { return tileRects(count, QSizeF(size())); }
    void sendTileSizes();
    void paintCompact(QPainter &p);
    QString controlAt(const QPointF &pos) const;
    QImage picture(const CallParticipant &who, const QRectF &tile);

    struct TilePicture
    {
        qint64 frameKey = 0;
        bool screen = false;
        bool mirror = false;
        QImage image;
    };
    QHash<QString, TilePicture> pictures;   // by video tag

    bool compact = false;
    QRect normalGeometry;
    QPoint dragOffset;
    QPoint pressPos;
    bool dragging = false;
    QString hover;
    QSizeGrip *grip = nullptr;
    // New frames repaint at most once per frameIntervalMs, however many videos run.
    void frameArrived();
    Timer frameTimer;
    qint64 lastPaintMs = -1;

public:
    static constexpr int frameIntervalMs = 17;
    // Paints so far (benchmarks).
    int paintCount = 0;
};
