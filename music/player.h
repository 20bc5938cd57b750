#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QMediaPlayer;

namespace music {

// One track of the service's music catalogue.
struct Track
{
    QString id;
    QString title;
    QString artist;
    QString composerId;
    QString url;      // audio; a service path goes through mediaUrl
    QString coverUrl;
};

// The one music player of the program: a queue of tracks and the position in it.
class Player : public QObject
{
    Q_OBJECT
public:
    static Player *instance();

    QList<Track> queue;
    int index = -1; // -1: no current track

    bool isPlaying() const;
    bool hasCurrent() const { return index >= 0 && index < queue.size(); }
    const Track *current() const { return hasCurrent() ? &queue.at(index) : nullptr; }

    // Replaces the queue and plays track at from.
    void play(const QList<Track> &tracks, int from);
    void toggle();
    void stop();

Q_SIGNALS:
    void changed();

private:
    Player();
    void ensureMedia();

    QMediaPlayer *media = nullptr; // created on first play: the media backend is slow to start
};

} // namespace music
