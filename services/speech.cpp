/*
 * Plays one message aloud at a time and keeps voice transcripts keyed by voice URL. For speech,
 * the POST reply's bytes go into a temporary file that the player opens by name; `current` names
 * the message being loaded or played and decides whether a late reply still counts. Transcripts
 * arrive by two paths: a tap asks for one voice message, while lookups are queued per chat and
 * sent together when the flush timer fires. Both paths fill `transcripts`, which views read after
 * `changed`. The end of the account session stops playback and empties all of this state.
 */
#include "services/speech.h"

#include "core/accountsession.h"
#include "core/api.h"
#include "core/reply.h"
#include "core/serviceregistry.h"
#include "platform/mediadevices.h"
#include "platform/mediaplayer.h"
#include "platform/screenpresence.h"
#include "services/privatetemp.h"
#include "services/restpath.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryFile>
#include <QUrl>

namespace {

const QString speakFailed = QStringLiteral("Не удалось озвучить");
const QString transcribeFailed = QStringLiteral("Не удалось расшифровать");

// Every byte except the unreserved characters is percent-encoded.
QString encodedQuery(const QString &value)
{
    // A time offset such as "+03:00" becomes "%2B03%3A00"; a raw "+" in a query may be read as a
    // space.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

Speech *Speech::instance()
{
    // QPointer turns null when the object is destroyed, so a later call builds a new one instead
    // of returning a dangling pointer.
    static QPointer<Speech> speech;
    if (!speech)
        speech = ServiceRegistry::adopt(new Speech);
    return speech;
}

Speech::Speech()
{
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(flushMs);
    connect(&flushTimer, &Timer::timeout, this, &Speech::flush);
    // What is read aloud, asked for or shown as text belongs to the account's chats: it stops and
    // goes with the account, and nothing queued for it is sent for the next one.
    AccountSession::onBegin(this, [this](AccountSession *session) {
        connect(session, &AccountSession::ended, this, [this] {
            // Clearing `current` here also makes a speak reply that arrives later fail its
            // comparison, so the old account's audio does not start.
            stop();
            flushTimer.stop();
            queues.clear();
            pending.clear();
            asked.clear();
            failures.clear();
            transcripts.clear();
            hidden.clear();
            emit changed();
        });
    });
}

Speech::~Speech() = default;

void Speech::speak(const QString &chatId, const QString &messageId, const QString &sentAt)
{
    // Must be read before stop(), which clears `current`; afterwards a second press on the same
    // message would start it again instead of ending it.
    const bool same = !messageId.isEmpty() && messageId == current;
    stop();
    if (same)
        return;
    const QString chat = pathSegment(chatId);
    const QString message = pathSegment(messageId);
    if (chat.isEmpty() || message.isEmpty()) {
        emit problem(speakFailed);
        return;
    }
    current = messageId;
    loading = true;
    emit changed();
    const QString path = QStringLiteral("/chats/%1/messages/%2/speak?sentAt=%3&format=m4a")
                             .arg(chat, message, encodedQuery(sentAt));
    Api::instance()->call("POST", path, [this, messageId](const Reply &reply) {
        // The user may have stopped or moved on while the request ran: after speak(A) and then
        // speak(B), `current` is B and A's reply is dropped here.
        if (current != messageId)
            return;
        loading = false;
        // The body is either audio or a JSON object describing an error, told apart by the first
        // byte. An MPEG-4 file starts with a four-byte box length, so a leading "{" (0x7B) would
        // mean a first box of about 2 GB.
        if (reply.ok() && !reply.body.isEmpty() && !reply.body.startsWith('{')) {
            play(reply.body);
            return;
        }
        QString why;
        if (reply.body.startsWith('{')) {
            const QJsonValue error = QJsonDocument::fromJson(reply.body).object().value(QLatin1String("error"));
            if (error.isString())
                why = error.toString();
        }
        // The service's own message wins, then the transport's error text, then the general one,
        // so the user never gets an empty notice.
        if (why.isEmpty())
            why = reply.errorText();
        if (why.isEmpty())
            why = speakFailed;
        current.clear();
        emit changed();
        emit problem(why);
    });
}

void Speech::play(const QByteArray &audio)
{
    // A private folder and a random name: nobody else can read or replace what we play.
    const QString folder = privateTempDir();
    file = new QTemporaryFile(folder.isEmpty() ? QString() : folder + QStringLiteral("/vorn-speech-XXXXXX.m4a"), this);
    // With no private folder the file is never opened, so nothing is written elsewhere; stop()
    // deletes the unused object and resets `current`.
    if (folder.isEmpty() || !file->open()) {
        stop();
        emit problem(speakFailed);
        return;
    }
    // The player opens the file by name, so bytes still in the write buffer would be missing from
    // what it reads. A short write, as on a full disk, counts as failure.
    if (file->write(audio) != audio.size() || !file->flush()) {
        stop();
        emit problem(speakFailed);
        return;
    }
    // Created at the first playback and then reused, so these connections are made once and one
    // end of media calls stop() once.
    if (!player) {
        player = new MediaPlayer(MediaPlayer::Audio, this);
        connect(player, &MediaPlayer::mediaStatusChanged, this, [this](MediaPlayer::MediaStatus status) {
            if (status == MediaPlayer::EndOfMedia || status == MediaPlayer::InvalidMedia)
                stop();
        });
        // The framework's own errors end in InvalidMedia above; a missing module is said.
        connect(player, &MediaPlayer::errorOccurred, this, [this] {
            if (!MediaDevices::unavailable().isEmpty())
                emit problem(speakFailed + QStringLiteral(": ") + MediaDevices::unavailable());
        });
        // Position reports feed the read-aloud bar only: none while no window is on the screen,
        // and one at once when a window shows again.
        connect(player, &MediaPlayer::positionChanged, this,
                ScreenPresence::instance()->whileShown(player, [this] { emit progress(); },
                                                       [this] { return !current.isEmpty(); }));
        connect(player, &MediaPlayer::durationChanged, this, &Speech::progress);
        connect(player, &MediaPlayer::playbackStateChanged, this, &Speech::progress);
    }
    player->setSource(QUrl::fromLocalFile(file->fileName()));
    player->play();
    emit changed();
}

void Speech::stop()
{
    // The player lets go of the source before the file is deleted, since some systems refuse to
    // remove an open file. Deleting the QTemporaryFile also removes it from disk. Repeated calls
    // are harmless and emit `changed` just when a message was current.
    if (player) {
        player->stop();
        player->setSource(QUrl());
    }
    delete file;
    file = nullptr;
    loading = false;
    if (!current.isEmpty()) {
        current.clear();
        emit changed();
    }
}

void Speech::togglePause()
{
    // The player outlives a playback, so its existence alone does not mean there is something to
    // resume.
    if (!player || loading || current.isEmpty())
        return;
    if (player->playbackState() == MediaPlayer::PlayingState)
        player->pause();
    else
        player->play();
}

void Speech::seek(double fraction)
{
    if (!player || player->duration() <= 0)
        return;
    // Out-of-range fractions are clamped: with a duration of 8000 ms, 0.25 seeks to 2000 and 1.7
    // to 8000.
    player->setPosition(qint64(double(player->duration()) * qBound(0.0, fraction, 1.0)));
}

bool Speech::isPlaying() const
{
    return player && player->playbackState() == MediaPlayer::PlayingState;
}

qint64 Speech::position() const
{
    return player ? player->position() : 0;
}

qint64 Speech::duration() const
{
    return player ? player->duration() : 0;
}

void Speech::tap(const QString &chatId, const QString &messageId, const QString &sentAt, const QString &voiceUrl)
{
    if (transcripts.contains(voiceUrl)) {
        // remove() reports whether the URL was hidden, which makes this a toggle: the first tap on
        // a visible transcript hides it, the next shows it.
        if (!hidden.remove(voiceUrl))
            hidden.insert(voiceUrl);
        emit changed();
        return;
    }
    // One request per voice URL at a time; further taps are ignored until finish or a cancellation
    // takes it out of `asked`.
    if (asked.contains(voiceUrl))
        return;
    const QString chat = pathSegment(chatId);
    const QString message = pathSegment(messageId);
    asked.insert(voiceUrl);
    failures.remove(voiceUrl);
    emit changed();

    const auto finish = [this, voiceUrl](bool ok, const QString &text, const QString &error) {
        asked.remove(voiceUrl);
        // A successful reply with empty or non-string text counts as a failure and shows the
        // general message.
        if (ok && !text.isEmpty()) {
            transcripts.insert(voiceUrl, text);
            hidden.remove(voiceUrl);
        } else {
            failures.insert(voiceUrl, error.isEmpty() ? transcribeFailed : error);
            Timer::singleShot(failureShownMs, this, [this, voiceUrl] {
                // A new tap may already have removed the failure, in which case there is nothing
                // to repaint.
                if (failures.remove(voiceUrl))
                    emit changed();
            });
        }
        emit changed();
    };
    if (chat.isEmpty() || message.isEmpty()) {
        finish(false, {}, {});
        return;
    }
    const QString path = QStringLiteral("/chats/%1/messages/%2/transcribe?sentAt=%3")
                             .arg(chat, message, encodedQuery(sentAt));
    Api::instance()->call("POST", path, [this, finish, voiceUrl](const Reply &reply) {
        // A cancelled request shows no failure and leaves the voice message free to be tapped
        // again.
        if (reply.cancelled) {
            asked.remove(voiceUrl);
            return;
        }
        const QJsonValue text = reply.data().toObject().value(QLatin1String("text"));
        finish(reply.ok(), text.isString() ? text.toString() : QString(), reply.ok() ? QString() : reply.errorText());
    });
}

void Speech::requestTranscript(const QString &chatId, const QString &voiceUrl)
{
    if (voiceUrl.isEmpty() || pending.contains(voiceUrl) || transcripts.contains(voiceUrl))
        return;
    // The URL stays in `pending` after a successful lookup, even one that found no text, so
    // repeated calls from views do not ask again during this session. tap() does not consult
    // `pending` and still works.
    pending.insert(voiceUrl);
    queues[chatId].append(voiceUrl);
    flushTimer.start();
}

void Speech::flush()
{
    // The queue is emptied before anything is sent, so later requests start a fresh batch. Two
    // URLs queued for one chat and one for another give two POSTs.
    const QHash<QString, QStringList> taken = std::exchange(queues, {});
    for (auto it = taken.constBegin(); it != taken.constEnd(); ++it) {
        const QStringList urls = it.value();
        const QString chat = pathSegment(it.key());
        if (chat.isEmpty()) {
            // Never sent; free to be queued again should the chat turn up under a proper id.
            for (const QString &url : urls)
                pending.remove(url);
            continue;
        }
        Api::instance()->authorized("POST", QStringLiteral("/chats/%1/transcripts").arg(chat),
                                   QJsonObject{{QStringLiteral("urls"), QJsonArray::fromStringList(urls)}},
                                   [this, urls](const Reply &reply) {
                                       // A failed lookup says nothing about whether transcripts
                                       // exist, so its URLs may be queued again.
                                       if (!reply.ok()) {
                                           for (const QString &url : urls)
                                               pending.remove(url);
                                           return;
                                       }
                                       const QJsonObject found = reply.data().toObject();
                                       bool any = false;
                                       // The reply maps voice URLs to texts; entries without
                                       // usable text are skipped, and views repaint once for the
                                       // whole batch.
                                       for (auto member = found.constBegin(); member != found.constEnd(); ++member) {
                                           const QString text = member.value().toString();
                                           if (member.value().isString() && !text.isEmpty()) {
                                               transcripts.insert(member.key(), text);
                                               any = true;
                                           }
                                       }
                                       if (any)
                                           emit changed();
                                   });
    }
}
