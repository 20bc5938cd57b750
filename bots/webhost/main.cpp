// vorn-miniapp: the web page host of the mini-app windows. The program starts it on first use
// with one end of a socket pair and talks to it in framed JSON (bots/webhost/framedchannel.h);
// it hosts outside web content and nothing else: it holds no token, no session and no service
// address, and it ends when the link does.
//   vorn-miniapp --channel=FD [--storage=DIR] [--cache=DIR] [--embed]
#include "bots/webhost/framedchannel.h"
#include "bots/webhost/pagehost.h"

#include <QApplication>

#include <cstdio>

namespace {

// Debugging the engine is never reachable from outside, and its own background traffic
// (component updates, pings, prefetching) stays off.
void quietEngine()
{
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    QStringList flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    flags.removeIf([](const QString &f) { return f.startsWith(QLatin1String("--remote-debugging")); });
    for (const char *quiet : {"--disable-background-networking", "--disable-component-update", "--no-pings",
                              "--disable-domain-reliability", "--disable-breakpad"}) {
        if (!flags.contains(QLatin1String(quiet)))
            flags.append(QLatin1String(quiet));
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.join(QLatin1Char(' ')).toUtf8());
}

QString option(int argc, char **argv, const char *name)
{
    const QByteArray prefix = QByteArray("--") + name + '=';
    for (int i = 1; i < argc; ++i)
        if (qstrncmp(argv[i], prefix.constData(), prefix.size()) == 0)
            return QString::fromLocal8Bit(argv[i] + prefix.size());
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    bool ok = false;
    const int fd = option(argc, argv, "channel").toInt(&ok);
    if (!ok || fd < 0) {
        std::fprintf(stderr, "vorn-miniapp: started by the program only (--channel=FD)\n");
        return 2;
    }
    bool embed = false;
    for (int i = 1; i < argc; ++i)
        embed = embed || qstrcmp(argv[i], "--embed") == 0;
    quietEngine();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    FramedChannel channel(fd);
    if (!channel.isOpen())
        return 2;
    PageHost host(&channel, {option(argc, argv, "storage"), option(argc, argv, "cache")}, embed);
    // The engine is made once the loop runs: a link that closes while it is being made (or
    // before) then ends the loop like one that closes later, where an exit asked for before the
    // loop ran would be forgotten.
    QMetaObject::invokeMethod(&host, &PageHost::start, Qt::QueuedConnection);
    return QApplication::exec();
}
