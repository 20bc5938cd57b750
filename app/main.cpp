#include "app/options.h"
#include "app/warmup.h"
#include "core/clock.h"
#include "core/sessionstore.h"
#include "core/serviceregistry.h"
#include "core/version.h"
#include "platform/displayoptions.h"
#include "platform/freedmemory.h"
#include "platform/instancechannel.h"
#include "shell/mainwindow.h"
#include "ui/frame.h"
#include "ui/theme.h"

#include <QApplication>
#include <QPixmap>
#include <QStandardPaths>
#include <QTranslator>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr int handOverWaitMs = 300;
constexpr int grabDelayMs = 5000;

// One instance per user account: the name carries the account name, and the channel takes
// connections from this account only.
QString instanceServerName()
{
    QString user;
    if (qEnvironmentVariableIsSet("USERNAME"))
        user = qEnvironmentVariable("USERNAME");
    else if (qEnvironmentVariableIsSet("USER"))
        user = qEnvironmentVariable("USER");
    return QStringLiteral("vornardis-desktop-") + user;
}

// Whether the start reads the session file it keeps in the user's data folder, and so may read it
// before the application object exists. The sign-in test options move that folder once the
// application has read them, and an option the program does not know ends the start before it
// reads anything (Qt's own options, not yet taken out here, only make the read wait for its turn).
bool readsTheKeptSession(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (args.contains(QLatin1String("--login-phone")) || args.contains(QLatin1String("--login-qr")))
        return false;
    return options::firstUnknown(args).isEmpty();
}

} // namespace

int main(int argc, char **argv)
{
    // Answered before any window system is touched: the install script names the version folder
    // after it.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", programVersion().toUtf8().constData());
        return 0;
    }
    for (int i = 1; i < argc; ++i)
        if (options::asksForHelp(argv[i])) {
            std::fputs(options::usage().toUtf8().constData(), stdout);
            return 0;
        }
    int exitCode = 0;
    platform::keepLargeBlocksApart();
    displayoptions::choose();
    // Named before the application object: the session file's folder is named after them, and
    // the session is read beside the making of that object.
    QApplication::setOrganizationName(QStringLiteral("VornArdis"));
    QApplication::setApplicationName(QStringLiteral("VornArdis"));
    std::optional<Warmup> session;
    if (readsTheKeptSession(argc, argv))
        session.emplace(readSession);
    {
        QApplication app(argc, argv);
        QApplication::setApplicationDisplayName(QStringLiteral("ВорнАрдис"));
        QApplication::setApplicationVersion(programVersion());
        Warmup bus(openSessionBus);
        // The font list (and with it the font configuration) is read beside the building of the
        // window, not beside the making of the application object: a thread parsing the font
        // configuration meanwhile makes that some 5 ms slower, more than it saves at the first paint.
        Warmup fontList(readFontDatabase);

        const QStringList args = QApplication::arguments();
        // Qt has taken out its own options by now: what is left is ours or a mistake.
        if (const QString unknown = options::firstUnknown(args.mid(1)); !unknown.isEmpty()) {
            std::fprintf(stderr, "VornArdis: неизвестный параметр «%s»; список параметров: VornArdis --help\n",
                         unknown.toUtf8().constData());
            return 2;
        }
        if (args.contains(QLatin1String("--login-phone")) || args.contains(QLatin1String("--login-qr")))
            QStandardPaths::setTestModeEnabled(true);
        QApplication::setQuitOnLastWindowClosed(false);

        auto *translator = new QTranslator(&app);
        if (translator->load(QStringLiteral(":/translations/qtbase_ru.qm")))
            QApplication::installTranslator(translator);

        const QString serverName = instanceServerName();
        if (InstanceChannel::handOver(serverName, handOverWaitMs))
            return 0;

        auto channel = std::make_unique<InstanceChannel>();
        // Without the channel the program still starts; a later start then opens a window of its own.
        if (!channel->listen(serverName))
            std::fprintf(stderr, "VornArdis: следующий запуск не найдёт это окно и откроет своё: %s\n",
                         channel->errorString().toUtf8().constData());

        // A kept session goes straight to the main page, whose requests and hub connection (made
        // after the first frame) need the network module and the TLS defaults: they are opened
        // beside the first paint. Not beside the building of the window: loading libraries holds
        // the dynamic loader's lock, and every thread the window's services start waits on that
        // lock meanwhile.
        std::optional<Warmup> network;
        const SessionStore &kept = SessionStore::instance();
        const bool toMainPage = !kept.accessToken.isEmpty() && !kept.refreshToken.isEmpty();

        Theme::instance();
        frame::install();

        {
            MainWindow window;
            // The connection itself is the request; whatever it carries is not read.
            QObject::connect(channel.get(), &InstanceChannel::requested, &window, [&window] { window.bringToFront(); });
            if (!args.contains(QLatin1String("--tray")))
                window.show();
            if (toMainPage)
                network.emplace(openNetwork);

            for (const QString &arg : args) {
                if (!arg.startsWith(QLatin1String("--grab=")))
                    continue;
                const QString path = arg.mid(int(qstrlen("--grab=")));
                // Precise: a coarse timer may fire up to 5 % early.
                Timer::singleShot(
                    grabDelayMs, &window,
                    [&window, path] {
                        window.grab().save(path); // a failed save still ends the run normally
                        QApplication::exit(0);
                    },
                    Qt::PreciseTimer);
            }

            exitCode = QApplication::exec();
        }
        channel.reset();
        // The services go while the application object still lives, newest first: their
        // destructors may still need it (sockets, timers, windows they own).
        ServiceRegistry::drain();
    }
    return exitCode;
}
