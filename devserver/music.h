#pragma once

// The music catalogue of the stand-in service: tracks with likes and play counts, composers with
// their profiles, composer applications, uploads, edits, downloads in two qualities and
// complaints. The demo composer "u4" starts with a few tracks whose audio is synthesised in code
// on first request (so the stand-in plays music without any tool installed); tests add tracks of
// their own, for instance ones they rendered with ffmpeg:
//
//     dev::Music &music = dev::Music::of(server);
//     dev::MusicTrack &t = music.add("u4", "Тест", "/media/fixtures/a.mp3");
//     t.qualities["high"] = "/media/fixtures/a.flac";
//
// Applications are approved on their own after approveDelayMs (0: at once, -1: never).

#include "devserver/devserver.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace dev {

struct MusicTrack
{
    QString id;
    QString composerId;
    QString title;
    QString genre;
    QString description;
    QString audioUrl;     // what the catalogue plays
    QString coverUrl;
    QString coverTallUrl;
    int durationMs = 0;
    int kbps = 0;
    qint64 plays = 0;
    QSet<QString> likedBy;
    QList<QString> likeOrder; // who liked it, oldest first
    bool hidden = false;
    QString hiddenReason;
    int allowDownload = -1;   // -1: as the composer's profile says
    QDateTime createdAt;
    QHash<QString, QString> qualities; // "low"/"high" -> media path; the audio itself when absent
    QString fileBase;         // download name without extension
};

struct MusicProfile
{
    QString composerName;
    QString about;
    QString links;
    QString avatarUrl;
    QString pendingName;
    bool downloads = true;
};

struct MusicApplication
{
    QString status; // "pending", "approved", "rejected"
    QString pseudonym;
    QString about;
    QString links;
    QString rejectReason;
    QString sampleUrl;
};

struct MusicReport
{
    QString trackId;
    QString userId;
    QString reason;
    QString comment;
};

class Music
{
public:
    static Music &of(Server &server);

    MusicTrack &add(const QString &composerId, const QString &title, const QString &audioUrl);
    MusicTrack *track(const QString &id);
    bool canDownload(const MusicTrack &track, const QString &userId) const;
    QJsonObject trackJson(const MusicTrack &track, const QString &forUser) const;

    Server *server = nullptr;
    QList<MusicTrack> tracks; // upload order
    QHash<QString, MusicProfile> profiles;
    QHash<QString, MusicApplication> applications;
    QList<MusicReport> reports;
    QHash<QString, QByteArray> generated; // synthesised demo audio and covers by media path
    int approveDelayMs = 3000;
    int nextId = 1;
};

// A short piece of music as 16-bit mono PCM WAV: an arpeggiated chord progression with a bass
// line, so the player has something that sounds like a track.
QByteArray demoSong(int seconds, int seed);
// A square cover picture (PNG) in the colours of the seed.
QByteArray demoCover(int size, int seed, bool tall);
// The length of a PCM WAV file in milliseconds and its bit rate; 0 when it is not one.
int wavDurationMs(const QByteArray &bytes, int *kbps = nullptr);

} // namespace dev
