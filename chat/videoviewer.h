#pragma once

#include "core/model.h"
#include "platform/videoframe.h"

#include <QFutureWatcher>
#include <QImage>
#include <QRectF>
#include <QThreadPool>
#include <QWidget>

class MediaPlayer;
class Timer;

// One video over the whole main window: its poster until the first frame, play and pause, a seek
// bar with the times, Space / Left / Right / Esc, and "Сохранить". Rewinds to the start at the end.
// A child of the top-level window that follows its size and deletes itself (and its player) when
// closed; opened only through open.
class VideoViewer : public QWidget
{
    Q_OBJECT
public:
    static VideoViewer *open(QWidget *anchor, const Attachment &video);
    ~VideoViewer() override;

    // "m:ss" below an hour, else "h:mm:ss"; 0:00 for anything below a second.
    static QString timeText(qint64 ms);
    // The address the player gets: a service path joins the service's address; anything the media
    // policy refuses (a file a message named, rtsp:, smb:, http to another machine) gives an empty
    // URL and nothing plays.
    static QUrl playableUrl(const QString &url);

    QRectF videoRect() const;
    QRectF seekBarRect() const;
    void seekTo(double x);

    MediaPlayer *mediaPlayer() const { return player; }
    bool refused() const { return refusedSource; }
    // Why nothing plays (no media module, a source that cannot be fetched or decoded, or no
    // picture within firstFrameWaitMs), else empty.
    QString failure() const { return unplayable; }
    static constexpr int firstFrameWaitMs = 8000;
    // Frames painted since the viewer opened (for measurements).
    int framesShown() const { return shown; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    VideoViewer(QWidget *window, const Attachment &video);

    void frameArrived(const VideoFrame &videoFrame);
    void fail(const QString &why);
    void convertNext();
    void showFrame(QImage image);
    void placeScreen();
    void togglePlay();
    QRectF saveRect() const;
    QRectF closeRect() const;
    QRectF playRect() const;
    int zoneAt(QPointF pos) const;

    Attachment video;
    MediaPlayer *player = nullptr;
    QImage frame;
    // The picture itself: an opaque child, so that a new frame repaints only its own rectangle
    // and nothing of the window under the veil.
    QWidget *screen = nullptr;
    bool seeking = false;
    int hoverZone = 0;
    bool refusedSource = false;
    QString unplayable;
    Timer *firstFrameWait = nullptr;
    int shown = 0;
    // Turning a decoded 1080p frame into a picture takes longer than the GUI thread can spare 30
    // times a second: two workers convert in turn, only the newest frame waits, and a result
    // older than the one shown is dropped.
    QThreadPool converter;
    VideoFrame waiting;
    int converting = 0;
    quint64 nextSequence = 0;
    quint64 shownSequence = 0;
};
