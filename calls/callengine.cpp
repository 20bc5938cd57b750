/*
 * Binds the program to the media library at run time and translates between the two: Qt strings go
 * out as temporary UTF-8, and event texts and frames come back as Qt signals. load() must succeed
 * before a library pointer is used; the session methods check started, while the lists and the
 * screen source need only load(). Events and frames arrive on library threads and are queued to
 * the thread of this object. frameMutex guards the kept frames and the pending tags, which both
 * sides touch.
 */
#include "calls/callengine.h"

#include "calls/iceservers.h"
#include "core/serviceregistry.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>

#include <vector>

namespace {

// Not owned. While it is set, instance() returns it before a real engine is even created.
CallEngine *installed = nullptr;

#if defined(Q_OS_WIN)
const char *libraryFileName = "vorncall.dll";
#else
const char *libraryFileName = "libvorncall.so";
#endif

int fieldCount(const QString &kind)
{
    // A kind missing here, such as "screenend", counts as one field, so all that follows its first
    // line arrives unsplit.
    static const QHash<QString, int> counts = {
        {QStringLiteral("sdp"), 3},   {QStringLiteral("ice"), 4},   {QStringLiteral("state"), 2},
        {QStringLiteral("remote"), 1}, {QStringLiteral("track"), 4}, {QStringLiteral("trackgone"), 2},
        {QStringLiteral("vsize"), 3},  {QStringLiteral("error"), 1},
    };
    return counts.value(kind, 1);
}

} // namespace

CallEngine *CallEngine::instance()
{
    if (installed)
        return installed;
    // The QPointer turns null when the adopted object is destroyed, so a later call builds a new
    // engine instead of returning a dangling pointer.
    static QPointer<CallEngine> engine;
    if (!engine)
        engine = ServiceRegistry::adopt(new CallEngine);
    return engine;
}

void CallEngine::install(CallEngine *engine)
{
    installed = engine;
}

CallEngine::~CallEngine()
{
    // The library calls back into this object until its session is stopped.
    stop();
}

bool CallEngine::load()
{
    // The first outcome sticks: a failed load is not tried again.
    if (tried)
        return loaded;
    tried = true;
    // QLibrary adds the platform's own prefix and suffix to this bare name; libraryFileName only
    // serves the message.
    library.setFileName(QCoreApplication::applicationDirPath() + QStringLiteral("/vorncall"));
    if (!library.load()) {
        error = QStringLiteral("Нет модуля звонков (%1)").arg(QLatin1String(libraryFileName));
        return false;
    }
    // Resolved in a fixed order; the first one missing means a library of another version.
    auto resolve = [this](auto &slot, const char *name) {
        // decltype of a reference parameter is itself a reference type; stripping that leaves the
        // slot's function pointer type for the cast.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.resolve(name));
        return slot != nullptr;
    };
    // The && chain stops at the first name not found and leaves the later slots null; loaded then
    // stays false, which keeps start() from going on.
    const bool all = resolve(fnStart, "vorn_call_start") && resolve(fnStop, "vorn_call_stop")
        && resolve(fnCreateOffer, "vorn_call_create_offer") && resolve(fnCreateAnswer, "vorn_call_create_answer")
        && resolve(fnSetRemote, "vorn_call_set_remote") && resolve(fnAddIce, "vorn_call_add_ice")
        && resolve(fnMute, "vorn_call_mute") && resolve(fnAddVideo, "vorn_call_add_video")
        && resolve(fnDevices, "vorn_call_devices") && resolve(fnAudioDevices, "vorn_call_audio_devices")
        && resolve(fnCamera, "vorn_call_camera") && resolve(fnVideoLimit, "vorn_call_video_limit")
        && resolve(fnScreen, "vorn_call_screen") && resolve(fnScreenSources, "vorn_call_screen_sources")
        && resolve(fnScreenSource, "vorn_call_screen_source");
    if (!all) {
        error = QStringLiteral("Модуль звонков другой версии — обновите программу");
        return false;
    }
    loaded = true;
    return true;
}

bool CallEngine::start(bool video, int peerCount, const QStringList &iceServers)
{
    if (!load())
        return false;
    // A running session is kept as it is; the new arguments have no effect until stop() was
    // called.
    if (started)
        return true;
    // These byte arrays own the text that pointers refers to, so they must live until fnStart()
    // returns.
    std::vector<QByteArray> copies;
    copies.reserve(size_t(iceServers.size()));
    for (const QString &server : iceServers)
        copies.push_back(server.toUtf8());
    std::vector<const char *> pointers;
    for (const QByteArray &copy : copies)
        pointers.push_back(copy.constData());
    started = fnStart(pointers.empty() ? nullptr : pointers.data(), int(pointers.size()), video ? 1 : 0,
                      peerCount, &CallEngine::onEvent, &CallEngine::onFrame, this)
        != 0;
    return started;
}

void CallEngine::stop()
{
    // Without a session fnStop may still be null, and the destructor calls this method
    // unconditionally.
    if (!started)
        return;
    fnStop();
    started = false;
    // Locked only after fnStop(): onFrame() takes the same mutex on a library thread, so a stop
    // that waits for a running callback would hang if the lock were already held.
    QMutexLocker lock(&frameMutex);
    frames.clear();
    pendingTags.clear();
}

void CallEngine::createOffer(int pc)
{
    if (started)
        fnCreateOffer(pc);
}

void CallEngine::createAnswer(int pc)
{
    if (started)
        fnCreateAnswer(pc);
}

void CallEngine::setRemote(int pc, const QString &type, const QString &sdp)
{
    // The temporary byte arrays live until the end of the full expression, which covers the call.
    if (started)
        fnSetRemote(pc, type.toUtf8().constData(), sdp.toUtf8().constData());
}

void CallEngine::addIce(int pc, const QString &sdpMid, int sdpMLineIndex, const QString &candidate)
{
    if (started)
        fnAddIce(pc, sdpMid.toUtf8().constData(), sdpMLineIndex, candidate.toUtf8().constData());
}

void CallEngine::setMuted(bool muted)
{
    if (started)
        fnMute(muted ? 1 : 0);
}

bool CallEngine::addVideo()
{
    return started && fnAddVideo() != 0;
}

bool CallEngine::setCamera(bool on, const QString &deviceId)
{
    return started && fnCamera(on ? 1 : 0, deviceId.toUtf8().constData(), 1280, 720, 30) != 0;
}

void CallEngine::setAudioDevices(int mic, int speaker)
{
    if (started)
        fnAudioDevices(mic, speaker);
}

void CallEngine::videoLimit(int sourceHeight, int targetHeight, int maxKbps)
{
    if (started)
        fnVideoLimit(sourceHeight, targetHeight, maxKbps);
}

bool CallEngine::shareScreen(bool on, int fps, int maxKbps)
{
    return started && fnScreen(on ? 1 : 0, fps, maxKbps) != 0;
}

QList<CallDevice> CallEngine::devices()
{
    // Listing needs the library but no session, so it works before start().
    if (!load())
        return {};
    return parseDevices(readList(fnDevices));
}

QList<ScreenSource> CallEngine::screenSources()
{
    if (!load())
        return {};
    return parseScreenSources(readList(fnScreenSources));
}

void CallEngine::setScreenSource(bool window, qint64 id)
{
    if (load())
        fnScreenSource(window ? 1 : 0, int64_t(id));
}

// The library answers the full length first and fills a buffer on the second call. The list may
// grow between the two calls (a window opens): then the text is asked for again with the larger
// size, and a text still cut after that loses its unfinished last line rather than keep half of it.
QString CallEngine::readList(int (*list)(char *, int))
{
    int length = list(nullptr, 0);
    // If the first answer is 40, the buffer gets 41 bytes, and a second answer of up to 40 means
    // the text is complete. An answer of 55 leads to another round with 56 bytes. A negative
    // length ends in an empty text.
    for (int attempt = 0; attempt < 3 && length >= 0; ++attempt) {
        QByteArray buffer(length + 1, '\0');
        const int now = list(buffer.data(), int(buffer.size()));
        // The list may also have shrunk since its length was asked; cutting at the first NUL keeps
        // the zero padding out of the string.
        buffer.truncate(int(qstrnlen(buffer.constData(), size_t(buffer.size()))));
        if (now <= length)
            return QString::fromUtf8(buffer);
        length = now;
        if (attempt == 2) {
            const int lastBreak = int(buffer.lastIndexOf('\n'));
            buffer.truncate(lastBreak < 0 ? 0 : lastBreak + 1);
            return QString::fromUtf8(buffer);
        }
    }
    return {};
}

QImage CallEngine::frame(const QString &tag) const
{
    QMutexLocker lock(&frameMutex);
    // An unknown tag gives a null image. QImage is implicitly shared, so no pixels are copied
    // under the lock.
    return frames.value(tag);
}

void CallEngine::forgetFrame(const QString &tag)
{
    QMutexLocker lock(&frameMutex);
    frames.remove(tag);
}

QStringList CallEngine::defaultIceServers()
{
    return ice::servers();
}

void CallEngine::splitEvent(const QString &text, QString *kind, QStringList *fields)
{
    fields->clear();
    const int firstBreak = int(text.indexOf(QLatin1Char('\n')));
    *kind = firstBreak < 0 ? text : text.left(firstBreak);
    // For "sdp", "0", "offer" and an SDP on successive lines the count is 3: two fields end at
    // their line breaks and the third takes the whole SDP.
    const int n = fieldCount(*kind);
    // Without a line break this lies past the end of the text and the loop yields no fields; a
    // text that ends right after the kind's break still yields one empty field.
    qsizetype pos = kind->size() + 1;
    while (fields->size() < n && pos <= text.size()) {
        if (fields->size() == n - 1) {
            fields->append(text.mid(pos));
            break;
        }
        qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
        if (end < 0)
            end = text.size();
        fields->append(text.mid(pos, end - pos));
        pos = end + 1;
    }
}

QList<CallDevice> CallEngine::parseDevices(const QString &text)
{
    QList<CallDevice> out;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() < 3)
            continue;
        // The name may contain tabs, so the parts from the third on are joined again: "mic", "0",
        // "A", "B" gives the name "A", tab, "B".
        out.append({parts.at(0), parts.at(1), parts.mid(2).join(QLatin1Char('\t'))});
    }
    return out;
}

QList<ScreenSource> CallEngine::parseScreenSources(const QString &text)
{
    QList<ScreenSource> out;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() < 3)
            continue;
        ScreenSource s;
        s.window = parts.at(0) == QLatin1String("window");
        bool ok = false;
        s.id = parts.at(1).toLongLong(&ok);
        // An unreadable number does not drop the line; the source stays listed with id 0.
        if (!ok)
            s.id = 0;
        s.title = parts.mid(2).join(QLatin1Char('\t'));
        out.append(s);
    }
    return out;
}

void CallEngine::onEvent(void *context, const char *text)
{
    auto *engine = static_cast<CallEngine *>(context);
    QString kind;
    QStringList fields;
    splitEvent(QString::fromUtf8(text ? text : ""), &kind, &fields);
    // Runs on a library thread. The lambda holds its own copies of the texts, and with engine as
    // the context object Qt discards the queued call if the engine is destroyed first.
    QMetaObject::invokeMethod(
        engine, [engine, kind, fields] { emit engine->event(kind, fields); }, Qt::QueuedConnection);
}

void CallEngine::onFrame(void *context, const char *tag, const uint8_t *pixels, int width, int height, int stride)
{
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4)
        return;
    auto *engine = static_cast<CallEngine *>(context);
    const QString label = QString::fromUtf8(tag ? tag : "");
    // A QImage built over foreign memory does not own it; copy() takes the pixels before the
    // callback returns and they become invalid.
    const QImage copy = QImage(pixels, width, height, stride, QImage::Format_RGB32).copy();
    bool notify = false;
    {
        QMutexLocker lock(&engine->frameMutex);
        engine->frames.insert(label, copy);
        // At most one notification per tag waits in the queue. If three frames arrive before the
        // receiving thread runs, frameReady() fires once and frame() returns the third.
        if (!engine->pendingTags.contains(label)) {
            engine->pendingTags.insert(label);
            notify = true;
        }
    }
    if (notify)
        QMetaObject::invokeMethod(engine, [engine, label] { engine->deliverFrame(label); }, Qt::QueuedConnection);
}

void CallEngine::deliverFrame(const QString &tag)
{
    {
        QMutexLocker lock(&frameMutex);
        // Removed before the signal, so that a frame arriving while the slots run queues a new
        // notification. The lock ends before the signal because a slot that calls frame() takes
        // the same non-recursive mutex.
        pendingTags.remove(tag);
    }
    emit frameReady(tag);
}
