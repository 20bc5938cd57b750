#include "bots/miniapphost.h"

#include "bots/webhost/framedchannel.h"
#include "core/clock.h"
#include "core/serviceregistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslError>
#include <QStandardPaths>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString &programOverride()
{
    static QString path;
    return path;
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
            stop(QStringLiteral("idle"));
    });
}

MiniAppHost::~MiniAppHost()
{
    ending = true;
    if (process) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(2000);
    }
}

void MiniAppHost::setProgram(const QString &path)
{
    programOverride() = path;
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

void MiniAppHost::warmUp()
{
    if (!process)
        start();
    if (windows.isEmpty())
        idle->start();
}

bool MiniAppHost::start()
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    const int childEnd = pair[1];
    started = false;
    // Windows are taken into the program's own where the window system lets one program hold
    // another's window (X11); elsewhere the helper shows its page in a window of its own.
    embed = QGuiApplication::platformName() == QLatin1String("xcb");
    QStringList arguments{QStringLiteral("--channel=%1").arg(childEnd),
                          QStringLiteral("--storage=") + QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                              + QStringLiteral("/webengine"),
                          QStringLiteral("--cache=") + QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                              + QStringLiteral("/webengine")};
    if (embed)
        arguments.append(QStringLiteral("--embed"));
    process = new QProcess(this);
    process->setProgram(program());
    process->setArguments(arguments);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (embed)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process->setProcessEnvironment(env);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setChildProcessModifier([childEnd] {
        // Only the helper's end crosses exec, and the helper ends with the program.
        ::fcntl(childEnd, F_SETFD, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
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

void MiniAppHost::stop(const QString &reason)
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
    gone->kill();
    gone->waitForFinished(1000);
    gone->deleteLater();
    channel->disconnect(this);
    channel->close();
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

int MiniAppHost::attach()
{
    if (!process && !start())
        return 0;
    idle->stop();
    const int id = nextWindow++;
    windows.insert(id);
    return id;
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
    if (!channel)
        return;
    const qint64 now = Clock::instance().monotonicMs();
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
        QList<QSslCertificate> chain;
        for (const QJsonValue &c : pem)
            chain.append(QSslCertificate(c.toString().toLatin1(), QSsl::Pem));
        const bool readable = std::none_of(chain.cbegin(), chain.cend(), [](const QSslCertificate &c) { return c.isNull(); });
        ok = readable && QSslCertificate::verify(chain, host).isEmpty();
    }
    if (channel)
        channel->send(QJsonObject{{"t", "certificate"}, {"id", question.value(QLatin1String("id"))}, {"ok", ok}});
}
