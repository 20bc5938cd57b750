#include "services/player.h"

#include "core/accountsession.h"
#include "core/serviceregistry.h"
#include "services/images.h"
#include "services/mediapolicy.h"

#include "platform/mediaplayer.h"
#include "platform/screenpresence.h"

#include <QPointer>

Player *Player::instance()
{
    static QPointer<Player> player;
    if (!player)
        player = ServiceRegistry::adopt(new Player);
    return player;
}

Player::Player()
{
    // A voice message or a circle of the account that leaves does not go on playing for the next.
    AccountSession::onBegin(this, [this](AccountSession *session) {
        connect(session, &AccountSession::ended, this, &Player::stop);
    });
}

// The media backend (and the sound system behind it) comes up with the first item played, not
// with the first view that asks whether something plays.
MediaPlayer *Player::media()
{
    if (player)
        return player;
    player = new MediaPlayer(MediaPlayer::Audio | MediaPlayer::Video, this);
    connect(player, &MediaPlayer::playbackStateChanged, this, &Player::changed);
    // The position and the frames feed what a window shows: while none is on the screen they are
    // let go (the sound plays on), and the views are told at once when one shows again.
    connect(player, &MediaPlayer::positionChanged, this,
            ScreenPresence::instance()->whileShown(player, [this] { emit changed(); }, [this] { return !url.isEmpty(); }));
    connect(player, &MediaPlayer::durationChanged, this, &Player::changed);
    connect(player, &MediaPlayer::mediaStatusChanged, this, [this](MediaPlayer::MediaStatus status) {
        if (status != MediaPlayer::EndOfMedia)
            return;
        player->setPosition(0);
        url.clear();
        frame = QImage();
        unshown = VideoFrame();
        emit changed();
    });
    connect(player, &MediaPlayer::videoFrameChanged, this, [this](const VideoFrame &videoFrame) {
        if (url.isEmpty())
            return;
        if (!ScreenPresence::instance()->anyExposed()) {
            unshown = videoFrame; // a reference: nothing is converted while nobody looks
            return;
        }
        unshown = VideoFrame();
        frame = videoFrame.toImage();
        emit changed();
    });
    return player;
}

Player::~Player() = default;

QImage Player::currentFrame() const
{
    if (unshown.isValid()) {
        frame = unshown.toImage();
        unshown = VideoFrame();
    }
    return frame;
}

void Player::toggle(const QString &target)
{
    base = absoluteUrl(QStringLiteral("/"));
    base.chop(1);
    const QString key = absoluteUrl(target);
    MediaPlayer *player = media();
    if (key == url && !url.isEmpty()) {
        if (player->playbackState() == MediaPlayer::PlayingState)
            player->pause();
        else
            player->play();
        return;
    }
    url = key;
    frame = QImage();
    unshown = VideoFrame();
    // A message may name any address; only the ones media may come from are handed to the
    // backend. Anything else stays current without playing, like an unplayable file.
    if (isFetchableMedia(key)) {
        player->setSource(QUrl(key, QUrl::TolerantMode));
        player->play();
    } else {
        player->stop();
        player->setSource(QUrl());
    }
    emit changed();
}

void Player::seek(const QString &target, double fraction)
{
    if (absoluteUrl(target) != url || url.isEmpty())
        toggle(target);
    const qint64 length = media()->duration();
    if (length > 0)
        player->setPosition(qint64(double(length) * qBound(0.0, fraction, 1.0)));
}

void Player::stop()
{
    if (player)
        player->stop();
    url.clear();
    frame = QImage();
    unshown = VideoFrame();
    emit changed();
}

bool Player::isPlaying() const
{
    return player && player->playbackState() == MediaPlayer::PlayingState;
}

bool Player::isCurrent(const QString &target) const
{
    return !url.isEmpty() && keyOf(target) == url;
}

bool Player::isPlayingUrl(const QString &target) const
{
    return !url.isEmpty() && keyOf(target) == url && isPlaying();
}

qint64 Player::duration() const
{
    return player ? player->duration() : 0;
}

qint64 Player::position() const
{
    return player ? player->position() : 0;
}
