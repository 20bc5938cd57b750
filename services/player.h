#pragma once

#include "platform/videoframe.h"

// The one player of message media: voice messages, audio files and video circles. At most one
// item plays; starting another replaces it. Views draw from its state and repaint on `changed`.

#include <QImage>
#include <QObject>
#include <QString>

class MediaPlayer;

class Player : public QObject
{
    Q_OBJECT
public:
    static Player *instance();
    ~Player() override;

    // Plays or pauses the item; starts it when it is not current.
    void toggle(const QString &url);
    // Jumps to that fraction (0 to 1) of the item; starts it first when it is not current.
    void seek(const QString &url, double fraction);
    // Stops and forgets the current item.
    void stop();

    bool isPlaying() const;
    bool isCurrent(const QString &url) const;
    bool isPlayingUrl(const QString &url) const;
    qint64 duration() const;
    qint64 position() const;
    QImage currentFrame() const;

Q_SIGNALS:
    void changed();

private:
    Player();
    MediaPlayer *media();

    MediaPlayer *player = nullptr;
    QString url;
    mutable QImage frame;
    // The newest frame while no window is on the screen, made a picture only when asked for.
    mutable VideoFrame unshown;
    // The service address when the current item was started: paint handlers ask isCurrent many
    // times a second, and reading the address from the settings each time is too slow.
    QString base;

    QString keyOf(const QString &target) const
    {
        return target.startsWith(QLatin1Char('/')) ? base + target : target;
    }
};
