#pragma once

// The one music player of the program: the play queue, the position in it, shuffle and repeat,
// and one media player. Music and voice messages never sound together: starting a track stops a
// voice message, and a voice message that starts pauses the music (which does not resume by
// itself).

#include "music/song.h"
#include "platform/mediaplayer.h"

#include <QList>
#include <QObject>

class Timer;

namespace music {

class Player : public QObject
{
    Q_OBJECT
public:
    enum Repeat : int { Off = 0, All = 1, One = 2 };

    static Player *instance();

    // The queue becomes songs (never appended) and the track at index starts; an index outside
    // the list is stored but starts nothing.
    void play(const QList<Song> &songs, int index);
    void toggle();
    void next();
    // Within the first 3 s of a track: the one before it; later (or on the first track): back
    // to the start of this one.
    void previous();
    void seek(qint64 ms);
    void stop();
    void cycleRepeat();
    // Copies liked and likes of the song onto every queued copy of the track.
    void updateLike(const Song &song);

    qint64 duration() const;
    qint64 position() const;
    bool isPlaying() const;
    bool hasCurrent() const { return index >= 0 && index < queue.size(); }
    const Song *current() const { return hasCurrent() ? &queue.at(index) : nullptr; }

    // The track that follows the current one (-1: none), as next() and a track's end choose it.
    // Shuffle draws from the process-wide generator.
    int nextIndex() const;
    // Whether previous() at that position steps back to the track before index.
    static bool stepsBack(qint64 positionMs, int index) { return positionMs <= 3000 && index > 0; }
    // What the media player's status means for the queue (end of a track).
    void mediaStatusChanged(MediaPlayer::MediaStatus status);
    MediaPlayer *media();

    MediaPlayer *player = nullptr;
    // Single-shot, 1500 ms: checks that a started track really gets going.
    Timer *watchdog = nullptr;
    int nudges = 0;
    QList<Song> queue;
    int index = -1;
    bool shuffle = false;
    Repeat repeat = Off;

Q_SIGNALS:
    // The queue, the current track, the play state or a mode changed.
    void changed();
    // Position or duration moved; position reports come at most ten times a second.
    void progress();

private:
    Player();
    void start();
    void checkStart();

    // Collects position reports so progress is emitted at most every 100 ms.
    Timer *progressTimer = nullptr;
};

} // namespace music
