#include "music/player.h"

#include "core/accountsession.h"
#include "core/api.h"
#include "core/clock.h"
#include "core/serviceaddress.h"
#include "core/serviceregistry.h"
#include "platform/screenpresence.h"
#include "services/mediapolicy.h"
#include "services/player.h"
#include "services/restpath.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>

namespace music {

Player *Player::instance()
{
    static QPointer<Player> player;
    if (!player)
        player = ServiceRegistry::adopt(new Player);
    return player;
}

Player::Player()
{
    // The queue was picked from the account's library: it stops with the account.
    AccountSession::onBegin(this, [this](AccountSession *session) {
        connect(session, &AccountSession::ending, this, [this] {
            if (hasCurrent())
                stop();
        });
    });
    progressTimer = new Timer(this);
    progressTimer->setSingleShot(true);
    progressTimer->setInterval(100);
    connect(progressTimer, &Timer::timeout, this, &Player::progress);

    watchdog = new Timer(this);
    watchdog->setSingleShot(true);
    watchdog->setInterval(1500);
    connect(watchdog, &Timer::timeout, this, &Player::checkStart);
}

// The media backend (and the sound system behind it) comes up with the first track, not with
// the program: the player's state is asked for from the start, its sound only later.
MediaPlayer *Player::media()
{
    if (player)
        return player;
    player = new MediaPlayer(MediaPlayer::Audio, this);
    // Position reports feed progress bars only: while no window is on the screen nothing is
    // told, and the position is told at once when one shows again (the sound plays on).
    connect(player, &MediaPlayer::positionChanged, this, [this] {
        if (!progressTimer->isActive() && ScreenPresence::instance()->anyExposed())
            progressTimer->start();
    });
    connect(ScreenPresence::instance(), &ScreenPresence::changed, this, [this](bool exposed) {
        if (exposed && hasCurrent())
            emit progress();
        else if (!exposed)
            progressTimer->stop();
    });
    connect(player, &MediaPlayer::durationChanged, this, &Player::progress);
    connect(player, &MediaPlayer::playbackStateChanged, this, &Player::changed);
    connect(player, &MediaPlayer::mediaStatusChanged, this, &Player::mediaStatusChanged);
    connect(::Player::instance(), &::Player::changed, this, [this] {
        if (::Player::instance()->isPlaying() && isPlaying())
            player->pause();
    });
    return player;
}

void Player::play(const QList<Song> &songs, int at)
{
    queue = songs;
    index = at;
    start();
}

void Player::start()
{
    if (!hasCurrent())
        return;
    ::Player::instance()->stop();
    MediaPlayer *player = media();
    const Song &song = queue.at(index);
    const QUrl url(mediaUrl(song.audioUrl), QUrl::TolerantMode);
    // The catalogue names the address; only addresses media may come from reach the backend.
    // Anything else stays current without sound, like a file that does not load.
    if (isFetchableMedia(url)) {
        if (player->source() == url) {
            // The same address again (one track twice in the queue): setting it changes nothing,
            // so rewind explicitly to start from the beginning.
            player->stop();
            player->setPosition(0);
        } else {
            player->setSource(url);
        }
        player->play();
    } else {
        player->stop();
        player->setSource(QUrl());
    }
    nudges = 0;
    watchdog->start();
    if (const QString id = pathSegment(song.id); !id.isEmpty())
        Api::instance()->call(QStringLiteral("POST"), QStringLiteral("/music/tracks/%1/play").arg(id), [](const Reply &) {});
    emit changed();
}

int Player::nextIndex() const
{
    const int size = int(queue.size());
    if (size == 0)
        return -1;
    if (shuffle && size > 1) {
        int pick = index;
        while (pick == index)
            pick = int(QRandomGenerator::global()->bounded(size));
        return pick;
    }
    if (index < size - 1)
        return index + 1;
    return repeat == All ? 0 : -1;
}

void Player::next()
{
    const int to = nextIndex();
    if (to < 0)
        return;
    index = to;
    start();
}

void Player::mediaStatusChanged(MediaPlayer::MediaStatus status)
{
    if (status != MediaPlayer::EndOfMedia || !hasCurrent())
        return;
    if (repeat == One) {
        media()->setPosition(0);
        player->play();
        return;
    }
    if (shuffle || index < queue.size() - 1 || repeat == All) {
        next();
        return;
    }
    emit changed();
}

void Player::previous()
{
    if (queue.isEmpty())
        return;
    if (stepsBack(position(), index)) {
        --index;
        start();
        return;
    }
    media()->setPosition(0);
}

void Player::toggle()
{
    if (!hasCurrent())
        return;
    MediaPlayer *player = media();
    // At the end of a track some backends still say "playing" for a moment; the track has
    // stopped all the same, and a press means "again", not "pause".
    const bool ended = player->mediaStatus() == MediaPlayer::EndOfMedia;
    if (isPlaying() && !ended) {
        player->pause();
        return;
    }
    if (ended) {
        // A rested pipeline does not always take a seek before it runs again: rewinding through
        // stop starts the track from its beginning every time.
        player->stop();
        player->setPosition(0);
    }
    player->play();
}

void Player::seek(qint64 ms)
{
    media()->setPosition(qMax<qint64>(0, ms));
}

void Player::stop()
{
    watchdog->stop();
    if (player)
        player->stop();
    queue.clear();
    index = -1;
    emit changed();
}

void Player::cycleRepeat()
{
    repeat = repeat == Off ? All : repeat == All ? One : Off;
    emit changed();
}

void Player::updateLike(const Song &song)
{
    for (Song &queued : queue)
        if (queued.id == song.id) {
            queued.liked = song.liked;
            queued.likes = song.likes;
        }
    emit changed();
}

qint64 Player::duration() const
{
    if (player && player->duration() > 0)
        return player->duration();
    if (hasCurrent())
        return queue.at(index).durationMs;
    return 0;
}

qint64 Player::position() const
{
    return player ? player->position() : 0;
}

bool Player::isPlaying() const
{
    return player && player->playbackState() == MediaPlayer::PlayingState;
}

void Player::checkStart()
{
    if (!isPlaying())
        return;
    const MediaPlayer::MediaStatus status = player->mediaStatus();
    if (status == MediaPlayer::LoadingMedia || status == MediaPlayer::StalledMedia) {
        watchdog->start();
        return;
    }
    if (player->position() > 0)
        return;
    // Some backends report "playing" but sit at 0 until the stream is poked: a tiny seek helps.
    if (++nudges > 3)
        return;
    player->setPosition(nudges * 10);
    watchdog->start();
}

} // namespace music
