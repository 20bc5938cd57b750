#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSet>

#include <functional>

class FramedChannel;
class QProcess;
class Timer;

// The program's side of the web page host (the helper program vorn-miniapp, which alone links
// the web engine). It starts the helper on first use with one end of a socket pair, numbers the
// mini-app windows it serves and passes their messages both ways, and watches it: a helper that
// ends, stops answering pings or breaks the framing is ended, and every window it served hears
// ended(). The next window starts a fresh helper. What the helper says is never trusted here:
// each window decides what to do with its messages.
class MiniAppHost : public QObject
{
    Q_OBJECT
public:
    static MiniAppHost *instance();

    static constexpr int pingIntervalMs = 1000;
    static constexpr int answerWithinMs = 5000;
    static constexpr int idleQuitMs = 60000;   // a helper left with no window ends after this
    static constexpr int maxCertificates = 10; // a longer chain is refused unread

    // The helper's path: next to the program unless set (tests point at the built one).
    static void setProgram(const QString &path);
    static QString program();

    // Starts the helper unless it runs.
    void warmUp();
    // A window joins the running helper (starting it when needed); its messages come through
    // windowMessage(id, …) until detach or ended.
    int attach();
    void detach(int window);
    // False when the helper is not running (the message is dropped).
    bool send(int window, const QString &type, QJsonObject message = {});
    // Runs a script in a window's page; done gets its value, or null when the page or the helper
    // is gone first. Runs exactly once.
    void run(int window, const QString &script, std::function<void(const QJsonValue &)> done);

    bool running() const { return process != nullptr; }
    // The engine came up in the running helper (its profile exists).
    bool engineStarted() const { return started; }
    qint64 processId() const;
    // Whether the helper puts its views into the program's windows (X11) or shows windows of its own.
    bool embeds() const { return embed; }
    // Ends the helper now; its windows hear ended as after a fault.
    void stop(const QString &reason = QStringLiteral("stopped"));

Q_SIGNALS:
    void windowMessage(int window, const QJsonObject &message);
    // The helper went away. engineStarted false: the web engine never came up (it cannot run here).
    void ended(bool engineStarted, const QString &reason);

private:
    MiniAppHost();
    ~MiniAppHost() override;
    bool start();
    void onMessage(const QJsonObject &message);
    void tick();
    void answerCertificate(const QJsonObject &question);

    QProcess *process = nullptr;
    FramedChannel *channel = nullptr;
    Timer *pinger = nullptr;
    Timer *idle = nullptr;
    bool started = false;
    bool embed = false;
    bool ending = false;
    int nextWindow = 1;
    QSet<int> windows;
    qint64 nextPing = 1;
    QMap<qint64, qint64> unanswered; // ping number -> sent at
    int nextRequest = 1;
    QHash<int, std::function<void(const QJsonValue &)>> requests;
};
