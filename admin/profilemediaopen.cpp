/*
 * Opens non-modal windows over a profile: one pages through pictures, the other plays a single
 * video. openImages and openVideo check their arguments, create the dialog as a child of the
 * anchor's window and show it; the dialog deletes itself on closing, so no caller has to hold it.
 * Both dialogs paint their content themselves and repaint on a signal, from Images for pictures
 * and from the video sink for frames.
 */
#include "admin/profilemediaopen.h"

#include "services/images.h"
#include "services/mediapolicy.h"
#include "ui/theme.h"

#include <QAudioOutput>
#include <QDialog>
#include <QKeyEvent>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

namespace profile {
namespace {

class PictureView : public QDialog
{
public:
    // list must not be empty: its size minus one is the upper bound of the clamp, and std::clamp
    // needs that to be at least 0. openImages returns early for an empty list.
    PictureView(QWidget *parent, const QStringList &list, int start)
        : QDialog(parent)
        , urls(list)
        , index(std::clamp(start, 0, int(list.size()) - 1))
    {
        setObjectName(QStringLiteral("profilePictures"));
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Фото"));
        resize(720, 560);
        connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
    }

protected:
    void step(int by)
    {
        if (urls.size() < 2)
            return;
        // Adding the size first keeps the left side of % from going negative: from the first of
        // five pictures, -1 gives (0 - 1 + 5) % 5 = 4, the last.
        index = int((index + by + urls.size()) % urls.size());
        update();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Left)
            step(-1);
        else if (event->key() == Qt::Key_Right)
            step(1);
        else
            QDialog::keyPressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        step(event->position().x() < width() / 2.0 ? -1 : 1);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(12, 12, 14));
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage image = Images::instance()->get(urls.value(index));
        if (image.isNull()) {
            p.setPen(QColor(255, 255, 255, 180));
            p.setFont(Theme::instance().font(14, 400));
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Загружаем…"));
        } else {
            // The margin makes room for the counter: in a 720 x 560 window the picture may take
            // 696 x 512, starts at y 12 or lower and ends by 524, above the counter's top at 530.
            // Small pictures are scaled up to fit as well.
            const QSizeF size = QSizeF(image.size()).scaled(QSizeF(this->size()) - QSizeF(24, 48), Qt::KeepAspectRatio);
            p.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - 24 - size.height()) / 2), size), image);
        }
        if (urls.size() > 1) {
            p.setPen(QColor(255, 255, 255, 200));
            p.setFont(Theme::instance().font(13, 400));
            p.drawText(QRectF(0, height() - 30, width(), 24), Qt::AlignCenter,
                       QStringLiteral("%1 из %2").arg(index + 1).arg(urls.size()));
        }
    }

private:
    QStringList urls;
    int index = 0;
};

class VideoView : public QDialog
{
public:
    VideoView(QWidget *parent, const QUrl &url)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("profileVideo"));
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Видео"));
        resize(720, 460);
        player = new QMediaPlayer(this);
        audio = new QAudioOutput(this);
        sink = new QVideoSink(this);
        player->setAudioOutput(audio);
        player->setVideoSink(sink);
        // Connected before setSource and play, so an early frame or error is not missed. The frame
        // is kept as an image in last because paintEvent needs it again whenever the window is
        // redrawn.
        connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            last = frame.toImage();
            update();
        });
        connect(player, &QMediaPlayer::errorOccurred, this, [this] { failed = true; update(); });
        player->setSource(url);
        player->play();
    }
    // Stops playback while last still exists; the player itself is deleted later, as a child
    // object, after this class's own members are gone.
    ~VideoView() override { player->stop(); }

protected:
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (player->playbackState() == QMediaPlayer::PlayingState)
            player->pause();
        else
            player->play();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        // The error text appears only while no frame has arrived; a later error leaves the last
        // frame standing.
        if (!last.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            const QSizeF size = QSizeF(last.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
            p.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), last);
        } else {
            p.setPen(QColor(255, 255, 255, 180));
            p.setFont(Theme::instance().font(14, 400));
            p.drawText(rect(), Qt::AlignCenter, failed ? QStringLiteral("Видео не воспроизводится") : QStringLiteral("Загружаем…"));
        }
    }

private:
    QMediaPlayer *player = nullptr;
    QAudioOutput *audio = nullptr;
    QVideoSink *sink = nullptr;
    QImage last;
    bool failed = false;
};

} // namespace

void openImages(QWidget *anchor, const QStringList &urls, int index)
{
    if (!anchor || urls.isEmpty())
        return;
    auto *view = new PictureView(anchor->window(), urls, index);
    view->show();
    view->raise();
    view->activateWindow();
}

void openVideo(QWidget *anchor, const Attachment &attachment)
{
    if (!anchor)
        return;
    const QUrl url(absoluteUrl(attachment.url));
    // The test runs on the absolute address, the same one the player gets. A refusal opens no
    // window and reports nothing.
    if (!isFetchableMedia(url))
        return;
    auto *view = new VideoView(anchor->window(), url);
    view->show();
    view->raise();
    view->activateWindow();
}

} // namespace profile
