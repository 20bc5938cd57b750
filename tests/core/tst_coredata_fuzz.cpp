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

class Generator
{
public:
    explicit Generator(quint32 seed) : rng(seed) {}

    int below(int n) { return int(rng.bounded(quint32(n))); }
    bool chance(int percent) { return below(100) < percent; }

    // Text built from the pieces the scanner reacts to, with odd bytes and characters between.
    QByteArray markup(int pieces)
    {
        static const QList<QByteArray> parts{
            "![", "](", ")", "]", "(", ":", "!", "[", "e", "image", "file", "voice", "gift", "poll",
            "sticker", "videocircle", "Image", "|", "> @", "[id=", "]: ", "\n", "\r\n", " ", "\t",
            "\v", "\f", "😀", "❤️", "я", "Привет", "\xF0", "\xF0\x9F", "\x80", "\xC2\xA0", "\xFF",
            "[system]", "[join:42]", "[a_b:]", "\xEE\x80\x80", "\xEF\xBF\xBE", "https://media.vornardis.ru/",
            "/media/x.png", "![e](", "![file:", "![image](", "x", "abc", QByteArray("\0", 1), "…",
            "\xED\xA0\x80", "\xF4\x8F\xBF\xBF"};
        QByteArray out;
        for (int i = 0; i < pieces; ++i) {
            if (chance(8))
                out += char(below(256));
            else
                out += parts[below(int(parts.size()))];
        }
        return out;
    }

    QString text() { return QString::fromUtf8(markup(below(12))); }

    QJsonValue scalar()
    {
        switch (below(9)) {
        case 0: return QJsonValue();
        case 1: return chance(50);
        case 2: return below(1000) - 500;
        case 3: return double(below(100000)) / 7.0;
        case 4: return chance(50) ? 1e300 : -4294967296.0;
        case 5: return QJsonValue(qint64(4294901760LL));
        case 6: return QStringLiteral("Owner");
        case 7: return time();
        default: return text();
        }
    }

    QString time()
    {
        static const QStringList stamps{
            "2024-03-01T12:00:00", "2024-03-01T12:00:00.250Z", "2024-03-01T12:00:00+03:00",
            "2031-01-01T00:00:00Z", "2020-01-01T00:00:00Z", "2024-02-30T00:00:00", "", "soon",
            "2024-03-31T02:30:00", "2024-03-01T24:00:00", "2024-03-01T12:00:00.1234567"};
        QString t = stamps[below(int(stamps.size()))];
        if (!t.isEmpty() && chance(20))
            t[below(int(t.size()))] = QChar(char16_t(0x20 + below(0x60)));
        return t;
    }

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

    QJsonObject object(int depth)
    {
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

QString hex(const QByteArray &b)
{
    return QString::fromLatin1(b.left(400).toHex());
}

} // namespace

class TestCoreDataFuzz : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void randomMarkupNeverBreaksAnInvariant()
    {
        Generator gen(0xC0DE0001);
        for (int i = 0; i < 30000; ++i) {
            const QByteArray input = char(coredata::MarkupInput) + gen.markup(gen.below(40));
            const QString failure = coredata::exercise(input);
            if (!failure.isEmpty())
                QFAIL(qPrintable(failure + QStringLiteral(" on ") + hex(input)));
        }
    }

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
            const QByteArray input = char(coredata::TimeInput) + gen.time().toUtf8()
                + (gen.chance(30) ? gen.markup(1) : QByteArray());
            const QString failure = coredata::exercise(input);
            if (!failure.isEmpty())
                QFAIL(qPrintable(failure + QStringLiteral(" on ") + QString::fromUtf8(input.mid(1))));
        }
    }

    void everyKeptFuzzInputStillPasses()
    {
        const QDir dir(QStringLiteral(VORN_COREDATA_CORPUS));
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

int main(int argc, char **argv)
{
    // Compared against Qt's own reader, which only agrees outside daylight-saving gaps.
    qputenv("TZ", "UTC");
    tzset();
    TestCoreDataFuzz test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_coredata_fuzz.moc"
