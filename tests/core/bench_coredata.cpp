// Reading a chat list of 10,000 chats and a history of 50,000 messages: the time the byte readers
// (readChats, readMessages) take from the body to the records, next to the time
// QJsonDocument::fromJson alone takes to parse the same bytes, and, for comparison, what the
// QJsonObject readers take on top of that parse. Goal: the whole byte read costs no more than
// parsing alone (ratio <= 1). Run by hand:
//   build/tests/bench_coredata [rounds]
// Times are thread CPU time, best of the rounds. On a busy machine they swing; instruction counts
// do not: valgrind --tool=callgrind build/tests/bench_coredata 1, then compare parseText with
// readBytes (and buildChats / buildMessages) in callgrind_annotate --inclusive=yes.

#include "core/jsonread.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>
#include <ctime>
#include <cstdio>

namespace {

const char *const words[] = {"привет", "как", "дела", "сегодня", "встреча", "в", "офисе", "ok",
                             "посмотри", "это", "завтра", "😀", "👍", "да", "нет", "проект"};

QString sentence(QRandomGenerator &rng, int minWords, int maxWords)
{
    QString s;
    const int n = int(rng.bounded(minWords, maxWords + 1));
    for (int i = 0; i < n; ++i) {
        if (i)
            s += u' ';
        s += QString::fromUtf8(words[rng.bounded(int(std::size(words)))]);
    }
    return s;
}

QString stamp(QRandomGenerator &rng)
{
    const QDateTime t = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).addSecs(rng.bounded(30000000));
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// A mix like a real history: mostly plain text, some replies, pictures, files, custom emoji.
QString content(QRandomGenerator &rng)
{
    const int kind = int(rng.bounded(100));
    if (kind < 60)
        return sentence(rng, 1, 14);
    if (kind < 70)
        return QStringLiteral("> @Анна[id=%1]: %2\n%3")
            .arg(rng.bounded(100000)).arg(sentence(rng, 1, 6), sentence(rng, 1, 8));
    if (kind < 80)
        return QStringLiteral("![image](/media/%1.jpg)\n%2").arg(rng.bounded(100000)).arg(sentence(rng, 0, 5));
    if (kind < 85)
        return QStringLiteral("![file](/media/%1.bin|отчёт %1.pdf)").arg(rng.bounded(100000));
    if (kind < 92)
        return sentence(rng, 1, 5) + QStringLiteral(" ![e](st-%1) ![e](st-%2)").arg(rng.bounded(500)).arg(rng.bounded(500));
    if (kind < 96)
        return QStringLiteral("![voice](/media/v%1.ogg)").arg(rng.bounded(100000));
    return QStringLiteral("[system] [join:u%1] Пользователь вступил в группу").arg(rng.bounded(1000));
}

QJsonObject message(QRandomGenerator &rng, const QString &chatId, int index)
{
    QJsonObject m;
    m.insert(QStringLiteral("id"), QStringLiteral("m%1-%2").arg(chatId).arg(index));
    m.insert(QStringLiteral("chatId"), chatId);
    m.insert(QStringLiteral("senderId"), QStringLiteral("u%1").arg(rng.bounded(50)));
    m.insert(QStringLiteral("senderUsername"), QStringLiteral("user%1").arg(rng.bounded(50)));
    m.insert(QStringLiteral("content"), content(rng));
    m.insert(QStringLiteral("sentAt"), stamp(rng));
    m.insert(QStringLiteral("isRead"), rng.bounded(2) == 0);
    m.insert(QStringLiteral("isEdited"), rng.bounded(10) == 0);
    m.insert(QStringLiteral("viewCount"), int(rng.bounded(1000)));
    if (rng.bounded(5) == 0) {
        QJsonArray reactions;
        reactions.append(QJsonObject{{"emoji", "👍"}, {"userIds", QJsonArray{"u1", "u2", "me"}}});
        m.insert(QStringLiteral("reactions"), reactions);
    }
    return m;
}

QJsonObject person(QRandomGenerator &rng, const QString &id)
{
    QJsonObject p;
    p.insert(QStringLiteral("id"), id);
    p.insert(QStringLiteral("username"), id + QStringLiteral("_name"));
    p.insert(QStringLiteral("displayName"), sentence(rng, 1, 2));
    p.insert(QStringLiteral("avatarUrl"), QStringLiteral("/avatars/%1.png").arg(id));
    p.insert(QStringLiteral("isOnline"), rng.bounded(3) == 0);
    p.insert(QStringLiteral("lastSeenAt"), stamp(rng));
    p.insert(QStringLiteral("role"), rng.bounded(10) == 0 ? QStringLiteral("Owner") : QStringLiteral("Member"));
    return p;
}

QByteArray chatList(int count)
{
    QRandomGenerator rng(1);
    QJsonArray chats;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("c%1").arg(i);
        QJsonObject c;
        const bool direct = rng.bounded(2) == 0;
        c.insert(QStringLiteral("id"), id);
        c.insert(QStringLiteral("type"), direct ? QStringLiteral("Direct") : QStringLiteral("Group"));
        c.insert(QStringLiteral("name"), sentence(rng, 1, 3));
        c.insert(QStringLiteral("avatarUrl"), QStringLiteral("/chats/%1.png").arg(id));
        QJsonArray members{person(rng, QStringLiteral("me"))};
        for (int k = int(rng.bounded(1, direct ? 2 : 5)); k > 0; --k)
            members.append(person(rng, QStringLiteral("u%1").arg(rng.bounded(5000))));
        c.insert(QStringLiteral("members"), members);
        c.insert(QStringLiteral("lastMessage"), message(rng, id, 0));
        c.insert(QStringLiteral("unreadCount"), int(rng.bounded(20)));
        c.insert(QStringLiteral("isMuted"), rng.bounded(5) == 0);
        c.insert(QStringLiteral("isPinned"), rng.bounded(20) == 0);
        c.insert(QStringLiteral("createdAt"), stamp(rng));
        c.insert(QStringLiteral("myRole"), QStringLiteral("Member"));
        chats.append(c);
    }
    return QJsonDocument(chats).toJson(QJsonDocument::Compact);
}

QByteArray history(int count)
{
    QRandomGenerator rng(2);
    QJsonArray messages;
    for (int i = 0; i < count; ++i)
        messages.append(message(rng, QStringLiteral("c1"), i));
    return QJsonDocument(messages).toJson(QJsonDocument::Compact);
}

volatile qsizetype sink = 0;
void sinkSize(const QJsonDocument &d) { sink = sink + d.array().size(); }
template<class T>
void sinkSize(const QList<T> &list) { sink = sink + list.size(); }

// Kept out of line so that a profiler (callgrind_annotate --inclusive=yes) shows each side whole.
Q_NEVER_INLINE QJsonDocument parseText(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes);
}

Q_NEVER_INLINE QList<Chat> buildChats(const QJsonArray &items, const QString &me)
{
    QList<Chat> out;
    out.reserve(items.size());
    for (const QJsonValue &v : items)
        out.append(parseChat(v.toObject(), me));
    return out;
}

Q_NEVER_INLINE QList<Message> buildMessages(const QJsonArray &items, const QString &me)
{
    QList<Message> out;
    out.reserve(items.size());
    for (const QJsonValue &v : items)
        out.append(parseMessage(v.toObject(), me));
    return out;
}

Q_NEVER_INLINE QList<Chat> readChatBytes(const QByteArray &bytes, const QString &me)
{
    return readChats(bytes, me);
}

Q_NEVER_INLINE QList<Message> readMessageBytes(const QByteArray &bytes, const QString &me)
{
    return readMessages(bytes, me);
}

// CPU time of this thread: on a shared machine wall time mostly measures the neighbours.
double threadMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Only building counts: what a round built is destroyed after its clock stops, for the parser
// and the readers alike.
template<class F>
double timed(F &&build)
{
    const double start = threadMs();
    auto built = build();
    const double ms = threadMs() - start;
    sinkSize(built);
    return ms;
}

void report(const char *what, const QByteArray &bytes, int rounds, bool chats, bool readersOnly)
{
    const QString me = QStringLiteral("me");
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonArray items = doc.array();
    auto readChats = [&] { return buildChats(items, me); };
    auto readMessages = [&] { return buildMessages(items, me); };
    // Best of each, every one in its own run of rounds: the heap then looks to each as it does
    // in steady use (alternating them lets one's freed blocks slow the other's allocations).
    auto chatBytes = [&] { return readChatBytes(bytes, me); };
    auto messageBytes = [&] { return readMessageBytes(bytes, me); };
    double parseMs = 1e300, readMs = 1e300, bytesMs = 1e300;
    for (int r = 0; r < rounds && !readersOnly; ++r)
        parseMs = std::min(parseMs, timed([&] { return parseText(bytes); }));
    for (int r = 0; r < rounds && !readersOnly; ++r)
        readMs = std::min(readMs, chats ? timed(readChats) : timed(readMessages));
    for (int r = 0; r < rounds; ++r)
        bytesMs = std::min(bytesMs, chats ? timed(chatBytes) : timed(messageBytes));
    if (readersOnly) {
        std::printf("%-28s %8.1f KiB   from bytes %8.2f ms\n", what, bytes.size() / 1024.0, bytesMs);
        return;
    }
    std::printf("%-28s %8.1f KiB   fromJson %8.2f ms   from bytes %8.2f ms   ratio %.2f"
                "   (fromJson + QJsonObject readers %8.2f ms)\n",
                what, bytes.size() / 1024.0, parseMs, bytesMs, bytesMs / parseMs, parseMs + readMs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    // "readers" as a second argument times only the byte readers (for a profiler).
    const bool readersOnly = argc > 2 && QByteArray(argv[2]) == "readers";
    const QByteArray chats = chatList(10000);
    const QByteArray messages = history(50000);
    // VORN_BENCH_DUMP=<folder> keeps the two texts for other tools (a profiler, a fuzz corpus).
    const QString dump = qEnvironmentVariable("VORN_BENCH_DUMP");
    if (!dump.isEmpty()) {
        QFile chatsFile(dump + QStringLiteral("/chats.json"));
        QFile messagesFile(dump + QStringLiteral("/messages.json"));
        if (chatsFile.open(QIODevice::WriteOnly))
            chatsFile.write(chats);
        if (messagesFile.open(QIODevice::WriteOnly))
            messagesFile.write(messages);
    }
    report("chat list, 10,000 chats", chats, rounds, true, readersOnly);
    report("history, 50,000 messages", messages, rounds, false, readersOnly);
    return 0;
}
