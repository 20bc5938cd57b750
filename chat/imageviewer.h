#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QWidget>

// One picture, or one of a list, over the whole main window: fitted (never enlarged), zoom with
// the wheel from 1 to 8, dragging a zoomed picture, paging with the arrows or Left/Right, and
// "Сохранить". A child of the top-level window that follows its size and deletes itself when
// closed; opened only through open and openOne.
class Timer;

class ImageViewer : public QWidget
{
    Q_OBJECT
public:
    static ImageViewer *open(QWidget *anchor, const QStringList &urls, int index);
    static ImageViewer *openOne(QWidget *anchor, const QString &url);
    ~ImageViewer() override;

    static constexpr double minZoom = 1.0;
    static constexpr double maxZoom = 8.0;
    static constexpr double wheelFactor = 1.15;

    // Where a picture of that size is drawn in a viewer of that size at that zoom and offset.
    static QRectF placeImage(QSizeF image, QSizeF viewer, double zoom, QPointF pan);

    QRectF imageRect() const;
    void step(int delta);

    int currentIndex() const { return index; }
    double currentZoom() const { return zoom; }
    QString currentUrl() const { return url; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ImageViewer(QWidget *window, const QStringList &urls, int index);

    QImage image() const;
    void loadFull();
    int zoneAt(QPointF pos) const;
    QRectF saveRect() const;
    QRectF closeRect() const;
    QRectF previousRect() const;
    QRectF nextRect() const;
    void paintScaled(QPainter &painter, const QImage &source, const QRectF &target);

    QStringList urls;
    int index = 0;
    QString url;
    double zoom = 1;
    QPointF pan;
    QPointF lastPos;
    bool dragging = false;
    bool dragged = false;
    int hoverZone = 0;

    // A local file decoded in full on a worker thread; until it comes, the shared image cache's
    // (screen-sized) copy is shown.
    QFutureWatcher<QImage> fullWatcher;
    QImage full;
    QImage reduced;
    bool localFile = false;
    // Runs while the wheel or a drag moves the picture.
    Timer *settle = nullptr;
    bool scaledSmooth = false;
    // What was last drawn: the visible part of the picture scaled to its screen size, redrawn
    // only when the picture, zoom, offset or window size changes.
    QPixmap scaled;
    QRectF scaledTarget;
    qint64 scaledSource = 0;
};
