// The program started on damaged and hostile files: a session file in garbage or cut short, a key
// file of the wrong size or open to others, settings of the wrong type in every key, a file where
// the cache folder belongs, a configuration folder closed for writing, a disk that takes no more
// bytes. Each time the program comes up (to the sign-in page where the sign-in cannot be read),
// says in Russian what happened where the user must act, keeps what was readable and leaves no
// half-written file behind.
#include "platform/userprotection.h"
#include "tests/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString appPath = QStringLiteral(VORN_APP_PATH);
const QString device = QStringLiteral("0b7f6c1e-5d2a-4c3b-9e8f-112233445566");

// The folders of one start, laid out as the program finds them under its XDG variables.
struct Home
{
    QTemporaryDir dir;
    QString config() const { return dir.filePath("config"); }
    QString session() const { return dir.filePath("data/VornArdis/VornArdis/session.ini"); }
    QString settings() const { return config() + "/VornArdis/VornArdis.conf"; }
    QString key() const { return config() + "/VornArdis/protection.key"; }
    QString cache() const { return dir.filePath("cache/VornArdis/VornArdis"); }

    // Points this process's key lookup at this home, as the program's own will be.
    void use() const { qputenv("XDG_CONFIG_HOME", QFile::encodeName(config())); }
};

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// A sound sign-in, protected with the home's key as the program itself stores it.
void plantSession(const Home &home)
{
    home.use();
    const QByteArray sealed = platform::protectForUser("access-1\nrefresh-1\nu1");
    QVERIFY(!sealed.isEmpty());
    QDir().mkpath(QFileInfo(home.session()).absolutePath());
    QSettings file(home.session(), QSettings::IniFormat);
    file.setValue("device", device);
    file.setValue("keys", sealed.toBase64());
    file.sync();
    QCOMPARE(file.status(), QSettings::NoError);
}

// Files a crashed or cut write would leave: temporary names beside the real ones.
QStringList leftovers(const Home &home)
{
    QStringList out;
    for (const QString &folder : {QFileInfo(home.session()).absolutePath(), home.config() + "/VornArdis"}) {
        const QDir d(folder);
        for (const QString &name : d.entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (name.contains(QLatin1String(".new.")) || name.contains(QLatin1String(".tmp"))
                || name.endsWith(QLatin1Char('~')))
                out << d.filePath(name);
    }
    return out;
}

constexpr uid_t nobody = 65534;

// Hands a folder and all in it to the plain account the program runs as under root.
void giveAway(const QString &root)
{
    const auto own = [](const QString &path) {
        if (::lchown(QFile::encodeName(path).constData(), nobody, nobody) != 0)
            qWarning("chown %s failed", qPrintable(path));
    };
    own(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        own(it.next());
}

using Setup = std::function<void(Home &)>;
using Check = std::function<void(const Home &)>;

struct Outcome
{
    QString page;
    QString notice;
};

// Settings keys the program reads, each given a value of a type it does not expect.
const QStringList settingKeys{
    "animations", "avatarSize", "bubbleRadius", "colorSet", "downloadDir", "iceServers", "nightFrom",
    "nightSchedule", "nightTo", "notify", "notifyFlash", "notifyMentions", "notifyPreview", "onlineDot",
    "openPacks", "reactionSeen", "readTicks", "recentEmoji", "recentReactions", "recentStickers", "rowHeight",
    "screenFps", "serviceUrl", "shortLinkBase", "splitState", "storiesOpen", "textPx", "theme", "themeChoice",
    "trayOnClose", "updateLater", "updateManifestUrl", "wallpaper", "windowGeometry"};

void writeSettings(const Home &home, const QVariant &value)
{
    QDir().mkpath(QFileInfo(home.settings()).absolutePath());
    QSettings s(home.settings(), QSettings::IniFormat);
    for (const QString &key : settingKeys)
        s.setValue(key, value);
    s.setValue("effectSeen/x", value);
    s.setValue("keepMe", "kept");
    s.sync();
}

} // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Check)

class DamagedFilesTest : public QObject
{
    Q_OBJECT

    Outcome start(const Home &home, rlim_t fileLimit)
    {
        QProcessEnvironment env = testenv::homeEnvironment(home.dir.path());
        env.insert("USERNAME", QStringLiteral("vorntest-") + QUuid::createUuid().toString(QUuid::Id128).left(12));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "*.debug=false");
        // Permissions bind nobody who runs as root: the program then runs as a plain account,
        // in a home given to it.
        const bool asNobody = ::geteuid() == 0;
        if (asNobody) {
            giveAway(home.dir.path());
            env.remove("XDG_RUNTIME_DIR");
            env.remove("PULSE_SERVER");
        }
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.setChildProcessModifier([fileLimit, asNobody] {
            if (fileLimit != RLIM_INFINITY) {
                // As on a disk that has just filled up: writes past the limit fail instead of killing.
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit r{};
                getrlimit(RLIMIT_FSIZE, &r);
                r.rlim_cur = fileLimit;
                setrlimit(RLIMIT_FSIZE, &r);
            }
            if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
                ::_exit(97);
        });
        // The report comes through a pipe, which a limit on file sizes does not reach.
        app.start(appPath, {"--report-start=-"});
        Outcome out;
        if (!app.waitForFinished(60000)) {
            app.kill();
            app.waitForFinished();
            out.page = QStringLiteral("hung");
            return out;
        }
        if (app.exitStatus() != QProcess::NormalExit || app.exitCode() != 0) {
            out.page = QStringLiteral("crashed");
            return out;
        }
        const QStringList lines = QString::fromUtf8(app.readAllStandardOutput()).split('\n');
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("page=")))
                out.page = line.mid(5);
            else if (line.startsWith(QLatin1String("notice=")))
                out.notice = line.mid(7);
        }
        return out;
    }

private Q_SLOTS:
    void startsOnDamagedFiles_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<quint64>("fileLimit");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("notice"); // a part of it; empty: no notice at all
        QTest::addColumn<Check>("check");
        const quint64 none = quint64(RLIM_INFINITY);

        static const QByteArray garbage = QByteArray("\x01\x02\xff\xfe garbage \x10 [[[ ===\n\xc3\x28 [General\nkeys", 40);
        QTest::newRow("session file in garbage")
            << Setup([](Home &h) { writeBytes(h.session(), garbage); }) << none << "login"
            << "Файл входа был повреждён" << Check([](const Home &h) {
                   QCOMPARE(bytesOf(h.session() + ".damaged"), garbage); // kept aside whole
                   QSettings fresh(h.session(), QSettings::IniFormat);
                   QVERIFY(!QUuid::fromString(fresh.value("device").toString()).isNull());
                   QCOMPARE(modeOf(h.session() + ".damaged") & 077, 0);
               });
        QTest::newRow("session file cut short")
            << Setup([](Home &h) {
                   plantSession(h);
                   const QByteArray whole = bytesOf(h.session());
                   writeBytes(h.session(), whole.left(whole.size() - 20));
               })
            << none << "login" << "Сохранённый вход не читается" << Check([](const Home &h) {
                   QSettings file(h.session(), QSettings::IniFormat);
                   QCOMPARE(file.value("device").toString(), device); // the readable part stays
               });
        QTest::newRow("session file cut inside the device id")
            << Setup([](Home &h) { writeBytes(h.session(), "[General]\ndevice=0b7f6c1e-5d2a"); }) << none << "login"
            << "Файл входа был повреждён" << Check([](const Home &h) {
                   QSettings file(h.session(), QSettings::IniFormat);
                   QVERIFY(!QUuid::fromString(file.value("device").toString()).isNull()); // a whole new one
                   QCOMPARE(bytesOf(h.session() + ".damaged"), QByteArray("[General]\ndevice=0b7f6c1e-5d2a"));
               });
        QTest::newRow("key file of the wrong size")
            << Setup([](Home &h) {
                   plantSession(h);
                   writeBytes(h.key(), bytesOf(h.key()).left(16));
               })
            << none << "login" << "Ключ защиты входа" << Check([](const Home &h) {
                   QCOMPARE(bytesOf(h.key()).size(), 16); // the user's file, left as it was
                   QSettings file(h.session(), QSettings::IniFormat);
                   QVERIFY(file.contains("keys"));
               });
        QTest::newRow("key file others may read")
            << Setup([](Home &h) {
                   plantSession(h);
                   QFile::setPermissions(h.key(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
               })
            << none << "login" << "открыт другим пользователям" << Check([](const Home &h) {
                   QCOMPARE(bytesOf(h.key()).size(), 32);
                   QSettings file(h.session(), QSettings::IniFormat);
                   QVERIFY(file.contains("keys")); // readable again once the user mends the key
               });
        QTest::newRow("key file is a link")
            << Setup([](Home &h) {
                   plantSession(h);
                   QVERIFY(QFile::rename(h.key(), h.dir.filePath("elsewhere.key")));
                   QVERIFY(QFile::link(h.dir.filePath("elsewhere.key"), h.key()));
               })
            << none << "login" << "Ключ защиты входа" << Check([](const Home &h) {
                   QVERIFY(QFileInfo(h.key()).isSymLink());
               });
        QTest::newRow("settings of the wrong type in every key")
            << Setup([](Home &h) {
                   plantSession(h);
                   writeSettings(h, QVariantMap{{"x", 1}, {"y", QStringList{"a", "b"}}});
               })
            << none << "main" << "" << Check([](const Home &h) {
                   QSettings s(h.settings(), QSettings::IniFormat);
                   QCOMPARE(s.value("keepMe").toString(), QStringLiteral("kept"));
               });
        QTest::newRow("settings in odd text in every key")
            << Setup([](Home &h) {
                   plantSession(h);
                   writeSettings(h, QStringLiteral("\x01 99:99 -7 @Invalid() ∞"));
               })
            << none << "main" << "" << Check([](const Home &h) {
                   QSettings s(h.settings(), QSettings::IniFormat);
                   QCOMPARE(s.value("keepMe").toString(), QStringLiteral("kept"));
               });
        QTest::newRow("a file where the cache folder belongs")
            << Setup([](Home &h) {
                   plantSession(h);
                   writeBytes(h.cache(), "not a folder");
               })
            << none << "main" << "" << Check([](const Home &h) {
                   QCOMPARE(bytesOf(h.cache()), QByteArray("not a folder"));
               });
        QTest::newRow("configuration folder closed for writing, no key yet")
            << Setup([](Home &h) {
                   QDir().mkpath(h.config() + "/VornArdis");
                   QFile::setPermissions(h.config() + "/VornArdis", QFile::ReadOwner | QFile::ExeOwner);
               })
            << none << "login" << "Не получается создать ключ защиты входа" << Check([](const Home &h) {
                   QCOMPARE(modeOf(h.config() + "/VornArdis"), 0500); // not opened up behind the user's back
                   QVERIFY(!QFileInfo::exists(h.key()));
               });
        QTest::newRow("configuration folder closed for writing, signed in")
            << Setup([](Home &h) {
                   plantSession(h);
                   QFile::setPermissions(h.config() + "/VornArdis", QFile::ReadOwner | QFile::ExeOwner);
               })
            << none << "main" << "" << Check([](const Home &h) {
                   QCOMPARE(modeOf(h.config() + "/VornArdis"), 0500);
                   QCOMPARE(bytesOf(h.key()).size(), 32);
               });
        QTest::newRow("full disk at the first start")
            << Setup([](Home &) {}) << quint64(0) << "login" << "диск заполнен" << Check([](const Home &h) {
                   // Nothing half-written: no key (or a whole one), no session file (or a whole one).
                   QVERIFY(!QFileInfo::exists(h.key()) || bytesOf(h.key()).size() == 32);
                   QVERIFY(bytesOf(h.session()).isEmpty() || bytesOf(h.session()).contains("device="));
               });
        QTest::newRow("full disk with a sound sign-in")
            << Setup([](Home &h) { plantSession(h); }) << quint64(0) << "main" << "" << Check([](const Home &h) {
                   QSettings file(h.session(), QSettings::IniFormat);
                   QCOMPARE(file.value("device").toString(), device);
                   QVERIFY(file.contains("keys"));
               });
    }

    void startsOnDamagedFiles()
    {
        QFETCH(Setup, setup);
        QFETCH(quint64, fileLimit);
        QFETCH(QString, page);
        QFETCH(QString, notice);
        QFETCH(Check, check);
        Home home;
        QVERIFY(home.dir.isValid());
        setup(home);
        if (QTest::currentTestFailed())
            return;
        const Outcome out = start(home, rlim_t(fileLimit));
        // Open the folders again, so that the temporary directory can go.
        auto reopen = qScopeGuard([&] {
            QFile::setPermissions(home.config() + "/VornArdis",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        QCOMPARE(out.page, page);
        if (notice.isEmpty())
            QCOMPARE(out.notice, QString());
        else
            QVERIFY2(out.notice.contains(notice), qPrintable(out.notice));
        check(home);
        QCOMPARE(leftovers(home), QStringList());
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DamagedFilesTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_damagedfiles.moc"
