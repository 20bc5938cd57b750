// What the composer does with its frames once they are edited: the service's limits, the preview
// in the story viewer, and publishing one multipart request per frame under one batch id.
#include "stories/storycomposer.h"

#include "core/api.h"
#include "core/clock.h"
#include "core/sessionstore.h"
#include "platform/network.h"
#include "services/mediapolicy.h"
#include "stories/feed.h"
#include "stories/storymedia.h"
#include "stories/storyviewer.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPointer>
#include <QSlider>
#include <QThreadPool>
#include <QUuid>

#include <memory>

namespace {

// The name goes between quotes unescaped, so it must not contain a quote; the value is the part's
// body and may hold any text.
void addFormField(NetRequest &request, const QString &name, const QString &value)
{
    NetPart part;
    part.headers = {{"Content-Disposition", QStringLiteral("form-data; name=\"%1\"").arg(name).toUtf8()}};
    part.body = value.toUtf8();
    request.parts.append(part);
}

// present tells whether the key exists, whatever its value, so the caller can keep its own setting
// when it does not. A usable value is a whole number no larger than 1e9 either way, which also
// keeps the int conversion in range: 20 gives 20, while 20.5 or the string "20" gives the
// fallback.
int limit(const QJsonObject &o, const char *key, int fallback, bool *present)
{
    const QJsonValue v = o.value(QLatin1String(key));
    *present = o.contains(QLatin1String(key));
    if (!v.isDouble() || v.toDouble() != std::floor(v.toDouble()) || std::abs(v.toDouble()) > 1e9)
        return fallback;
    return int(v.toDouble());
}

} // namespace

// A key the reply lacks leaves the composer's present limit alone; the fallbacks given here count
// only for a key that is there but malformed. A failed reply changes nothing.
void StoryComposer::applyLimits(const Reply &reply)
{
    if (!reply.ok())
        return;
    const QJsonObject o = reply.data().toObject();
    bool present = false;
    int v = limit(o, "story.duration.seconds", 15, &present);
    if (present)
        photoSecondsMax = v;
    v = limit(o, "story.video.seconds", 30, &present);
    if (present)
        videoSecondsMax = v;
    v = limit(o, "story.caption", 200, &present);
    if (present) {
        captionMax = v;
        caption->setMaxLength(std::max(0, captionMax));
    }
    // The range never shrinks below 3 seconds: a limit of 2 gives 3 to 3. A new range may move the
    // slider's value, so photoSeconds is read back from it.
    photoSlider->setRange(3, std::max(3, photoSecondsMax));
    photoSeconds = photoSlider->value();
    refreshSide();
}

// Builds stories in memory from the frames and opens them in the viewer, with the same trimmed
// caption and running music offset that uploadFrame sends.
void StoryComposer::preview()
{
    if (frames.isEmpty())
        return;
    const Store *store = Store::instance();
    story::Group group;
    group.userId = store->myId();
    group.displayName = store->me.displayName;
    group.avatarUrl = store->me.avatarUrl;
    int offset = 0;
    for (int i = 0; i < frames.size(); ++i) {
        const Frame &f = frames.at(i);
        story::Story s;
        s.id = QStringLiteral("preview-%1").arg(i);
        s.userId = group.userId;
        s.mediaUrl = f.path;
        s.text = caption->text().trimmed();
        s.isVideo = f.isVideo;
        s.isViewed = true;
        s.isOwn = true;
        // Milliseconds are cut to whole seconds, but at least one: 7500 becomes 7 and 400 becomes
        // 1.
        s.duration = std::max(1, frameDuration(f) / 1000);
        s.createdAt = Clock::instance().nowUtc();
        s.overlaysJson = story::overlayJson(f.layers, f.effect, f.fit);
        s.batchId = QStringLiteral("preview");
        if (!musicId.isEmpty()) {
            s.musicUrl = musicUrl;
            s.musicLabel = musicArtist.isEmpty() ? musicTitle : musicArtist + QStringLiteral(" — ") + musicTitle;
            // The track runs on across the frames: with a start of 10000 and a first frame of 5000
            // ms, the second story begins it at 15000.
            s.musicStartMs = musicStartMs + offset;
        }
        offset += frameDuration(f);
        group.stories.append(s);
    }
    StoryViewer::open(this, {group}, group.userId, true);
}

// Starts a chain that runs through callbacks: prepareCopies makes the missing copies on the
// worker, copiesPrepared stores them, uploadFrame sends the first frame of the strip, and
// uploadFinished removes it and calls uploadFrame again until the strip is empty. publishing stays
// true throughout, which keeps a second click from starting another chain; every path that ends
// the chain must reset it.
void StoryComposer::publish()
{
    if (frames.isEmpty() || publishing)
        return;
    if (audience != 0 && audienceIds.isEmpty()) {
        status->setText(QStringLiteral("Выберите людей — или «Все»"));
        return;
    }
    publishing = true;
    // An id already there is kept, so publishing again after a failure sends the remaining frames
    // under the same batch.
    if (batchId.isEmpty())
        batchId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    refreshSide();
    const int total = int(frames.size());
    status->setText(total < 2 ? QStringLiteral("Загрузка…") : QStringLiteral("Загрузка %1/%2…").arg(1).arg(total));
    // Every frame is cleaned before the first goes up: one that cannot be is reported while
    // nothing of the story has been published yet.
    prepareCopies(0, [this, total] { uploadFrame(0, total, 0, false); });
}

// Runs then once every frame has a copy, at once if none is missing. index is the number of frames
// already sent, which copiesPrepared needs if one is refused. The jobs hold their own serials and
// paths, so the worker does not read the strip while the user edits it.
void StoryComposer::prepareCopies(int index, std::function<void()> then)
{
    auto jobs = std::make_shared<QList<CleanCopy>>();
    for (const Frame &f : std::as_const(frames)) {
        // A copy from an earlier attempt is reused as long as its file still exists.
        const QString copy = uploadCopies.value(f.serial);
        if (copy.isEmpty() || !QFileInfo::exists(copy))
            jobs->append({f.serial, f.path, f.isVideo, {}, {}});
    }
    if (jobs->isEmpty()) {
        then();
        return;
    }
    // A long video takes seconds to copy: the window keeps painting and answering meanwhile.
    QPointer<StoryComposer> self(this);
    // The worker holds its own reference to the flag, so it can go on checking it after the
    // composer is gone.
    const story::CopyCancel cancel = copyCancel;
    story::copyWorker()->start([self, jobs, index, cancel, then = std::move(then)] {
        for (CleanCopy &job : *jobs)
            if (!cancel->load())
                job.copy = story::cleanCopy(job.path, job.isVideo, &job.error, cancel.get());
        // Back on the GUI thread through the application, which outlives the pool's work; the
        // composer is looked at only there.
        QMetaObject::invokeMethod(qApp, [self, jobs, index, then] {
            // With the composer gone, no one is left to use or remove the copies, so they are
            // deleted here. then is dropped uncalled, since it captures the composer.
            if (self) {
                self->copiesPrepared(index, *jobs, then);
                return;
            }
            for (const CleanCopy &job : std::as_const(*jobs))
                if (!job.copy.isEmpty())
                    QFile::remove(job.copy);
        }, Qt::QueuedConnection);
    });
}

void StoryComposer::copiesPrepared(int index, const QList<CleanCopy> &made, const std::function<void()> &then)
{
    int refused = -1;
    QString why;
    // Jobs are matched to frames by serial, because positions may have shifted while the worker
    // ran. Good copies are stored even when another frame is refused, so the next attempt need not
    // make them again.
    for (const CleanCopy &job : made) {
        int at = -1;
        for (int i = 0; i < frames.size() && at < 0; ++i)
            if (frames.at(i).serial == job.serial)
                at = i;
        if (at < 0) {
            // The user took the frame out of the strip meanwhile.
            if (!job.copy.isEmpty())
                QFile::remove(job.copy);
        } else if (!job.copy.isEmpty()) {
            uploadCopies.insert(job.serial, job.copy);
        } else if (refused < 0 || at < refused) {
            // The failure nearest the start of the strip is reported, whatever the order of the
            // jobs: failures at positions 3 and 1 end with 1, shown to the user as frame 2.
            refused = at;
            why = job.error;
        }
    }
    if (refused < 0) {
        then();
        return;
    }
    publishing = false;
    sendingSerial = 0;
    current = refused;
    selected = -1;
    status->setText(QStringLiteral("Кадр %1 не удалось подготовить к отправке: %2. Уберите его из истории или выберите другой файл.")
                        .arg(refused + 1)
                        .arg(why.isEmpty() ? QStringLiteral("файл не читается") : why));
    // Above zero, earlier frames of the story are already published, so the feed has something new
    // to show.
    if (index > 0)
        story::Feed::instance()->load();
    refreshSide();
    update();
}

void StoryComposer::finishPublishing()
{
    publishing = false;
    sendingSerial = 0;
    emit Store::instance()->problem(QStringLiteral("История опубликована"));
    story::Feed::instance()->load();
    close();
}

void StoryComposer::uploadFrame(int index, int total, int offset, bool retried)
{
    // uploadFinished takes each published frame out of the strip before calling back here, so an
    // empty strip ends the run.
    if (frames.isEmpty()) {
        finishPublishing();
        return;
    }
    const Frame frame = frames.first();
    // The frame in flight is remembered by serial, as its position may change before the answer
    // comes; 0 stands for none.
    sendingSerial = frame.serial;
    status->setText(total < 2 ? QStringLiteral("Загрузка…") : QStringLiteral("Загрузка %1/%2…").arg(index + 1).arg(total));

    // The service gets a clean copy: no GPS or camera tags, no name of the user's own file. A
    // frame added to the strip while the story goes up is cleaned when its turn comes.
    const QString copy = uploadCopies.value(frame.serial);
    if (copy.isEmpty() || !QFileInfo::exists(copy)) {
        prepareCopies(index, [this, index, total, offset, retried] { uploadFrame(index, total, offset, retried); });
        return;
    }
    auto *file = new QFile(copy);
    if (!file->open(QIODevice::ReadOnly)) {
        // No request has been given the file yet, so it is freed here.
        delete file;
        publishing = false;
        sendingSerial = 0;
        status->setText(QStringLiteral("Не удалось прочитать файл"));
        refreshSide();
        return;
    }

    // Measured once and handed to uploadFinished, so the next frame's music offset follows from
    // the length used here even if the settings change during the upload.
    const int length = frameDuration(frame);
    NetRequest request;
    request.url = QUrl(baseUrl() + QStringLiteral("/api/stories"));
    request.verb = "POST";
    request.setHeader("User-Agent", userAgent().toUtf8());
    // The token is read anew for each request, so the attempt after a 401 picks up the renewed
    // one.
    request.setHeader("Authorization", "Bearer " + SessionStore::instance().accessToken.toUtf8());
    request.setHeader("X-Device-Id", SessionStore::instance().deviceId.toUtf8());
    addFormField(request, QStringLiteral("duration"), QString::number(std::max(1, length / 1000)));
    addFormField(request, QStringLiteral("audience"), QString::number(audience));
    addFormField(request, QStringLiteral("allowDownload"), allowDownload ? QStringLiteral("true") : QStringLiteral("false"));
    addFormField(request, QStringLiteral("batchId"), batchId);
    if (const QString text = caption->text().trimmed(); !text.isEmpty())
        addFormField(request, QStringLiteral("text"), text);
    if (!frame.layers.isEmpty() || frame.effect.kind != 0 || frame.fit)
        addFormField(request, QStringLiteral("overlaysJson"), story::overlayJson(frame.layers, frame.effect, frame.fit));
    if (!musicId.isEmpty()) {
        addFormField(request, QStringLiteral("musicTrackId"), musicId);
        addFormField(request, QStringLiteral("musicStartMs"), QString::number(musicStartMs + offset));
    }
    if (audience != 0)
        addFormField(request, QStringLiteral("audienceUserIds"), QStringList(audienceIds.cbegin(), audienceIds.cend()).join(QLatin1Char(',')));
    // The copy's suffix names its container (a WebM stays WebM), and the type follows it.
    QString type = QMimeDatabase().mimeTypeForFile(copy).name();
    if (frame.isVideo && !type.startsWith(QLatin1String("video/")))
        type = QStringLiteral("video/mp4");
    // The service is told story.jpg or story.webm, for example, not the name of the temporary
    // file.
    const QString name = QStringLiteral("story.") + QFileInfo(copy).suffix();
    NetPart filePart;
    filePart.headers = {{"Content-Type", type.toUtf8()},
                        {"Content-Disposition", QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(name).toUtf8()}};
    filePart.device = file;
    request.parts.append(filePart);
    // Api holds it: one still running when the program ends is freed with Api.
    NetReply *reply = net::send(request, Api::instance());
    upload = reply;
    uploadBody = file;
    connect(reply, &NetReply::uploadProgress, this, [this, index, total](qint64 sent, qint64 bytes) {
        // The total can be zero, and the percentage below divides by it.
        if (bytes <= 0)
            return;
        const QString part = total < 2 ? QString() : QStringLiteral("%1/%2 · ").arg(index + 1).arg(total);
        // With 512000 of 2048000 bytes sent for the first of three frames, this shows 1/3 and 25%.
        status->setText(QStringLiteral("Загрузка %1%2%…").arg(part).arg(sent * 100 / bytes));
    });
    connect(reply, &NetReply::finished, this, [this, reply, index, total, offset, length, retried] {
        reply->deleteLater();
        // Cleared before uploadFinished, which may start the next upload and set both again;
        // clearing them afterwards would lose track of that one.
        upload = nullptr;
        uploadBody = nullptr;
        const int code = reply->status();
        uploadFinished(index, total, offset, length, code, reply->readAll(), retried);
    });
}

void StoryComposer::uploadFinished(int index, int total, int offset, int length, int code, const QByteArray &body, bool retried)
{
    if (code == 401 && !retried) {
        // An expired access token: any authorized call renews it (once, however many wait);
        // then the same frame goes again, once.
        Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/users/me"), guarded(this, [this, index, total, offset](const Reply &reply) {
            // Only another 401 gives up here. After any other answer the upload is tried again and
            // its own result decides; retried is then true, so a second 401 is reported like other
            // errors.
            if (reply.status == 401) {
                publishing = false;
                sendingSerial = 0;
                status->setText(reply.errorText());
                refreshSide();
                return;
            }
            uploadFrame(index, total, offset, true);
        }));
        return;
    }
    if (code >= 200 && code <= 299) {
        // The frame that went up leaves the list, wherever the user's edits of the strip put it.
        for (int i = 0; i < frames.size(); ++i)
            if (frames.at(i).serial == sendingSerial) {
                frames.removeAt(i);
                break;
            }
        if (const QString copy = uploadCopies.take(sendingSerial); !copy.isEmpty())
            QFile::remove(copy);
        sendingSerial = 0;
        current = frames.isEmpty() ? -1 : 0;
        selected = -1;
        update();
        // Both counters move on: after a 15000 ms frame at offset 0, the next one starts its music
        // 15000 ms further in. retried is reset, so each frame gets its own second attempt.
        uploadFrame(index + 1, total, offset + length, false);
        return;
    }
    // A body that is not a JSON object parses to an empty one, so both lookups give nothing and
    // the general message is shown.
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    QString message = answer.value(QLatin1String("message")).toString();
    if (message.isEmpty())
        message = answer.value(QLatin1String("error")).toString();
    publishing = false;
    sendingSerial = 0;
    status->setText(message.isEmpty() ? QStringLiteral("Не удалось опубликовать историю") : message);
    if (index > 0)
        story::Feed::instance()->load();
    refreshSide();
    update();
}
