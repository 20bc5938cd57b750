// Seeded random inputs for the core-data readers and the markup scanner, plus a replay of every
// input kept in tests/core/fuzz/coredata (what the libFuzzer runs of tools/fuzz-coredata.sh found).

#include "tests/core/coredata_exercise.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

#include <ctime>

namespace {

// All randomness comes from one seeded generator, so the same seed and the same sequence of calls
// give the same inputs on every run and a failure can be repeated. An added or removed draw
// changes everything generated after it.
class Generator
{
public:
    explicit Generator(quint32 seed) : rng(seed) {}

    // Gives 0 to n - 1. The results serve as list and string indexes, so callers make sure first
    // that there is something to index.
    int below(int n) { return int(rng.bounded(quint32(n))); }
    // below(100) gives 0 to 99, so chance(8) holds for 8 of the 100 values.
    bool chance(int percent) { return below(100) < percent; }

    // Text built from the pieces the scanner reacts to, with odd bytes and characters between.
    QByteArray markup(int pieces)
    {
        // Whole constructs stand beside their fragments and incomplete byte sequences, so that
        // neighbours can join into something valid or nearly so. The NUL piece is given with its
        // length, because a plain literal would end before it.
        static const QList<QByteArray> parts{
            "![", "](", ")", "]", "(", ":", "!", "[", "e", "image", "file", "voice", "gift", "poll",
            "sticker", "videocircle", "Image", "|", "> @", "[id=", "]: ", "\n", "\r\n", " ", "\t",
            "\v", "\f", "😀", "❤️", "я", "Привет", "\xF0", "\xF0\x9F", "\x80", "\xC2\xA0", "\xFF",
            "[system]", "[join:42]", "[a_b:]", "\xEE\x80\x80", "\xEF\xBF\xBE", "https://media.vornardis.ru/",
            "/media/x.png", "![e](", "![file:", "![image](", "x", "abc", QByteArray("\0", 1), "…",
            "\xED\xA0\x80", "\xF4\x8F\xBF\xBF"};
        QByteArray out;
        // About 8 pieces in 100 are a single arbitrary byte, the others a whole part. The result
        // need not be valid UTF-8, and zero pieces give an empty text.
        for (int i = 0; i < pieces; ++i) {
            if (chance(8))
                out += char(below(256));
            else
                out += parts[below(int(parts.size()))];
        }
        return out;
    }

    // At most 11 pieces. fromUtf8() puts replacement characters where the bytes are invalid, so
    // JSON strings made from this are proper text, unlike the raw bytes of markup().
    QString text() { return QString::fromUtf8(markup(below(12))); }

    // One of nine kinds with equal odds, 8 falling to the default. Null, fractions and numbers out
    // of range are included because a reader may meet any type under any name.
    QJsonValue scalar()
    {
        switch (below(9)) {
        case 0: return QJsonValue();
        case 1: return chance(50);
        case 2: return below(1000) - 500;
        case 3: return double(below(100000)) / 7.0;
        case 4: return chance(50) ? 1e300 : -4294967296.0;
        // Too large for a signed 32-bit integer, whose maximum is 2147483647, yet still within an
        // unsigned one.
        case 5: return QJsonValue(qint64(4294901760LL));
        case 6: return QStringLiteral("Owner");
        case 7: return time();
        default: return text();
        }
    }

    // Mixes good stamps, with and without a zone or fractions, with impossible ones such as 30
    // February, and with texts that are no time at all.
    QString time()
    {
        static const QStringList stamps{
            "2024-03-01T12:00:00", "2024-03-01T12:00:00.250Z", "2024-03-01T12:00:00+03:00",
            "2031-01-01T00:00:00Z", "2020-01-01T00:00:00Z", "2024-02-30T00:00:00", "", "soon",
            "2024-03-31T02:30:00", "2024-03-01T24:00:00", "2024-03-01T12:00:00.1234567"};
        // One time in five a single character is replaced by one from 0x20 to 0x7F, which keeps
        // the length and damages just one place. The empty stamp is left out, having no position
        // to change.
        QString t = stamps[below(int(stamps.size()))];
        if (!t.isEmpty() && chance(20))
            t[below(int(t.size()))] = QChar(char16_t(0x20 + below(0x60)));
        return t;
    }

    // Each nested array or object is made with a smaller depth, and at 0 only scalars are left, so
    // the recursion ends. Above 0, about 60 in 100 values are scalars and the rest are split
    // evenly between arrays and objects.
    QJsonValue any(int depth)
    {
        if (depth <= 0 || chance(60))
            return scalar();
        if (chance(50)) {
            QJsonArray a;
            for (int i = below(4); i > 0; --i)
                a.append(any(depth - 1));
            return a;
        }
        return object(depth - 1);
    }

    // Makes up to 13 draws from the names. A name drawn twice overwrites its earlier value, so the
    // object may hold fewer members and never repeats one; repeated names are covered by the
    // handwritten rows further down.
    QJsonObject object(int depth)
    {
        // Names of chats, messages, users and keyboards share one list, so an object often holds
        // members that belong to another kind.
        static const QStringList keys{
            "id", "type", "name", "avatarUrl", "members", "lastMessage", "unreadCount", "isMuted",
            "isPinned", "pinnedAt", "createdAt", "archivedAt", "memberCount", "description",
            "publicLink", "myRole", "pinnedMessages", "pinnedMessage", "myAdminPermissions",
            "memberPermissions", "slowModeSeconds", "allowComments", "isPublic", "autoDeleteSeconds",
            "protectedContent", "draft", "hasTopics", "parentChatId", "topicIcon", "topicColor",
            "chatId", "senderId", "senderUsername", "senderDisplayName", "senderAvatarUrl", "content",
            "sentAt", "isRead", "isEdited", "forwardedName", "forwardedFrom", "reactions", "effect",
            "autoReply", "viewCount", "commentCount", "commenters", "senderStatusEmoji",
            "senderStaffBadge", "senderIsComposer", "senderIsVip", "replyMarkup", "inlineKeyboard",
            "keyboard", "removeKeyboard", "oneTimeKeyboard", "inputFieldPlaceholder", "text",
            "callbackData", "url", "webApp", "userIds", "emoji", "vip", "paid", "messageId",
            "displayName", "username", "isBot", "isOnline", "vipExpiresAt", "vipRingColors",
            "isVip", "statusEmoji", "staffBadge", "isComposer", "role", "adminPermissions",
            "lastSeenAt", "lastSeenHidden"};
        QJsonObject o;
        for (int i = below(14); i > 0; --i) {
            const QString key = keys[below(int(keys.size()))];
            // Names with a known shape mostly get a value of that shape, so that readers get past
            // their type checks and into the nested data. The remaining draws give a wrong type on
            // purpose.
            QJsonValue v;
            if (key == QLatin1String("content"))
                v = chance(85) ? QJsonValue(text()) : scalar();
            else if (key == QLatin1String("id") || key == QLatin1String("senderId") || key == QLatin1String("messageId"))
                v = chance(85) ? QJsonValue(QStringList{"me", "a", "b", ""}[below(4)]) : scalar();
            else if (key == QLatin1String("type"))
                v = QStringList{"Direct", "Channel", "Group", "direct"}[below(4)];
            else if (key == QLatin1String("members") || key == QLatin1String("reactions")
                     || key == QLatin1String("pinnedMessages") || key == QLatin1String("commenters")
                     || key == QLatin1String("userIds") || key == QLatin1String("inlineKeyboard")
                     || key == QLatin1String("keyboard")) {
                QJsonArray a;
                // At depth 0 no objects are made and the elements are scalars. Higher up, any()
                // can also put arrays inside the array, the row form that keyboards have.
                for (int j = below(5); j > 0; --j)
                    a.append(depth > 0 && chance(70) ? QJsonValue(object(depth - 1)) : any(depth));
                v = a;
            } else if (key == QLatin1String("lastMessage") || key == QLatin1String("replyMarkup")
                       || key == QLatin1String("pinnedMessage") || key == QLatin1String("webApp")) {
                v = depth > 0 && chance(80) ? QJsonValue(object(depth - 1)) : scalar();
            } else {
                v = any(depth);
            }
            o.insert(key, v);
        }
        return o;
    }

private:
    QRandomGenerator rng;
};

// Markup inputs may hold unprintable bytes, so a failure shows them as hex. Only the first 400
// bytes are shown, which makes 800 digits.
QString hex(const QByteArray &b)
{
    return QString::fromLatin1(b.left(400).toHex());
}

} // namespace

// The first byte of an input tells coredata::exercise() which kind it is, and the rest is the text
// to read. An empty result means that all checks held; otherwise it describes the failure, and the
// random tests stop there and print the input.
class TestCoreDataFuzz : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void randomMarkupNeverBreaksAnInvariant()
    {
        // Each random test has a seed of its own, so a change to one does not alter the inputs of
        // the others.
        Generator gen(0xC0DE0001);
        for (int i = 0; i < 30000; ++i) {
            const QByteArray input = char(coredata::MarkupInput) + gen.markup(gen.below(40));
            const QString failure = coredata::exercise(input);
            if (!failure.isEmpty())
                QFAIL(qPrintable(failure + QStringLiteral(" on ") + hex(input)));
        }
    }

    // Four documents in five are an object nested up to depth 3, the rest an array of an object
    // and a random value. In about 5 of 100 one byte is overwritten with a 7-bit value, which may
    // break the syntax, change a value or cut into a multi-byte character.
    void randomJsonNeverBreaksAnInvariant()
    {
        Generator gen(0xC0DE0002);
        for (int i = 0; i < 6000; ++i) {
            const QJsonDocument doc = gen.chance(80) ? QJsonDocument(gen.object(3))
                                                     : QJsonDocument(QJsonArray{gen.object(2), gen.any(2)});
            QByteArray json = doc.toJson(QJsonDocument::Compact);
            // Now and then a damaged text: the reader gets whatever QJsonDocument makes of it.
            if (gen.chance(5) && !json.isEmpty())
                json[gen.below(int(json.size()))] = char(gen.below(128));
            const QByteArray input = char(coredata::JsonInput) + json;
            const QString failure = coredata::exercise(input);
            if (!failure.isEmpty())
                QFAIL(qPrintable(failure + QStringLiteral(" on ") + QString::fromUtf8(json.left(600))));
        }
    }

    void randomTimeStampsAgreeWithQt()
    {
        Generator gen(0xC0DE0003);
        for (int i = 0; i < 20000; ++i) {
            // In 30 of 100 inputs one markup piece follows the stamp, so trailing text is tried as
            // well. The failure message skips the leading kind byte.
            const QByteArray input = char(coredata::TimeInput) + gen.time().toUtf8()
                + (gen.chance(30) ? gen.markup(1) : QByteArray());
            const QString failure = coredata::exercise(input);
            if (!failure.isEmpty())
                QFAIL(qPrintable(failure + QStringLiteral(" on ") + QString::fromUtf8(input.mid(1))));
        }
    }

    // Texts where simdjson and Qt's reader part ways (one refuses what the other takes, or they
    // read a value differently): the byte readers must still give what the QJsonObject readers
    // give for Qt's reading.
    void oddTextsReadFromBytesAsThroughQJsonDocument_data()
    {
        QTest::addColumn<QByteArray>("json");
        // The raw strings use the delimiter j because the content "![e](x)" is followed by a
        // quote, and that pair would end a plain raw string.
        const QByteArray chat = R"j({"id":"c","type":"Direct","members":[{"id":"me"},{"id":"b","role":"Owner"}],)j"
                                R"j("lastMessage":{"id":"m","content":"hi ![e](x)","reactions":[{"emoji":"y","userIds":["me"]}]}})j";
        QTest::newRow("plain") << chat;
        QTest::newRow("array") << "[" + chat + "," + chat + ",1,null]";
        QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + chat;
        // The number is too small for a double and sits under a name of no interest, so the
        // question is whether the rest of the object is still read. The next row writes such a
        // number with 400 zeros and no exponent.
        QTest::newRow("underflow elsewhere") << QByteArray(R"({"id":"c","zz":1e-400})");
        QTest::newRow("underflow without exponent") << "{\"id\":\"c\",\"zz\":0." + QByteArray(400, '0') + "1}";
        QTest::newRow("zero double") << QByteArray(R"({"id":"c","unreadCount":0.0,"topicColor":-0.0})");
        QTest::newRow("overflow") << QByteArray(R"({"id":"c","zz":1e400})");
        QTest::newRow("beyond 64 bits") << QByteArray(R"({"id":"c","unreadCount":123456789012345678901234567890})");
        QTest::newRow("unsigned 64 bits") << QByteArray(R"({"id":"c","unreadCount":18446744073709551615,"topicColor":18446744073709551615})");
        // 2147483647 is the largest int and 2147483648 is one past it; 1e2 is a whole number
        // written with an exponent, and 7.5 is not whole.
        QTest::newRow("int range edges") << QByteArray(R"({"id":"c","unreadCount":2147483647,"slowModeSeconds":2147483648,"memberCount":-2147483648,"autoDeleteSeconds":1e2,"memberPermissions":7.5})");
        QTest::newRow("negative zero") << QByteArray(R"({"id":"c","unreadCount":-0,"topicColor":-0})");
        QTest::newRow("trailing point") << QByteArray(R"({"id":"c","unreadCount":1.})");
        QTest::newRow("lone surrogate") << QByteArray(R"({"id":"\ud800","name":"\udc00x"})");
        // The literal is split after \x01, because the letter b would otherwise be taken as
        // another hex digit.
        QTest::newRow("control character") << QByteArray("{\"id\":\"a\x01" "b\",\"name\":\"\t\"}");
        QTest::newRow("unknown escape") << QByteArray(R"({"id":"\x41"})");
        // Member names are escaped too, so a reader that compares raw bytes would miss "id",
        // "name" and the value "Direct".
        QTest::newRow("escaped names") << QByteArray(R"({"\u0069d":"c","na\u006de":"n","type":"Dir\u0065ct"})");
        QTest::newRow("non-ASCII names") << QByteArray(R"({"ид":"c","id":"я","name":"\u00e9"})");
        QTest::newRow("noncharacter") << QByteArray("{\"id\":\"\xEF\xBF\xBF\"}");
        QTest::newRow("bad UTF-8") << QByteArray("{\"id\":\"\xC0\x80\"}");
        QTest::newRow("surrogate in UTF-8") << QByteArray("{\"id\":\"\xED\xA0\x80\"}");
        QTest::newRow("garbage after") << chat + " x";
        QTest::newRow("NUL after") << chat + QByteArray(1, '\0');
        QTest::newRow("white space around") << " \n\t\r" + chat + "\r\n ";
        QTest::newRow("form feed") << "\x0C" + chat;
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("scalar") << QByteArray("42");
        QTest::newRow("string") << QByteArray(R"("x")");
        // Qt's reading decides which of two equal names counts, and the byte reader must not blend
        // them. The first lastMessage has content and the second has none: mixing them would give
        // message 2 the image of message 1.
        QTest::newRow("duplicate members")
            << QByteArray(R"j({"id":"a","id":"b","members":[{"id":"x"}],"members":[{"id":"y"},{"id":"y"}],)j"
                          R"j("lastMessage":{"id":"1","content":"![image](/a.png)","reactions":[{"emoji":"1","userIds":["a"]}]},)j"
                          R"j("lastMessage":{"id":"2","reactions":[{"emoji":"2","userIds":["me"],"userIds":[]}],)j"
                          R"j("reactions":[{"emoji":"3","userIds":["b"]}],"commenters":[{"name":"a"}],"commenters":[{"name":"b","name":"c"}],)j"
                          R"j("replyMarkup":{"keyboard":[["a"]]},"replyMarkup":{"inlineKeyboard":[[{"text":"t","webApp":{"url":"u"},"webApp":"w"}]],"removeKeyboard":true}},)j"
                          R"j("pinnedMessages":[{"messageId":"p"}],"pinnedMessages":[],"pinnedMessage":{"messageId":"q"}})j");
        QTest::newRow("duplicate data") << QByteArray(R"({"data":[{"id":"a"}],"data":[{"id":"b"},{"id":"c"}]})");
        QTest::newRow("data not a list") << QByteArray(R"({"data":{"id":"a"}})");
        QTest::newRow("data null") << QByteArray(R"({"data":null,"id":"x"})");
        QTest::newRow("no data") << QByteArray(R"({"id":"x","senderUsername":"u","senderDisplayName":"D"})");
        // The outer object is one level, so depth - 1 arrays go inside it: 1024 means 1 + 1023.
        // The values lie on both sides of 1024, the nesting limit of Qt's JSON parser.
        for (int depth : {1020, 1023, 1024, 1025}) {
            const QByteArray deep = QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']');
            QTest::newRow(qPrintable(QStringLiteral("nested %1 deep").arg(depth)))
                << R"({"id":"c","zz":)" + deep + "}";
        }
        // 12000 copies of the chat make a text of well over a megabyte. The comma goes before
        // every element but the first.
        QByteArray large = "[";
        for (int i = 0; i < 12000; ++i)
            large += (i ? "," : "") + chat;
        QTest::newRow("large list") << large + "]";
    }

    void oddTextsReadFromBytesAsThroughQJsonDocument()
    {
        QFETCH(QByteArray, json);
        const QString failure = coredata::exercise(char(coredata::JsonInput) + json);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // Kept files already start with their kind byte, so they are passed on as they are. A failure
    // names the file.
    void everyKeptFuzzInputStillPasses()
    {
        const QDir dir(QStringLiteral(VORN_COREDATA_CORPUS));
        // A missing folder gives an empty list just as an empty one does, and the loop would then
        // pass without testing anything.
        const QStringList files = dir.entryList(QDir::Files);
        QVERIFY2(!files.isEmpty(), "the kept inputs are missing");
        for (const QString &name : files) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString failure = coredata::exercise(f.readAll());
            if (!failure.isEmpty())
                QFAIL(qPrintable(name + QStringLiteral(": ") + failure));
        }
    }
};

// Written out instead of using QTEST_MAIN, so that the time zone is set before any test touches a
// date. The exit code is what qExec() returns, which is 0 only when nothing failed.
int main(int argc, char **argv)
{
    // Compared against Qt's own reader, which only agrees outside daylight-saving gaps.
    qputenv("TZ", "UTC");
    // Makes the C library take up the changed variable, so it has to come after qputenv() and
    // before the tests.
    tzset();
    TestCoreDataFuzz test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_coredata_fuzz.moc"
