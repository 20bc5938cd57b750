// Downloads into the download folder: safe names that overwrite nothing, the transfer, and
// failures (HTTP errors, a disk that refuses the bytes, addresses a message must not name).
#include "tests/services/services_env.h"

#include "services/downloads.h"
#include "services/mediapolicy.h"
#include "store/store.h"

#include "core/serviceregistry.h"

#include <QDesktopServices>
#include <QDir>
#include <QScopeGuard>
#include <QThreadPool>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QGuiApplication>
#include <QSignalSpy>

#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace servicestest;

// Takes the place of the desktop: URLs that would open a file manager are collected here. It has
// to be a QObject with a slot named open, because QDesktopServices finds the handler method by
// that name.
class Opened : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

// Each download is started with downloadFile() and has two visible ends: the folder is opened,
// which lands in opened, or Store emits problem. The tests wait for one of them and then look at
// the files in a folder used by that test alone.
class DownloadsTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<dev::Server> server;
    // Shared by all tests because the URL handler is registered once for the whole run; init()
    // empties the list.
    Opened opened;
    QString folder;

    void serve(const QString &path, const QByteArray &bytes)
    {
        dev::Media::of(*server).put(path, bytes, "application/octet-stream");
    }

    // Waits for the download to end: the folder opening or a problem text.
    bool finished(QSignalSpy &problems, int openedBefore)
    {
        // A true result means only that the download ended, possibly with a problem, so callers
        // check problems afterwards. openedBefore keeps an opening from an earlier download from
        // counting as this one's.
        return QTest::qWaitFor([&] { return !problems.isEmpty() || opened.urls.size() > openedBefore; }, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the
        // signal ignored the write fails with an error instead, and fullDiskIsAFailure() relies on
        // that.
        std::signal(SIGXFSZ, SIG_IGN);
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    void init()
    {
        QVERIFY(startSignedIn(server));
        // The random number gives each test a new folder, so files left by one test cannot take
        // names in the next and change its numbering.
        folder = privateHome().path() + QStringLiteral("/downloads-") + QString::number(QRandomGenerator::global()->generate());
        setDownloadDir(folder);
        opened.urls.clear();
    }
    void cleanup() { server.reset(); }

    void defaultFolder()
    {
        setDownloadDir(QString());
        QCOMPARE(downloadDir(), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QStringLiteral("/ВорнАрдис"));
        setDownloadDir(QStringLiteral("/somewhere/else"));
        QCOMPARE(downloadDir(), QStringLiteral("/somewhere/else"));
        setDownloadDir(QString());
        // An empty path removes the setting instead of storing an empty one, so the default
        // applies again.
        QVERIFY(!QSettings().contains(QStringLiteral("downloadDir")));
    }

    void takenNamesGetNumbers()
    {
        serve(QStringLiteral("/media/notes.txt"), "hello");
        QSignalSpy problems(Store::instance(), &Store::problem);
        // Each round waits for its download to end, so the next one finds the name taken on disk.
        // The colon and question mark become underscores, giving a_b_.txt, then a_b_ (2).txt, then
        // a_b_ (3).txt.
        for (int round = 0; round < 3; ++round) {
            // Counted before the download starts; counting afterwards could include its own
            // opening and leave finished() waiting for another.
            const int before = opened.urls.size();
            downloadFile(Attachment{QStringLiteral("file"), QStringLiteral("/media/notes.txt"), QStringLiteral("a:b?.txt")});
            QVERIFY(finished(problems, before));
        }
        QVERIFY(problems.isEmpty());
        QCOMPARE(readAll(folder + QStringLiteral("/a_b_.txt")), QByteArray("hello"));
        QVERIFY(QFile::exists(folder + QStringLiteral("/a_b_ (2).txt")));
        QVERIFY(QFile::exists(folder + QStringLiteral("/a_b_ (3).txt")));
        QCOMPARE(opened.urls.last(), QUrl::fromLocalFile(folder));
        // Two at once: the second picks the next number while the first still runs.
        downloadFile(Attachment{QStringLiteral("file"), QStringLiteral("/media/notes.txt"), QStringLiteral("x.tar.gz")});
        // The number goes before the last extension only, so x.tar.gz becomes x.tar (2).gz. The
        // sizes are polled because neither download has been waited for; 5 bytes is the full
        // "hello".
        downloadFile(Attachment{QStringLiteral("file"), QStringLiteral("/media/notes.txt"), QStringLiteral("x.tar.gz")});
        QTRY_VERIFY(QFileInfo(folder + QStringLiteral("/x.tar (2).gz")).size() == 5);
        QTRY_VERIFY(QFileInfo(folder + QStringLiteral("/x.tar.gz")).size() == 5);
    }

    void nameFromTheAddress()
    {
        // The file is served under the encoded and the decoded spelling, so the request is
        // answered whichever form the path is looked up by.
        serve(QStringLiteral("/media/docs/report%202024.pdf"), "%PDF");
        serve(QStringLiteral("/media/docs/report 2024.pdf"), "%PDF");
        QSignalSpy problems(Store::instance(), &Store::problem);
        // With no name given, the name comes from the address: the query is cut off, the last path
        // segment is taken and %20 becomes a space, which leaves "report 2024.pdf".
        downloadFile(Attachment{QStringLiteral("file"), QStringLiteral("/media/docs/report%202024.pdf?token=abc"), QString()});
        QVERIFY(finished(problems, 0));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.value(0).value(0).toString()));
        QVERIFY(QFile::exists(folder + QStringLiteral("/report 2024.pdf")));
        // Fetched from the service's address, without our token.
        const dev::LoggedRequest &last = server->requestLog().last();
        QVERIFY(last.path.startsWith(QLatin1String("/media/docs/")));
        // The query token in the address belongs to the message; what must be absent is the
        // signed-in user's own Authorization header.
        QVERIFY(!last.headers.contains("authorization"));
        QVERIFY(last.headers.value("user-agent").startsWith("VornArdish/1.0.12"));
    }

    void safeNames_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("safe");
        // Only the part after the last separator survives, and a backslash counts as a separator
        // too. A leading dot is kept, so the result here is .bashrc.
        QTest::newRow("climbs out") << QStringLiteral("../../.bashrc") << QStringLiteral(".bashrc");
        QTest::newRow("windows path") << QStringLiteral("C:\\Users\\x\\evil.exe") << QStringLiteral("evil.exe");
        // Windows reserves these device names in any letter case, with or without an extension.
        // The underscore is added only when the whole stem matches, so CONSOLE.txt stays as it is.
        QTest::newRow("device") << QStringLiteral("CON") << QStringLiteral("_CON");
        QTest::newRow("device with extension") << QStringLiteral("lpt1.txt") << QStringLiteral("_lpt1.txt");
        QTest::newRow("not a device") << QStringLiteral("CONSOLE.txt") << QStringLiteral("CONSOLE.txt");
        // Dots and spaces are stripped from the end as one mixed run, not just the last character.
        QTest::newRow("trailing dots and spaces") << QStringLiteral("photo.jpg. . ") << QStringLiteral("photo.jpg");
        // Control characters vanish without a replacement, while the reserved characters two rows
        // below turn into underscores one for one.
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc\x01.txt") << QStringLiteral("abc.txt");
        // U+202E reverses the display of what follows, so this name would look like
        // "invoiceexe.pdf" while being an .exe. Removing the mark makes the real extension
        // visible.
        QTest::newRow("direction override") << QStringLiteral("invoice\u202Efdp.exe") << QStringLiteral("invoicefdp.exe");
        QTest::newRow("reserved characters") << QStringLiteral("a<b>c|d\"e*.txt") << QStringLiteral("a_b_c_d_e_.txt");
        // When stripping leaves nothing, a fixed name is used so that there is still a file to
        // write.
        QTest::newRow("nothing left") << QStringLiteral(" .. ") << QStringLiteral("file");
        QTest::newRow("empty after folder") << QStringLiteral("dir/") << QStringLiteral("file");
        QTest::newRow("cyrillic kept") << QStringLiteral("Отчёт.pdf") << QStringLiteral("Отчёт.pdf");
    }
    void safeNames()
    {
        QFETCH(QString, given);
        QFETCH(QString, safe);
        QCOMPARE(safeFileName(given), safe);
    }

    void namesFromOthersStayInTheFolder()
    {
        serve(QStringLiteral("/media/x.bin"), "payload");
        QSignalSpy problems(Store::instance(), &Store::problem);
        downloadFile(Attachment{QStringLiteral("file"), QStringLiteral("/media/x.bin"), QStringLiteral("../../escaped.sh")});
        QVERIFY(finished(problems, 0));
        QVERIFY(QFile::exists(folder + QStringLiteral("/escaped.sh")));
        // The folder lies directly in the private home. Two steps up from it is the parent of that
        // home, checked here; one step up is the home itself, checked next.
        QVERIFY(!QFile::exists(QFileInfo(folder).absolutePath() + QStringLiteral("/../escaped.sh")));
        QVERIFY(!QFile::exists(QFileInfo(folder).absolutePath() + QStringLiteral("/escaped.sh")));
    }

    void httpFailureLeavesNoFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }
    void httpFailureLeavesNoFile()
    {
        QFETCH(int, status);
        serve(QStringLiteral("/media/gone.txt"), "x");
        dev::Media::of(*server).failWith(QStringLiteral("/media/gone.txt"), status);
        QSignalSpy problems(Store::instance(), &Store::problem);
        downloadFile(Attachment{QStringLiteral("file"), QStringLiteral("/media/gone.txt"), QStringLiteral("gone.txt")});
        // Here the problem signal is the expected end, so it is waited for directly and a folder
        // opening would not satisfy the test.
        QVERIFY(problems.wait(10000));
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Файл не скачался"));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/gone.txt")));
        QVERIFY(opened.urls.isEmpty());
    }

    void fullDiskIsAFailure()
    {
        // 512 KiB against a limit of 64 KiB: the transfer itself succeeds and the failure comes
        // from writing the file.
        serve(QStringLiteral("/media/big.bin"), QByteArray(512 * 1024, 'z'));
        QSignalSpy problems(Store::instance(), &Store::problem);
        QDir().mkpath(folder);
        // The file may grow to 64 KiB only: the rest of the body cannot be written.
        rlimit old{};
        // The old limits are kept for restoring. Only the soft limit is lowered, so raising it
        // again needs no privileges.
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit tight = old;
        tight.rlim_cur = 64 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        downloadFile(Attachment{QStringLiteral("file"), QStringLiteral("/media/big.bin"), QStringLiteral("big.bin")});
        const bool ended = finished(problems, 0);
        // The limit holds for the whole process, so it is restored before any check. A failed
        // QVERIFY returns from the function at once and would leave later tests unable to write
        // larger files.
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(ended);
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Файл не скачался"));
        QVERIFY(opened.urls.isEmpty());
        // The part that did fit must be removed, or a truncated file would pass for a finished
        // download.
        QVERIFY(!QFile::exists(folder + QStringLiteral("/big.bin")));
    }

    void addressesAMessageMustNotName_data()
    {
        QTest::addColumn<QString>("url");
        // The test body creates this file, so the refusal cannot be explained by a missing file.
        QTest::newRow("local file") << QUrl::fromLocalFile(privateHome().path() + "/secret.txt").toString();
        QTest::newRow("plain http elsewhere") << QStringLiteral("http://192.0.2.1/x.txt");
        // The host is the local machine, yet the address is still refused.
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/x.txt");
    }
    void addressesAMessageMustNotName()
    {
        QFETCH(QString, url);
        QFile secret(privateHome().path() + "/secret.txt");
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("secret");
        secret.close();
        QSignalSpy problems(Store::instance(), &Store::problem);
        downloadFile(Attachment{QStringLiteral("file"), url, QStringLiteral("copy.txt")});
        QTRY_COMPARE(problems.size(), 1);
        QVERIFY(!QFile::exists(folder + QStringLiteral("/copy.txt")));
    }

    // The user's own file about to be sent (a pending picture in the viewer) is saved as a copy;
    // the same file is refused once the program no longer trusts it.
    void aTrustedLocalFileIsSavedAsACopy()
    {
        const QString source = privateHome().path() + QStringLiteral("/pending-picture.png");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("picture bytes");
        file.close();
        const QString url = QUrl::fromLocalFile(source).toString();
        // Trust is given to this one path. The file: address used here would otherwise be refused,
        // as the second half of the test shows after forgetLocalMedia().
        trustLocalMedia(source);
        QSignalSpy problems(Store::instance(), &Store::problem);
        downloadFile(Attachment{QStringLiteral("image"), url, QStringLiteral("pending-picture.png")});
        QVERIFY(finished(problems, 0));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.value(0).value(0).toString()));
        QCOMPARE(opened.urls.value(0), QUrl::fromLocalFile(folder));
        QFile copy(folder + QStringLiteral("/pending-picture.png"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("picture bytes"));
        // The source must survive, since saving copies the file and does not move it.
        QVERIFY(QFile::exists(source));

        forgetLocalMedia(source);
        // A new target name keeps the copy saved above from being mistaken for the result of this
        // refused attempt.
        downloadFile(Attachment{QStringLiteral("image"), url, QStringLiteral("again.png")});
        QTRY_COMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Файл не скачался"));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/again.png")));
    }

    // Two quick saves of one pending file get a name each: the second does not pick the name
    // the first is still writing.
    void twoQuickSavesOfOneLocalFileGetTwoNames()
    {
        const QString source = privateHome().path() + QStringLiteral("/pending-twice.png");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 4 MiB gives the first copy some work to do, so the second save is likely to start while
        // it is still running.
        file.write(QByteArray(4 << 20, 'p'));
        file.close();
        trustLocalMedia(source);
        // A failed check returns early, and the guard withdraws the trust on that path as well.
        const auto untrust = qScopeGuard([&] { forgetLocalMedia(source); });
        QSignalSpy problems(Store::instance(), &Store::problem);
        const Attachment attachment{QStringLiteral("image"), QUrl::fromLocalFile(source).toString(), QStringLiteral("twice.png")};
        downloadFile(attachment);
        downloadFile(attachment);
        // Both saves have to open the folder before the sizes are read; until then a file may
        // exist with only part of its bytes.
        QTRY_COMPARE(opened.urls.size(), 2);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.value(0).value(0).toString()));
        QCOMPARE(QFileInfo(folder + QStringLiteral("/twice.png")).size(), qint64(4 << 20));
        QCOMPARE(QFileInfo(folder + QStringLiteral("/twice (2).png")).size(), qint64(4 << 20));
        // Exactly two files also means that no temporary or reserved file is left beside them.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
    }

    // A copy still running when the program's services go is stopped with them: nothing is left
    // half written, and nothing of it runs on to bring a service back from its thread.
    void aCopyUnderWayEndsWithTheServices()
    {
        const QString source = privateHome().path() + QStringLiteral("/pending-large.mp4");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 512 << 20 is 536,870,912 bytes, or 512 MiB. The size is compared again at the end of the
        // test.
        QVERIFY(file.resize(qint64(512) << 20)); // sparse: large to copy, quick to make
        file.close();
        trustLocalMedia(source);
        const auto cleanup = qScopeGuard([&] {
            forgetLocalMedia(source);
            QFile::remove(source);
        });
        downloadFile(Attachment{QStringLiteral("video"), QUrl::fromLocalFile(source).toString(), QStringLiteral("large.mp4")});
        // The services are stopped right after the copy was requested, with no wait in between, to
        // catch it while it runs.
        ServiceRegistry::drain();
        // Work already on a pool thread has to end first, and the short wait after it lets events
        // queued from that thread be delivered. Only then does a count of 0 show that no service
        // was created again.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(50);
        QCOMPARE(ServiceRegistry::count(), 0);
        const QStringList left = QDir(folder).entryList(QDir::Files);
        // Two outcomes are accepted because the timing is open: no file at all, or large.mp4 at
        // its full size if the copy finished before the stop. A shorter file or any other name
        // fails.
        QVERIFY2(left.isEmpty() || (left == QStringList{QStringLiteral("large.mp4")}
                                    && QFileInfo(folder + QStringLiteral("/large.mp4")).size() == file.size()),
                 qPrintable(left.join(QLatin1Char(' '))));
    }

    void videoExtensions_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("video");
        // Either source is enough: this row is a video by its address although the name says .txt,
        // and the next one by its name although the address has no extension. Letter case does not
        // matter.
        QTest::newRow("capital MP4 with query") << "/uploads/a/CLIP.MP4?x=1" << "notes.txt" << true;
        QTest::newRow("no extension, webm name") << "/uploads/a/blob" << "clip.webm" << true;
        QTest::newRow("no extension anywhere") << "/uploads/a/blob" << "clip" << false;
        // Unlike a query, a fragment is not cut off, so the extension read here is "mp4#t=1",
        // which matches no video type.
        QTest::newRow("fragment stays in extension") << "/uploads/a/clip.mp4#t=1" << "" << false;
        QTest::newRow("picture") << "/uploads/a/p.jpg" << "p.jpg" << false;
        QTest::newRow("mkv name") << "" << "film.MKV" << true;
    }
    void videoExtensions()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QFETCH(bool, video);
        QCOMPARE(isVideoFile(url, name), video);
    }
};

// QDesktopServices belongs to Qt GUI, so a QGuiApplication is used and not a plain
// QCoreApplication.
VORN_SERVICES_TEST_MAIN(DownloadsTest, QGuiApplication)
#include "tst_downloads.moc"
