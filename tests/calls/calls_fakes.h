/*
 * Stands in for both ends of the call controller: FakeEngine receives its media requests and
 * SentLog its hub messages. Each keeps a list of text lines in order of arrival, which a test can
 * compare with what it expects. Public flags and lists, set by the test beforehand, decide what
 * the controller gets back, so refusals can be played out as well as successes. No media events
 * come from the overrides themselves; a test has to feed in frames or events on its own.
 */
#pragma once

// A media engine that only notes what the call controller asks of it, and a hub that only notes
// what the controller sends: the call's state machine runs without a library or a service.

#include "calls/callengine.h"
#include "calls/calls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

class FakeEngine : public CallEngine
{
public:
    QStringList log;
    bool startOk = true;
    bool addVideoOk = true;
    bool cameraOk = true;
    bool running = false;
    QList<CallDevice> deviceList;
    QList<ScreenSource> sourceList;

    bool load() override { return true; }
    bool start(bool video, int peers, const QStringList &) override
    {
        log << QStringLiteral("start video=%1 peers=%2").arg(video).arg(peers);
        // A refused start leaves running false, so a stop after it is not logged.
        running = startOk;
        return startOk;
    }
    // Logs only when something was running, so repeated stops add a single line.
    void stop() override
    {
        if (running)
            log << QStringLiteral("stop");
        running = false;
    }
    void createOffer(int pc) override { log << QStringLiteral("offer %1").arg(pc); }
    void createAnswer(int pc) override { log << QStringLiteral("answer %1").arg(pc); }
    void setRemote(int, const QString &type, const QString &sdp) override
    {
        // Twelve characters of the description are enough to tell one from another in a log line.
        // Both values are filled in by one arg call, so a percent sign inside them is not taken
        // for a placeholder.
        log << QStringLiteral("remote %1 %2").arg(type, sdp.left(12));
    }
    void addIce(int, const QString &mid, int index, const QString &candidate) override
    {
        log << QStringLiteral("ice %1 %2 %3").arg(mid).arg(index).arg(candidate);
    }
    void setMuted(bool muted) override { log << QStringLiteral("mute %1").arg(muted); }
    bool addVideo() override
    {
        log << QStringLiteral("addVideo");
        return addVideoOk;
    }
    bool setCamera(bool on, const QString &id) override
    {
        log << QStringLiteral("camera %1 %2").arg(on).arg(id);
        // Returns whether the camera is now on, so switching it off gives false even with cameraOk
        // set.
        return on && cameraOk;
    }
    bool shareScreen(bool on, int fps, int kbps) override
    {
        log << QStringLiteral("screen %1 %2 %3").arg(on).arg(fps).arg(kbps);
        return on;
    }
    void setAudioDevices(int mic, int speaker) override { log << QStringLiteral("audio %1 %2").arg(mic).arg(speaker); }
    // Leaves no line, so limit changes do not disturb comparisons of the log.
    void videoLimit(int, int, int) override {}
    QList<CallDevice> devices() override { return deviceList; }
    QList<ScreenSource> screenSources() override { return sourceList; }
    void setScreenSource(bool window, qint64 id) override { log << QStringLiteral("source %1 %2").arg(window).arg(id); }
};

// What the controller sent over the hub: "Target [json arguments]".
struct SentLog
{
    QStringList sent;
    bool hubUp = true;

    void attach(Calls *calls)
    {
        // The lambda keeps a pointer to this object, which must outlive its use as calls->invoke.
        // hubUp is read at every send, so a test can drop the hub midway; a refused message is not
        // recorded.
        calls->invoke = [this](const QString &target, const QJsonArray &args) {
            if (!hubUp)
                return false;
            sent << target + QLatin1Char(' ') + QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact));
            return true;
        };
    }
    // Cuts each line at its first space: "Target [1,true]" becomes "Target".
    QStringList targets() const
    {
        QStringList out;
        for (const QString &s : sent)
            out << s.section(QLatin1Char(' '), 0, 0);
        return out;
    }
};
