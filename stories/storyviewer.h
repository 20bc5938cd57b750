#pragma once

#include "core/model.h"
#include "core/reply.h"
#include "stories/feed.h"
#include "stories/overlay.h"

#include <QDateTime>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

class MediaPlayer;
class VideoFrame;
class Timer;

// Plays stories full-window over the window it was opened on: one frame at a time in a 9:16
// frame, with progress bars, author line, music, the neighbours' cards at the sides, taps,
// hold-to-pause and keys; likes, the own-story menu and the viewers panel outside preview.
class StoryViewer : public QWidget
{
    Q_OBJECT
public:
    static StoryViewer *open(QWidget *anchor, const QList<story::Group> &groups, const QString &userId, bool preview);
    ~StoryViewer() override;

    struct Viewer
    {
        QString name;
        QString avatarUrl;
        QString userId;
        QDateTime viewedAt;
        Person user;
    };

    void setCurrent(int group, int frame);
    void next();
    void previous();
    void switchUser(int delta);
    void pause();
    void resume();
    void stopMedia();

    qint64 position() const;
    double progress() const;
    bool isPaused() const { return pausedAt >= 0; }
    const story::Story *currentStory() const;

    QRectF frameArea() const;
    QRectF closeRect() const;
    QRectF arrowRect(int direction) const;
    QRectF sideRect(int direction) const;
    QRectF menuRect() const;
    QRectF likeRect() const;
    QRectF viewsRect() const;

    void like();
    void openMenu();
    void removeCurrent(bool whole);
    void openViewers();

    QList<story::Group> groups;
    int groupIndex = 0;
    int frameIndex = 0;
    bool preview = false;
    QList<story::Layer> layers;
    story::Effect effect;
    bool fit = false;
    QImage photo;
    QImage videoFrame;
    bool ready = false;
    bool failed = false;
    qint64 clockOrigin = 0;
    qint64 startedAt = 0;
    qint64 pausedAt = -1;
    bool holding = false;
    Timer *holdTimer = nullptr;
    Timer *tickTimer = nullptr;
    QPointF hoverPos{-1, -1};
    MediaPlayer *videoPlayer = nullptr;
    MediaPlayer *musicPlayer = nullptr;
    QString loadedMusic;
    bool viewersOpen = false;
    bool viewersLoading = false;
    QList<Viewer> viewers;
    double viewersScroll = 0;
    // The shown photo scaled once to the frame's size (and the size it was made for).
    QImage scaledPhoto;
    QSizeF scaledFor;
    bool scaledFit = false;
    // The frame's layers drawn once; remade when the layers, the size or a sticker's picture change.
    // A crowded overlay is drawn into it over several paints: layerProgress is how far it got.
    QImage layerImage;
    const void *layersOf = nullptr;
    QSizeF layersFor;
    qreal layersRatio = 0;
    story::LayerProgress layerProgress;
    bool layersDrawn = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit StoryViewer(QWidget *window);
    qint64 now() const;
    void startMusic(const story::Story &frame);
    void onVideoFrame(const VideoFrame &frame);
    void onImageReady(const QString &url);
    void tick();
    void click(const QPointF &pos);
    void onViewers(const Reply &reply);
    void onRemoved(const story::Story &removed, bool whole, bool ok);
    void paintSide(QPainter &painter, int direction);
    void paintHeader(QPainter &painter, const QRectF &frame);
    void paintActions(QPainter &painter, const QRectF &frame, const story::Story &story);
    void paintViewers(QPainter &painter, const QRectF &frame);
    const QImage &mediaImage();
    void paintOverlay(QPainter &painter, const QRectF &cover);
};

// "только что", "%1 мин назад", "%1 ч назад".
QString timeAgo(const QDateTime &when);
