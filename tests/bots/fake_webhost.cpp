// A stand-in for the page host that speaks its link and misbehaves as VORN_FAKE_WEBHOST_MODE says:
//   honest      answers pings; an opened window gets a view, a title and loads; a script run
//               in it answers what the host was given (the open message, the command line, the
//               environment and the descriptors open when it started)
//   slow        honest, but says it is ready only once the file VORN_FAKE_WEBHOST_GO names
//               exists (an engine slow to start), reading nothing meanwhile
//   exit        ends with code 1 before saying it is ready (an engine that cannot run)
//   silent      ready, then never answers a ping
//   garbage     a frame that is not JSON once a window opens
//   oversized   a frame header of a megabyte once a window opens
//   unexpected  a message no host sends once a window opens
//   crash       aborts once a window opens
#include "bots/webhost/framedchannel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QThread>

#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

namespace {

// The descriptors this process was started with (before anything here opens one).
QJsonArray inheritedDescriptors()
{
    QJsonArray fds;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return fds;
    while (dirent *e = ::readdir(dir)) {
        const int fd = atoi(e->d_name);
        if (e->d_name[0] != '.' && fd != ::dirfd(dir))
            fds.append(fd);
    }
    ::closedir(dir);
    return fds;
}

} // namespace

int main(int argc, char **argv)
{
    const QJsonArray descriptors = inheritedDescriptors();
    QCoreApplication app(argc, argv);
    const QByteArray mode = qgetenv("VORN_FAKE_WEBHOST_MODE");
    int fd = -1;
    QJsonArray arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
        if (qstrncmp(argv[i], "--channel=", 10) == 0)
            fd = atoi(argv[i] + 10);
    }
    if (fd < 0 || mode == "exit")
        return 1;
    FramedChannel channel(fd);
    QJsonObject given;
    QObject::connect(&channel, &FramedChannel::broken, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(&channel, &FramedChannel::received, &app, [&](const QJsonObject &message) {
        const QString type = message.value("t").toString();
        const int w = message.value("w").toInt();
        if (type == QLatin1String("ping")) {
            if (mode != "silent")
                channel.send(QJsonObject{{"t", "pong"}, {"n", message.value("n")}});
            return;
        }
        if (type == QLatin1String("run")) {
            channel.send(QJsonObject{{"t", "result"}, {"id", message.value("id")}, {"value", given}});
            return;
        }
        if (type != QLatin1String("open"))
            return;
        given = QJsonObject{{"open", message},
                            {"arguments", arguments},
                            {"environment", QJsonArray::fromStringList(QProcessEnvironment::systemEnvironment().toStringList())},
                            {"descriptors", descriptors}};
        if (mode == "garbage") {
            const QByteArray junk("\x00\x00\x00\x08" "not json", 12);
            ::write(fd, junk.constData(), size_t(junk.size()));
        } else if (mode == "oversized") {
            ::write(fd, "\x00\x10\x00\x00{", 5);
        } else if (mode == "unexpected") {
            channel.send(QJsonObject{{"t", "shell"}, {"w", w}, {"command", "true"}});
        } else if (mode == "crash") {
            std::abort();
        } else {
            channel.send(QJsonObject{{"t", "view"}, {"w", w}});
            channel.send(QJsonObject{{"t", "title"}, {"w", w}, {"title", "ready"}});
            channel.send(QJsonObject{{"t", "loaded"}, {"w", w}, {"ok", true}});
        }
    });
    if (mode == "slow") {
        const QString go = qEnvironmentVariable("VORN_FAKE_WEBHOST_GO");
        while (!QFileInfo::exists(go))
            QThread::msleep(20);
    }
    channel.send(QJsonObject{{"t", "ready"}});
    channel.flush(); // before any raw bytes written past the socket's buffer
    return QCoreApplication::exec();
}
