#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QProcessEnvironment>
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
//
// Each account has a web profile of its own (cookies, storage, cache): a helper serves one
// account, and a window of another account gets a helper of its own after the running one has
// been asked to end.
class MiniAppHost : public QObject
{
    Q_OBJECT
public:
    static MiniAppHost *instance();

    static constexpr int pingIntervalMs = 1000;
    static constexpr int answerWithinMs = 5000;
    // Until it says "ready" a helper is making its engine, which on a cold disk or a loaded
    // machine takes far longer than an answer to a ping.
    static constexpr int readyWithinMs = 60000;
    static constexpr int idleQuitMs = 60000;   // a helper left with no window ends after this
    static constexpr int quitWithinMs = 1000;  // a helper asked to end is killed after this
    static constexpr int maxCertificates = 10; // a longer chain is refused unread

    // The helper's path: next to the program unless set (tests point at the built one).
    static void setProgram(const QString &path);
    static QString program();
    // Variables added to the helper's otherwise clean environment (tests turn the engine's
    // sandbox off with it when they run as root; the program itself never does).
    static void setExtraEnvironment(const QProcessEnvironment &environment);
    // The helper's environment: the program's own, less anything that changes the engine (its
    // sandbox, flags, helper and resource paths) or loads code into it, with a session bus named
    // so that the helper never starts one of its own.
    static QProcessEnvironment helperEnvironment();

    // The account's web profile and cache folders; empty for an empty id. The folder's name is
    // made from the id (a digest), so no id can reach another path.
    static QString storageFolder(const QString &userId);
    static QString cacheFolder(const QString &userId);

    // Starts the helper for the account unless it runs for it.
    void warmUp(const QString &userId);
    // A window of the account joins the running helper (starting it when needed, or after
    // ending one that serves another account); its messages come through windowMessage(id, …)
    // until detach or ended. 0 when no helper can be had.
    int attach(const QString &userId);
    void detach(int window);
    // Removes the account's web profile and cache (sign-out, deleting the account). A helper
    // serving that account is asked to end first, and killed when it does not within quitWithinMs.
    void forgetAccountStorage(const QString &userId);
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
    // Asks the helper to end (closing its link, so that the engine writes what it holds), kills
    // it when it has not ended within quitWithinMs; its windows hear ended.
    void quit(const QString &reason = QStringLiteral("stopped"));
    // Ends the helper now (a fault: it is not asked); its windows hear ended.
    void stop(const QString &reason = QStringLiteral("stopped"));
    // The account the running helper serves.
    QString account() const { return process ? serving : QString(); }

Q_SIGNALS:
    void windowMessage(int window, const QJsonObject &message);
    // The helper went away. engineStarted false: the web engine never came up (it cannot run here).
    void ended(bool engineStarted, const QString &reason);

private:
    MiniAppHost();
    ~MiniAppHost() override;
    bool start(const QString &userId);
    void end(const QString &reason, bool gently);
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
    QString serving;       // the account whose profile the running helper has
    qint64 startedAtMs = 0; // on the program's clock
    int nextWindow = 1;
    QSet<int> windows;
    qint64 nextPing = 1;
    QMap<qint64, qint64> unanswered; // ping number -> sent at
    int nextRequest = 1;
    QHash<int, std::function<void(const QJsonValue &)>> requests;
};
