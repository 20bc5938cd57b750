// The updater against the stand-in's update feed: a signed update found, downloaded, resumed after
// a cut, verified, staged, switched and started; and everything that must be refused with nothing
// run (a marker file written by the test program proves it).
#include "platform/network.h"
#include "settings/updatewindow.h"
#include "tests/questions.h"
#include "tests/settings/settings_env.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>

SETTINGSTEST_USE_TEST_KEY()

using namespace settingstest;

namespace {

// The bytes are random so that gzip can't shrink them much: goodArchive(300000) puts 400000 base64
// characters into the library, and these still take about 300000 bytes packed. That leaves a file
// long enough to cut or hold in the middle of a download.
QString randomText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::global()->generate());
    return QString::fromLatin1(raw.toBase64());
}

// The step at which a bad update must be turned away. Every earlier step has to succeed: an
// AtInstall row is first offered, downloaded and reported Ready, and only then refused.
enum Stage { AtCheck, AtDownload, AtInstall };

// One row of the refusal table. The tag is more than a label: refusedWithNothingRun() compares it
// with fixed strings to decide what to break, so a tag renamed here alone would publish a good
// update and fail the row.
struct Refusal
{
    const char *tag;
    Stage stage;
    // An empty part means the offer is no error at all: the updater goes back to Idle and reports
    // upToDate once. A non-empty part is matched without regard to case at AtCheck, but exactly at
    // the two later stages.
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
    {"chained escaping link", AtInstall, "ссылка наружу"},
    {"hard link", AtInstall, "отклонено"},
    {"device file", AtInstall, "отклонено"},
    {"set-uid bit", AtInstall, "отклонено"},
    {"no program file", AtInstall, "распаковать"},
    {"tampered on disk", AtInstall, "повреждён"},
};

} // namespace

// The tests share one server and the one Updater::instance(), so each test that drives the updater
// begins with reset(). The table tests for versions, entry paths, links, formats and the unpack
// cap call the update functions directly and need only the temporary folder.
class UpdaterTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<dev::Server> server;
    QTemporaryDir base;
    QString root;
    QString marker;
    // Numbers the install roots as well as the archives and staging folders. It only grows, so a
    // test never meets files an earlier one left under the same name. Where a test unpacks, the
    // archive takes the next number and its staging folder reuses it.
    int rootCount = 0;

    // Returns a reference into the running server, so what a test sets here is what the next
    // request meets.
    dev::UpdateFeed &feed() { return server->ext<dev::UpdateFeed>(); }

    // A fresh install layout and an updater back at rest.
    void reset()
    {
        Updater *u = Updater::instance();
        // Stopping comes first, and the next line waits for it: an answer still under way from the
        // previous test could otherwise write into the fields cleared below.
        u->cancel();
        QTRY_VERIFY(!u->reply && !u->busy());
        u->state = Updater::Idle;
        u->manifest = UpdateManifest();
        u->manifestDocument.clear();
        u->errorText.clear();
        u->received = u->total = 0;
        u->pendingProgram.clear();
        u->userInitiated = false;
        // Clearing the fields isn't enough, because part files and finished archives are on disk.
        // One left behind could make check() report Ready instead of Available, which is just what
        // archiveOnDiskIsReadyWithoutDownloading() relies on.
        QDir(Updater::updateFolder()).removeRecursively();
        // Each test gets its own install root, so a version switched in by an earlier test can't
        // pass for a result of this one. The marker lies inside the root, which means scripts that
        // name it must be built after reset().
        root = makeInstallRoot(base.path() + QStringLiteral("/root%1").arg(++rootCount));
        marker = root + QStringLiteral("/marker");
        u->installRoot = root;
        // A new feed drops every fault, hold and request count of the previous test. The signing
        // key goes with it, so it has to be set again after this line, not before.
        feed() = dev::UpdateFeed();
        feed().secretKey = testKey().secretKey;
    }

    // Describes the archive truthfully, with hash and size taken from its real bytes. Tests that
    // need a false manifest overwrite a single field afterwards, so the rest stays right and the
    // refusal has one cause. The size is a double because JSON numbers are; whole numbers stay
    // exact up to 2^53.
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

    // Packs the entries into a new file under base and returns its bytes, or an empty array if the
    // archive couldn't be made. A caller that expects a refusal must rule out the empty case
    // first.
    QByteArray archiveOf(const QJsonArray &entries)
    {
        const QString path = base.path() + QStringLiteral("/archive-%1.tar.gz").arg(++rootCount);
        if (!makeArchive(path, entries))
            return {};
        return servicestest::readAll(path);
    }

    // A complete build under one top folder: a program that leaves the marker when it runs, a
    // library, and a relative link to that library. The script takes the value of marker at the
    // time of the call, so call it after reset(). The padding sets the size of the download.
    QByteArray goodArchive(int padding = 1000)
    {
        return archiveOf(QJsonArray{
            QJsonObject{{"name", "VornArdis-1.0.13"}, {"type", "dir"}, {"mode", "755"}},
            fileEntry(QStringLiteral("VornArdis-1.0.13/VornArdis"), programScript(marker)),
            fileEntry(QStringLiteral("VornArdis-1.0.13/lib/libx.so.1"), randomText(padding), QStringLiteral("644")),
            QJsonObject{{"name", "VornArdis-1.0.13/lib/libx.so"}, {"type", "symlink"}, {"target", "libx.so.1"}},
        });
    }

    // Replaces the whole manifest, so a test that falsifies a field must do so after this call or
    // the change is lost.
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
        // These two are the landing places of the path attacks in the refusal table: "../x"
        // written from a staging folder directly under the root ends up as root/x, and the
        // absolute entry names root/abs-x in full.
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/x")));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/abs-x")));
        // QDir::Hidden is needed because the staging name starts with a dot. Without it the
        // listing would skip such a folder and the loop would pass with one still there.
        for (const QString &name : QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            QVERIFY2(!name.startsWith(QLatin1String(".staging")), qPrintable(name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(base.isValid());
        QVERIFY(!testKey().publicKey.isEmpty());
        QVERIFY(servicestest::startSignedIn(server));
        // With no launcher set, startInstalled() runs the real program. The signed update test
        // depends on this, as it waits for the marker file that only the started script writes.
        Updater::instance()->launcher = nullptr;
    }

    void versionsCompare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("equal") << "1.0.12" << "1.0.12" << 0;
        QTest::newRow("trailing zero") << "1.0.12.0" << "1.0.12" << 0;
        // What follows "-" or "+" is cut before comparing, so a beta of 1.0.12 counts as equal to
        // 1.0.12, not as older. Someone running 1.0.12 is therefore not offered it.
        QTest::newRow("pre-release cut") << "1.0.12-beta" << "1.0.12" << 0;
        QTest::newRow("build cut") << "1.0.12+7" << "1.0.12" << 0;
        QTest::newRow("patch") << "1.0.12" << "1.0.13" << -1;
        QTest::newRow("minor beats patch") << "1.1" << "1.0.13" << 1;
        // As text "1.0.100" would sort before "1.0.99", since "1" comes before "9" in the last
        // part. As numbers 100 is greater than 99.
        QTest::newRow("numbers, not text") << "1.0.100" << "1.0.99" << 1;
    }
    void versionsCompare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(compareVersions(a, b), order);
        // Swapping the arguments must flip the sign, which catches a comparison that treats its
        // two sides differently. For equal versions both directions give 0.
        QCOMPARE(compareVersions(b, a), -order);
    }

    // isVersionText() is narrower than compareVersions(): "1.0.13-rc1" can be compared but is not
    // accepted as a version. The accepted text also becomes the name of a folder in the install
    // root, such as root/1.0.13, so separators and ".." must not get through.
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

    // Judges the name of an entry alone, before any link is considered. A "." segment changes
    // nothing and may stay, while "//" is refused because no name is left once the slashes are
    // taken away.
    void entryPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "VornArdis" << true;
        QTest::newRow("nested") << "a/b/c.so" << true;
        QTest::newRow("dot segment") << "./a" << true;
        QTest::newRow("dot-dot") << "../x" << false;
        // Counting the steps shows why the start of a path says nothing: "a" goes one down, the
        // two ".." go two up, and "x" ends one level above the folder.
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

    // Links are judged by where they lead once every link of the archive is followed, inside the
    // folder that becomes the version folder: a chain of links, each harmless by its name alone,
    // must not reach out of it.
    void linksAreJudgedWhereTheyLead_data()
    {
        QTest::addColumn<QString>("folder"); // the program's folder inside the archive ("" = top)
        QTest::addColumn<QStringList>("links"); // "name -> target", or "name/" for a folder, in archive order
        QTest::addColumn<bool>("accepted");
        const QString top, sub = QStringLiteral("VornArdis-1.0.13/");
        QTest::newRow("library link") << top << QStringList{"lib/libx.so -> libx.so.1"} << true;
        // "here" is lib itself, so "here/.." is the top folder. Leading to the program folder
        // itself still counts as inside, which is why the check in the test allows for equality as
        // well as for paths below it.
        QTest::newRow("chain that stays inside") << top << QStringList{"lib/here -> .", "lib/x -> here/.."} << true;
        // Nothing named lib/b is in the archive. A link whose target is missing is accepted as
        // long as the place it points to is inside.
        QTest::newRow("sibling through its folder") << sub << QStringList{"lib/a -> ../lib/b"} << true;
        QTest::newRow("direct escape") << top << QStringList{"lib -> ../../.."} << false;
        // "up" leads from a/b two levels up, to the top folder, so "up/.." is one above it. Read
        // by name alone, a/b/up/.. is just a/b and looks harmless.
        QTest::newRow("chain out through a link") << top << QStringList{"a/b/up -> ../..", "a/b/esc -> up/.."} << false;
        // When "esc" is read, "up" is not yet known to be a link. The verdict must not depend on
        // the order of entries, so a link can't be cleared before the later ones are known.
        QTest::newRow("same chain, later half first") << top << QStringList{"a/b/esc -> up/..", "a/b/up -> ../.."} << false;
        QTest::newRow("longer chain") << top << QStringList{"a/b/up -> ../..", "a/b/esc -> up/../.."} << false;
        // The target is still within the archive, but above the program's folder. Only that folder
        // becomes the version folder, so it is the border that counts, not the top of the archive.
        QTest::newRow("above the program folder") << sub << QStringList{"up -> .."} << false;
        QTest::newRow("above it through a folder link") << sub << QStringList{"d -> lib", "e -> d/../.."} << false;
        QTest::newRow("absolute") << top << QStringList{"lib -> /usr/lib"} << false;
        // A loop leads nowhere, and it is refused with the same "ссылка наружу" text as an escape,
        // since the test looks for that text in every refused row.
        QTest::newRow("loop") << top << QStringList{"x -> y", "y -> x"} << false;
        // The writer replaces a link by a later folder of the same name: the names say the climb
        // starts deep below the link's target, the disk starts it from the real folder.
        const QString deep = QStringLiteral("x/").repeated(30).chopped(1);
        // Thirty steps up match the thirty folders in deep. If "m" were still taken for the link,
        // m/l would start thirty levels down and its climb would end at the program folder, giving
        // a harmless etc/passwd inside it. From the real folder "m", one level down, the same
        // climb goes far out.
        const QString climb = QStringLiteral("../").repeated(30);
        const QStringList replaced{"m -> " + deep, "m/", "m/l -> " + climb + "etc/passwd", "libvorncall.so -> m/l"};
        QTest::newRow("link replaced by a folder") << top << replaced << false;
        QTest::newRow("link replaced by a folder, below the top") << sub << replaced << false;
        // The counterpart that must pass: from the real folder "m" one step up is the program
        // folder, and lib/libx.so.1 is there. Replacing a link by a folder is no reason to refuse
        // by itself.
        QTest::newRow("link replaced by a folder, staying inside")
            << top << QStringList{"m -> x", "m/", "m/l -> ../lib/libx.so.1"} << true;
    }
    void linksAreJudgedWhereTheyLead()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, links);
        QFETCH(bool, accepted);
        QJsonArray entries;
        if (!folder.isEmpty())
            entries.append(QJsonObject{{"name", folder.chopped(1)}, {"type", "dir"}, {"mode", "755"}});
        // These three files are in every row: the program that makes the archive a valid update,
        // the library some links lead to, and a/b/c, which makes a/b a real folder for the chains
        // to climb from.
        entries.append(fileEntry(folder + QStringLiteral("VornArdis"), QStringLiteral("#!/bin/sh\n")));
        entries.append(fileEntry(folder + QStringLiteral("lib/libx.so.1"), QStringLiteral("x"), QStringLiteral("644")));
        entries.append(fileEntry(folder + QStringLiteral("a/b/c"), QStringLiteral("x"), QStringLiteral("644")));
        QStringList folders;
        // Entries are written in the order of the list, because several rows are about order. A
        // name ending in "/" becomes a folder and is remembered, so the check after unpacking
        // won't look for a link there.
        for (const QString &link : links) {
            if (link.endsWith(QLatin1Char('/'))) {
                folders.append(link.chopped(1));
                entries.append(QJsonObject{{"name", folder + folders.last()}, {"type", "dir"}, {"mode", "755"}});
                continue;
            }
            const QStringList parts = link.split(QStringLiteral(" -> "));
            entries.append(QJsonObject{{"name", folder + parts.at(0)}, {"type", "symlink"}, {"target", parts.at(1)}});
        }
        const QString archive = base.path() + QStringLiteral("/links-%1.tar.gz").arg(++rootCount);
        QVERIFY(makeArchive(archive, entries));
        const QString staging = base.path() + QStringLiteral("/links-staging-%1").arg(rootCount);
        const update::Unpacked unpacked = update::unpack(archive, staging);
        QVERIFY2(unpacked.ok == accepted, qPrintable(unpacked.error));
        if (accepted) {
            QVERIFY(unpacked.error.isEmpty());
            // What the system makes of every link agrees: inside the program folder.
            const QString inside = QFileInfo(unpacked.programDir).canonicalFilePath() + QLatin1Char('/');
            // The expected verdict is compared with what the file system resolves, so a mistake in
            // the unpacker's own path arithmetic can't confirm itself. The prefix ends in "/" so
            // that a neighbour whose name merely begins the same, such as app2 beside app, doesn't
            // count as inside.
            for (const QString &link : links) {
                const QString name = link.split(QStringLiteral(" -> ")).at(0);
                // Both forms are skipped: the "m/" item and the earlier "m -> x", whose link no
                // longer exists once the folder has replaced it.
                if (link.endsWith(QLatin1Char('/')) || folders.contains(name))
                    continue;
                const QFileInfo info(unpacked.programDir + QLatin1Char('/') + name);
                QVERIFY(info.isSymLink());
                // canonicalFilePath() is empty when the target doesn't exist, as for lib/a ->
                // ../lib/b, and that is allowed. It never ends in "/" for a folder, so a link to
                // the program folder itself needs the separate comparison below.
                const QString resolved = info.canonicalFilePath();
                QVERIFY2(resolved.isEmpty() || resolved.startsWith(inside) || resolved + QLatin1Char('/') == inside,
                         qPrintable(resolved));
            }
        } else {
            QVERIFY2(unpacked.error.contains(QStringLiteral("ссылка наружу")), qPrintable(unpacked.error));
            QVERIFY2(!QFileInfo::exists(staging), "a refused archive leaves nothing");
        }
    }

    // Only the formats an update comes as are read; any other, mtree above all (it names local files
    // to take the contents from), is refused.
    void onlyUpdateFormatsAreRead_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("tar.gz") << "w:gz" << true;
        QTest::newRow("tar.xz") << "w:xz" << true;
        QTest::newRow("plain tar") << "w" << true;
        QTest::newRow("zip") << "zip" << true;
        QTest::newRow("tar.bz2") << "w:bz2" << false;
        QTest::newRow("mtree naming a local file") << "mtree" << false;
    }
    void onlyUpdateFormatsAreRead()
    {
        QFETCH(QString, format);
        QFETCH(bool, accepted);
        const QString archive = base.path() + QStringLiteral("/format-%1").arg(++rootCount);
        const QString program = QStringLiteral("#!/bin/sh\necho update\n");
        if (format == QLatin1String("zip")) {
            QVERIFY(makeZip(archive, {fileEntry(QStringLiteral("VornArdis"), program)}));
        } else if (format == QLatin1String("mtree")) {
            // The local file exists and holds a proper script, so a reader that understood mtree
            // would succeed here. A refusal can thus only come from the format, not from a missing
            // file.
            const QString local = base.path() + QStringLiteral("/local-program");
            QFile file(local);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\necho not from the archive\n");
            file.close();
            QFile mtree(archive);
            QVERIFY(mtree.open(QIODevice::WriteOnly));
            mtree.write("#mtree\n./VornArdis type=file mode=0755 contents=" + QFile::encodeName(local) + "\n");
        } else {
            QVERIFY(makeArchive(archive, {fileEntry(QStringLiteral("VornArdis"), program)}, format));
        }
        const QString staging = base.path() + QStringLiteral("/format-staging-%1").arg(rootCount);
        const update::Unpacked unpacked = update::unpack(archive, staging);
        // Success is not enough for the accepted formats: the contents are compared too, and a
        // refused archive must leave no staging folder.
        QCOMPARE(unpacked.ok, accepted);
        if (accepted)
            QCOMPARE(servicestest::readAll(staging + QStringLiteral("/VornArdis")), program.toUtf8());
        else
            QVERIFY(!QFileInfo::exists(staging));
    }

    // The unpack cap counts what is written, across all entries.
    void unpackCapCountsBytesWritten_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("accepted");
        // The three entries hold 800 bytes each, 2400 in all. A cap of 3000 lets them through.
        // With 2000 the first two fit at 1600 and the third goes over, though no entry is near the
        // cap by itself.
        QTest::newRow("tar under the cap") << "w:gz" << qint64(3000) << true;
        QTest::newRow("tar over the cap, each entry under it") << "w:gz" << qint64(2000) << false;
        QTest::newRow("zip under the cap") << "zip" << qint64(3000) << true;
        QTest::newRow("zip over the cap, each entry under it") << "zip" << qint64(2000) << false;
        // Streamed with its sizes after the data and no directory at the end: no entry states a size
        // before it is written, so only counting what is written can stop it.
        QTest::newRow("zip that states no sizes, under the cap") << "zip streamed" << qint64(3000) << true;
        QTest::newRow("zip that states no sizes, over the cap") << "zip streamed" << qint64(2000) << false;
    }
    void unpackCapCountsBytesWritten()
    {
        QFETCH(QString, format);
        QFETCH(qint64, cap);
        QFETCH(bool, accepted);
        const QString archive = base.path() + QStringLiteral("/cap-%1").arg(++rootCount);
        // A single repeated letter packs down to very little, so the archive is far smaller than
        // either cap. Measuring the archive instead of the unpacked bytes would let the 2000 rows
        // pass.
        QJsonArray entries{fileEntry(QStringLiteral("VornArdis"), QString(800, QLatin1Char('a')))};
        for (const QString &name : {QStringLiteral("one"), QStringLiteral("two")})
            entries.append(fileEntry(name, QString(800, QLatin1Char('b')), QStringLiteral("644")));
        QVERIFY(format.startsWith(QLatin1String("zip"))
                    ? makeZip(archive, entries, format == QLatin1String("zip streamed") ? ZipSizes::AfterData : ZipSizes::Stated)
                    : makeArchive(archive, entries, format));
        const QString staging = base.path() + QStringLiteral("/cap-staging-%1").arg(rootCount);
        update::UnpackLimits limits;
        limits.bytes = cap;
        const update::Unpacked unpacked = update::unpack(archive, staging, nullptr, {}, limits);
        QCOMPARE(unpacked.ok, accepted);
        // A cap that is hit part-way has already let some entries be written, so the staging
        // folder must be gone again after the refusal.
        QCOMPARE(QFileInfo::exists(staging), accepted);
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
        // The first answer stops after this many bytes and the second runs to the end. That gives
        // one failed download with a part file of known length, then one that can finish.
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
        // The part file must hold exactly what arrived. The next request starts at its length, so
        // a byte too many or too few would spoil the joined archive.
        QCOMPARE(QFileInfo(u->partPath()).size(), half);

        u->download();
        QTRY_COMPARE_WITH_TIMEOUT(u->state, int(Updater::Ready), 20000);
        // The range is asked for in both rows, since the updater can't know beforehand that the
        // server will ignore it. When the whole file comes back, it must replace the first half:
        // appending it would give one and a half archives, which the comparison of contents below
        // would catch.
        QCOMPARE(feed().lastRange, QByteArray("bytes=") + QByteArray::number(half) + '-');
        QCOMPARE(feed().archiveRequests, 2);
        QCOMPARE(servicestest::readAll(u->archivePath()), archive);
        QVERIFY(!QFileInfo::exists(u->partPath()));

        QSignalSpy quit(u, &Updater::quitRequested);
        u->install();
        // Waits for either outcome, so a failed install ends the wait at once and the next line
        // prints its errorText instead of a bare timeout.
        QTRY_VERIFY_WITH_TIMEOUT(quit.count() == 1 || u->state == Updater::Failed, 20000);
        QVERIFY2(quit.count() == 1, qPrintable(u->errorText));
        QCOMPARE(currentTarget(root), QStringLiteral("1.0.13"));
        QVERIFY(QFileInfo(root + QStringLiteral("/1.0.13/VornArdis")).isExecutable());
        // symLinkTarget() gives an absolute path, so the relative "libx.so.1" must resolve inside
        // the final version folder. A link that still pointed into the staging folder would show
        // here.
        QCOMPARE(QFileInfo(root + QStringLiteral("/1.0.13/lib/libx.so")).symLinkTarget(),
                 root + QStringLiteral("/1.0.13/lib/libx.so.1"));
        QVERIFY2(QFileInfo::exists(root + QStringLiteral("/1.0.12/VornArdis")), "the old version stays for going back");
        // install() only switches versions and asks to quit. The new program must not run until
        // startInstalled() is called, so at this point the marker is still missing.
        QVERIFY(!QFileInfo::exists(marker));
        QCOMPARE(u->pendingProgram, root + QStringLiteral("/current/VornArdis"));

        QVERIFY(u->startInstalled());
        QTRY_VERIFY(QFileInfo::exists(marker));
        // The comparison is retried because the file can exist a moment before the script has
        // written its line into it.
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
        // Still the one request from the first download: the second check found the archive on
        // disk and asked for nothing but the manifest.
        QCOMPARE(feed().archiveRequests, 1);
        QSignalSpy quit(u, &Updater::quitRequested);
        u->install();
        QTRY_VERIFY_WITH_TIMEOUT(quit.count() == 1 || u->state == Updater::Failed, 20000);
        QVERIFY2(quit.count() == 1, qPrintable(u->errorText));
        QCOMPARE(currentTarget(root), QStringLiteral("1.0.13"));
        // install() left a program waiting to be started, and this test ends without starting it.
        u->pendingProgram.clear();
    }

    // The column carries an index into the table, so Refusal need not be known to Qt's meta type
    // system.
    void refusedWithNothingRun_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(refusals)); ++i)
            QTest::newRow(refusals[i].tag) << i;
    }
    // Takes an update that would install and breaks it in one way. Bad contents go in before
    // publish(), so hash and size match them and only the unpacker can object. Bad manifest fields
    // go in after it, over an archive that is good. One row waits longer and damages the file on
    // disk after the download.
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
        else if (tag == QLatin1String("chained escaping link"))
            archive = archiveOf({fileEntry(QStringLiteral("VornArdis"), script),
                                 QJsonObject{{"name", "a/b/up"}, {"type", "symlink"}, {"target", "../.."}},
                                 QJsonObject{{"name", "a/b/esc"}, {"type", "symlink"}, {"target", "up/.."}}});
        else if (tag == QLatin1String("hard link"))
            archive = archiveOf({fileEntry(QStringLiteral("VornArdis"), script),
                                 QJsonObject{{"name", "copy"}, {"type", "hardlink"}, {"target", "VornArdis"}}});
        else if (tag == QLatin1String("device file"))
            archive = archiveOf({fileEntry(QStringLiteral("VornArdis"), script), QJsonObject{{"name", "null"}, {"type", "char"}}});
        else if (tag == QLatin1String("set-uid bit"))
            archive = archiveOf({fileEntry(QStringLiteral("VornArdis"), script, QStringLiteral("4755"))});
        else if (tag == QLatin1String("no program file"))
            archive = archiveOf({fileEntry(QStringLiteral("one/VornArdis"), script), fileEntry(QStringLiteral("two/readme"), script)});
        // Without this, an archive that failed to build would be refused for being empty, and the
        // row would pass without testing its case.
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
        // A refused manifest must leave no trace of an offer: no version is kept, and a download()
        // called anyway must not ask for the archive.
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
                // Neither file may stay. A kept part file would make the next try resume from
                // bytes already known to be wrong.
                QVERIFY(!QFileInfo::exists(u->partPath()));
                QVERIFY(!QFileInfo::exists(u->archivePath()));
            } else {
                QTRY_COMPARE_WITH_TIMEOUT(u->state, int(Updater::Ready), 20000);
                if (tag == QLatin1String("tampered on disk")) {
                    QFile file(u->archivePath());
                    QVERIFY(file.open(QIODevice::ReadWrite));
                    // Four bytes in the middle are overwritten and the length stays the same. The
                    // file passed its hash check after the download, so only hashing it again
                    // during install() can find the change.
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
        // Even asked directly, the updater has nothing to start. This comes before the marker
        // check, so a program started by mistake would be noticed too.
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
        // 1.0.12 is the version already running, so this manifest is valid but offers nothing new.
        // In the other row the feed stays as reset() left it, without a manifest, and the check
        // has to fail.
        if (offerAnything)
            publish(QStringLiteral("1.0.12"), goodArchive());
        QSignalSpy upToDate(u, &Updater::upToDate);
        u->check(false);
        // No waiting here: check() must be in Checking as soon as it returns, or the second call
        // would start a check of its own instead of joining the first.
        QCOMPARE(u->state, int(Updater::Checking));
        u->check(true);
        QTRY_VERIFY(u->state != Updater::Checking);
        if (offerAnything) {
            QCOMPARE(u->state, int(Updater::Idle));
            // Exactly one signal: the user's question is neither dropped because a check was
            // already running nor answered twice.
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
        // Stands in for the user. Every 20 ms it looks for an open question, notes its text and
        // presses OK, so the length of boxes is the number of answers shown. The list is declared
        // before the timer and so outlives it.
        QTimer closer;
        connect(&closer, &QTimer::timeout, &closer, [&boxes] {
            if (QuestionCard *card = questions::shown()) {
                boxes << card->bodyText();
                card->answer(QuestionCard::Ok);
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
        // Long enough for the 20 ms timer to notice a question that shouldn't be there. Without
        // the wait the next line could pass before the question had a chance to open.
        QTest::qWait(50);
        QCOMPARE(boxes.size(), 2);
        QVERIFY(host.findChildren<UpdateWindow *>().isEmpty());

        // With the offer known, the check opens the window at once, asking nothing.
        const int before = server->requestCount("GET", QStringLiteral("/downloads/desktop/") + update::platformId() + ".json");
        checkForUpdates(&host);
        // The window is expected right after the call, with no event loop in between, because the
        // known offer needs no new request. The unchanged request count below confirms it.
        QCOMPARE(host.findChildren<UpdateWindow *>().size(), 1);
        QCOMPARE(server->requestCount("GET", QStringLiteral("/downloads/desktop/") + update::platformId() + ".json"), before);
    }

    // A program that is not in a self-updating install (a system package, a build folder) says
    // where to update and downloads nothing.
    void foreignInstallDownloadsNothing()
    {
        reset();
        Updater *u = Updater::instance();
        // Must come after reset(), which sets a valid root. The check still finds the update; only
        // downloading and installing depend on the root.
        u->installRoot.clear();
        publish(QStringLiteral("1.0.13"), goodArchive());
        u->check(true);
        QTRY_COMPARE(u->state, int(Updater::Available));
        QVERIFY(!u->canInstall());
        u->download();
        QCOMPARE(u->state, int(Updater::Failed));
        QCOMPARE(u->errorText, u->installError());
        // Either wording passes, so the test doesn't depend on which of them installError() picks
        // on the machine it runs on.
        QVERIFY(u->errorText.contains(QStringLiteral("не обновляется сама")) || u->errorText.contains(QStringLiteral("менеджер пакетов")));
        QCOMPARE(feed().archiveRequests, 0);
    }

    // The window's two buttons and status line in every state, for an ordinary and a required
    // update: a required one offers no "Позже", but its download can still be cancelled.
    void windowButtonsFollowTheState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("secondary"); // empty: hidden
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("progress");
        const QString later = QStringLiteral("Позже");
        const QString ready = QStringLiteral("Скачано. Программа закроется на пару секунд и откроется уже новой.");
        // The texts follow from the numbers set in the test: 2 * 1048576 bytes are "2,0 МБ", and
        // the 524288 received are "0,5" of them, or 25 %. The decimal sign is a comma.
        QTest::newRow("offered") << int(Updater::Available) << false << "Обновить" << later << "Размер: 2,0 МБ" << false;
        QTest::newRow("offered, required") << int(Updater::Available) << true << "Обновить" << "" << "Размер: 2,0 МБ" << false;
        QTest::newRow("downloading") << int(Updater::Downloading) << false << "Скрыть" << "Отменить"
                                     << "Загрузка: 25 % · 0,5 из 2,0 МБ" << true;
        QTest::newRow("downloading, required") << int(Updater::Downloading) << true << "Скрыть" << "Отменить"
                                               << "Загрузка: 25 % · 0,5 из 2,0 МБ" << true;
        QTest::newRow("checking the download") << int(Updater::Verifying) << false << "Скрыть" << ""
                                               << "Проверяем файл обновления: 0 %" << true;
        QTest::newRow("ready") << int(Updater::Ready) << false << "Перезапустить и обновить" << later << ready << true;
        QTest::newRow("ready, required") << int(Updater::Ready) << true << "Перезапустить и обновить" << "" << ready << true;
        QTest::newRow("failed") << int(Updater::Failed) << false << "Повторить" << later << "Сбой для проверки" << false;
        QTest::newRow("failed, required") << int(Updater::Failed) << true << "Повторить" << "" << "Сбой для проверки" << false;
    }
    void windowButtonsFollowTheState()
    {
        QFETCH(int, state);
        QFETCH(bool, required);
        QFETCH(QString, primary);
        QFETCH(QString, secondary);
        QFETCH(QString, status);
        QFETCH(bool, progress);
        reset();
        Updater *u = Updater::instance();
        u->manifest.version = QStringLiteral("1.0.13");
        u->manifest.size = 2 * 1048576;
        u->manifest.required = required;
        QWidget host;
        host.resize(900, 700);
        host.show();
        // Opened while the updater is still at rest, so what the buttons show below must have come
        // through the changed() signal and not from the window's first look at the state.
        QPointer<UpdateWindow> w = UpdateWindow::open(&host);
        u->state = state;
        u->received = 1048576 / 2;
        u->total = 2 * 1048576;
        u->workDone = 0;
        // A total of zero is the moment before any work has been counted. The Verifying row
        // expects "0 %" for it, so the window must not divide by this number.
        u->workTotal = 0;
        // Set in every row, though only the Failed rows may show it. In the others a leftover
        // error must not push out the normal status line.
        u->errorText = QStringLiteral("Сбой для проверки");
        // The fields were written directly, past the updater's own methods, so the signal that
        // makes the window read them again has to be sent by hand.
        emit u->changed();
        QCOMPARE(w->primaryButton->text(), primary);
        QCOMPARE(w->secondaryButton->isVisible(), !secondary.isEmpty());
        if (!secondary.isEmpty())
            QCOMPARE(w->secondaryButton->text(), secondary);
        QCOMPARE(w->statusLabel->text(), status);
        QCOMPARE(w->progressBar->isVisible(), progress);
        QCOMPARE(w->plateLabel->text(), QStringLiteral("1.0.12 → 1.0.13"));
        // The state was made up and no download stands behind it, so it is put back to rest before
        // the window goes.
        u->state = Updater::Idle;
        u->received = u->total = 0;
        delete w;
    }

    // Through the window: "Обновить" starts the download, "Скрыть" closes the window while it goes
    // on, "Отменить" stops it keeping what has arrived, and "Обновить" again resumes from there.
    void windowCancelsAndResumes()
    {
        reset();
        Updater *u = Updater::instance();
        const QByteArray archive = goodArchive(300000);
        const qint64 part = archive.size() / 3;
        publish(QStringLiteral("1.0.13"), archive);
        u->check(false);
        QTRY_COMPARE(u->state, int(Updater::Available));
        QWidget host;
        host.resize(900, 700);
        host.show();

        // Hidden while downloading: the download goes on.
        feed().holdOnce = part;
        QPointer<UpdateWindow> w = UpdateWindow::open(&host);
        QCOMPARE(w->primaryButton->text(), QStringLiteral("Обновить"));
        w->primaryButton->click();
        QCOMPARE(u->state, int(Updater::Downloading));
        QCOMPARE(w->primaryButton->text(), QStringLiteral("Скрыть"));
        // The server holds its answer after this many bytes, so the download neither ends nor
        // fails and the steps below can act while it is in progress.
        QTRY_COMPARE(u->received, part);
        w->primaryButton->click();
        // The QPointer turns null only when the window is really destroyed, not just hidden. This
        // may happen after the click returns, hence the wait.
        QTRY_VERIFY(!w);
        QCOMPARE(u->state, int(Updater::Downloading));

        // Cancelled from a window opened again: back to the offer, the part file kept.
        w = UpdateWindow::open(&host);
        QCOMPARE(w->secondaryButton->text(), QStringLiteral("Отменить"));
        w->secondaryButton->click();
        QTRY_COMPARE(u->state, int(Updater::Available));
        QVERIFY2(w && w->isVisible(), "the window stays open after a cancel");
        QCOMPARE(w->primaryButton->text(), QStringLiteral("Обновить"));
        QCOMPARE(w->secondaryButton->text(), QStringLiteral("Позже"));
        // A cancel is not a failure: the offer comes back without an error text, and the part file
        // keeps the third that arrived.
        QVERIFY(u->errorText.isEmpty());
        QCOMPARE(QFileInfo(u->partPath()).size(), part);

        // Resumed from where it stopped.
        w->primaryButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(u->state, int(Updater::Ready), 20000);
        QCOMPARE(feed().lastRange, QByteArray("bytes=") + QByteArray::number(part) + '-');
        // One request was held and cancelled, one resumed. The hold applies once, so the second
        // answer runs to the end.
        QCOMPARE(feed().archiveRequests, 2);
        QCOMPARE(servicestest::readAll(u->archivePath()), archive);
        QCOMPARE(w->primaryButton->text(), QStringLiteral("Перезапустить и обновить"));
        delete w;
    }

    // The release tool makes its secret key file new and owner-only from the start, never through a
    // name planted before it (an existing file, a link, even a dangling one); the key it prints
    // checks the manifests it signs.
    void signingToolKeepsItsKeyToItself()
    {
        const QString tool = QStringLiteral(VORN_UPDATE_SIGN);
        // Returns the tool's exit code, or -1 if it crashed or didn't finish within 30 seconds. A
        // refusal is tested as "not 0", which -1 would satisfy too; the later keygen run that must
        // return 0 shows that the tool does start.
        auto runTool = [&](const QStringList &args, QByteArray *out = nullptr) {
            QProcess p;
            p.start(tool, args);
            if (!p.waitForFinished(30000))
                return -1;
            if (out)
                *out = p.readAllStandardOutput();
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        const QString dir = base.path() + QStringLiteral("/signing");
        QVERIFY(QDir().mkpath(dir));

        // The link exists but its target does not. An ordinary open for writing would follow the
        // link and create the target, so the missing target is the proof that the tool didn't.
        const QString planted = dir + QStringLiteral("/planted-target");
        QVERIFY(QFile::link(planted, dir + QStringLiteral("/dangling.key")));
        QVERIFY(runTool({QStringLiteral("keygen"), dir + QStringLiteral("/dangling.key")}) != 0);
        QVERIFY2(!QFileInfo::exists(planted), "the key went through a planted link");

        QFile existing(dir + QStringLiteral("/existing.key"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("mine\n");
        existing.close();
        QVERIFY(runTool({QStringLiteral("keygen"), existing.fileName()}) != 0);
        // A non-zero exit alone could still hide a file that was emptied first, so the old
        // contents must be intact.
        QCOMPARE(servicestest::readAll(existing.fileName()), QByteArray("mine\n"));

        const QString keyFile = dir + QStringLiteral("/release.key");
        QByteArray publicHex;
        QCOMPARE(runTool({QStringLiteral("keygen"), keyFile}, &publicHex), 0);
        struct stat st {};
        // lstat() looks at the name itself. stat() would follow a link and report the file behind
        // it as regular.
        QCOMPARE(::lstat(QFile::encodeName(keyFile).constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        // The mask 07777 takes in the set-uid, set-gid and sticky bits as well, so the mode must
        // be exactly 0600 with nothing added.
        QCOMPARE(int(st.st_mode & 07777), 0600);
        // The file holds the key as hex text, so the 64 bytes stand in it as 128 digits. The trim
        // drops a line end around them.
        QCOMPARE(QByteArray::fromHex(servicestest::readAll(keyFile).trimmed()).size(), 64);

        const QString archive = dir + QStringLiteral("/update.tar.gz");
        QVERIFY(makeArchive(archive, {fileEntry(QStringLiteral("VornArdis"), QStringLiteral("#!/bin/sh\n"))}));
        QByteArray document;
        QCOMPARE(runTool({QStringLiteral("publish"), keyFile, archive, QStringLiteral("1.0.13"),
                          QStringLiteral("/downloads/desktop/u.tar.gz"), QStringLiteral("Заметки")},
                         &document),
                 0);
        QString error;
        // The public key is the one keygen printed, so this proves that both halves belong
        // together and that the signed document carries the version and hash of the very archive
        // given to the tool.
        const QJsonObject manifest = update::openSignedManifest(document.trimmed(), QByteArray::fromHex(publicHex.trimmed()), &error);
        QVERIFY2(!manifest.isEmpty(), qPrintable(error));
        QCOMPARE(manifest.value("version").toString(), QStringLiteral("1.0.13"));
        QCOMPARE(manifest.value("sha256").toString(), sha256Hex(servicestest::readAll(archive)));
        // The same document under a different public key must give an empty object. Without this,
        // a check that accepts everything would pass the lines above.
        QVERIFY(update::openSignedManifest(document.trimmed(), testKey().publicKey, &error).isEmpty());
    }

    void laterStoresVersionAndTime()
    {
        reset();
        Updater *u = Updater::instance();
        u->manifest.version = QStringLiteral("1.0.13");
        u->later();
        const QString stored = QSettings().value(QStringLiteral("updateLater")).toString();
        // The stored text is the version, a "|" and a UTC time to the second. The pattern is tied
        // to both ends, so milliseconds, a local offset instead of "Z", or anything after it would
        // fail.
        QVERIFY2(QRegularExpression(QStringLiteral("^1\\.0\\.13\\|\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(stored).hasMatch(),
                 qPrintable(stored));
    }
};

// QApplication and not a core application, because several tests show real windows and click their
// buttons.
VORN_TEST_MAIN_WITH(UpdaterTest, QApplication, QStringLiteral("VornArdis"), servicestest::isolate(), (void)0)
#include "tst_updater.moc"
