#pragma once

// The large now-playing card over the main window: the cover filling the top, a colour wash taken
// from it, title, composer link, play count, a seek bar and the five playback controls, with
// download, like and the track menu. It lives while a track is current.

#include "ui/modalcard.h"

#include <QPointF>
#include <QRectF>

class SongPlayer : public ModalCard
{
    Q_OBJECT
public:
    class Body;

    // Opens the card over anchor's window.
    static SongPlayer *open(QWidget *anchor);

Q_SIGNALS:
    void openComposer(const QString &composerId);

private:
    explicit SongPlayer(QWidget *window);
};

class SongPlayer::Body : public QWidget
{
public:
    explicit Body(SongPlayer *card);
    ~Body() override;

    // Art height: everything under the top row hangs from it.
    double artHeight() const;
    // The tint of the card for a cover image (the fixed violet without one).
    static QColor tintOf(const QImage &image);
    // "1 прослушивание", "22 прослушивания", "1,5 тыс. прослуш.".
    static QString playsText(qint64 plays);

    SongPlayer *card = nullptr;
    QPointF hover{-1, -1};
    bool seeking = false;

    QRectF closeRect() const;
    QRectF menuRect() const;
    QRectF titleRect() const;
    QRectF linkRect() const;
    QRectF downloadRect() const;
    QRectF likeRect() const;
    QRectF seekRect() const;
    QRectF controlRect(int i) const;
    bool hasDownload() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void seekTo(double x);
};
