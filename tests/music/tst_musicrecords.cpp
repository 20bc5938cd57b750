// Track records and their readers, the display helpers, the music account and likes against the
// stand-in.
#include "music/account.h"
#include "music/player.h"
#include "music/song.h"
#include "store/store.h"
#include "tests/music/music_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QApplication>
#include <QSignalSpy>
#include <QTcpServer>

using namespace musictest;

class TestMusicRecords : public QObject
{
    Q_OBJECT

    std::unique_ptr<dev::Server> server;

    // Malformed JSON gives an empty object and no error, so a slip in a literal shows up as fields
    // left at their defaults.
    static QJsonObject object(const char *json) { return QJsonDocument::fromJson(json).object(); }

private slots:
    void initTestCase()
    {
        QVERIFY(startSignedIn(server));
    }

    // A value of the wrong type is treated like a missing one instead of being converted.
    // allowDownload has three states because "not said" must differ from "no": -1 for absent or
    // not a boolean, 0 for false and 1 for true.
    void readsEachFieldByItsRule_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("allowDownload");
        QTest::addColumn<QString>("composerName");
        QTest::addColumn<qint64>("plays");
        QTest::addColumn<int>("durationMs");
        QTest::newRow("no allowDownload") << QByteArray(R"({"id":"a"})") << -1 << QString() << qint64(0) << 0;
        QTest::newRow("allowDownload text") << QByteArray(R"({"allowDownload":"true"})") << -1 << QString() << qint64(0) << 0;
        QTest::newRow("allowDownload false") << QByteArray(R"({"allowDownload":false})") << 0 << QString() << qint64(0) << 0;
        QTest::newRow("allowDownload true") << QByteArray(R"({"allowDownload":true})") << 1 << QString() << qint64(0) << 0;
        // The four-letter text "null" counts as no name, just like a JSON null, so it never shows
        // up as a composer.
        QTest::newRow("name text null") << QByteArray(R"({"composerName":"null"})") << -1 << QString() << qint64(0) << 0;
        QTest::newRow("name json null") << QByteArray(R"({"composerName":null})") << -1 << QString() << qint64(0) << 0;
        QTest::newRow("name") << QByteArray(R"({"composerName":"Оля"})") << -1 << QStringLiteral("Оля") << qint64(0) << 0;
        // Above 2147483647, the largest 32-bit int, so the count has to be carried in 64 bits all
        // the way.
        QTest::newRow("big plays") << QByteArray(R"({"plays":2500000000})") << -1 << QString() << qint64(2500000000LL) << 0;
        // Plays and length treat fractions differently: 12.9 plays are cut to 12, whereas a length
        // of 1234.5 is not a whole int and reads as 0.
        QTest::newRow("fractional plays") << QByteArray(R"({"plays":12.9})") << -1 << QString() << qint64(12) << 0;
        QTest::newRow("fractional length") << QByteArray(R"({"durationMs":1234.5})") << -1 << QString() << qint64(0) << 0;
        QTest::newRow("length text") << QByteArray(R"({"durationMs":"1000"})") << -1 << QString() << qint64(0) << 0;
        QTest::newRow("length") << QByteArray(R"({"durationMs":61000})") << -1 << QString() << qint64(0) << 61000;
        // A whole number, but too large for an int, so it falls back to 0 as well instead of
        // wrapping round.
        QTest::newRow("huge length") << QByteArray(R"({"durationMs":1e12})") << -1 << QString() << qint64(0) << 0;
    }
    void readsEachFieldByItsRule()
    {
        QFETCH(QByteArray, json);
        const music::Song s = music::readSong(QJsonDocument::fromJson(json).object());
        QTEST(s.allowDownload, "allowDownload");
        QTEST(s.composerName, "composerName");
        QTEST(s.plays, "plays");
        QTEST(s.durationMs, "durationMs");
    }

    void readsAWholeTrack()
    {
        const music::Song s = music::readSong(object(
            R"({"id":"t1","title":"Ветер","genre":"Эмбиент","audioUrl":"/a.mp3","coverUrl":"/c.png","coverTallUrl":"/t.png",
                "description":"о","durationMs":30000,"likes":3,"kbps":320,"plays":7,"liked":true,"hidden":"yes",
                "canDownload":true,"hiddenReason":"","createdAt":"2026-01-02T03:04:05.678Z","composerId":"u4",
                "composerName":"Оля","composerAvatar":"/av.png"})"));
        QCOMPARE(s.id, QStringLiteral("t1"));
        QCOMPARE(s.title, QStringLiteral("Ветер"));
        QCOMPARE(s.kbps, 320);
        QCOMPARE(s.likes, 3);
        QVERIFY(s.liked);
        QVERIFY(!s.hidden); // a text is not a boolean
        QVERIFY(s.canDownload);
        // The milliseconds survive, and the trailing Z makes the time UTC, so the result does not
        // depend on the machine's time zone.
        QCOMPARE(s.createdAt, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC));
        QCOMPARE(s.composerAvatar, QStringLiteral("/av.png"));
    }

    void readsListsOnlyFromArrays()
    {
        QVERIFY(music::readSongs(QJsonObject{{"id", "x"}}).isEmpty());
        QVERIFY(music::readSongs(QJsonValue()).isEmpty());
        // An array entry that is not an object still yields a song, with its fields at their
        // defaults. The list therefore keeps the length of the array.
        const QList<music::Song> one = music::readSongs(QJsonArray{42});
        QCOMPARE(one.size(), 1);
        QVERIFY(one.first().id.isEmpty());
        QCOMPARE(one.first().allowDownload, -1);
        const QList<music::Song> two = music::readSongs(QJsonArray{QJsonObject{{"id", "a"}}, QJsonObject{{"id", "b"}}});
        QCOMPARE(two.size(), 2);
        QCOMPARE(two.at(1).id, QStringLiteral("b"));
    }

    // Seconds are cut, not rounded, so 999 ms is still 0:00, and 61000 ms is 61 s, or 1:01.
    // Negative lengths show as zero. Minutes do not roll over into hours: 3600000 ms is 60:00.
    void formatsDurations_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << -5 << QStringLiteral("0:00");
        QTest::newRow("zero") << 0 << QStringLiteral("0:00");
        QTest::newRow("under a second") << 999 << QStringLiteral("0:00");
        QTest::newRow("a minute and one") << 61000 << QStringLiteral("1:01");
        QTest::newRow("ten seconds") << 10000 << QStringLiteral("0:10");
        QTest::newRow("an hour") << 3600000 << QStringLiteral("60:00");
    }
    void formatsDurations()
    {
        QFETCH(int, ms);
        QTEST(music::formatDuration(ms), "text");
    }

    // The unit is chosen from the count before rounding. 999999 is below a million, so it is
    // divided by 1000 to 999.999 and rounded to one decimal, which reads 1000,0 in thousands.
    // Millions are the largest unit, so three billion stays 3000,0 millions.
    void formatsCounts_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("999") << qint64(999) << QStringLiteral("999");
        QTest::newRow("1000") << qint64(1000) << QStringLiteral("1,0 тыс.");
        QTest::newRow("1500") << qint64(1500) << QStringLiteral("1,5 тыс.");
        QTest::newRow("12000") << qint64(12000) << QStringLiteral("12,0 тыс.");
        QTest::newRow("999999") << qint64(999999) << QStringLiteral("1000,0 тыс.");
        QTest::newRow("1234567") << qint64(1234567) << QStringLiteral("1,2 млн");
        QTest::newRow("2500000") << qint64(2500000) << QStringLiteral("2,5 млн");
        QTest::newRow("three billion") << qint64(3000000000LL) << QStringLiteral("3000,0 млн");
    }
    void formatsCounts()
    {
        QFETCH(qint64, n);
        QTEST(music::formatCount(n), "text");
    }

    void choosesPluralForms_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("form");
        for (qint64 n : {1, 21, 101})
            QTest::addRow("%lld", n) << n << QStringLiteral("трек");
        for (qint64 n : {2, 4, 22, 104})
            QTest::addRow("%lld", n) << n << QStringLiteral("трека");
        // Zero and five take the third form by their last digit. 11, 12 and 14 would follow 1, 2
        // and 4 by that digit alone, so the last two have to be looked at first; 111 and 112 show
        // that the hundreds do not matter.
        for (qint64 n : {0, 5, 11, 12, 14, 111, 112})
            QTest::addRow("%lld", n) << n << QStringLiteral("треков");
    }
    void choosesPluralForms()
    {
        QFETCH(qint64, n);
        QTEST(music::plural(n, QStringLiteral("трек"), QStringLiteral("трека"), QStringLiteral("треков")), "form");
    }

    void accountFollowsGoodRepliesOnly()
    {
        music::Account *account = music::Account::instance();
        QSignalSpy changed(account, &music::Account::changed);
        // Just the first load gets the 500. The second one below goes through, which shows that a
        // failure does not block a later try.
        server->addHttpFault({QStringLiteral("/api/music/me"), 500, 0, 1, QByteArray()});
        account->load();
        QTest::qWait(300);
        QVERIFY(waitFor([&] { return server->requestCount("GET", QStringLiteral("/api/music/me")) >= 1; }));
        // Gives the failed reply time to be handled, so that no signal means it was ignored and
        // not that it was still on its way.
        QTest::qWait(100);
        QCOMPARE(changed.size(), 0);
        QVERIFY(!account->loaded);

        account->load();
        QVERIFY(changed.wait(5000));
        QVERIFY(account->loaded);
        QVERIFY(!account->isComposer);
        QVERIFY(account->applicationStatus.isEmpty());

        // Fed in directly, without a request. The literal is raw, so the JSON parser is what turns
        // the backslash and n into a line break, and "downloads" as a text counts as false, as in
        // the song reader.
        account->apply(object(R"({"isComposer":true,"composerName":"null","application":{"status":"pending","pseudonym":"Оля"},
                                  "profile":{"ownAvatar":true,"downloads":"yes","links":"a\nb"}})"));
        QVERIFY(account->isComposer);
        QVERIFY(account->composerName.isEmpty());
        QCOMPARE(account->applicationStatus, QStringLiteral("pending"));
        QVERIFY(account->ownAvatar);
        QVERIFY(!account->downloads);
        QCOMPARE(account->links, QStringLiteral("a\nb"));
    }

    void likesAndUnlikesThroughTheService()
    {
        dev::MusicTrack &t = dev::Music::of(*server).add(QStringLiteral("u4"), QStringLiteral("Лайк"), QString());
        const QString id = t.id;
        music::Song song;
        song.id = id;
        QList<QPair<bool, int>> results;
        music::like(song, [&](bool liked, int likes) { results.append({liked, likes}); });
        QVERIFY(waitFor([&] { return results.size() == 1; }));
        QCOMPARE(results.at(0), qMakePair(true, 1));
        QVERIFY(dev::Music::of(*server).track(id)->likedBy.contains(QStringLiteral("u1")));
        // like() takes its direction from the song it is given: not liked sends a like, liked
        // takes it back. The copy has to be updated by hand, or the second call would ask for the
        // same thing again.
        song.liked = true;
        song.likes = 1;
        music::like(song, [&](bool liked, int likes) { results.append({liked, likes}); });
        QVERIFY(waitFor([&] { return results.size() == 2; }));
        QCOMPARE(results.at(1), qMakePair(false, 0));
        QCOMPARE(song.likes, 1); // the caller's copy is the caller's to change
    }

    // When the answer leaves the new state out, the opposite of the song's own state is reported,
    // with its count moved by one. From not liked and 0 that gives true and 1; from liked and 0 it
    // would be -1, which is held at 0.
    void aBareLikeAnswerFallsBackToTheWish()
    {
        // An answer with neither "liked" nor "likes".
        server->route("POST", "/api/music/tracks/bare/like", [](const dev::Request &) { return dev::Response::data(QJsonObject()); });
        server->route("DELETE", "/api/music/tracks/bare/like", [](const dev::Request &) { return dev::Response::data(QJsonObject()); });
        music::Song song;
        song.id = QStringLiteral("bare");
        QList<QPair<bool, int>> results;
        music::like(song, [&](bool liked, int likes) { results.append({liked, likes}); });
        QVERIFY(waitFor([&] { return results.size() == 1; }));
        QCOMPARE(results.at(0), qMakePair(true, 1));
        song.liked = true;
        song.likes = 0;
        music::like(song, [&](bool liked, int likes) { results.append({liked, likes}); });
        QVERIFY(waitFor([&] { return results.size() == 2; }));
        QCOMPARE(results.at(1), qMakePair(false, 0)); // never below zero
    }

    void aFailedLikeSaysWhyAndCallsNothing()
    {
        QSignalSpy problem(Store::instance(), &Store::problem);
        music::Song song;
        song.id = QStringLiteral("missing");
        bool called = false;
        music::like(song, [&](bool, int) { called = true; });
        QVERIFY(problem.wait(5000));
        QCOMPARE(problem.last().at(0).toString(), QStringLiteral("Трек не найден"));

        // No service at all.
        QTcpServer closed;
        // Listening briefly yields a free port number. Once the socket is closed nothing answers
        // there, so the connection is refused at once and the test need not sit through a timeout.
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        QSettings().setValue(QStringLiteral("serviceUrl"), QStringLiteral("http://127.0.0.1:%1").arg(port));
        song.id = QStringLiteral("t1");
        music::like(song, [&](bool, int) { called = true; });
        QVERIFY(problem.wait(5000));
        QCOMPARE(problem.last().at(0).toString(), QStringLiteral("Нет связи с сервером"));
        // Covers both failures, as the flag was never reset in between.
        QVERIFY(!called);
        useService(*server);
    }

    void identifiersThatAreNotPlainNeverReachAPath()
    {
        QSignalSpy problem(Store::instance(), &Store::problem);
        server->clearRequestLog();
        music::Song song;
        // Put into the like address as it stands, this would climb two levels:
        // /api/music/tracks/../../chats/c1/leave?/like resolves to /api/chats/c1/leave, with the
        // rest as a query. The identifier has to be refused before an address is built.
        song.id = QStringLiteral("../../chats/c1/leave?");
        bool called = false;
        music::like(song, [&](bool, int) { called = true; });
        // Compared without any waiting, so the refusal must be reported inside the call itself.
        QCOMPARE(problem.size(), 1);
        // A request sent by mistake would reach the log a little later, so the empty log means
        // something only after a pause.
        QTest::qWait(200);
        QVERIFY(!called);
        QVERIFY(server->requestLog().isEmpty());
    }
};

VORN_TEST_MAIN_WITH(TestMusicRecords, QApplication, QStringLiteral("VornArdis"), servicestest::isolate(), (void)0)
#include "tst_musicrecords.moc"
