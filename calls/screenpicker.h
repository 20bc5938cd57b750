#pragma once

#include "calls/callengine.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class Timer;
namespace x11thumbnails {
class Job;
}

// The program's one chooser of a screen or window to share: cards with pictures of every screen
// and open window, taken when it opens. It only reports the choice; sharing is the caller's.
class ScreenPicker : public QWidget
{
    Q_OBJECT
public:
    struct Item
    {
        bool window = false;
        qint64 id = 0;
        QString title;
        QImage thumb;
        QRectF rect;
    };

    // Opens a picker (on near's screen; near may be null) and returns at once. done runs at most
    // once, after the picker has closed, with the chosen source; never when the user cancels.
    static ScreenPicker *pick(QWidget *near, std::function<void(bool window, qint64 id)> done);
    ~ScreenPicker() override;

    // How long one window may take to give its picture before its card goes without.
    static constexpr int thumbnailLimitMs = 1500;

    const QList<Item> &sources() const { return items; }
    int selectedIndex() const { return selected; }
    double contentHeightNow() const { return contentHeight; }
    double windowsHeader() const { return windowsHeaderY; }
    // Window pictures still on their way.
    int thumbnailsPending() const;
    // Takes a list of sources as the library gave it (tests give their own).
    void setSources(const QList<ScreenSource> &sources);
    void layoutItems();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    ScreenPicker();
    void choose();
    void collectThumbnails();
    QRectF cancelRect() const;
    QRectF shareRect() const;
    int cardAt(const QPointF &pos) const;

    QList<Item> items;
    int selected = -1;
    int hovered = -1;
    QString hoverId;
    double scroll = 0;
    double contentHeight = 0;
    double windowsHeaderY = 0;
    std::function<void(bool, qint64)> done;
    std::shared_ptr<x11thumbnails::Job> job;
    Timer *poll = nullptr;
    qint64 deadlineMs = 0;
};
