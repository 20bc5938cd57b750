#pragma once

#include "core/clock.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QSize>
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
// call state: everything is read from GroupCall and CallEngine's frames at paint time. A new
// frame repaints only its tile; the rest of the window (background, header, buttons) is drawn
// once into a picture that paints copy until what it shows changes.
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
    // Everything of the full window but the tiles, remade when what it shows has changed.
    const QImage &chromePicture();
    void paintChrome(QPainter &p);
    // What the chrome picture shows; a paint that finds another state draws it anew.
    struct ChromeState
    {
        QSize size;
        double ratio = 0;
        QString title;
        QString status;
        QString hover;
        int mode = -1;
        bool muted = false;
        bool camera = false;
        bool screen = false;
        bool empty = false;
        bool operator==(const ChromeState &) const = default;
    };
    ChromeState chromeState() const;
    QImage chrome;
    ChromeState chromeShows;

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
    // New frames repaint their tiles at most once per frameIntervalMs, however many videos run.
    void frameArrived(const QString &tag);
    void pictureArrived(const QString &url);
    void repaintVideos();
    QSet<QString> newFrames;   // video tags with a frame not yet painted
    Timer frameTimer;
    qint64 lastPaintMs = -1;

public:
    static constexpr int frameIntervalMs = 17;
    // The part of the window a tile's paint covers: the tile with its antialiased edge.
    static QRect tileArea(const QRectF &tile) { return tile.toAlignedRect().adjusted(-1, -1, 1, 1); }
    // Paints so far, and how many of them drew the chrome picture anew (benchmarks, tests).
    int paintCount = 0;
    int chromeCount = 0;
};
