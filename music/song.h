#pragma once

// The records of the music catalogue and the small helpers every music widget shows them with.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>

namespace music {

// One track as the service describes it. Copied freely between the queue and the page's lists.
struct Song
{
    QString id;
    QString title;
    QString genre;
    QString audioUrl;
    QString coverUrl;
    QString coverTallUrl;
    QString description;
    int durationMs = 0;
    int likes = 0;
    int kbps = 0;
    qint64 plays = 0;
    bool liked = false;
    bool hidden = false;
    bool canDownload = false;
    QString hiddenReason;
    QDateTime createdAt;
    QString composerId;
    QString composerName;
    QString composerAvatar;
    // -1: the service said nothing (use the composer's profile rule), 0 no, 1 yes.
    int allowDownload = -1;

    // The signed-in user is the track's composer.
    bool isMine() const;
};

// Never fails: every field falls back to its default.
Song readSong(const QJsonObject &object);
// The value as an array of tracks; anything else gives an empty list.
QList<Song> readSongs(const QJsonValue &value);

// "m:ss" with no hour field (an hour is "60:00").
QString formatDuration(int ms);
// A count for display: "999", "1,5 тыс.", "2,5 млн".
QString formatCount(qint64 n);
// The Russian plural form for n: one ("трек"), few ("трека") or many ("треков").
QString plural(qint64 n, const QString &one, const QString &few, const QString &many);

// The string member, empty when it is not a string or is the text "null".
QString songString(const QJsonObject &object, const char *key);

// Sets or clears the user's like of the track; done gets the new state after the service agreed.
// A failure goes to the store's problem signal and done is not called.
void like(const Song &song, std::function<void(bool liked, int likes)> done);

} // namespace music
