// The track menu's entries, the quality menu, and downloads in both qualities into the music
// folder against the stand-in: streamed into a file that appears only when complete, the token
// only for the service's own addresses, and every failure reported.
#include "music/songmenu.h"
#include "store/store.h"
#include "tests/music/music_env.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QSignalSpy>
#include <QWidgetAction>

using namespace musictest;

// Calls the download and menu functions directly and judges them by the messages of
// Store::problem, the bytes on disk and the server's request log. initTestCase() registers one
// track in two qualities, and song() builds the client's view of it for the tests. A download is
// expected to report twice, first that the file is being prepared and then the outcome, which is
// why the tests wait for the second message. Qt Test runs the slots in declared order and the
// music folder is shared, so files saved by one test are still there for the next.
class TestMusicDownload : public QObject
{
    Q_OBJECT

    std::unique_ptr<dev::Server> server;
    // Paths of the source fixtures, kept so that saved files can be compared with them byte for
    // byte.
    QString low, high;
    QString trackId;
    QList<QUrl> opened;

    // The id is what ties this hand-made song to the registered track. Each call returns a fresh
    // value, so a test can change fields without touching the others.
    music::Song song()
    {
        music::Song s;
        s.id = trackId;
        s.title = QStringLiteral("Загрузка");
        s.canDownload = true;
        s.kbps = 320;
        s.composerId = QStringLiteral("u4");
        return s;
    }

    // The expected target path. The registered base name a/b\c must come out as a_b_c, with both
    // separators replaced, so the file lands directly in the music folder.
    QString saved(const QString &extension) const
    {
        return musicui::musicDir() + QStringLiteral("/Оля Ветер — a_b_c.") + extension;
    }

    // The entries of the menu that opens next, read while it is open, then closed.
    QStringList entriesOfNextMenu(const std::function<void()> &open)
    {
        QStringList texts;
        bool looked = false;
        // Armed before open() is called, because a menu that runs its own event loop blocks there
        // and this callback then fires inside that loop. It writes to locals by reference, so the
        // function has to wait for it before returning.
        QTimer::singleShot(200, this, [&texts, &looked] {
            // Set before the popup is looked for, so that a menu that did not open ends the wait
            // at once with an empty list instead of using up the two seconds.
            looked = true;
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // A widget action has no text to compare, so it is noted by a marker; separators are
            // left out. The expected lists of the tests follow the same convention.
            for (QAction *a : menu->actions()) {
                if (qobject_cast<QWidgetAction *>(a))
                    texts << QStringLiteral("[header]");
                else if (!a->isSeparator())
                    texts << a->text();
            }
            // Ends the menu's event loop, if it runs one, so that open() can return.
            menu->close();
        });
        open();
        (void)QTest::qWaitFor([&] { return looked; }, 2000);
        return texts;
    }

public slots:
    // Stands in for the desktop's file manager. QDesktopServices calls it by name, so it has to
    // stay a slot with this exact name and a QUrl argument.
    void open(const QUrl &url) { opened.append(url); }

private slots:
    void initTestCase()
    {
        QVERIFY(startSignedIn(server));
        low = toneFixture(QStringLiteral("low.mp3"), 1.0);
        high = toneFixture(QStringLiteral("high.flac"), 1.0);
        // A skip in initTestCase() skips the whole class, so the tests below can rely on both
        // fixtures.
        if (low.isEmpty() || high.isEmpty())
            QSKIP("sox or ffmpeg is missing");
        dev::Media &media = dev::Media::of(*server);
        media.putFile(QStringLiteral("/media/fixtures/low.mp3"), low, "audio/mpeg");
        media.putFile(QStringLiteral("/media/fixtures/high.flac"), high, "audio/flac");
        dev::MusicTrack &t = dev::Music::of(*server).add(QStringLiteral("u4"), QStringLiteral("Загрузка"), QStringLiteral("/media/fixtures/low.mp3"));
        // The two qualities differ in format, so mixing them up would show both in the extension
        // and in the bytes.
        t.qualities.insert(QStringLiteral("low"), QStringLiteral("/media/fixtures/low.mp3"));
        t.qualities.insert(QStringLiteral("high"), QStringLiteral("/media/fixtures/high.flac"));
        t.fileBase = QStringLiteral("a/b\\c"); // the service's name must not leave the folder
        // Tests that change the track later look it up by this id and do not hold on to the
        // reference.
        trackId = t.id;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
    }

    // The registration points at this object, so it is taken back before the object goes.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void downloadsBothQualitiesIntoTheMusicFolder()
    {
        QSignalSpy problem(Store::instance(), &Store::problem);
        for (const QString &quality : {QStringLiteral("low"), QStringLiteral("high")}) {
            opened.clear();
            problem.clear();
            musicui::startDownload(song(), quality);
            // The first message is emitted inside startDownload() itself, before the event loop
            // runs. The wait() below therefore sees the outcome and not this message.
            QCOMPARE(problem.size(), 1);
            QCOMPARE(problem.at(0).at(0).toString(), QStringLiteral("Готовлю файл…"));
            QVERIFY(problem.wait(10000));
            QCOMPARE(problem.last().at(0).toString(), QStringLiteral("Трек сохранён в «Музыка/ВорнАрдис»"));
            const QString file = saved(quality == QLatin1String("low") ? QStringLiteral("mp3") : QStringLiteral("flac"));
            QCOMPARE(readAll(file), readAll(quality == QLatin1String("low") ? low : high));
            // The folder is opened, not the track, and just once per download, as opened is
            // cleared at the start of each round.
            QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(musicui::musicDir())});
        }
        QCOMPARE(QDir(musicui::musicDir()).entryList(QDir::Files).size(), 2); // no temporary leftovers
    }

    void theServicesOwnAddressGetsTheTokenAnotherHostDoesNot()
    {
        server->clearRequestLog();
        QSignalSpy first(Store::instance(), &Store::problem);
        musicui::startDownload(song(), QStringLiteral("low"));
        QVERIFY(waitFor([&] { return first.size() == 2; }));
        // Exactly one request also proves that the loop below has an entry to check.
        QCOMPARE(server->requestCount("GET", QStringLiteral("/media/fixtures/low.mp3")), 1);
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.path == QLatin1String("/media/fixtures/low.mp3"))
                QVERIFY(r.headers.value("authorization").startsWith("Bearer "));

        // The quality now names an absolute address in place of a path. The server still answers
        // and logs it, which lets the test look for the authorization header.
        dev::Music::of(*server).track(trackId)->qualities.insert(QStringLiteral("high"),
                                                                 server->baseUrl() + QStringLiteral("/media/fixtures/high.flac"));
        server->clearRequestLog();
        QSignalSpy problem(Store::instance(), &Store::problem);
        musicui::startDownload(song(), QStringLiteral("high"));
        QVERIFY(waitFor([&] { return problem.size() >= 2; }));
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.path == QLatin1String("/media/fixtures/high.flac"))
                QVERIFY(!r.headers.contains("authorization"));
        // Put back, because later tests download this quality by its relative path.
        dev::Music::of(*server).track(trackId)->qualities.insert(QStringLiteral("high"), QStringLiteral("/media/fixtures/high.flac"));
    }

    void aSecondDownloadReplacesTheFirst()
    {
        // A file with other content at the target path; comparing the whole result shows that it
        // was replaced, neither kept nor appended to.
        QFile stale(saved(QStringLiteral("mp3")));
        QVERIFY(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stale.write("old");
        stale.close();
        QSignalSpy problem(Store::instance(), &Store::problem);
        musicui::startDownload(song(), QStringLiteral("low"));
        QVERIFY(waitFor([&] { return problem.size() == 2; }));
        QCOMPARE(readAll(saved(QStringLiteral("mp3"))), readAll(low));
    }

    void aFailedTransferKeepsWhatWasThere()
    {
        QFile earlier(saved(QStringLiteral("mp3")));
        QVERIFY(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        earlier.write("earlier");
        earlier.close();
        // The failure is set on the media path, so asking for the file's address still works and
        // it is the transfer itself that breaks.
        dev::Media::of(*server).failWith(QStringLiteral("/media/fixtures/low.mp3"), 500, 1);
        QSignalSpy problem(Store::instance(), &Store::problem);
        musicui::startDownload(song(), QStringLiteral("low"));
        QVERIFY(waitFor([&] { return problem.size() == 2; }));
        QCOMPARE(problem.last().at(0).toString(), QStringLiteral("Не удалось скачать"));
        // The old content can survive just because the transfer does not write into the target
        // file before it is complete.
        QCOMPARE(readAll(saved(QStringLiteral("mp3"))), QByteArray("earlier"));
    }

    void aFolderThatCannotBeWrittenIsReported()
    {
        // A file where the folder should be: nothing can be created inside it, not even by root.
        QDir(musicui::musicDir()).removeRecursively();
        // Opening for writing and closing again leaves an empty file under the folder's own name.
        QFile blocker(musicui::musicDir());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSignalSpy problem(Store::instance(), &Store::problem);
        musicui::startDownload(song(), QStringLiteral("high"));
        QVERIFY(waitFor([&] { return problem.size() == 2; }));
        QCOMPARE(problem.last().at(0).toString(), QStringLiteral("Не удалось сохранить файл"));
        // The failed download must not have cleared the obstacle away to make its folder.
        QVERIFY(QFileInfo(musicui::musicDir()).isFile());
        // Frees the path, so that the folder can be created there again.
        QFile::remove(musicui::musicDir());
    }

    void refusalsAndAnswersWithoutAFileSayWhy()
    {
        QSignalSpy problem(Store::instance(), &Store::problem);
        dev::MusicTrack &closed = dev::Music::of(*server).add(QStringLiteral("u4"), QStringLiteral("Закрыт"), QStringLiteral("/x.mp3"));
        closed.allowDownload = 0;
        // The copy still has canDownload set, so the refusal has to come from the server's answer
        // and not from the client's own flag.
        music::Song s = song();
        s.id = closed.id;
        musicui::startDownload(s, QStringLiteral("low"));
        QVERIFY(waitFor([&] { return problem.size() == 2; }));
        QCOMPARE(problem.last().at(0).toString(), QStringLiteral("Композитор не разрешил скачивать этот трек"));

        // A successful answer that holds a file name but no address. The id in the route is a
        // literal, and the song below takes the same one to reach it.
        server->route("GET", "/api/music/tracks/nourl/download", [](const dev::Request &) {
            return dev::Response::data(QJsonObject{{"fileName", "x.mp3"}});
        });
        s.id = QStringLiteral("nourl");
        // Cleared so that waiting for two messages counts those of this second download alone.
        problem.clear();
        musicui::startDownload(s, QStringLiteral("low"));
        QVERIFY(waitFor([&] { return problem.size() == 2; }));
        QCOMPARE(problem.last().at(0).toString(), QStringLiteral("Не удалось скачать"));
    }

    void theQualityMenuNamesTheBitRate_data()
    {
        QTest::addColumn<int>("kbps");
        QTest::addColumn<QString>("high");
        // Zero and negative bit rates both mean that it is unknown, and the entry then leaves out
        // the number and the dash before it.
        QTest::newRow("unknown") << 0 << QStringLiteral("Высокое качество");
        QTest::newRow("negative") << -1 << QStringLiteral("Высокое качество");
        QTest::newRow("320") << 320 << QStringLiteral("Высокое качество — 320 кбит/с");
    }
    void theQualityMenuNamesTheBitRate()
    {
        QFETCH(int, kbps);
        QWidget parent;
        parent.show();
        music::Song s = song();
        s.kbps = kbps;
        // With a parent widget, download() asks for the quality in a menu first; the menu is
        // closed without a choice, so nothing is downloaded here.
        const QStringList entries = entriesOfNextMenu([&] { musicui::download(&parent, s); });
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries.at(0), QStringLiteral("Обычное качество — MP3, 128 кбит/с"));
        QTEST(entries.at(1), "high");
        QCOMPARE(entries.at(2), QStringLiteral("Скачивание — с VIP. Файл ляжет в «Музыка/ВорнАрдис»."));
    }

    void theTrackMenuFitsTheTrackAndTheUser_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("canDownload");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("liked");
        QTest::addColumn<QStringList>("entries");
        const QString fav = QStringLiteral("В избранное");
        const QString unfav = QStringLiteral("Убрать из избранного");
        const QString dl = QStringLiteral("Скачать");
        const QString profile = QStringLiteral("Профиль композитора");
        const QString edit = QStringLiteral("Изменить трек");
        const QString del = QStringLiteral("Удалить трек");
        const QString report = QStringLiteral("Пожаловаться");
        const QString head = QStringLiteral("[header]");
        // The rows fix three rules. A listener gets the download entry when canDownload is set,
        // while the composer gets it regardless. A hidden track loses both download and
        // favourites, even with canDownload set. Edit and delete go to the composer, report to
        // everybody else.
        QTest::newRow("listener") << false << true << false << false << QStringList{head, dl, fav, profile, report};
        QTest::newRow("listener, no download") << false << false << false << true << QStringList{head, unfav, profile, report};
        QTest::newRow("own, download off") << false << false << true << false << QStringList{head, dl, fav, profile, edit, del};
        QTest::newRow("own, hidden") << true << true << true << false << QStringList{head, profile, edit, del};
        QTest::newRow("listener, hidden") << true << true << false << false << QStringList{head, profile, report};
    }
    void theTrackMenuFitsTheTrackAndTheUser()
    {
        QFETCH(bool, hidden);
        QFETCH(bool, canDownload);
        QFETCH(bool, mine);
        QFETCH(bool, liked);
        QWidget parent;
        parent.show();
        music::Song s = song();
        s.hidden = hidden;
        s.canDownload = canDownload;
        s.liked = liked;
        // The session belongs to u1, so the composer's id alone decides whether the track counts
        // as the user's own.
        s.composerId = mine ? QStringLiteral("u1") : QStringLiteral("u4");
        const QStringList entries = entriesOfNextMenu([&] { musicui::songMenu(&parent, s, QPoint(100, 100), {}, {}, {}); });
        QTEST(entries, "entries");
    }
};

VORN_TEST_MAIN_WITH(TestMusicDownload, QApplication, QStringLiteral("VornArdis"), servicestest::isolate(), (void)0)
#include "tst_musicdownload.moc"
