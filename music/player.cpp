#include "music/player.h"

#include "core/serviceregistry.h"

#include <QPointer>

#include "core/serviceaddress.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace music {

Player *Player::instance()
{
    static QPointer<Player> player;
    if (!player)
        player = ServiceRegistry::adopt(new Player);
    return player;
}

Player::Player() = default;

void Player::ensureMedia()
{
    if (media)
        return;
    media = new QMediaPlayer(this);
    media->setAudioOutput(new QAudioOutput(media));
    connect(media, &QMediaPlayer::playbackStateChanged, this, &Player::changed);
    connect(media, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status != QMediaPlayer::EndOfMedia)
            return;
        if (index + 1 < queue.size()) {
            ++index;
            media->setSource(QUrl(mediaUrl(queue.at(index).url)));
            media->play();
            emit changed();
        }
    });
}

bool Player::isPlaying() const
{
    return media && media->playbackState() == QMediaPlayer::PlayingState;
}

void Player::play(const QList<Track> &tracks, int from)
{
    if (from < 0 || from >= tracks.size())
        return;
    ensureMedia();
    queue = tracks;
    index = from;
    media->setSource(QUrl(mediaUrl(queue.at(index).url)));
    media->play();
    emit changed();
}

void Player::toggle()
{
    if (!media || !hasCurrent())
        return;
    if (isPlaying())
        media->pause();
    else
        media->play();
    emit changed();
}

void Player::stop()
{
    if (media)
        media->stop();
    queue.clear();
    index = -1;
    emit changed();
}

} // namespace music
