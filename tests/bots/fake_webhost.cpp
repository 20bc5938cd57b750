// A stand-in for the page host that speaks its link and misbehaves as VORN_FAKE_WEBHOST_MODE says:
//   honest      answers pings; an opened window gets a view, a title and loads; a script run
//               in it answers what the host was given (the open message and the command line)
//   exit        ends with code 1 before saying it is ready (an engine that cannot run)
//   silent      ready, then never answers a ping
//   garbage     a frame that is not JSON once a window opens
//   oversized   a frame header of a megabyte once a window opens
//   unexpected  a message no host sends once a window opens
//   crash       aborts once a window opens
#include "bots/webhost/framedchannel.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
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
        given = QJsonObject{{"open", message}, {"arguments", arguments}};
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
    channel.send(QJsonObject{{"t", "ready"}});
    channel.flush(); // before any raw bytes written past the socket's buffer
    return QCoreApplication::exec();
}
