/*
 * Pins down how JSON from the service turns into Chat, Message and Person records, down to the
 * value that each odd, missing or wrongly typed member must yield. Small fixtures go through the
 * parse functions as objects, or through the read functions as raw bytes, and the resulting fields
 * are compared with literal values. Time stamps are also checked against a second reader built on
 * Qt's own ISO parsing, over a large set of generated strings. Three things reach beyond a single
 * call: the service address set once before the tests, the TZ variable, and the clock that decides
 * whether a VIP expiry has passed. The last two are changed through scope objects, so the code
 * under test has to run while those objects are alive.
 */
#include "core/clock.h"
#include "core/jsonread.h"
#include "core/markup.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

#include <ctime>

namespace {

// Builds a fixture and aborts the whole run if its text is not valid JSON, so that a typing slip
// cannot pass for a parser that fell back to its defaults. Valid JSON whose top level is not an
// object still gets through and gives an empty object.
QJsonObject obj(const char *json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", qPrintable(error.errorString()));
    return doc.object();
}

// Handed over as a function pointer, so it has to be a plain function without captured state. The
// test for old media links expects exactly this address in its result.
QString serviceForTest() { return QStringLiteral("https://svc.example"); }

// What the readers did before stamps were read by hand: Qt's ISO reader, then zone-less values
// declared UTC. Outside a daylight-saving gap the hand reader must agree with it exactly.
QDateTime referenceTime(const QString &text)
{
    // A null QDateTime is the agreed answer for an empty stamp, the same as the "empty" row
    // expects from parseTime.
    if (text.isEmpty())
        return QDateTime();
    // The format with milliseconds is tried first and the plain one only when that fails, so a
    // string counts as unreadable only after both have refused it.
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    // Only a stamp that Qt took for local time is relabelled. One ending in -02:00 has no plus
    // sign to catch, but it already carries an offset spec and so fails the LocalTime test.
    // setTimeSpec keeps the clock digits and changes their meaning: 12:00 local becomes 12:00 UTC
    // and is not shifted by the zone's offset.
    if (t.isValid() && t.timeSpec() == Qt::LocalTime && !text.endsWith(u'Z') && !text.contains(u'+'))
        t.setTimeSpec(Qt::UTC);
    return t;
}

// Switches the time zone of the whole process for as long as the object lives. TZ is shared by all
// threads, so nothing else may depend on local time meanwhile. Declare it before the first date is
// read in a test, and give it a name, since an unnamed temporary would restore the old zone at the
// end of its own statement.
struct TimeZoneScope
{
    // Both members are filled before the body runs, so they hold the state from before qputenv.
    // Moving either read into the body after that call would save the new zone instead of the old
    // one.
    explicit TimeZoneScope(const char *zone)
        : saved(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ"))
    {
        // Changing the variable is not enough by itself: tzset makes the C library read TZ again,
        // and without it local time conversions could go on using the previous zone.
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneScope()
    {
        // qgetenv returns an empty array both for an unset variable and for one set to nothing, so
        // the flag is what tells them apart. Putting back an empty TZ where there was none could
        // change the zone for the tests that follow.
        if (had)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
        tzset();
    }
    QByteArray saved;
    bool had;
};

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order of their
// declaration. A slot whose name ends in _data is not a test: it fills the table for the slot of
// the same name without the ending, which then runs once for each row. The two names must
// therefore be changed together, and QFETCH must ask for the same column names and types as the
// table declares.
class TestJsonRead : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the first test, so the address is in place by the time any
    // content with media links is parsed.
    void initTestCase() { setServiceAddressSource(&serviceForTest); }

    void wrongTypedMembersGiveTheDefaults()
    {
        // Each member here has a type or a value its reader does not accept, such as a number for
        // the id, 1 for a flag or a fraction for a count. None of them may stop the parse or
        // disturb its neighbours; each simply reads as if it were absent.
        const QJsonObject o = obj(R"j({"id": 5, "type": ["Direct"], "name": null, "unreadCount": "3",
            "isMuted": 1, "memberCount": 2.5, "isPublic": "no", "memberPermissions": {},
            "lastMessage": "hi", "members": {"id": "x"}, "pinnedMessages": "m1", "topicColor": "red",
            "createdAt": 1700000000})j");
        const Chat c = parseChat(o, QStringLiteral("me"));
        QVERIFY(c.id.isEmpty());
        QVERIFY(c.type.isEmpty());
        // An unreadable type leaves the string empty, and a chat with an empty type counts as a
        // group. Code that branches on the kind of chat will meet such records.
        QVERIFY(c.isGroup());
        QVERIFY(c.name.isEmpty());
        QCOMPARE(c.unreadCount, 0);
        QVERIFY(!c.isMuted);
        // Two routes to a count fail here: 2.5 is not a whole number, and the members value is an
        // object and not a list, so there are no entries to count instead.
        QCOMPARE(c.memberCount, 0);
        // The fallback is not the zero value for each field: a chat is public and its members hold
        // all eight permission bits (255) unless a readable value says otherwise.
        QVERIFY(c.isPublic);
        QCOMPARE(c.memberPermissions, 255);
        QVERIFY(!c.hasLastMessage);
        QVERIFY(c.members.isEmpty());
        QVERIFY(c.pinned.isEmpty());
        QCOMPARE(c.topicColor, 0u);
        QVERIFY(!c.createdAt.isValid());

        QCOMPARE(jsonString(obj(R"j({"a": 1})j"), "a"), QString());
        QCOMPARE(jsonString(obj(R"j({"a": "x"})j"), "a"), QStringLiteral("x"));
        // Keys are matched with their case, so "A" does not answer a request for "a".
        QCOMPARE(jsonString(obj(R"j({"A": "x"})j"), "a"), QString());
        // 3000000000 is a whole number but lies above the largest int, 2147483647, so the default
        // 0 is given and not a wrapped negative. In the next check 4.0 passes, because what counts
        // is the value and not how it is spelled.
        QCOMPARE(parseMessage(obj(R"j({"viewCount": 3000000000, "commentCount": 4.0})j"), {}).viewCount, 0);
        QCOMPARE(parseMessage(obj(R"j({"commentCount": 4.0})j"), {}).commentCount, 4);
    }

    void numbersAreTruncatedWithinTheirRange_data()
    {
        // The rows share the fallback -1, which the test passes in itself. A -1 in a column
        // therefore means "not readable in this range"; no row has -1 as its input.
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<qint64>("asInt64");
        QTest::newRow("whole") << QJsonValue(215000) << 215000 << qint64(215000);
        QTest::newRow("fraction") << QJsonValue(12.9) << 12 << qint64(12);
        // Truncation goes towards zero: -3.7 gives -3, where rounding down would give -4.
        QTest::newRow("negative fraction") << QJsonValue(-3.7) << -3 << qint64(-3);
        // The two widths are judged separately. 3e9 is too large for int and falls back to -1, yet
        // it fits qint64 and comes through whole; 1e19 in the next row is beyond the qint64 limit
        // of about 9.22e18, so both fall back.
        QTest::newRow("beyond int") << QJsonValue(3e9) << -1 << qint64(3000000000);
        QTest::newRow("beyond qint64") << QJsonValue(1e19) << -1 << qint64(-1);
        QTest::newRow("far below") << QJsonValue(-1e300) << -1 << qint64(-1);
        QTest::newRow("text") << QJsonValue(QStringLiteral("12")) << -1 << qint64(-1);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << -1 << qint64(-1);
    }
    void numbersAreTruncatedWithinTheirRange()
    {
        QFETCH(QJsonValue, value);
        QFETCH(int, asInt);
        QFETCH(qint64, asInt64);
        QCOMPARE(jsonTruncatedInt(value, -1), asInt);
        QCOMPARE(jsonTruncatedInt64(value, -1), asInt64);
    }

    void anEmptyObjectGivesTheDefaultRecords()
    {
        // With nothing to read, this shows the defaults on their own. The dates must come out
        // invalid and not as some epoch value, because isValid is how a missing date is
        // recognised.
        const Chat c = parseChat(QJsonObject(), QStringLiteral("me"));
        QCOMPARE(c.memberPermissions, 255);
        QVERIFY(c.isPublic);
        QCOMPARE(c.myAdminPermissions, 0);
        QVERIFY(!c.hasLastMessage);
        QVERIFY(!c.createdAt.isValid());
        QVERIFY(!c.pinnedAt.isValid());
        QVERIFY(!c.archivedAt.isValid());
        QVERIFY(c.lastMessage.id.isEmpty());

        const Message m = parseMessage(QJsonObject(), QStringLiteral("me"));
        QVERIFY(m.id.isEmpty());
        QVERIFY(m.text.isEmpty());
        QVERIFY(!m.time.isValid());
        QVERIFY(!m.isSystem);
        QVERIFY(m.attachments.isEmpty() && m.reactions.isEmpty() && m.customEmoji.isEmpty());

        const Person p = parsePerson(QJsonObject());
        QVERIFY(p.id.isEmpty() && p.displayName.isEmpty());
        QCOMPARE(p.adminPermissions, 0);
        QVERIFY(!p.isVip);
        QVERIFY(!p.lastSeenAt.isValid());

        // A record made without any parsing must agree with one parsed from an empty object, so
        // that code creating a Chat by hand sees the same permissions and visibility.
        const Chat def;
        QCOMPARE(def.memberPermissions, 255);
        QVERIFY(def.isPublic);
    }

    void theDirectPeerIsTheOtherMember_data()
    {
        // The column "saved" holds what isSaved("me") must return and "count" is the number of
        // distinct members with an id. The peer is the member whose id differs from the one passed
        // to parseChat, wherever it stands in the list.
        QTest::addColumn<QString>("members");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<int>("count");
        QTest::newRow("only me") << R"j([{"id":"me"}])j" << "" << true << 1;
        QTest::newRow("me and bob") << R"j([{"id":"me"},{"id":"bob"}])j" << "bob" << false << 2;
        QTest::newRow("bob first") << R"j([{"id":"bob"},{"id":"me"}])j" << "bob" << false << 2;
        // When two members differ from the user, the later one replaces the earlier: bob is taken
        // first, then eve, and eve stays.
        QTest::newRow("two others, later wins") << R"j([{"id":"bob"},{"id":"eve"}])j" << "eve" << false << 2;
        QTest::newRow("duplicate counts once") << R"j([{"id":"bob"},{"id":"bob"},{"id":"me"}])j" << "bob"
                                               << false << 2;
        // The empty object and the number 7 have no id, so they neither count as members nor
        // displace bob as the peer: four entries give a count of 2.
        QTest::newRow("member without id ignored") << R"j([{"id":"me"},{"id":"bob"},{},7])j" << "bob"
                                                   << false << 2;
        // A direct chat with an empty list has no peer either, so it counts as saved just like the
        // one whose only member is the user.
        QTest::newRow("no members") << "[]" << "" << true << 0;
    }

    void theDirectPeerIsTheOtherMember()
    {
        QFETCH(QString, members);
        QFETCH(QString, peer);
        QFETCH(bool, saved);
        QFETCH(int, count);
        // The type has to be Direct here, since the peer is only expected for that kind of chat;
        // the next test shows a group with three members and no peer.
        const QString json = QStringLiteral(R"j({"type":"Direct","members":%1})j").arg(members);
        const Chat c = parseChat(QJsonDocument::fromJson(json.toUtf8()).object(), QStringLiteral("me"));
        QCOMPARE(c.peerId, peer);
        QCOMPARE(c.isSaved(QStringLiteral("me")), saved);
        QCOMPARE(c.memberCount, count);
        QCOMPARE(c.members.size(), count);
    }

    void memberCountFromTheServiceWins()
    {
        // Without a memberCount the length of the list is used, here 3. Where the service sends a
        // number it wins, so a chat may report 1200 members while its list holds one, and the
        // list's size must not be taken for the total.
        const Chat c = parseChat(obj(R"j({"members":[{"id":"a"},{"id":"b"},{"id":"c"}]})j"), "me");
        QCOMPARE(c.memberCount, 3);
        QCOMPARE(parseChat(obj(R"j({"members":[{"id":"a"}],"memberCount":1200})j"), "me").memberCount, 1200);
        QVERIFY(c.peerId.isEmpty()); // a group has no peer
    }

    void theOwnerRuleGivesFullRights_data()
    {
        // One object serves both parsers: the chat reads myRole and myAdminPermissions, the person
        // reads role and adminPermissions. The role must be spelled "Owner" exactly for the full
        // 255 to apply.
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("chatRights");
        QTest::addColumn<int>("personRights");
        QTest::newRow("Owner") << R"j({"myRole":"Owner","role":"Owner"})j" << 255 << 255;
        QTest::newRow("owner lower case") << R"j({"myRole":"owner","role":"owner"})j" << 0 << 0;
        QTest::newRow("Admin") << R"j({"myRole":"Admin","role":"Admin"})j" << 0 << 0;
        // Explicit rights beat the owner rule, even when they are smaller: 3 and 5 stay as sent
        // and are not raised to 255.
        QTest::newRow("Owner with explicit rights")
            << R"j({"myRole":"Owner","myAdminPermissions":3,"role":"Owner","adminPermissions":5})j" << 3 << 5;
        // Rights sent as text are unreadable and count as missing, so the owner rule steps in with
        // 255 for the chat. The person's role is absent from this row, hence 0.
        QTest::newRow("rights as text") << R"j({"myRole":"Owner","myAdminPermissions":"3"})j" << 255 << 0;
    }

    void theOwnerRuleGivesFullRights()
    {
        QFETCH(QString, json);
        QFETCH(int, chatRights);
        QFETCH(int, personRights);
        const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
        QCOMPARE(parseChat(o, "me").myAdminPermissions, chatRights);
        QCOMPARE(parsePerson(o).adminPermissions, personRights);
    }

    void topicColoursKeepTheirLow32Bits_data()
    {
        // A colour is truncated to a whole number and then reduced modulo 2 to the 32nd. So -12.9
        // becomes -12 and then 4294967296 - 12 = 4294967284, while 4294967297 leaves 1.
        QTest::addColumn<QString>("value");
        QTest::addColumn<quint32>("expected");
        // This value is above the largest signed int, so a reader going through int would lose it.
        // Colours therefore follow a different rule from the counts, which fall back to their
        // default when out of range.
        QTest::newRow("top bit set") << "4294901760" << quint32(4294901760u);
        QTest::newRow("minus one") << "-1" << quint32(4294967295u);
        QTest::newRow("fraction") << "12.9" << quint32(12);
        QTest::newRow("negative fraction") << "-12.9" << quint32(4294967284u);
        QTest::newRow("above 32 bits") << "4294967297" << quint32(1);
        // Numbers too large for a 64-bit integer give 0 for either sign. They need a check before
        // the conversion, because casting such a double to an integer is undefined in C++.
        QTest::newRow("huge") << "1e300" << quint32(0);
        QTest::newRow("huge negative") << "-1e300" << quint32(0);
        QTest::newRow("rgb") << "16711935" << quint32(0xFF00FF);
    }

    void topicColoursKeepTheirLow32Bits()
    {
        QFETCH(QString, value);
        QFETCH(quint32, expected);
        const QString json = QStringLiteral(R"j({"topicColor":%1})j").arg(value);
        QCOMPARE(parseChat(QJsonDocument::fromJson(json.toUtf8()).object(), "me").topicColor, expected);
    }

    void pinnedMessagesFallBackToTheSingleOne_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("ids");
        // When the list yields at least one entry, the single pinnedMessage is ignored: the result
        // is a and b, without z.
        QTest::newRow("list") << R"j({"pinnedMessages":[{"messageId":"a"},{"messageId":"b"}],
                                    "pinnedMessage":{"messageId":"z"}})j" << QStringList{"a", "b"};
        QTest::newRow("missing list") << R"j({"pinnedMessage":{"messageId":"z"}})j" << QStringList{"z"};
        QTest::newRow("empty list") << R"j({"pinnedMessages":[],"pinnedMessage":{"messageId":"z"}})j"
                                    << QStringList{"z"};
        // What matters is the number of usable entries and not whether the list is empty. An entry
        // without an id, one with an empty id and a plain number are all dropped, nothing remains,
        // and so the single message z is taken.
        QTest::newRow("list without ids") << R"j({"pinnedMessages":[{"content":"x"},{"messageId":""},3],
                                               "pinnedMessage":{"messageId":"z"}})j" << QStringList{"z"};
        QTest::newRow("single not an object") << R"j({"pinnedMessage":"z"})j" << QStringList{};
        QTest::newRow("single without id") << R"j({"pinnedMessage":{}})j" << QStringList{};
    }

    void pinnedMessagesFallBackToTheSingleOne()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, ids);
        const Chat c = parseChat(QJsonDocument::fromJson(json.toUtf8()).object(), "me");
        QStringList got;
        for (const PinnedRef &p : c.pinned)
            got << p.messageId;
        QCOMPARE(got, ids);
    }

    void pinnedEntriesKeepTheirTextsAsStored()
    {
        const QList<PinnedRef> p = parsePinned(QJsonDocument::fromJson(
            R"j([{"messageId":"m","content":"![image](/a) hi","sentAt":"2024-03-01T12:00:00"}])j").array());
        QCOMPARE(p.size(), 1);
        // Markup and time stay as the raw strings here, unlike in a parsed Message, where picture
        // marks leave the text and the stamp is also turned into a date. Whoever shows a pinned
        // entry has to do that work.
        QCOMPARE(p[0].content, QStringLiteral("![image](/a) hi"));
        QCOMPARE(p[0].sentAt, QStringLiteral("2024-03-01T12:00:00"));
    }

    void aLastMessageWithoutIdIsReadButNotCounted()
    {
        const Chat c = parseChat(obj(R"j({"lastMessage":{"content":"hello","senderId":"bob"}})j"), "me");
        // The flag depends on the id alone, so content and sender may be filled while
        // hasLastMessage is false. Test the flag, not the text, before treating the chat as having
        // a last message.
        QVERIFY(!c.hasLastMessage);
        QCOMPARE(c.lastMessage.text, QStringLiteral("hello"));
        QCOMPARE(c.lastMessage.senderId, QStringLiteral("bob"));
        // The user id given to parseChat has to be passed on to the nested message, otherwise the
        // reaction by "me" would not be marked as the user's own.
        const Chat d = parseChat(obj(R"j({"lastMessage":{"id":"m1","reactions":[{"emoji":"x","userIds":["me"]}]}})j"), "me");
        QVERIFY(d.hasLastMessage);
        QVERIFY(d.lastMessage.reactions.value(0).mine);
    }

    void timeStampsWithoutAZoneAreUtc_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const QDate day(2024, 3, 1);
        QTest::newRow("empty") << QString() << QDateTime();
        QTest::newRow("zone-less") << "2024-03-01T12:00:00" << QDateTime(day, QTime(12, 0), Qt::UTC);
        // A fraction is read as a decimal part of a second, not as a count of milliseconds: .250
        // gives 250 ms, and .5 in the next row gives 500 ms, not 5.
        QTest::newRow("Z with ms") << "2024-03-01T12:00:00.250Z" << QDateTime(day, QTime(12, 0, 0, 250), Qt::UTC);
        QTest::newRow("short fraction") << "2024-03-01T12:00:00.5" << QDateTime(day, QTime(12, 0, 0, 500), Qt::UTC);
        // Digits beyond the third take part in rounding: .1234567 is 123.4567 ms and gives 123. In
        // the row below, .9996 is 999.6 ms, which rounds to 1000 and carries into the next second,
        // 12:00:01.
        QTest::newRow("seven digits") << "2024-03-01T12:00:00.1234567"
                                      << QDateTime(day, QTime(12, 0, 0, 123), Qt::UTC);
        QTest::newRow("rounded up") << "2024-03-01T12:00:00.9996Z" << QDateTime(day, QTime(12, 0, 1), Qt::UTC);
        // The offset is subtracted to reach UTC: 12:00 at +03:00 is 09:00, and 12:00 at -02:00 is
        // 14:00.
        QTest::newRow("offset") << "2024-03-01T12:00:00+03:00" << QDateTime(day, QTime(9, 0), Qt::UTC);
        QTest::newRow("negative offset") << "2024-03-01T12:00:00-02:00" << QDateTime(day, QTime(14, 0), Qt::UTC);
        QTest::newRow("no seconds") << "2024-03-01T12:00" << QDateTime(day, QTime(12, 0), Qt::UTC);
        QTest::newRow("garbage") << "yesterday" << QDateTime();
        QTest::newRow("impossible date") << "2024-02-30T12:00:00Z" << QDateTime();
        // A separator must be followed by at least one digit. The stamp is refused as a whole; the
        // readable part before the dot is not used.
        QTest::newRow("stray dot") << "2024-03-01T12:00:00." << QDateTime();
    }

    void timeStampsWithoutAZoneAreUtc()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const QDateTime got = parseTime(text);
        // Validity is compared first because the steps after it only make sense for a readable
        // stamp; rows that expect an invalid date end at the return below.
        QCOMPARE(got.isValid(), expected.isValid());
        if (!expected.isValid())
            return;
        QCOMPARE(got.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        // Rows with an offset keep that offset as their spec, so only the others must report UTC.
        // The search for "-02" also matches the February date in the table, but that row is
        // invalid and has already returned.
        if (!text.contains(u'+') && !text.contains(QLatin1String("-02")))
            QCOMPARE(got.timeSpec(), Qt::UTC);
        // Comparing two QDateTime values compares the instants, which is why the spec needed a
        // check of its own above.
        QCOMPARE(got, referenceTime(text));
    }

    void anExplicitOffsetIsKept()
    {
        const QDateTime t = parseTime(QStringLiteral("2024-03-01T12:00:00+03:00"));
        // The instant alone would be the same after a conversion to UTC; this asks that the
        // sender's offset survives, here 3 * 3600 = 10800 seconds.
        QCOMPARE(t.timeSpec(), Qt::OffsetFromUTC);
        QCOMPARE(t.offsetFromUtc(), 3 * 3600);
    }

    void aZoneLessStampInsideTheLocalDaylightGapStaysValid()
    {
        // 02:30 does not exist on 31 March 2024 in Berlin; the service means 02:30 UTC.
        TimeZoneScope berlin("Europe/Berlin");
        // The clocks in Berlin jump from 02:00 to 03:00 that night, so a reader that goes through
        // local time first would meet an hour that does not exist. The digits have to be taken as
        // UTC from the start. The expected value is written out, as referenceTime takes that local
        // route.
        const QDateTime t = parseTime(QStringLiteral("2024-03-31T02:30:00"));
        QVERIFY(t.isValid());
        QCOMPARE(t, QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC));
        // ISO 8601 allows a comma as the decimal sign, so ",5" must give 500 ms just as ".5" does.
        const QDateTime comma = parseTime(QStringLiteral("2024-03-31T02:30:00,5"));
        QVERIFY(comma.isValid());
        QCOMPARE(comma, QDateTime(QDate(2024, 3, 31), QTime(2, 30, 0, 500), Qt::UTC));
    }

    void handReadStampsAgreeWithQtsReader()
    {
        // UTC has no daylight-saving gaps, so the detour through local time in referenceTime
        // cannot change a value and any difference found below comes from the reading itself.
        TimeZoneScope utc("UTC");
        // The fixed seed gives the same strings in each run, so a failure can be repeated. Adding
        // or removing a call to rng shifts all the strings after it.
        QRandomGenerator rng(20240301);
        const QStringList suffixes{"", "Z", "z", "+01:00", "-05:30", "+0100", " ", "ZZ", "+", "Zx"};
        for (int i = 0; i < 20000; ++i) {
            // The upper bound of bounded is exclusive, and the ranges reach just past the legal
            // values on purpose: months 0 to 13, days 0 to 32, hours 0 to 25, minutes 0 to 60 and
            // seconds 0 to 61. Both readers must therefore agree on what to refuse as well as on
            // what to accept.
            QString t = QStringLiteral("%1-%2-%3T%4:%5:%6")
                            .arg(rng.bounded(1, 10000), 4, 10, QLatin1Char('0'))
                            .arg(rng.bounded(0, 14), 2, 10, QLatin1Char('0'))
                            .arg(rng.bounded(0, 33), 2, 10, QLatin1Char('0'))
                            .arg(rng.bounded(0, 26), 2, 10, QLatin1Char('0'))
                            .arg(rng.bounded(0, 61), 2, 10, QLatin1Char('0'))
                            .arg(rng.bounded(0, 62), 2, 10, QLatin1Char('0'));
            if (rng.bounded(3) == 0) {
                t += rng.bounded(5) == 0 ? u',' : u'.';
                // The width runs from 0 to 8, which covers a separator with no digits after it as
                // well as fractions longer than the three digits a QTime can hold.
                const int width = rng.bounded(0, 9);
                for (int d = 0; d < width; ++d)
                    t += QChar(u'0' + rng.bounded(10));
            }
            t += suffixes[rng.bounded(int(suffixes.size()))];
            // About one string in twenty has a single character replaced by one between the space
            // and 'y', which may hit a digit, a separator or the suffix. The string has at least
            // its 19 date and time characters, so the bound given to rng is above zero.
            if (rng.bounded(20) == 0)
                t[rng.bounded(int(t.size()))] = QChar(u' ' + rng.bounded(90));
            const QDateTime got = parseTime(t);
            const QDateTime want = referenceTime(t);
            // Equal instants are not enough, since a stamp at +00:00 and one in UTC would compare
            // equal; the spec is compared too. The message prints the input, so a failing string
            // can be copied into a test of its own.
            if (got != want || got.timeSpec() != want.timeSpec())
                QFAIL(qPrintable(QStringLiteral("%1: %2 vs %3").arg(t, got.toString(Qt::ISODateWithMs),
                                                                    want.toString(Qt::ISODateWithMs))));
        }
    }

    void vipStateFollowsTheExpiry_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("vip");
        QTest::addColumn<QString>("ring");
        // The manual clock stands at 2026-01-01T00:00:00Z.
        QTest::newRow("future, no colours") << R"j({"vipExpiresAt":"2026-02-01T00:00:00Z","isVip":false})j"
                                            << true << "default";
        // One second after the manual clock is enough to count as the future, and this stamp has
        // no zone, so the row also needs the rule that such stamps are UTC.
        QTest::newRow("future with colours")
            << R"j({"vipExpiresAt":"2026-01-01T00:00:01","vipRingColors":"#f00,#0f0"})j" << true << "#f00,#0f0";
        // The flag alone makes a VIP, but the ring depends on an expiry that is still ahead: the
        // colours are sent here and the ring stays empty nevertheless.
        QTest::newRow("past but flag") << R"j({"vipExpiresAt":"2025-12-31T23:59:59Z","isVip":true,
                                              "vipRingColors":"#f00"})j" << true << "";
        QTest::newRow("past, no flag") << R"j({"vipExpiresAt":"2025-01-01T00:00:00Z"})j" << false << "";
        QTest::newRow("flag alone") << R"j({"isVip":true,"vipRingColors":"#f00"})j" << true << "";
        // Neither source is usable: "soon" is no date, and the text "yes" is not a JSON true.
        QTest::newRow("unreadable expiry") << R"j({"vipExpiresAt":"soon","isVip":"yes"})j" << false << "";
    }

    void vipStateFollowsTheExpiry()
    {
        // The clock is declared before the scope, so it is destroyed after it. parsePerson has to
        // run while the scope is alive, since the outcome in the table depends on the manual time
        // and would change as the real date moves on.
        ManualClock clock;
        ManualClock::Scope scope(clock);
        QFETCH(QString, json);
        QFETCH(bool, vip);
        QFETCH(QString, ring);
        const Person p = parsePerson(QJsonDocument::fromJson(json.toUtf8()).object());
        QCOMPARE(p.isVip, vip);
        QCOMPARE(p.ringColors, ring);
    }

    void peopleFallBackToTheirUserName()
    {
        // An empty, a missing and a wrongly typed display name all lead to the user name; the last
        // check shows that a proper one is left alone.
        QCOMPARE(parsePerson(obj(R"j({"username":"neo","displayName":""})j")).displayName, QStringLiteral("neo"));
        QCOMPARE(parsePerson(obj(R"j({"username":"neo"})j")).displayName, QStringLiteral("neo"));
        QCOMPARE(parsePerson(obj(R"j({"username":"neo","displayName":7})j")).displayName, QStringLiteral("neo"));
        QCOMPARE(parsePerson(obj(R"j({"username":"neo","displayName":"Нео"})j")).displayName,
                 QStringLiteral("Нео"));
        const Person p = parsePerson(obj(R"j({"id":"u1","isBot":true,"isOnline":true,"statusEmoji":"![e](7)",
            "staffBadge":"team","isComposer":true,"role":"Admin","lastSeenAt":"2024-03-01T10:00:00",
            "lastSeenHidden":true,"avatarUrl":"/a.png"})j"));
        QVERIFY(p.isBot && p.isOnline && p.isComposer && p.lastSeenHidden);
        QCOMPARE(p.statusEmoji, QStringLiteral("![e](7)"));
        QCOMPARE(p.staffBadge, QStringLiteral("team"));
        QCOMPARE(p.role, QStringLiteral("Admin"));
        QCOMPARE(p.avatarUrl, QStringLiteral("/a.png"));
        QCOMPARE(p.lastSeenAt, QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));
    }

    void serviceMessagesKeepOnlyTheirText_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("text");
        // Three things go: the prefix, one tag in square brackets and the blanks around them. What
        // remains is the sentence to show.
        QTest::newRow("tag and sentence") << "[system] [join:42]  Анна вступила в группу"
                                          << "Анна вступила в группу";
        QTest::newRow("no tag") << "[system]Чат создан" << "Чат создан";
        // Only a tag written in lower case is recognised, so this one is kept as part of the
        // sentence.
        QTest::newRow("upper-case tag stays") << "[system] [Join:1] x" << "[Join:1] x";
        QTest::newRow("only one tag removed") << "[system][a:1][b:2] x" << "[b:2] x";
        // The text may end up empty while the message still counts as a service message, so
        // emptiness must not be used to tell the kinds apart.
        QTest::newRow("tag alone") << "[system] [pin:m1]" << "";
        QTest::newRow("just the prefix") << "[system]" << "";
    }

    void serviceMessagesKeepOnlyTheirText()
    {
        QFETCH(QString, content);
        QFETCH(QString, text);
        // The fixture carries a valid reaction by the user on purpose: an empty list at the end
        // then proves that reactions are dropped for service messages and were not merely absent.
        QJsonObject o = obj(R"j({"id":"m","reactions":[{"emoji":"x","userIds":["me"]}]})j");
        o.insert(QStringLiteral("content"), content);
        const Message m = parseMessage(o, "me");
        QVERIFY(m.isSystem);
        QCOMPARE(m.text, text);
        QVERIFY(m.reactions.isEmpty());
        QVERIFY(m.attachments.isEmpty());
        QVERIFY(m.quoteAuthor.isEmpty());
    }

    void aPrefixNotAtTheStartIsNoServiceMessage()
    {
        // The prefix must be the very first characters and in lower case; a single blank before it
        // makes this an ordinary message.
        QVERIFY(!parseMessage(obj(R"j({"content":" [system] x"})j"), "me").isSystem);
        QVERIFY(!parseMessage(obj(R"j({"content":"[SYSTEM] x"})j"), "me").isSystem);
    }

    void replyQuotesAreSplitOff_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("quoteId");
        QTest::addColumn<QString>("quoteText");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("attachments");
        // The first line holds the author, an optional id in brackets and the quoted text after
        // the colon; whatever follows the line break is the reply. With no second line the text is
        // empty and the quote is still complete.
        QTest::newRow("header alone") << "> @Анна[id=m1]: Вложение" << "Анна" << "m1" << "Вложение" << "" << 0;
        QTest::newRow("header and reply") << "> @Анна[id=m1]: было\n  стало  " << "Анна" << "m1" << "было"
                                          << "стало" << 0;
        // The reply part goes through the same treatment as any other content, so the picture
        // becomes an attachment and leaves no text. Without the bracketed id, quoteId stays empty
        // although an author was found.
        QTest::newRow("reply with picture") << "> @b: q\n![image](/p.png)" << "b" << "" << "q" << "" << 1;
        // A ">" without "@" and a name is ordinary text and stays in the message, sign included.
        QTest::newRow("no header") << "> не цитата" << "" << "" << "" << "> не цитата" << 0;
    }

    void replyQuotesAreSplitOff()
    {
        QFETCH(QString, content);
        QJsonObject o;
        // Inserting the string as a value avoids having to escape its line breaks, which raw JSON
        // text would not allow inside a string.
        o.insert(QStringLiteral("content"), content);
        const Message m = parseMessage(o, "me");
        QTEST(m.quoteAuthor, "author");
        QTEST(m.quoteId, "quoteId");
        QTEST(m.quoteText, "quoteText");
        QTEST(m.text, "text");
        QTEST(int(m.attachments.size()), "attachments");
        // Splitting works on a copy: the content as sent is kept beside the parts taken from it.
        QCOMPARE(m.content, content);
    }

    void customEmojiBecomePrivateUseCharacters()
    {
        const Message m = parseMessage(obj(R"j({"content":"a![e](st1) b ![e](/img/x.png)!"})j"), "me");
        QCOMPARE(m.customEmoji, (QStringList{"st1", "/img/x.png"}));
        QCOMPARE(m.text, QStringLiteral("a\uE000 b \uE001!"));
        QVERIFY(m.attachments.isEmpty());

        const Message empty = parseMessage(obj(R"j({"content":"![e]()"})j"), "me");
        // An empty reference still takes a place in the list; skipping it would leave the
        // character in the text pointing at no entry.
        QCOMPARE(empty.customEmoji, QStringList{QString()});
        QCOMPARE(empty.text, QStringLiteral("\uE000"));

        const Message mixed = parseMessage(obj(R"j({"content":"![image](/p) look ![e](s) ![file](/f|n.txt)"})j"), "me");
        QCOMPARE(mixed.text, QStringLiteral("look \uE000"));
        QCOMPARE(mixed.attachments.size(), 2);
        QCOMPARE(mixed.attachments[0].kind, QStringLiteral("image"));
        QCOMPARE(mixed.attachments[1].name, QStringLiteral("n.txt"));
    }

    void atMost4095CustomEmojiArePlaced()
    {
        QString content;
        // One mark more than can be placed. Indices run from 0 to 4094, and 0xE000 + 4094 gives
        // 0xEFFE, the last character checked below.
        for (int i = 0; i < 4096; ++i)
            content += QStringLiteral("![e](r%1)").arg(i);
        QJsonObject o;
        o.insert(QStringLiteral("content"), content);
        const Message m = parseMessage(o, "me");
        QCOMPARE(m.customEmoji.size(), 4095);
        QCOMPARE(m.customEmoji.last(), QStringLiteral("r4094"));
        QCOMPARE(m.text.size(), 4095);
        QCOMPARE(m.text.back(), QChar(0xEFFE));
        // The mark beyond the limit is not lost: it takes the general route for marks and becomes
        // an attachment of kind "e" with its reference as the url.
        QCOMPARE(m.attachments.size(), 1);
        QCOMPARE(m.attachments[0].kind, QStringLiteral("e"));
        QCOMPARE(m.attachments[0].url, QStringLiteral("r4095"));
        // sourceText turns the placed characters back into their marks. The surplus mark lives
        // among the attachments, so the expected string is the content without its last mark.
        QCOMPARE(m.sourceText(), content.left(content.size() - QStringLiteral("![e](r4095)").size()));
    }

    void oldMediaLinksMoveToTheServiceAddress()
    {
        // The JSON escape \/ is decoded to a plain slash before links are examined. Only the host
        // part is exchanged; the path /f/a.png stays as it was.
        const Message m = parseMessage(obj(R"j({"content":"![image](https:\/\/media.vornardis.ru/f/a.png)"})j"), "me");
        QCOMPARE(m.attachments.value(0).url, QStringLiteral("https://svc.example/f/a.png"));
    }

    void reactionsNeedAtLeastOneUser()
    {
        const Message m = parseMessage(obj(R"j({"reactions":[
            {"emoji":"👍","userIds":[]},
            {"emoji":"🔥","userIds":["a","me",5],"vip":true},
            {"emoji":"x","userIds":"me"},
            {"emoji":"❤","userIds":["a"],"paid":true},
            "junk"]})j"), "me");
        // Out of five entries two remain: an empty user list, a userIds that is not a list and an
        // entry that is not an object are each skipped.
        QCOMPARE(m.reactions.size(), 2);
        QCOMPARE(m.reactions[0].emoji, QStringLiteral("🔥"));
        // The number 5 is no readable id, yet it counts as a user and is stored as an empty
        // string. Count and list thus stay the same length, 3.
        QCOMPARE(m.reactions[0].count, 3);
        QVERIFY(m.reactions[0].mine);
        QVERIFY(m.reactions[0].vip);
        QCOMPARE(m.reactions[0].userIds, (QStringList{"a", "me", ""}));
        QVERIFY(!m.reactions[1].mine);
        QVERIFY(m.reactions[1].paid);
        // Without a signed-in user nobody's reaction is ours, even beside an unreadable entry.
        QVERIFY(!parseMessage(obj(R"j({"reactions":[{"emoji":"x","userIds":[1]}]})j"), QString())
                     .reactions[0].mine);
    }

    void commentersDropTheNullAvatar()
    {
        const Message m = parseMessage(obj(R"j({"commentCount":2,"commenters":[
            {"name":"a","avatarUrl":"null"},{"name":"b","avatarUrl":"/b.png"},{"avatarUrl":null}]})j"), "me");
        QCOMPARE(m.commentCount, 2);
        // Entries are kept even when they have nothing to show, as the third does. The word "null"
        // sent as text and a real JSON null both give an empty avatar, so neither is mistaken for
        // a path.
        QCOMPARE(m.commenters.size(), 3);
        QCOMPARE(m.commenters[0], (std::pair<QString, QString>("a", "")));
        QCOMPARE(m.commenters[1], (std::pair<QString, QString>("b", "/b.png")));
        QCOMPARE(m.commenters[2], (std::pair<QString, QString>("", "")));
    }

    void replyMarkupGivesKeyboards()
    {
        const Message m = parseMessage(obj(R"j({"replyMarkup":{
            "inlineKeyboard":[[{"text":"Open","webApp":{"url":"https:\/\/app"}},{"text":"Go","url":"https:\/\/x",
                                "callbackData":"cb"}],[],"row",[{"text":"W","webApp":"https:\/\/w"}]],
            "keyboard":[["Да",{"text":"Да"},3],[],[{"label":"x"}]],
            "removeKeyboard":true,"oneTimeKeyboard":true,"inputFieldPlaceholder":"Ответ"}})j"), "me");
        // Four rows go in and two come out: the empty row and the one that is a string are
        // dropped. The remaining rows move up, so row 1 here was the fourth in the JSON.
        QCOMPARE(m.inlineKeyboard.size(), 2);
        QCOMPARE(m.inlineKeyboard[0].size(), 2);
        // The web app address may come inside an object under "url" or directly as a string, as in
        // the row checked below; both end up in the same field.
        QCOMPARE(m.inlineKeyboard[0][0].webApp, QStringLiteral("https://app"));
        QCOMPARE(m.inlineKeyboard[0][1].url, QStringLiteral("https://x"));
        QCOMPARE(m.inlineKeyboard[0][1].callbackData, QStringLiteral("cb"));
        QCOMPARE(m.inlineKeyboard[1][0].webApp, QStringLiteral("https://w"));
        QCOMPARE(m.replyKeyboard.size(), 2);
        // Within a row nothing is dropped: the number 3 becomes an empty label and keeps its
        // place. Only rows that hold no entries at all disappear, which is why the row with the
        // unknown key "label" survives with one empty label.
        QCOMPARE(m.replyKeyboard[0], (QStringList{"Да", "Да", ""}));
        QCOMPARE(m.replyKeyboard[1], QStringList{QString()});
        QVERIFY(m.removeKeyboard && m.oneTimeKeyboard);
        QCOMPARE(m.inputFieldPlaceholder, QStringLiteral("Ответ"));

        const Message none = parseMessage(obj(R"j({"replyMarkup":{}})j"), "me");
        QVERIFY(none.inlineKeyboard.isEmpty() && none.replyKeyboard.isEmpty());
        QVERIFY(parseMessage(obj(R"j({"replyMarkup":[1]})j"), "me").replyKeyboard.isEmpty());
    }

    void messageMembersAreReadUnderTheirKeys()
    {
        const Message m = parseMessage(obj(R"j({"id":"m1","chatId":"c1","senderId":"u1","senderUsername":"neo",
            "senderDisplayName":"Нео","senderAvatarUrl":"/n.png","content":" hi ","sentAt":"2024-03-01T12:00:00",
            "isRead":true,"isEdited":true,"forwardedName":"Канал","forwardedFrom":"c9","effect":"fire",
            "autoReply":true,"viewCount":12,"senderStatusEmoji":"⭐","senderStaffBadge":"b",
            "senderIsComposer":true,"senderIsVip":true})j"), "me");
        QCOMPARE(m.id, QStringLiteral("m1"));
        QCOMPARE(m.chatId, QStringLiteral("c1"));
        QCOMPARE(m.senderId, QStringLiteral("u1"));
        // parseMessage takes the user name and leaves the avatar empty although both display
        // fields are present. Filling them from the message is left to parseComment, which the
        // next test covers.
        QCOMPARE(m.senderName, QStringLiteral("neo"));
        QVERIFY(m.senderAvatarUrl.isEmpty());
        QCOMPARE(m.text, QStringLiteral("hi"));
        // The stamp is kept twice, once as the string that was sent and once as a date in UTC.
        QCOMPARE(m.sentAt, QStringLiteral("2024-03-01T12:00:00"));
        QCOMPARE(m.time, QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC));
        QVERIFY(m.isRead && m.isEdited && m.autoReply && m.senderIsComposer && m.senderIsVip);
        QCOMPARE(m.forwardedName, QStringLiteral("Канал"));
        QCOMPARE(m.forwardedFrom, QStringLiteral("c9"));
        QCOMPARE(m.effect, QStringLiteral("fire"));
        QCOMPARE(m.viewCount, 12);
        QCOMPARE(m.senderStatusEmoji, QStringLiteral("⭐"));
        QCOMPARE(m.senderStaffBadge, QStringLiteral("b"));
        // These two do not come from the JSON in this fixture and must start out false.
        QVERIFY(!m.pending && !m.isThreadHead);
    }

    void commentsCarryTheirSendersDisplayFields_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("avatar");
        // The same display fields that parseMessage passes over are used here, with the user name
        // as the fallback when the display name is empty.
        QTest::newRow("display name") << R"j({"senderDisplayName":"Нео","senderUsername":"neo",
                                            "senderAvatarUrl":"/n.png"})j" << "Нео" << "/n.png";
        QTest::newRow("empty display name") << R"j({"senderDisplayName":"","senderUsername":"neo"})j" << "neo" << "";
        QTest::newRow("neither") << R"j({})j" << "" << "";
    }

    void commentsCarryTheirSendersDisplayFields()
    {
        QFETCH(QString, json);
        const Message m = parseComment(QJsonDocument::fromJson(json.toUtf8()).object(), "me");
        // QTEST compares with the column of the given name in the current row, so the expected
        // values need no QFETCH.
        QTEST(m.senderName, "name");
        QTEST(m.senderAvatarUrl, "avatar");
    }

    void chatMembersAreReadUnderTheirKeys()
    {
        const Chat c = parseChat(obj(R"j({"id":"c","type":"Channel","name":"N","avatarUrl":"/c.png",
            "unreadCount":4,"isMuted":true,"isPinned":true,"pinnedAt":"2024-03-01T00:00:00Z",
            "createdAt":"2024-01-01T00:00:00","archivedAt":"2024-03-02T00:00:00","description":"d",
            "publicLink":"news","myRole":"Admin","myAdminPermissions":7,"memberPermissions":3,
            "slowModeSeconds":30,"allowComments":true,"isPublic":false,"autoDeleteSeconds":86400,
            "protectedContent":true,"draft":"черновик","hasTopics":true,"parentChatId":"g1",
            "topicIcon":"🔥"})j"), "me");
        // This chat has no peer either, but the empty peerId makes only a direct chat a saved one,
        // so isSaved has to be false for a channel.
        QVERIFY(c.isChannel() && !c.isGroup() && !c.isDirect() && !c.isSaved("me"));
        QCOMPARE(c.unreadCount, 4);
        QVERIFY(c.isMuted && c.isPinned && c.allowComments && !c.isPublic && c.protectedContent && c.hasTopics);
        QCOMPARE(c.pinnedAt, QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(c.createdAt, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
        QVERIFY(c.archivedAt.isValid());
        QCOMPARE(c.description, QStringLiteral("d"));
        QCOMPARE(c.publicLink, QStringLiteral("news"));
        QCOMPARE(c.myAdminPermissions, 7);
        QCOMPARE(c.memberPermissions, 3);
        QCOMPARE(c.slowModeSeconds, 30);
        QCOMPARE(c.autoDeleteSeconds, 86400);
        QCOMPARE(c.draft, QStringLiteral("черновик"));
        QCOMPARE(c.parentChatId, QStringLiteral("g1"));
        QCOMPARE(c.topicIcon, QStringLiteral("🔥"));
    }

    void objectsWithManyUnknownMembersReadTheSame()
    {
        QJsonObject o = obj(R"j({"id":"m1","chatId":"c1","senderId":"u1","senderUsername":"neo",
            "senderDisplayName":"Нео","senderAvatarUrl":"/n.png","content":"hi ![e](x)","viewCount":3,
            "reactions":[{"emoji":"x","userIds":["me"]}],"isRead":true})j");
        // Parsed before the extra members go in, as the same object is then enlarged and parsed
        // again for the comparison.
        const Message few = parseComment(o, "me");
        // Forty unknown keys make the object far larger than the set of known ones, so the result
        // must not depend on the object's size or on where a known key falls among the others.
        for (int i = 0; i < 40; ++i)
            o.insert(QStringLiteral("extra%1").arg(i), i);
        const Message many = parseComment(o, "me");
        QCOMPARE(many.id, few.id);
        QCOMPARE(many.senderName, QStringLiteral("Нео"));
        QCOMPARE(many.senderAvatarUrl, few.senderAvatarUrl);
        QCOMPARE(many.text, few.text);
        QCOMPARE(many.customEmoji, few.customEmoji);
        QCOMPARE(many.viewCount, 3);
        QVERIFY(many.isRead);
        QCOMPARE(many.reactions.size(), 1);
        QVERIFY(many.reactions[0].mine);

        QJsonObject person = obj(R"j({"id":"p","role":"Owner","username":"u"})j");
        for (int i = 0; i < 40; ++i)
            person.insert(QStringLiteral("extra%1").arg(i), i);
        const Person p = parsePerson(person);
        // Rules that combine several members have to hold as well: the full rights need the role
        // together with the absence of explicit rights, and the display name needs the user name.
        QCOMPARE(p.adminPermissions, 255);
        QCOMPARE(p.displayName, QStringLiteral("u"));
    }

    void restBodiesReadStraightFromTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("data list") << QByteArray(R"({"data":[{"id":"a","content":"x"},{"id":"b"}],"total":2})")
                                   << QStringList{"a", "b"};
        // An element that is not an object still yields a record, with an empty id, so positions
        // in the result match those in the body. Callers have to expect such records.
        QTest::newRow("bare list") << QByteArray(R"([{"id":"a"},7,{"id":"c"}])") << QStringList{"a", "", "c"};
        QTest::newRow("object without data") << QByteArray(R"({"id":"a"})") << QStringList{};
        QTest::newRow("data not a list") << QByteArray(R"({"data":{"id":"a"}})") << QStringList{};
        QTest::newRow("not JSON") << QByteArray("<html>502</html>") << QStringList{};
        // A body that breaks off gives no records at all, even though its first entry was
        // complete; a partial list could be mistaken for the whole one.
        QTest::newRow("cut short") << QByteArray(R"({"data":[{"id":"a"},{"id":)") << QStringList{};
        QTest::newRow("empty") << QByteArray() << QStringList{};
    }

    void restBodiesReadStraightFromTheirBytes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, ids);
        // All three readers get the same bytes. The id is the one key compared because chats,
        // messages and people share it, so a single table checks the handling of the body for each
        // of them.
        const QList<Message> messages = readMessages(body, "me");
        const QList<Chat> chats = readChats(body, "me");
        const QList<Person> people = readPeople(body);
        QStringList got, gotChats, gotPeople;
        for (const Message &m : messages)
            got << m.id;
        for (const Chat &c : chats)
            gotChats << c.id;
        for (const Person &p : people)
            gotPeople << p.id;
        QCOMPARE(got, ids);
        QCOMPARE(gotChats, ids);
        QCOMPARE(gotPeople, ids);
    }

    void oneRecordBodiesReadTheirDataObject()
    {
        // In a raw string literal \n stays as a backslash and an n. It becomes a line break only
        // when the JSON is decoded, and that break is what separates the quote from the reply.
        const QByteArray wrapped = R"({"data":{"id":"m1","content":"> @Анна[id=q1]: привет\nответ","sentAt":"2024-03-01T12:00:00Z",)"
                                   R"("reactions":[{"emoji":"👍","userIds":["me","b"]}]}})";
        const Message m = readMessage(wrapped, "me");
        QCOMPARE(m.id, QStringLiteral("m1"));
        QCOMPARE(m.quoteAuthor, QStringLiteral("Анна"));
        QCOMPARE(m.text, QStringLiteral("ответ"));
        QCOMPARE(m.time, QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC));
        QCOMPARE(m.reactions.size(), 1);
        QVERIFY(m.reactions[0].mine);
        QCOMPARE(m.reactions[0].emoji, QStringLiteral("👍"));

        // The record may also stand at the top level without a "data" wrapper, and the rules for
        // name and owner rights apply in the same way.
        const Person p = readPerson(R"({"id":"u1","username":"neo","role":"Owner"})");
        QCOMPARE(p.displayName, QStringLiteral("neo"));
        QCOMPARE(p.adminPermissions, 255);
        // Anything but an object (or a body that is no JSON) gives the default record.
        QVERIFY(readPerson(R"({"data":[{"id":"u1"}]})").id.isEmpty());
        QVERIFY(readMessage("oops", "me").id.isEmpty());
        QCOMPARE(readPerson("[]").adminPermissions, 0);
    }

    void recordsTravelAsSignalArguments()
    {
        Chat c;
        c.id = QStringLiteral("c1");
        // Wrapping a record in a QVariant and taking it out again needs its meta type, as does
        // passing it through a queued signal connection. The check on the id shows that the
        // contents survive the trip and not just the type.
        const QVariant v = QVariant::fromValue(c);
        QCOMPARE(v.value<Chat>().id, QStringLiteral("c1"));
        QVERIFY(QMetaType::fromType<Message>().isValid());
        QVERIFY(QMetaType::fromType<Attachment>().isValid());
        QVERIFY(QMetaType::fromType<BotButton>().isValid());
    }
};

// Supplies a main function with a QCoreApplication, so the tests run without a display. The
// generated moc file has to be included after it because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestJsonRead)
#include "tst_jsonread.moc"
