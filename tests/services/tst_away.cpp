// Away status and business hours: the texts of the chat header and the information panel, the
// reader (stamps are UTC), and the cached fetch against the stand-in.
#include "tests/services/services_env.h"

#include "core/clock.h"
#include "services/away.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimeZone>

#include <memory>

using namespace servicestest;

// Follows away data from JSON to screen text: parsePublic fills a record, the text functions turn
// it into Russian lines, and fetch gets it from the server and keeps it for a minute. init gives
// each test a new signed-in server, but fetched records outlive a test, so cleanup forgets the
// users that were loaded. Where a result depends on the current time, a ManualClock stands in for
// the real one while its Scope lives, which makes "today" and the cache's last millisecond exact.
class AwayTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<dev::Server> server;

private Q_SLOTS:
    void init()
    {
        QVERIFY(startSignedIn(server));
    }
    void cleanup()
    {
        // Without this a record cached by one test would answer the next one's fetch. After
        // businessHoursComeFromTheService, for instance, u3 would be served from the cache and the
        // request count expected in failuresAndBadIdsNeverCallBack would stay at 0.
        away::forget(QStringLiteral("u2"));
        away::forget(QStringLiteral("u3"));
        server.reset();
    }

    void stampsWithoutZoneAreUtc()
    {
        const away::Public r = away::parsePublic(QJsonDocument::fromJson(R"({
            "status": {"kind": "busy", "text": "на встрече", "until": "2026-03-01T12:30:00.000"},
            "business": {"hours": [{"day": 1, "from": 540, "to": 1080}, {"day": "x"}],
                         "timeZone": "Europe/Moscow", "openNow": true,
                         "nextChange": "2026-03-01T15:00:00.000+03:00"}})").object());
        QCOMPARE(r.kind, QStringLiteral("busy"));
        // The stamp has no zone and is read as UTC, not as the machine's local time.
        QCOMPARE(r.until, QDateTime(QDate(2026, 3, 1), QTime(12, 30), QTimeZone::utc()));
        QCOMPARE(r.until.toMSecsSinceEpoch(), QDateTime(QDate(2026, 3, 1), QTime(12, 30), QTimeZone::utc()).toMSecsSinceEpoch());
        // This stamp carries its own offset, which is respected: 15:00 at +03:00 is 12:00 UTC.
        QCOMPARE(r.nextChange.toMSecsSinceEpoch(), QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch());
        QVERIFY(r.hasBusiness);
        QVERIFY(r.openNow);
        // The malformed second entry is kept, not dropped, so callers can meet an entry whose
        // fields fell back to 0.
        QCOMPARE(r.hours.size(), 2);
        QCOMPARE(r.hours.at(1).day, 0); // a non-number reads as 0
        // Values of the wrong kind read as absent: a number for the status gives an empty kind,
        // and an empty business object gives no business.
        const away::Public empty = away::parsePublic(QJsonObject{{"status", 5}, {"business", QJsonObject()}});
        QVERIFY(empty.kind.isEmpty());
        QVERIFY(!empty.hasBusiness);
        QVERIFY(!empty.until.isValid());
    }

    void statusLineTable()
    {
        away::Public r;
        r.text = QStringLiteral("текст");
        QCOMPARE(away::statusLine(r), QString()); // a text without a kind shows nothing
        // The checks build on one record, so their order matters: the text set above stays while
        // kind and until change.
        r.kind = QStringLiteral("vacation");
        QCOMPARE(away::statusLine(r), QStringLiteral("\U0001F334 текст"));
        // An unknown kind still shows its text, behind the speech balloon used as a fallback sign.
        r.kind = QStringLiteral("spaceship");
        QCOMPARE(away::statusLine(r), QStringLiteral("\U0001F4AC текст"));
        // From here the line has an end time, and its wording depends on whether that falls on the
        // current day, so the day is pinned.
        ManualClock clock(QDateTime(QDate(2026, 5, 10), QTime(9, 0)).toMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        r.until = QDateTime(QDate(2026, 5, 10), QTime(18, 5));
        QCOMPARE(away::statusLine(r), QStringLiteral("\U0001F4AC текст \u00B7 до 18:05"));
    }

    void untilTextTodayAndOtherDays()
    {
        ManualClock clock(QDateTime(QDate(2026, 5, 10), QTime(9, 0)).toMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        // An invalid stamp means no end is known and gives an empty text.
        QCOMPARE(away::untilText(QDateTime()), QString());
        QCOMPARE(away::untilText(QDateTime(QDate(2026, 5, 10), QTime(23, 59))), QStringLiteral("до 23:59"));
        // Yesterday, not tomorrow: the date is added because the day differs, and a stamp already
        // past is still written out.
        const QDateTime other(QDate(2026, 5, 9), QTime(7, 15));
        // The expected text is built with QLocale, so the test does not depend on how Qt's locale
        // data abbreviates the month.
        QCOMPARE(away::untilText(other),
                 QStringLiteral("до ") + QLocale(QLocale::Russian).toString(other, QStringLiteral("d MMM, HH:mm")));
    }

    void openTextAndZoneClock()
    {
        ManualClock clock(QDateTime(QDate(2026, 5, 11), QTime(8, 0), QTimeZone::utc()).toMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        away::Public r;
        r.openNow = true;
        // Open with no next change means it never closes, hence round the clock; closed with no
        // next change gives only the bare word.
        QCOMPARE(away::openText(r), QStringLiteral("Открыто круглосуточно"));
        r.openNow = false;
        QCOMPARE(away::openText(r), QStringLiteral("Закрыто"));
        r.nextChange = QDateTime(QDate(2026, 5, 11), QTime(15, 0), QTimeZone::utc()); // 18:00 in Moscow
        // The record names no zone, and Moscow time is used. It is 11:00 there on the same day, so
        // no weekday is added.
        QCOMPARE(away::openText(r), QStringLiteral("Закрыто \u00B7 откроется 18:00"));
        r.openNow = true;
        r.timeZone = QStringLiteral("Asia/Vladivostok"); // UTC+10: 01:00 the next day
        // In this zone the clock stands at 18:00 on 11 May while the change falls at 01:00 on 12
        // May. The days differ, so a weekday goes before the time.
        const QString day = QLocale(QLocale::Russian).toString(r.nextChange.toTimeZone(QTimeZone("Asia/Vladivostok")), QStringLiteral("ddd"));
        QCOMPARE(away::openText(r), QStringLiteral("Открыто \u00B7 до ") + day + QStringLiteral(", 01:00"));
        // An unknown zone falls back to the machine's local time.
        QCOMPARE(away::zoneClock(r.nextChange, QStringLiteral("Mars/Olympus")).right(5),
                 r.nextChange.toLocalTime().toString(QStringLiteral("HH:mm")));
    }

    void dayHoursAndClockTable()
    {
        // Each entry is a day, a start and an end in minutes after midnight: 540 is 9 * 60, so
        // 09:00, and 1440 is the end of the day.
        const QList<away::Hours> hours{{1, 540, 780}, {1, 840, 1440}, {2, 600, 700}, {2, 0, 1440}, {0, 60, 120}};
        QCOMPARE(away::dayHoursText(hours, 1), QStringLiteral("09:00\u201313:00, 14:00\u201324:00"));
        // Day 2 also has the range 600 to 700, but one range covering the full day decides the
        // text, even when it is listed second.
        QCOMPARE(away::dayHoursText(hours, 2), QStringLiteral("круглосуточно"));
        QCOMPARE(away::dayHoursText(hours, 0), QStringLiteral("01:00\u201302:00"));
        // A day without entries is a day off.
        QCOMPARE(away::dayHoursText(hours, 3), QStringLiteral("выходной"));
        QCOMPARE(away::clockText(75), QStringLiteral("01:15"));
        // clockText wraps at midnight, whereas dayHoursText above writes an end of 1440 as 24:00.
        // The two must not be swapped for closing times.
        QCOMPARE(away::clockText(1440), QStringLiteral("00:00"));
        QCOMPARE(away::weekdays().last().day, 0);
        QCOMPARE(away::kinds().size(), 5);
        QCOMPARE(away::zones().at(1).id, QStringLiteral("Europe/Moscow"));
    }

    void fetchIsCachedForAMinute()
    {
        // The clock moves only through advance(), so however long the real request takes, the
        // record's age stays exact.
        ManualClock clock(QDateTime::currentMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        QObject owner;
        int calls = 0;
        away::Public got;
        away::fetch(&owner, QStringLiteral("u2"), [&](const away::Public &r) { ++calls; got = r; });
        QTRY_COMPARE(calls, 1);
        QCOMPARE(got.kind, QStringLiteral("vacation"));
        QCOMPARE(server->requestCount("GET", QStringLiteral("/api/users/u2/away")), 1);
        // Within a minute: at once, before fetch returns, nothing sent.
        away::fetch(&owner, QStringLiteral("u2"), [&](const away::Public &) { ++calls; });
        QCOMPARE(calls, 2);
        // One millisecond short of a minute still counts as fresh, so the callback runs inside
        // fetch.
        clock.advance(59999);
        away::fetch(&owner, QStringLiteral("u2"), [&](const away::Public &) { ++calls; });
        QCOMPARE(calls, 3);
        // Now the age is exactly 60000 ms and the record has expired: the count stays at 3 when
        // fetch returns and reaches 4 once the second request is answered.
        clock.advance(1);
        away::fetch(&owner, QStringLiteral("u2"), [&](const away::Public &) { ++calls; });
        QCOMPARE(calls, 3);
        QTRY_COMPARE(calls, 4);
        QCOMPARE(server->requestCount("GET", QStringLiteral("/api/users/u2/away")), 2);
    }

    void businessHoursComeFromTheService()
    {
        QObject owner;
        away::Public got;
        bool done = false;
        away::fetch(&owner, QStringLiteral("u3"), [&](const away::Public &r) { got = r; done = true; });
        QTRY_VERIFY(done);
        QVERIFY(got.hasBusiness);
        QCOMPARE(got.timeZone, QStringLiteral("Europe/Moscow"));
        QCOMPARE(away::dayHoursText(got.hours, 1), QStringLiteral("09:00\u201318:00"));
        QCOMPARE(away::dayHoursText(got.hours, 0), QStringLiteral("выходной"));
        QVERIFY(got.nextChange.isValid());
        // The stamp stays in UTC; converting it to the business's zone is left to the text
        // functions.
        QCOMPARE(got.nextChange.timeSpec(), Qt::UTC);
    }

    void failuresAndBadIdsNeverCallBack()
    {
        // Declared outside the blocks below because the callbacks hold a reference to it and the
        // owners come and go.
        int calls = 0;
        {
            QObject owner;
            away::fetch(&owner, QString(), [&](const away::Public &) { ++calls; });
            away::fetch(&owner, QStringLiteral("nobody"), [&](const away::Public &) { ++calls; });
            // Pasted into the address unchecked, this id would turn /api/users/…/away into
            // /api/chats/c1/leave with the rest as a query, so a different endpoint would be
            // called. The log check below makes sure nothing of the kind was sent.
            away::fetch(&owner, QStringLiteral("../chats/c1/leave?"), [&](const away::Public &) { ++calls; });
            // Only the unknown user leads to a request; the wait after it leaves time for the
            // error reply to come back.
            QTRY_COMPARE(server->requestCount("GET", QStringLiteral("/api/users/nobody/away")), 1);
            QTest::qWait(100);
        }
        QCOMPARE(calls, 0);
        for (const dev::LoggedRequest &r : server->requestLog())
            QVERIFY2(!r.path.contains(QLatin1String("leave")), qPrintable(r.path));
        // An owner gone before the reply: nothing cached, nothing delivered.
        {
            auto owner = std::make_unique<QObject>();
            away::fetch(owner.get(), QStringLiteral("u3"), [&](const away::Public &) { ++calls; });
            // The owner goes before the event loop has run, so the reply cannot have been
            // delivered yet. The request is still expected to reach the server.
            owner.reset();
        }
        QTRY_COMPARE(server->requestCount("GET", QStringLiteral("/api/users/u3/away")), 1);
        QTest::qWait(100);
        QCOMPARE(calls, 0);
        QObject owner;
        away::fetch(&owner, QStringLiteral("u3"), [&](const away::Public &) { ++calls; });
        // A cached record would have called back inside fetch, so 0 here shows that the reply to
        // the vanished owner was not stored.
        QCOMPARE(calls, 0); // not cached: asks again
        QTRY_COMPARE(calls, 1);
    }
};

// A QCoreApplication is enough, since the texts and requests need no window.
VORN_SERVICES_TEST_MAIN(AwayTest, QCoreApplication)
#include "tst_away.moc"
