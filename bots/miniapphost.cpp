#include "bots/miniapphost.h"

#include "bots/webhost/framedchannel.h"
#include "core/clock.h"
#include "core/serviceregistry.h"
#include "platform/network.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

QString &programOverride()
{
    static QString path;
    return path;
}

QProcessEnvironment &extraEnvironment()
{
    static QProcessEnvironment environment;
    return environment;
}

// Of the program's environment, what a page host needs: where to draw and how large, who and
// where the user is, the language, the session bus, and the sanitizers' settings of a test build.
bool passedToHelper(const QString &name)
{
    static const QSet<QString> names{
        QStringLiteral("DISPLAY"), QStringLiteral("XAUTHORITY"), QStringLiteral("WAYLAND_DISPLAY"),
        QStringLiteral("HOME"), QStringLiteral("USER"), QStringLiteral("LOGNAME"), QStringLiteral("PATH"),
        QStringLiteral("TMPDIR"), QStringLiteral("LANG"), QStringLiteral("LANGUAGE"), QStringLiteral("TZ"),
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("LD_LIBRARY_PATH"),
        QStringLiteral("FONTCONFIG_FILE"), QStringLiteral("FONTCONFIG_PATH"), QStringLiteral("XCURSOR_THEME"),
        QStringLiteral("XCURSOR_SIZE"), QStringLiteral("ASAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS"),
        QStringLiteral("LSAN_OPTIONS"), QStringLiteral("TSAN_OPTIONS")};
    // Qt's own settings are of the display (platform, scale, fonts), except those that load code.
    static const QSet<QString> notOfQt{QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"),
                                       QStringLiteral("QT_QPA_GENERIC_PLUGINS")};
    if (names.contains(name) || name.startsWith(QLatin1String("LC_")) || name.startsWith(QLatin1String("XDG_")))
        return true;
    return name.startsWith(QLatin1String("QT_")) && !name.startsWith(QLatin1String("QT_WEBENGINE")) && !notOfQt.contains(name);
}

// Marks every descriptor from 3 on close-on-exec; in the child, between fork and exec, so it
// allocates nothing.
void closeOnExecFromThree()
{
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    rlimit limit{};
    const long last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? long(qMin<rlim_t>(limit.rlim_cur, 1 << 20))
                          : 65536;
    for (int fd = 3; fd < last; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

QString accountFolderName(const QString &userId)
{
    return QString::fromLatin1(QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

MiniAppHost *MiniAppHost::instance()
{
    static QPointer<MiniAppHost> host;
    if (!host)
        host = ServiceRegistry::adopt(new MiniAppHost);
    return host;
}

MiniAppHost::MiniAppHost()
{
    pinger = new Timer(this);
    pinger->setInterval(pingIntervalMs);
    connect(pinger, &Timer::timeout, this, &MiniAppHost::tick);
    idle = new Timer(this);
    idle->setSingleShot(true);
    idle->setInterval(idleQuitMs);
    connect(idle, &Timer::timeout, this, [this] {
        if (windows.isEmpty())
            quit(QStringLiteral("idle"));
    });
}

MiniAppHost::~MiniAppHost()
{
    ending = true;
    if (process) {
        process->disconnect(this);
        // Asked first, so that what the pages stored just before the program quits is written.
        channel->disconnect(this);
        channel->close();
        if (!process->waitForFinished(quitWithinMs))
            process->kill();
        process->waitForFinished(2000);
    }
}

void MiniAppHost::setProgram(const QString &path)
{
    programOverride() = path;
}

void MiniAppHost::setExtraEnvironment(const QProcessEnvironment &environment)
{
    extraEnvironment() = environment;
}

QProcessEnvironment MiniAppHost::helperEnvironment()
{
    const QProcessEnvironment from = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment env;
    for (const QString &name : from.keys())
        if (passedToHelper(name))
            env.insert(name, from.value(name));
    if (env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty()) {
        // Without an address the bus library starts a bus of its own (it forks, to run
        // dbus-launch), and that bus outlives the helper. The user's bus where the session keeps
        // one; else an address where nothing answers.
        const QString userBus = env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/bus");
        struct stat st;
        const bool hasUserBus = !env.value(QStringLiteral("XDG_RUNTIME_DIR")).isEmpty()
                                && ::stat(QFile::encodeName(userBus).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   hasUserBus ? QStringLiteral("unix:path=") + userBus : QStringLiteral("unix:path=/dev/null"));
    }
    const QProcessEnvironment &extra = extraEnvironment();
    for (const QString &name : extra.keys())
        env.insert(name, extra.value(name));
    return env;
}

QString MiniAppHost::storageFolder(const QString &userId)
{
    if (userId.isEmpty())
        return {};
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/miniapps/")
           + accountFolderName(userId);
}

QString MiniAppHost::cacheFolder(const QString &userId)
{
    if (userId.isEmpty())
        return {};
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/miniapps/")
           + accountFolderName(userId);
}

QString MiniAppHost::program()
{
    if (!programOverride().isEmpty())
        return programOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vorn-miniapp");
}

qint64 MiniAppHost::processId() const
{
    return process ? process->processId() : 0;
}

void MiniAppHost::warmUp(const QString &userId)
{
    if (process && serving != userId)
        quit(QStringLiteral("another account"));
    if (!process)
        start(userId);
    if (windows.isEmpty())
        idle->start();
}

bool MiniAppHost::start(const QString &userId)
{
    const QString storage = storageFolder(userId);
    if (storage.isEmpty())
        return false;
    // The one profile all accounts shared before each had its own.
    for (const QString &shared : {QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation),
                                  QStandardPaths::writableLocation(QStandardPaths::CacheLocation)})
        QDir(shared + QStringLiteral("/webengine")).removeRecursively();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    const int childEnd = pair[1];
    started = false;
    serving = userId;
    startedAtMs = Clock::instance().monotonicMs();
    // Windows are taken into the program's own where the window system lets one program hold
    // another's window (X11); elsewhere the helper shows its page in a window of its own.
    embed = QGuiApplication::platformName() == QLatin1String("xcb");
    QStringList arguments{QStringLiteral("--channel=%1").arg(childEnd), QStringLiteral("--storage=") + storage,
                          QStringLiteral("--cache=") + cacheFolder(userId)};
    if (embed)
        arguments.append(QStringLiteral("--embed"));
    process = new QProcess(this);
    process->setProgram(program());
    process->setArguments(arguments);
    QProcessEnvironment env = helperEnvironment();
    if (embed)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process->setProcessEnvironment(env);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([childEnd, parent] {
        // Only the helper's end crosses exec (Qt does not close what the program left open), and
        // the helper ends with the program, also when the program ended before this line.
        closeOnExecFromThree();
        ::fcntl(childEnd, F_SETFD, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
    });
    QProcess *self = process;
    connect(process, &QProcess::finished, this, [this, self](int code, QProcess::ExitStatus status) {
        // What it said before it ended counts (whether its engine had come up).
        if (self == process && channel)
            channel->drain();
        if (self == process)
            stop(status == QProcess::CrashExit ? QStringLiteral("crashed") : QStringLiteral("exited with %1").arg(code));
    });
    connect(process, &QProcess::errorOccurred, this, [this, self](QProcess::ProcessError error) {
        if (self == process && error == QProcess::FailedToStart)
            stop(QStringLiteral("could not start ") + program());
    });
    channel = new FramedChannel(pair[0], this);
    connect(channel, &FramedChannel::received, this, &MiniAppHost::onMessage);
    connect(channel, &FramedChannel::broken, this, [this](const QString &reason) { stop(reason); });
    process->start();
    ::close(childEnd);
    unanswered.clear();
    pinger->start();
    return process != nullptr;
}

void MiniAppHost::quit(const QString &reason)
{
    end(reason, true);
}

void MiniAppHost::stop(const QString &reason)
{
    end(reason, false);
}

void MiniAppHost::end(const QString &reason, bool gently)
{
    if (!process || ending)
        return;
    ending = true;
    pinger->stop();
    idle->stop();
    const bool wasStarted = started;
    QProcess *gone = process;
    process = nullptr;
    gone->disconnect(this);
    channel->disconnect(this);
    channel->close();
    // A helper whose link closes ends by itself, its engine writing out cookies and storage; it
    // is waited for here, so that the next helper never opens a profile still in use.
    if (!gently || !gone->waitForFinished(quitWithinMs))
        gone->kill();
    gone->waitForFinished(1000);
    gone->deleteLater();
    channel->deleteLater();
    channel = nullptr;
    started = false;
    windows.clear();
    const auto pending = std::exchange(requests, {});
    for (const auto &done : pending)
        done(QJsonValue());
    ending = false;
    Q_EMIT ended(wasStarted, reason);
}

int MiniAppHost::attach(const QString &userId)
{
    if (process && serving != userId)
        quit(QStringLiteral("another account"));
    if (!process && !start(userId))
        return 0;
    idle->stop();
    const int id = nextWindow++;
    windows.insert(id);
    return id;
}

void MiniAppHost::forgetAccountStorage(const QString &userId)
{
    if (userId.isEmpty())
        return;
    if (process && serving == userId)
        quit(QStringLiteral("account ended"));
    QDir(storageFolder(userId)).removeRecursively();
    QDir(cacheFolder(userId)).removeRecursively();
}

void MiniAppHost::detach(int window)
{
    if (!windows.remove(window))
        return;
    send(window, QStringLiteral("close"));
    if (windows.isEmpty())
        idle->start();
}

bool MiniAppHost::send(int window, const QString &type, QJsonObject message)
{
    if (!channel || (!windows.contains(window) && type != QLatin1String("close")))
        return false;
    message.insert(QStringLiteral("t"), type);
    message.insert(QStringLiteral("w"), window);
    return channel->send(message);
}

void MiniAppHost::run(int window, const QString &script, std::function<void(const QJsonValue &)> done)
{
    const int id = nextRequest++;
    if (!send(window, QStringLiteral("run"), {{"id", id}, {"script", script}})) {
        if (done)
            done(QJsonValue());
        return;
    }
    requests.insert(id, done ? std::move(done) : [](const QJsonValue &) {});
}

void MiniAppHost::tick()
{
    // What has arrived counts before the judging: after a long stall of this thread the answers
    // may still wait in the socket.
    if (channel)
        channel->drain();
    if (!channel)
        return;
    const qint64 now = Clock::instance().monotonicMs();
    if (!started) {
        if (now - startedAtMs >= readyWithinMs)
            stop(QStringLiteral("not ready"));
        return; // its pings would only wait behind the engine's start
    }
    if (!unanswered.isEmpty() && now - unanswered.first() >= answerWithinMs) {
        stop(QStringLiteral("no answer"));
        return;
    }
    const qint64 n = nextPing++;
    unanswered.insert(n, now);
    channel->send(QJsonObject{{"t", "ping"}, {"n", n}});
}

void MiniAppHost::onMessage(const QJsonObject &message)
{
    const QString type = message.value(QLatin1String("t")).toString();
    if (type == QLatin1String("pong")) {
        // An answer to a ping answers the ones before it too.
        const qint64 n = message.value(QLatin1String("n")).toInteger(-1);
        while (!unanswered.isEmpty() && unanswered.firstKey() <= n)
            unanswered.erase(unanswered.begin());
        return;
    }
    if (type == QLatin1String("ready")) {
        started = true;
        return;
    }
    if (type == QLatin1String("result")) {
        const auto done = requests.take(message.value(QLatin1String("id")).toInt());
        if (done)
            done(message.value(QLatin1String("value")));
        return;
    }
    static const QSet<QString> windowMessages{
        QStringLiteral("view"),  QStringLiteral("loading"),   QStringLiteral("loaded"),      QStringLiteral("url"),
        QStringLiteral("title"), QStringLiteral("post"),      QStringLiteral("closeRequest"), QStringLiteral("newWindow"),
        QStringLiteral("gone"),  QStringLiteral("certificate")};
    const QJsonValue window = message.value(QLatin1String("w"));
    if (!windowMessages.contains(type) || !window.isDouble()) {
        // Not something an honest helper says: it is no longer spoken to.
        stop(QStringLiteral("unexpected message"));
        return;
    }
    if (!windows.contains(window.toInt()))
        return; // a window closed while its messages were on the way
    if (type == QLatin1String("certificate")) {
        answerCertificate(message);
        return;
    }
    Q_EMIT windowMessage(window.toInt(), message);
}

// A certificate the program's own TLS stack trusts for that host (the system's authorities and
// any the program was given) is good in the page too; anything else is refused.
void MiniAppHost::answerCertificate(const QJsonObject &question)
{
    const QJsonArray pem = question.value(QLatin1String("chain")).toArray();
    const QString host = question.value(QLatin1String("host")).toString();
    bool ok = false;
    if (!pem.isEmpty() && pem.size() <= maxCertificates && !host.isEmpty()) {
        // A certificate that cannot be read makes the whole chain invalid.
        QList<QByteArray> chain;
        for (const QJsonValue &c : pem)
            chain.append(c.toString().toLatin1());
        ok = net::verifyChain(chain, host);
    }
    if (channel)
        channel->send(QJsonObject{{"t", "certificate"}, {"id", question.value(QLatin1String("id"))}, {"ok", ok}});
}
