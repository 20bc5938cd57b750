// The program as a process: "--grab=" renders and exits 0, a second start hands over to the first
// within a second and brings it to the front, the single-instance socket is the user's own, and a
// file at its path that is not that socket is left alone.
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QUuid>

#include <sys/stat.h>

namespace {

const QString appPath = QStringLiteral(VORN_APP_PATH);

bool haveX()
{
    return qEnvironmentVariableIsSet("DISPLAY") && !QStandardPaths::findExecutable("xwininfo").isEmpty();
}

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Whether a top-level window of the program is mapped and viewable on the X display. Only the
// root's own children: a tray icon of the program docked in another test's tray host shares
// its name and class.
bool mainWindowViewable()
{
    const QString tree = run("xwininfo", {"-root", "-children"});
    static const QRegularExpression line(QStringLiteral("(0x[0-9a-f]+) \"ВорнАрдис\": \\(\"VornArdis\""));
    auto it = line.globalMatch(tree);
    while (it.hasNext()) {
        const QString id = it.next().captured(1);
        if (run("xwininfo", {"-id", id}).contains(QLatin1String("Map State: IsViewable")))
            return true;
    }
    return false;
}

int socketMode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

class StartupTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;
    QString user;

    QProcessEnvironment environment(bool x11) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        // A name of its own, so parallel tests and a developer's running program never meet.
        env.insert("USERNAME", user);
        env.insert("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen");
        // Nothing to talk to: the program runs without a service.
        env.insert("QT_LOGGING_RULES", "*.debug=false");
        return env;
    }

    QString socketPath() const { return QDir::tempPath() + "/vornardis-desktop-" + user; }

private Q_SLOTS:
    void init() { user = QStringLiteral("vorntest-") + QUuid::createUuid().toString(QUuid::Id128).left(12); }
    void cleanup() { QFile::remove(socketPath()); } // a killed instance leaves its socket behind

    // The program names its version before touching any window system, and the user install
    // puts it in the folder of exactly that name, the version the updater compares offers with.
    void versionIsOneTextFromTheProgramToItsInstallFolder()
    {
        QProcess version;
        version.setProcessEnvironment(environment(false));
        version.start(appPath, {QStringLiteral("--version")});
        QVERIFY(version.waitForFinished(10000));
        QCOMPARE(version.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(version.readAllStandardOutput()), QStringLiteral(VORN_PROJECT_VERSION "\n"));

        // The install script run against a build folder whose program is the real one.
        const QString build = home.filePath("fake-build");
        QVERIFY(QDir().mkpath(build + "/bin"));
        QFile wrapper(build + "/bin/VornArdis");
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        wrapper.write("#!/bin/sh\nexec '" + QFile::encodeName(appPath) + "' \"$@\"\n");
        wrapper.close();
        wrapper.setPermissions(wrapper.permissions() | QFile::ExeOwner);
        // The modules the program opens from its own folder go with it.
        const QStringList modules{"libvornnet.so", "libvornmedia.so", "libvorncodecs.so"};
        for (const QString &module : modules) {
            QFile file(build + "/bin/" + module);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(module.toUtf8());
        }
        QProcessEnvironment env = environment(false);
        env.insert("VORN_BUILD_DIR", build);
        env.insert("VORN_INSTALL_ROOT", home.filePath("install"));
        QProcess install;
        install.setProcessEnvironment(env);
        install.start(QStringLiteral("bash"), {QStringLiteral(VORN_SOURCE_DIR "/tools/install-user.sh")});
        QVERIFY(install.waitForFinished(30000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
        QCOMPARE(QFileInfo(home.filePath("install/current")).symLinkTarget(),
                 home.filePath("install/" VORN_PROJECT_VERSION));
        QVERIFY(QFileInfo(home.filePath("install/" VORN_PROJECT_VERSION "/VornArdis")).isExecutable());
        for (const QString &module : modules)
            QVERIFY2(QFile::exists(home.filePath("install/" VORN_PROJECT_VERSION "/") + module), qPrintable(module));
    }

    // "--help" and "-h" list the options one a line and end at once with 0; an option the program
    // does not read is named on standard error and the program ends with 2 instead of starting.
    void helpListsTheOptionsAndAnUnknownOneIsRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("named"); // on standard error; empty: the help on standard output
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "";
        QTest::newRow("help among others") << QStringList{"--tray", "--help"} << 0 << "";
        QTest::newRow("unknown") << QStringList{"--bogus-option"} << 2 << "--bogus-option";
        QTest::newRow("-v") << QStringList{"-v"} << 2 << "-v";
        QTest::newRow("after a known one") << QStringList{"--tray", "--trayy"} << 2 << "--trayy";
        QTest::newRow("a value option without its =") << QStringList{"--grab"} << 2 << "--grab";
    }
    void helpListsTheOptionsAndAnUnknownOneIsRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, named);
        QProcess app;
        app.setProcessEnvironment(environment(false));
        app.start(appPath, arguments);
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), code);
        const QString out = QString::fromUtf8(app.readAllStandardOutput());
        const QString err = QString::fromUtf8(app.readAllStandardError());
        if (!named.isEmpty()) {
            QVERIFY2(err.contains(QStringLiteral("«%1»").arg(named)), qPrintable(err));
            QVERIFY(out.isEmpty());
            // Refused before it starts: nothing of a session is read or made for it.
            QVERIFY(!QFileInfo::exists(home.filePath("data/VornArdis/VornArdis/session.ini")));
            QVERIFY(!QFileInfo::exists(home.filePath("config/VornArdis/protection.key")));
            return;
        }
        const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(lines.size() > 10);
        QStringList names;
        for (const QString &line : lines.mid(1)) {
            QVERIFY2(line.startsWith(QLatin1String("  --")), qPrintable(line));
            names.append(line.trimmed().section(QLatin1Char(' '), 0, 0));
        }
        // Every option the program's sources read is listed (the mini-app host's own are another
        // program's).
        static const QRegularExpression option(QStringLiteral("\"(--[a-z][a-z-]*=?)"));
        QSet<QString> read;
        for (const char *folder : {"app", "shell", "chat", "settings", "bots", "stickers", "messages", "calls", "groupcall"}) {
            QDirIterator it(QStringLiteral(VORN_SOURCE_DIR "/") + QLatin1String(folder), {"*.cpp"}, QDir::Files);
            while (it.hasNext()) {
                const QString path = it.next();
                if (path.endsWith(QLatin1String("/miniapphost.cpp")))
                    continue;
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadOnly));
                auto m = option.globalMatch(QString::fromUtf8(f.readAll()));
                while (m.hasNext())
                    read.insert(m.next().captured(1));
            }
        }
        QVERIFY(read.contains(QStringLiteral("--tray")));
        for (const QString &name : std::as_const(read))
            QVERIFY2(std::any_of(names.cbegin(), names.cend(), [&](const QString &n) { return n.startsWith(name); }),
                     qPrintable(name));
    }

    void grabWritesAPngAndExitsZero()
    {
        const QString png = home.filePath("grab.png");
        QProcess app;
        app.setProcessEnvironment(environment(false));
        QElapsedTimer clock;
        clock.start();
        app.start(appPath, {"--grab=" + png});
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(clock.elapsed() >= 4900);
        QImage image(png);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() > 100 && image.height() > 100);
        // The session file lies in the product's own data folder.
        QVERIFY(QFileInfo::exists(home.filePath("data/VornArdis/VornArdis/session.ini")));
    }

    void signInTestOptionsMoveTheFilesToTestLocations()
    {
        QProcess app;
        app.setProcessEnvironment(environment(false));
        app.start(appPath, {"--login-qr", "--login-phone", "--grab=" + home.filePath("login.png")});
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(QFileInfo::exists(home.filePath(".qttest/share/VornArdis/VornArdis/session.ini")));
    }

    void baseTranslationIsCompiledIn()
    {
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/translations/qtbase_ru.qm")));
        QVERIFY(!translator.isEmpty());
    }

    void secondStartHandsOverAndTheFirstComesToFront()
    {
        const bool x11 = haveX();
        QProcess first;
        first.setProcessEnvironment(environment(x11));
        first.start(appPath, {"--tray"});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketPath()), 20000);
        // Only this account may connect.
        QCOMPARE(socketMode(socketPath()) & 077, 0);
        if (x11) {
            QTest::qWait(300);
            QVERIFY(!mainWindowViewable()); // "--tray": built, not shown
        }

        for (const QStringList &args : {QStringList{"--grab=" + home.filePath("never.png")}, QStringList{"--tray"}}) {
            // The second start hands over and leaves without building anything (checked below by
            // the picture it never made); how fast is the start-up benchmark's question.
            QProcess second;
            second.setProcessEnvironment(environment(x11));
            second.start(appPath, args);
            QVERIFY(second.waitForFinished(10000));
            QCOMPARE(second.exitCode(), 0);
        }
        QVERIFY(!QFileInfo::exists(home.filePath("never.png"))); // the second start built nothing
        if (x11)
            QTRY_VERIFY_WITH_TIMEOUT(mainWindowViewable(), 5000);
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        first.waitForFinished();
    }

    void anyConnectionBringsTheWindowUp()
    {
        if (!haveX())
            QSKIP("needs an X display and xwininfo");
        QProcess first;
        first.setProcessEnvironment(environment(true));
        first.start(appPath, {"--tray"});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketPath()), 20000);
        QTest::qWait(300);
        QVERIFY(!mainWindowViewable());
        QLocalSocket peer;
        peer.connectToServer(socketPath());
        QVERIFY(peer.waitForConnected(2000));
        peer.write("not the usual word\n");
        peer.flush();
        QTRY_VERIFY_WITH_TIMEOUT(mainWindowViewable(), 5000);
        first.kill();
        first.waitForFinished();
    }

    // Something at the socket's path that is not the program's socket (a file left there by
    // mistake, or put there by another account) is neither taken for a running instance nor
    // removed: the program starts without its channel and says so.
    void aFileAtTheSocketsPathStaysAndTheProgramStartsBesideIt()
    {
        QFile file(socketPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
        file.close();
        const QString png = home.filePath("beside.png");
        QProcess app;
        app.setProcessEnvironment(environment(false));
        app.start(appPath, {"--grab=" + png});
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(!QImage(png).isNull()); // it built its window rather than handing over
        const QString err = QString::fromUtf8(app.readAllStandardError());
        QVERIFY2(err.contains(socketPath()), qPrintable(err));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept"));
    }

    // The sign-in page needs neither a TLS connection nor any image format beyond PNG, plays
    // nothing and takes no window pictures: once its window is up, the program has mapped no TLS
    // library or plugin, no image format plugin or SVG engine, nothing of the media framework or
    // the sound server's client, and not the X extension libraries of the share picker.
    void signInStartMapsNoTlsNoImagePluginsNoMediaAndNoWindowPictures()
    {
        if (!haveX())
            QSKIP("needs an X display and xwininfo");
        QProcess app;
        app.setProcessEnvironment(environment(true));
        app.start(appPath, QStringList());
        QVERIFY(app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(mainWindowViewable(), 20000);
        QTest::qWait(300); // its first paints
        QFile maps(QStringLiteral("/proc/%1/maps").arg(app.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(maps.readAll());
        app.kill();
        app.waitForFinished();
        for (const char *name : {"/libssl.so", "/plugins/tls/", "/plugins/imageformats/", "/libQt6Svg", "/libarchive.so",
                                 "/libQt6Multimedia", "/plugins/multimedia/", "/libvornmedia.so", "/libpulse",
                                 "/libgst", "/libsndfile", "/libXcomposite.so", "/libXrandr.so"})
            QVERIFY2(!text.contains(QLatin1String(name)), name);
    }

    // A start on a profile the program has used before writes neither its settings nor its
    // session file: each write would sync a whole file to disk on the way to the first window.
    void aLaterStartLeavesTheSettingsAndSessionFilesAlone()
    {
        const auto startAndStop = [this] {
            QProcess app;
            app.setProcessEnvironment(environment(false));
            app.start(appPath, QStringList());
            QVERIFY(app.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketPath()), 20000);
            QTest::qWait(1500); // the window built and shown, its first timers run
            QCOMPARE(app.state(), QProcess::Running);
            app.kill();
            app.waitForFinished();
            QFile::remove(socketPath());
        };
        startAndStop();
        if (QTest::currentTestFailed())
            return;
        const QStringList files{home.filePath("config/VornArdis/VornArdis.conf"),
                                home.filePath("data/VornArdis/VornArdis/session.ini")};
        const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-3);
        for (const QString &path : files) {
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadWrite), qPrintable(path));
            QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
        }
        startAndStop();
        for (const QString &path : files)
            QVERIFY2(QFileInfo(path).lastModified().toUTC() == past, qPrintable(path));
    }

    void instanceNameFallsBackToUser()
    {
        QProcess first;
        QProcessEnvironment env = environment(false);
        env.remove("USERNAME");
        env.insert("USER", user);
        first.setProcessEnvironment(env);
        first.start(appPath, {"--tray"});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketPath()), 20000);
        first.kill();
        first.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
