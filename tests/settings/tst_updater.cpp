// The updater against the stand-in's update feed: a signed update found, downloaded, resumed after
// a cut, verified, staged, switched and started; and everything that must be refused with nothing
// run (a marker file written by the test program proves it).
#include "settings/updatewindow.h"
#include "tests/settings/settings_env.h"

#include <QApplication>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

SETTINGSTEST_USE_TEST_KEY()

using namespace settingstest;

namespace {

QString randomText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::global()->generate());
    return QString::fromLatin1(raw.toBase64());
}

enum Stage { AtCheck, AtDownload, AtInstall };

struct Refusal
{
    const char *tag;
    Stage stage;
    const char *errorPart; // a piece of the expected errorText
};

const Refusal refusals[] = {
    {"wrong signature", AtCheck, "подпис"},
    {"unsigned manifest", AtCheck, "подпис"},
    {"older version", AtCheck, ""},
    {"same version after cutting", AtCheck, ""},
    {"loose version text", AtCheck, "Не удалось проверить"},
    {"other platform", AtCheck, "Не удалось проверить"},
    {"size over the cap", AtCheck, "размер"},
    {"wrong hash", AtDownload, "повреждён"},
    {"longer than announced", AtDownload, "больше"},
    {"dot-dot entry", AtInstall, "отклонено"},
    {"absolute entry", AtInstall, "отклонено"},
    {"escaping link", AtInstall, "отклонено"},
    {"hard link", AtInstall, "отклонено"},
    {"device file", AtInstall, "отклонено"},
    {"set-uid bit", AtInstall, "отклонено"},
    {"no program file", AtInstall, "распаковать"},
    {"tampered on disk", AtInstall, "повреждён"},
};

} // namespace

class UpdaterTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<dev::Server> server;
    QTemporaryDir base;
    QString root;
    QString marker;
    int rootCount = 0;

    dev::UpdateFeed &feed() { return server->ext<dev::UpdateFeed>(); }

    // A fresh install layout and an updater back at rest.
    void reset()
    {
        Updater *u = Updater::instance();
        u->cancel();
        QTRY_VERIFY(!u->reply && !u->busy());
        u->state = Updater::Idle;
        u->manifest = UpdateManifest();
        u->manifestDocument.clear();
        u->errorText.clear();
        u->received = u->total = 0;
        u->pendingProgram.clear();
        u->userInitiated = false;
        QDir(Updater::updateFolder()).removeRecursively();
        root = makeInstallRoot(base.path() + QStringLiteral("/root%1").arg(++rootCount));
        marker = root + QStringLiteral("/marker");
        u->installRoot = root;
        feed() = dev::UpdateFeed();
        feed().secretKey = testKey().secretKey;
    }

    QJsonObject manifestFor(const QString &version, const QByteArray &archive)
    {
        return QJsonObject{{"version", version},
                           {"platform", update::platformId()},
                           {"notes", QStringLiteral("Новые темы и быстрые обновления.")},
                           {"required", false},
                           {"url", "/downloads/desktop/" + feed().archiveName},
                           {"sha256", sha256Hex(archive)},
                           {"size", double(archive.size())}};
    }

    QByteArray archiveOf(const QJsonArray &entries)
    {
        const QString path = base.path() + QStringLiteral("/archive-%1.tar.gz").arg(++rootCount);
        if (!makeArchive(path, entries))
            return {};
        return servicestest::readAll(path);
    }

    QByteArray goodArchive(int padding = 1000)
    {
        return archiveOf(QJsonArray{
            QJsonObject{{"name", "VornArdis-1.0.13"}, {"type", "dir"}, {"mode", "755"}},
            fileEntry(QStringLiteral("VornArdis-1.0.13/VornArdis"), programScript(marker)),
            fileEntry(QStringLiteral("VornArdis-1.0.13/lib/libx.so.1"), randomText(padding), QStringLiteral("644")),
            QJsonObject{{"name", "VornArdis-1.0.13/lib/libx.so"}, {"type", "symlink"}, {"target", "libx.so.1"}},
        });
    }

    void publish(const QString &version, const QByteArray &archive)
    {
        feed().archive = archive;
        feed().manifest = manifestFor(version, archive);
    }

    // Nothing of the offered build is on disk or ran.
    void verifyNothingInstalled()
    {
        QVERIFY2(!QFileInfo::exists(marker), "the update's program ran");
        QCOMPARE(currentTarget(root), QStringLiteral("1.0.12"));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/1.0.13")));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/x")));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/abs-x")));
        for (const QString &name : QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            QVERIFY2(!name.startsWith(QLatin1String(".staging")), qPrintable(name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(base.isValid());
        QVERIFY(!testKey().publicKey.isEmpty());
        QVERIFY(servicestest::startSignedIn(server));
        Updater::instance()->launcher = nullptr;
    }

    void versionsCompare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("equal") << "1.0.12" << "1.0.12" << 0;
        QTest::newRow("trailing zero") << "1.0.12.0" << "1.0.12" << 0;
        QTest::newRow("pre-release cut") << "1.0.12-beta" << "1.0.12" << 0;
        QTest::newRow("build cut") << "1.0.12+7" << "1.0.12" << 0;
        QTest::newRow("patch") << "1.0.12" << "1.0.13" << -1;
        QTest::newRow("minor beats patch") << "1.1" << "1.0.13" << 1;
        QTest::newRow("numbers, not text") << "1.0.100" << "1.0.99" << 1;
    }
    void versionsCompare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(compareVersions(a, b), order);
        QCOMPARE(compareVersions(b, a), -order);
    }

    void versionTextIsStrict_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("three numbers") << "1.0.13" << true;
        QTest::newRow("four numbers") << "1.0.13.2" << true;
        QTest::newRow("one number") << "2" << false;
        QTest::newRow("suffix") << "1.0.13-rc1" << false;
        QTest::newRow("space") << "1.0.13 x" << false;
        QTest::newRow("path") << "../1.0.13" << false;
        QTest::newRow("slash") << "1.0/13" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("huge part") << "1.0.1234567" << false;
    }
    void versionTextIsStrict()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(update::isVersionText(text), accepted);
    }

    void entryPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "VornArdis" << true;
        QTest::newRow("nested") << "a/b/c.so" << true;
        QTest::newRow("dot segment") << "./a" << true;
        QTest::newRow("dot-dot") << "../x" << false;
        QTest::newRow("inner dot-dot") << "a/../../x" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("only slashes") << "//" << false;
    }
    void entryPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, safe);
        QCOMPARE(update::safeEntryPath(path), safe);
    }

    // Found, cut half-way, resumed (206) or restarted (a server that ignores the range), checked,
    // staged beside the running version, switched, and started without a shell.
    void signedUpdateIsResumedVerifiedStagedAndSwitched_data()
    {
        QTest::addColumn<bool>("serverIgnoresRange");
        QTest::newRow("resumed with a range") << false;
        QTest::newRow("server sends the whole file again") << true;
    }
    void signedUpdateIsResumedVerifiedStagedAndSwitched()
    {
        QFETCH(bool, serverIgnoresRange);
        reset();
        Updater *u = Updater::instance();
        const QByteArray archive = goodArchive(300000);
        QVERIFY(archive.size() > 1000);
        publish(QStringLiteral("1.0.13"), archive);
        const qint64 half = archive.size() / 2;
        feed().cutOnce = half;
        feed().ignoreRange = serverIgnoresRange;

        u->check(false);
        QTRY_COMPARE(u->state, int(Updater::Available));
        QVERIFY(u->hasUpdate());
        QCOMPARE(u->manifest.version, QStringLiteral("1.0.13"));
        QCOMPARE(u->manifest.size, qint64(archive.size()));

        u->download();
        QTRY_COMPARE(u->state, int(Updater::Failed));
        QCOMPARE(u->errorText, QStringLiteral("Загрузка прервалась — нажмите «Обновить», чтобы продолжить"));
        QCOMPARE(QFileInfo(u->partPath()).size(), half);

        u->download();
        QTRY_COMPARE_WITH_TIMEOUT(u->state, int(Updater::Ready), 20000);
        QCOMPARE(feed().lastRange, QByteArray("bytes=") + QByteArray::number(half) + '-');
        QCOMPARE(feed().archiveRequests, 2);
        QCOMPARE(servicestest::readAll(u->archivePath()), archive);
        QVERIFY(!QFileInfo::exists(u->partPath()));

        QSignalSpy quit(u, &Updater::quitRequested);
        u->install();
        QTRY_VERIFY_WITH_TIMEOUT(quit.count() == 1 || u->state == Updater::Failed, 20000);
        QVERIFY2(quit.count() == 1, qPrintable(u->errorText));
        QCOMPARE(currentTarget(root), QStringLiteral("1.0.13"));
        QVERIFY(QFileInfo(root + QStringLiteral("/1.0.13/VornArdis")).isExecutable());
        QCOMPARE(QFileInfo(root + QStringLiteral("/1.0.13/lib/libx.so")).symLinkTarget(),
                 root + QStringLiteral("/1.0.13/lib/libx.so.1"));
        QVERIFY2(QFileInfo::exists(root + QStringLiteral("/1.0.12/VornArdis")), "the old version stays for going back");
        QVERIFY(!QFileInfo::exists(marker));
        QCOMPARE(u->pendingProgram, root + QStringLiteral("/current/VornArdis"));

        QVERIFY(u->startInstalled());
        QTRY_VERIFY(QFileInfo::exists(marker));
        QTRY_COMPARE(servicestest::readAll(marker).trimmed(), QByteArray("ran --updated=1.0.13"));
        QVERIFY2(!u->startInstalled(), "started once only");
    }

    // An archive verified in an earlier run makes the check report it ready at once; installing it
    // still checks it against the fresh signed manifest.
    void archiveOnDiskIsReadyWithoutDownloading()
    {
        reset();
        Updater *u = Updater::instance();
        publish(QStringLiteral("1.0.13"), goodArchive());
        u->check(false);
        QTRY_COMPARE(u->state, int(Updater::Available));
        u->download();
        QTRY_COMPARE_WITH_TIMEOUT(u->state, int(Updater::Ready), 20000);
        // As after a restart: nothing in memory but the archive on disk.
        u->state = Updater::Idle;
        u->manifest = UpdateManifest();
        u->manifestDocument.clear();
        u->check(false);
        QTRY_COMPARE(u->state, int(Updater::Ready));
        QCOMPARE(feed().archiveRequests, 1);
        QSignalSpy quit(u, &Updater::quitRequested);
        u->install();
        QTRY_VERIFY_WITH_TIMEOUT(quit.count() == 1 || u->state == Updater::Failed, 20000);
        QVERIFY2(quit.count() == 1, qPrintable(u->errorText));
        QCOMPARE(currentTarget(root), QStringLiteral("1.0.13"));
        u->pendingProgram.clear();
    }

    void refusedWithNothingRun_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(refusals)); ++i)
            QTest::newRow(refusals[i].tag) << i;
    }
    void refusedWithNothingRun()
    {
        QFETCH(int, row);
        const Refusal &c = refusals[row];
        const QString tag = QString::fromLatin1(c.tag);
        reset();
        Updater *u = Updater::instance();
        const QString script = programScript(marker);
        QByteArray archive = goodArchive();
        if (tag == QLatin1String("dot-dot entry"))
            archive = archiveOf({fileEntry(QStringLiteral("VornArdis"), script), fileEntry(QStringLiteral("../x"), script)});
        else if (tag == QLatin1String("absolute entry"))
            archive = archiveOf({fileEntry(QStringLiteral("VornArdis"), script), fileEntry(root + QStringLiteral("/abs-x"), script)});
        else if (tag == QLatin1String("escaping link"))
            archive = archiveOf({fileEntry(QStringLiteral("VornArdis"), script),
                                 QJsonObject{{"name", "lib"}, {"type", "symlink"}, {"target", "../../.."}}});
        else if (tag == QLatin1String("hard link"))
            archive = archiveOf({fileEntry(QStringLiteral("VornArdis"), script),
                                 QJsonObject{{"name", "copy"}, {"type", "hardlink"}, {"target", "VornArdis"}}});
        else if (tag == QLatin1String("device file"))
            archive = archiveOf({fileEntry(QStringLiteral("VornArdis"), script), QJsonObject{{"name", "null"}, {"type", "char"}}});
        else if (tag == QLatin1String("set-uid bit"))
            archive = archiveOf({fileEntry(QStringLiteral("VornArdis"), script, QStringLiteral("4755"))});
        else if (tag == QLatin1String("no program file"))
            archive = archiveOf({fileEntry(QStringLiteral("one/VornArdis"), script), fileEntry(QStringLiteral("two/readme"), script)});
        QVERIFY(!archive.isEmpty());

        publish(QStringLiteral("1.0.13"), archive);
        if (tag == QLatin1String("wrong signature"))
            feed().corruptSignature = true;
        else if (tag == QLatin1String("unsigned manifest"))
            feed().secretKey.clear();
        else if (tag == QLatin1String("older version"))
            feed().manifest.insert("version", "1.0.11");
        else if (tag == QLatin1String("same version after cutting"))
            feed().manifest.insert("version", "1.0.12.0");
        else if (tag == QLatin1String("loose version text"))
            feed().manifest.insert("version", "1.0.13 ../../x");
        else if (tag == QLatin1String("other platform"))
            feed().manifest.insert("platform", "windows-x86_64");
        else if (tag == QLatin1String("size over the cap"))
            feed().manifest.insert("size", double(update::maxArchiveBytes + 1));
        else if (tag == QLatin1String("wrong hash"))
            feed().manifest.insert("sha256", sha256Hex("something else"));
        else if (tag == QLatin1String("longer than announced"))
            feed().manifest.insert("size", double(archive.size() - 10));

        QSignalSpy upToDate(u, &Updater::upToDate);
        QSignalSpy quit(u, &Updater::quitRequested);
        u->check(true);
        QTRY_VERIFY(u->state != Updater::Checking);
        if (c.stage == AtCheck) {
            QVERIFY(!u->hasUpdate());
            QVERIFY(u->manifest.version.isEmpty());
            if (QByteArray(c.errorPart).isEmpty()) {
                QCOMPARE(u->state, int(Updater::Idle));
                QCOMPARE(upToDate.count(), 1);
            } else {
                QCOMPARE(u->state, int(Updater::Failed));
                QVERIFY2(u->errorText.contains(QString::fromUtf8(c.errorPart), Qt::CaseInsensitive), qPrintable(u->errorText));
            }
            u->download();
            QCOMPARE(feed().archiveRequests, 0);
        } else {
            QCOMPARE(u->state, int(Updater::Available));
            u->download();
            if (c.stage == AtDownload) {
                QTRY_COMPARE_WITH_TIMEOUT(u->state, int(Updater::Failed), 20000);
                QVERIFY2(u->errorText.contains(QString::fromUtf8(c.errorPart)), qPrintable(u->errorText));
                QVERIFY(!QFileInfo::exists(u->partPath()));
                QVERIFY(!QFileInfo::exists(u->archivePath()));
            } else {
                QTRY_COMPARE_WITH_TIMEOUT(u->state, int(Updater::Ready), 20000);
                if (tag == QLatin1String("tampered on disk")) {
                    QFile file(u->archivePath());
                    QVERIFY(file.open(QIODevice::ReadWrite));
                    file.seek(file.size() / 2);
                    file.write("XXXX");
                }
                u->install();
                QTRY_COMPARE_WITH_TIMEOUT(u->state, int(Updater::Failed), 20000);
                QVERIFY2(u->errorText.contains(QString::fromUtf8(c.errorPart)), qPrintable(u->errorText));
                QVERIFY2(!QFileInfo::exists(u->archivePath()), "a refused archive is deleted");
            }
        }
        QCOMPARE(quit.count(), 0);
        QVERIFY(u->pendingProgram.isEmpty());
        QVERIFY(!u->startInstalled());
        verifyNothingInstalled();
    }

    // A check the user starts while an automatic one runs is answered by the running one.
    void manualCheckDuringAutomaticIsAnswered_data()
    {
        QTest::addColumn<bool>("offerAnything");
        QTest::newRow("nothing newer") << true;
        QTest::newRow("no manifest at all") << false;
    }
    void manualCheckDuringAutomaticIsAnswered()
    {
        QFETCH(bool, offerAnything);
        reset();
        Updater *u = Updater::instance();
        if (offerAnything)
            publish(QStringLiteral("1.0.12"), goodArchive());
        QSignalSpy upToDate(u, &Updater::upToDate);
        u->check(false);
        QCOMPARE(u->state, int(Updater::Checking));
        u->check(true);
        QTRY_VERIFY(u->state != Updater::Checking);
        if (offerAnything) {
            QCOMPARE(u->state, int(Updater::Idle));
            QCOMPARE(upToDate.count(), 1);
        } else {
            QCOMPARE(u->state, int(Updater::Failed));
            QVERIFY(!u->errorText.isEmpty());
        }
    }

    // The version line's check answers once; a later automatic offer opens nothing by itself.
    void manualCheckAnswersOnceAndOpensNothingLater()
    {
        reset();
        Updater *u = Updater::instance();
        publish(QStringLiteral("1.0.12"), goodArchive());
        QWidget host;
        host.resize(900, 700);
        host.show();
        QStringList boxes;
        QTimer closer;
        connect(&closer, &QTimer::timeout, &closer, [&boxes] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxes << box->text();
                box->done(0);
            }
        });
        closer.start(20);

        checkForUpdates(&host);
        QTRY_COMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().contains(QStringLiteral("последняя версия — 1.0.12")), qPrintable(boxes.first()));

        // Pressed while an automatic check runs: still exactly one answer.
        u->check(false);
        checkForUpdates(&host);
        QTRY_COMPARE(boxes.size(), 2);

        publish(QStringLiteral("1.0.13"), goodArchive());
        u->check(false);
        QTRY_COMPARE(u->state, int(Updater::Available));
        QTest::qWait(50);
        QCOMPARE(boxes.size(), 2);
        QVERIFY(host.findChildren<UpdateWindow *>().isEmpty());

        // With the offer known, the check opens the window at once, asking nothing.
        const int before = server->requestCount("GET", QStringLiteral("/downloads/desktop/") + update::platformId() + ".json");
        checkForUpdates(&host);
        QCOMPARE(host.findChildren<UpdateWindow *>().size(), 1);
        QCOMPARE(server->requestCount("GET", QStringLiteral("/downloads/desktop/") + update::platformId() + ".json"), before);
    }

    // A program that is not in a self-updating install (a system package, a build folder) says
    // where to update and downloads nothing.
    void foreignInstallDownloadsNothing()
    {
        reset();
        Updater *u = Updater::instance();
        u->installRoot.clear();
        publish(QStringLiteral("1.0.13"), goodArchive());
        u->check(true);
        QTRY_COMPARE(u->state, int(Updater::Available));
        QVERIFY(!u->canInstall());
        u->download();
        QCOMPARE(u->state, int(Updater::Failed));
        QCOMPARE(u->errorText, u->installError());
        QVERIFY(u->errorText.contains(QStringLiteral("не обновляется сама")) || u->errorText.contains(QStringLiteral("менеджер пакетов")));
        QCOMPARE(feed().archiveRequests, 0);
    }

    void laterStoresVersionAndTime()
    {
        reset();
        Updater *u = Updater::instance();
        u->manifest.version = QStringLiteral("1.0.13");
        u->later();
        const QString stored = QSettings().value(QStringLiteral("updateLater")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^1\\.0\\.13\\|\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(stored).hasMatch(),
                 qPrintable(stored));
    }
};

VORN_TEST_MAIN_WITH(UpdaterTest, QApplication, QStringLiteral("VornArdis"), servicestest::isolate(), (void)0)
#include "tst_updater.moc"
