/*
 * Checks the Russian text shown for chats, people and messages: titles, previews, presence lines
 * and the editable form of a message, plus the choice of avatar. Apart from one chat built by
 * hand, chats are written as JSON and go through parseChat first, so a row fails if either the
 * parsing or the wording changes. A slot ending in _data fills a table, and the slot it is named
 * after runs once for each row, fetching values by column name. The viewer's id is "me"
 * throughout, because the saved chat and the "Вы" prefix depend on it. Presence also depends on
 * the current time, so those tests run on a manual clock.
 */
#include "core/clock.h"
#include "core/jsonread.h"

#include <QJsonDocument>
#include <QLocale>
#include <QTest>

namespace {

// JSON that does not parse gives an empty object here, not an error, so a typo in a row shows up
// as a chat without type, name or members.
Chat chat(const char *json)
{
    return parseChat(QJsonDocument::fromJson(QByteArray(json)).object(), QStringLiteral("me"));
}

// A person last seen at the given local date and time.
Person seenAt(const QDate &date, const QTime &time)
{
    Person p;
    // Built in local time and stored as UTC. The presence line prints local time again, so 09:05
    // is expected as 09:05 in whatever zone the test runs.
    p.lastSeenAt = QDateTime(date, time, Qt::LocalTime).toUTC();
    return p;
}

} // namespace

class TestDisplay : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void chatTitles_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("title");
        // The only member is the viewer, so no peer is left and the chat counts as saved. The
        // fixed title then wins over the name "x".
        QTest::newRow("saved, empty peer") << QByteArray(R"j({"type":"Direct","name":"x","members":[{"id":"me"}]})j")
                                           << "Избранное";
        QTest::newRow("saved, peer is me") << QByteArray(R"j({"type":"Direct","name":"x"})j") << "Избранное";
        QTest::newRow("peer's name") << QByteArray(R"j({"type":"Direct","name":"x",
            "members":[{"id":"me","displayName":"Я"},{"id":"b","displayName":"Борис"}]})j") << "Борис";
        QTest::newRow("peer's user name") << QByteArray(R"j({"type":"Direct","name":"x",
            "members":[{"id":"b","username":"boris"}]})j") << "boris";
        QTest::newRow("nameless peer, chat name") << QByteArray(R"j({"type":"Direct","name":"Чат с Борисом",
            "members":[{"id":"b"}]})j") << "Чат с Борисом";
        // Last step of the fallback for a direct chat: peer's display name, peer's user name, chat
        // name, then the word "Чат".
        QTest::newRow("nameless peer, nameless chat") << QByteArray(R"j({"type":"Direct","members":[{"id":"b"}]})j")
                                                      << "Чат";
        QTest::newRow("group") << QByteArray(R"j({"type":"Group","name":"Друзья"})j") << "Друзья";
        QTest::newRow("nameless group") << QByteArray(R"j({})j") << "Чат";
        QTest::newRow("channel") << QByteArray(R"j({"type":"Channel","name":"Новости"})j") << "Новости";
    }

    void chatTitles()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, title);
        QCOMPARE(chat(json).title(QStringLiteral("me")), title);
    }

    // Sets peerId directly, a state the JSON rows do not spell out. The same chat stops being
    // saved once the peer differs from the id passed in.
    void savedMessagesWithAPeerEqualToMeAreSavedToo()
    {
        Chat c;
        c.type = QStringLiteral("Direct");
        c.peerId = QStringLiteral("me");
        QVERIFY(c.isSaved(QStringLiteral("me")));
        QCOMPARE(c.title(QStringLiteral("me")), QStringLiteral("Избранное"));
        c.peerId = QStringLiteral("you");
        QVERIFY(!c.isSaved(QStringLiteral("me")));
    }

    void chatAvatars()
    {
        // A direct chat prefers the peer's picture and falls back to its own. The viewer's picture
        // is not used as the peer's, and a group ignores its members' pictures.
        QCOMPARE(chat(R"j({"type":"Direct","avatarUrl":"/own","members":[{"id":"b","avatarUrl":"/b"}]})j").avatar(),
                 QStringLiteral("/b"));
        QCOMPARE(chat(R"j({"type":"Direct","avatarUrl":"/own","members":[{"id":"b"}]})j").avatar(),
                 QStringLiteral("/own"));
        QCOMPARE(chat(R"j({"type":"Direct","avatarUrl":"/own","members":[{"id":"me","avatarUrl":"/me"}]})j").avatar(),
                 QStringLiteral("/own"));
        QCOMPARE(chat(R"j({"type":"Group","avatarUrl":"/g","members":[{"id":"b","avatarUrl":"/b"}]})j").avatar(),
                 QStringLiteral("/g"));
    }

    void previewLines_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("line");
        QTest::newRow("empty channel") << QByteArray(R"j({"type":"Channel"})j") << "Канал создан";
        QTest::newRow("empty group") << QByteArray(R"j({"type":"Group"})j") << "Нет сообщений";
        QTest::newRow("empty direct") << QByteArray(R"j({"type":"Direct"})j") << "Нет сообщений";
        QTest::newRow("my message in a group") << QByteArray(R"j({"type":"Group",
            "lastMessage":{"id":"m","senderId":"me","content":"Привет всем"}})j") << "Вы: Привет всем";
        // With no type given, the chat is treated like a group and names the sender. The member's
        // display name wins over senderUsername and is cut at the first blank, so "Анна Петрова"
        // gives "Анна". The image markup becomes a label.
        QTest::newRow("member's first name") << QByteArray(R"j({"members":[{"id":"a","displayName":"Анна Петрова"}],
            "lastMessage":{"id":"m","senderId":"a","senderUsername":"anna","content":"![image](/x)"}})j")
                                             << "Анна: 📷 Фото";
        QTest::newRow("non-member uses senderName") << QByteArray(R"j({"members":[],
            "lastMessage":{"id":"m","senderId":"z","senderUsername":"zed bot","content":"hi"}})j") << "zed: hi";
        // The part before the first blank is empty here, so the prefix is left out whole and no
        // bare ": " appears.
        QTest::newRow("name starting with a blank") << QByteArray(R"j({"members":[{"id":"a","displayName":" Анна"}],
            "lastMessage":{"id":"m","senderId":"a","content":"hi"}})j") << "hi";
        QTest::newRow("no sender") << QByteArray(R"j({"lastMessage":{"id":"m","content":"hi"}})j") << "hi";
        // The bracketed markers are stripped and no sender is put in front, although the sender is
        // a known member.
        QTest::newRow("service message") << QByteArray(R"j({"members":[{"id":"a","displayName":"Анна"}],
            "lastMessage":{"id":"m","senderId":"a","content":"[system] [join:a] Анна вступила"}})j")
                                         << "Анна вступила";
        QTest::newRow("direct has no sender") << QByteArray(R"j({"type":"Direct","members":[{"id":"b","displayName":"Б"}],
            "lastMessage":{"id":"m","senderId":"b","content":"hi"}})j") << "hi";
        // Even the viewer's own message gets no "Вы: " in a channel.
        QTest::newRow("channel has no sender") << QByteArray(R"j({"type":"Channel",
            "lastMessage":{"id":"m","senderId":"me","content":"hi"}})j") << "hi";
        // In a raw literal \n stays two characters, and the JSON parser turns it into the line
        // break that ends the quote.
        QTest::newRow("reply shows the reply") << QByteArray(R"j({"type":"Direct",
            "lastMessage":{"id":"m","content":"> @a[id=1]: old\nnew"}})j") << "new";
    }

    void previewLines()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, line);
        QCOMPARE(chat(json).preview(QStringLiteral("me")), line);
    }

    void presence_data()
    {
        QTest::addColumn<Person>("person");
        QTest::addColumn<QString>("line");
        // The manual clock stands at 2026-01-01T00:00:00Z; "today" is its local date.
        const QDate today = QDateTime::fromMSecsSinceEpoch(1767225600000).date();
        // The expected month names come from the same locale data as the code under test, so no
        // spelling is fixed in the rows.
        const QLocale ru(QLocale::Russian);

        Person bot;
        bot.isBot = true;
        bot.isOnline = true;
        QTest::newRow("online bot") << bot << "бот";
        Person online;
        online.isOnline = true;
        // The hidden flag affects only the last-seen time: a person who is online is still shown
        // as online.
        online.lastSeenHidden = true;
        QTest::newRow("online") << online << "в сети";
        QTest::newRow("never seen") << Person() << "был(а) недавно";
        Person hidden = seenAt(today, QTime(9, 5));
        hidden.lastSeenHidden = true;
        QTest::newRow("hidden") << hidden << "был(а) недавно";
        QTest::newRow("today") << seenAt(today, QTime(9, 5)) << "был(а) в 09:05";
        // Days are compared by calendar date, not by elapsed hours. In a UTC zone this moment is
        // one minute before the clock and still reads "вчера".
        QTest::newRow("yesterday") << seenAt(today.addDays(-1), QTime(23, 59)) << "был(а) вчера в 23:59";
        const QDate earlier = today.addDays(-40);
        QTest::newRow("earlier") << seenAt(earlier, QTime(7, 0))
                                 << QStringLiteral("был(а) %1 в 07:00").arg(ru.toString(earlier, QStringLiteral("d MMMM")));
        // A last-seen time in the future is printed with its date like an old one, not as today or
        // yesterday.
        const QDate ahead = today.addDays(2);
        QTest::newRow("ahead of our clock") << seenAt(ahead, QTime(12, 30))
                                            << QStringLiteral("был(а) %1 в 12:30").arg(ru.toString(ahead, QStringLiteral("d MMMM")));
    }

    void presence()
    {
        ManualClock clock;
        // Declared after the clock it refers to, so it is destroyed first.
        ManualClock::Scope scope(clock);
        QFETCH(Person, person);
        QFETCH(QString, line);
        QCOMPARE(person.presence(), line);
    }

    void russianMonthNamesHaveNoYear()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        const QString line = seenAt(QDate(2025, 3, 8), QTime(10, 0)).presence();
        QVERIFY2(line.startsWith(QStringLiteral("был(а) 8 ")), qPrintable(line));
        // Only the stem is checked, which matches "марта" as well as a short form. The year is
        // left out even though 2025 is not the clock's year.
        QVERIFY2(line.contains(QStringLiteral("мар")), qPrintable(line));
        QVERIFY(!line.contains(QStringLiteral("2025")));
    }

    void customEmojiRoundTripForEditing()
    {
        QJsonObject o;
        o.insert(QStringLiteral("content"), QStringLiteral("Смотри ![e](st-42) и \uE005 тут"));
        const Message m = parseMessage(o, QStringLiteral("me"));
        QCOMPARE(m.sourceText(), QStringLiteral("Смотри ![e](st-42) и \uE005 тут"));
        QCOMPARE(m.plainText(), QStringLiteral("Смотри  и \uE005 тут"));

        QJsonObject single;
        single.insert(QStringLiteral("content"), QStringLiteral("![e](/img/a.png)"));
        const Message one = parseMessage(single, QStringLiteral("me"));
        QCOMPARE(one.sourceText(), QStringLiteral("![e](/img/a.png)"));
        QVERIFY(one.plainText().isEmpty());
    }

    void sourceTextLeavesOutQuoteAndAttachments()
    {
        QJsonObject o;
        o.insert(QStringLiteral("content"), QStringLiteral("> @a[id=1]: q\n![image](/p) подпись ![e](x)"));
        const Message m = parseMessage(o, QStringLiteral("me"));
        // The quote, the image and the blank after it are gone, while the emoji inside the caption
        // is written back as markup.
        QCOMPARE(m.sourceText(), QStringLiteral("подпись ![e](x)"));
    }

    void privateUseBeyondTheEmojiCountStays()
    {
        Message m;
        m.text = QStringLiteral("a\uE000b\uE001c\uF000");
        m.customEmoji = QStringList{QStringLiteral("r")};
        QCOMPARE(m.plainText(), QStringLiteral("ab\uE001c\uF000"));
        QCOMPARE(m.sourceText(), QStringLiteral("a![e](r)b\uE001c\uF000"));
        m.customEmoji.clear();
        QCOMPARE(m.plainText(), m.text);
        QCOMPARE(m.sourceText(), m.text);
    }
};

QTEST_GUILESS_MAIN(TestDisplay)
#include "tst_displaytexts.moc"
