// Polls and quizzes: created into a chat (the chat gets a "![poll](id)" message), read, voted
// and closed by members. Every change reaches the chat's members as "PollUpdated", each member
// with their own choices; while results are hidden the broadcast shows no percentages, and the
// creator reads them with GET.
#include "devserver/chats.h"
#include "devserver/devserver.h"

#include <QSet>
#include <cmath>

namespace {

// Options are known by their position: the votes, correctOption and the "index" in the JSON are
// all indices into options. Reordering or removing an option after a vote would silently move
// votes to another answer.
struct Poll
{
    QString id;
    QString chatId;
    QString createdBy;
    QString question;
    QStringList options;
    bool isMultiple = false;
    bool isAnonymous = true;
    bool isQuiz = false;
    bool hideResults = false;
    bool allowRevote = true;
    bool isClosed = false;
    // Stays -1 for a plain poll. The create route accepts a quiz only when this is a valid index
    // into options.
    int correctOption = -1;
    QString explanation;
    // One entry per user, so a new vote replaces the old one. A withdrawn vote removes the key
    // instead of storing an empty list.
    QHash<QString, QList<int>> votes; // user -> chosen indices
};

// Kept in the server through ext<Polls>(). visiblePoll() hands out pointers into byId, so nothing
// may be inserted there while such a pointer is in use.
struct Polls
{
    QHash<QString, Poll> byId;
    // Used up only by polls that arrive without an id: the first becomes "poll1". The demo polls
    // bring their own ids and leave the counter alone.
    int next = 1;
};

// The same poll reads differently for each user: forUser decides myVotes, whether a quiz shows its
// answer, and whether hidden results open up for the creator. The broadcast flag switches that
// last exception off.
QJsonObject pollJson(const Poll &poll, const QString &forUser, bool broadcast)
{
    QList<int> counts(poll.options.size(), 0);
    int voters = 0;
    for (const QList<int> &chosen : poll.votes) {
        // Someone with an empty choice is not a voter and must not enlarge the divisor of the
        // percentages.
        if (chosen.isEmpty())
            continue;
        ++voters;
        for (int index : chosen)
            if (index >= 0 && index < counts.size())
                ++counts[index];
    }
    // Three ways to see the numbers: they were not hidden, the poll is closed, or the creator is
    // asking directly. In a broadcast the creator gets the hidden form like the other members.
    const bool resultsVisible = !poll.hideResults || poll.isClosed || (!broadcast && forUser == poll.createdBy);
    QJsonArray options;
    for (int i = 0; i < poll.options.size(); ++i) {
        QJsonObject option{{"index", i}, {"text", poll.options.at(i)}};
        // A share of voters, not of ticks, so a multiple-choice poll can add up to more than 100.
        // With votes {0}, {0,1} and {1} there are 3 voters and each option has 2, giving 66.7,
        // rounded to 67 twice. With no voters the share is 0 and the division is skipped.
        const double share = voters > 0 ? 100.0 * counts.at(i) / voters : 0.0;
        // Hidden results send a percentage of 0 and leave voterCount out; the missing key tells
        // "hidden" from a real zero. totalVotes below is sent either way.
        option.insert("percentage", resultsVisible ? std::round(share) : 0.0);
        if (resultsVisible)
            option.insert("voterCount", counts.at(i));
        options.append(option);
    }
    // A user who has not voted has no key; value() then gives an empty list, so myVotes becomes an
    // empty array and the quiz answer stays back.
    const QList<int> mine = poll.votes.value(forUser);
    QJsonArray myVotes;
    for (int index : mine)
        myVotes.append(index);
    QJsonObject o{
        {"id", poll.id},
        {"chatId", poll.chatId},
        {"question", poll.question},
        {"options", options},
        {"totalVotes", voters},
        {"isMultiple", poll.isMultiple},
        {"isQuiz", poll.isQuiz},
        {"isAnonymous", poll.isAnonymous},
        {"hideResults", poll.hideResults},
        {"allowRevote", poll.allowRevote},
        {"isClosed", poll.isClosed},
        {"createdBy", poll.createdBy},
        {"myVotes", myVotes},
    };
    // A quiz tells its answer to those who answered, and to everyone once it is closed.
    if (poll.isQuiz && (poll.isClosed || !mine.isEmpty())) {
        o.insert("correctOption", poll.correctOption);
        o.insert("explanation", poll.explanation);
    } else if (poll.isQuiz) {
        // An explicit null says that this is a quiz whose answer is not told yet. A plain poll
        // carries no correctOption key.
        o.insert("correctOption", QJsonValue::Null);
    }
    return o;
}

// The JSON is built anew for each member, because myVotes and the quiz answer differ between them.
// If the chat is gone there is nobody to tell and the call does nothing.
void broadcast(dev::Server &server, const Poll &poll)
{
    dev::Chats &chats = dev::Chats::of(server);
    const dev::ChatRoom *room = chats.room(poll.chatId);
    if (!room)
        return;
    for (const QString &userId : chats.memberIds(*room))
        server.invokeOnUser(userId, QStringLiteral("PollUpdated"), {pollJson(poll, userId, true)});
}

// The poll and whether the user may see it; error set when not.
Poll *visiblePoll(dev::Server &server, const QString &id, const QString &userId, dev::Response *error)
{
    auto &polls = server.ext<Polls>();
    auto it = polls.byId.find(id);
    if (it == polls.byId.end()) {
        *error = dev::Response::error(404, QStringLiteral("Опрос не найден"));
        return nullptr;
    }
    dev::Chats &chats = dev::Chats::of(server);
    const dev::ChatRoom *room = chats.room(it->chatId);
    // Membership is looked up on each request, so someone who leaves the chat can no longer read,
    // vote on or close its polls, even their own.
    if (!room || !chats.isMember(*room, userId)) {
        *error = dev::Response::error(403, QStringLiteral("Нет доступа к опросу"));
        return nullptr;
    }
    // Points into the hash itself, so the vote and close routes change the stored poll, not a
    // copy.
    return &it.value();
}

// Takes the poll by value so that the id can be filled in here. The caller's copy keeps its empty
// id, so callers must use the returned one. A poll with an id already in the hash replaces the old
// poll.
QString newPoll(dev::Server &server, Poll poll)
{
    auto &polls = server.ext<Polls>();
    if (poll.id.isEmpty())
        poll.id = QStringLiteral("poll%1").arg(polls.next++);
    const QString id = poll.id;
    polls.byId.insert(id, poll);
    return id;
}

void install(dev::Server &server)
{
    // Each check comes before newPoll(), so a refused request stores no poll, posts no message and
    // uses no number.
    server.route("POST", "/api/chats/polls", [&server](const dev::Request &req) {
        const QJsonObject body = req.json();
        dev::Chats &chats = dev::Chats::of(server);
        dev::ChatRoom *room = chats.room(body.value("chatId").toString());
        if (!room || !chats.isMember(*room, req.userId))
            return dev::Response::error(404, QStringLiteral("Чат не найден"));
        // The poll has no id yet, so the right to write is asked with a placeholder message of the
        // same form as the real one.
        const QString refusal = chats.refusalToWrite(*room, req.userId, QStringLiteral("![poll](new)"));
        if (!refusal.isEmpty())
            return dev::Response::error(403, refusal);
        Poll poll;
        poll.chatId = room->id;
        poll.createdBy = req.userId;
        poll.question = body.value("question").toString().trimmed();
        // Blank options are dropped before counting: ["Yes", " ", "No"] makes a poll of two, while
        // ["Yes", " "] is refused as too short.
        for (const QJsonValue &option : body.value("options").toArray()) {
            const QString text = option.toString().trimmed();
            if (!text.isEmpty())
                poll.options.append(text);
        }
        if (poll.question.isEmpty())
            return dev::Response::error(400, QStringLiteral("Нужен вопрос"));
        if (poll.options.size() < 2 || poll.options.size() > 10)
            return dev::Response::error(400, QStringLiteral("Нужно от 2 до 10 вариантов"));
        poll.isMultiple = body.value("isMultiple").toBool();
        poll.isAnonymous = body.value("isAnonymous").toBool(true);
        poll.isQuiz = body.value("isQuiz").toBool();
        poll.hideResults = body.value("hideResults").toBool();
        poll.allowRevote = body.value("allowRevote").toBool(!poll.isQuiz);
        // A quiz is single-choice and its answer is final, whatever the request said about
        // isMultiple and allowRevote.
        if (poll.isQuiz) {
            poll.isMultiple = false;
            poll.allowRevote = false;
            // A missing, non-numeric or fractional value turns into -1 and fails the range check
            // below.
            poll.correctOption = body.value("correctOption").toInt(-1);
            if (poll.correctOption < 0 || poll.correctOption >= poll.options.size())
                return dev::Response::error(400, QStringLiteral("Отметьте правильный ответ"));
            poll.explanation = body.value("explanation").toString().trimmed();
        }
        // The poll is stored before the message is posted, so whoever receives the message can
        // already load the poll by its id.
        const QString id = newPoll(server, poll);
        chats.post(room->id, req.userId, QStringLiteral("![poll](%1)").arg(id));
        // Read back from the hash because the local poll never received its id.
        return dev::Response::data(pollJson(server.ext<Polls>().byId.value(id), req.userId, false));
    });

    server.route("GET", "/api/chats/polls/:id", [&server](const dev::Request &req) {
        dev::Response error;
        const Poll *poll = visiblePoll(server, req.param("id"), req.userId, &error);
        if (!poll)
            return error;
        return dev::Response::data(pollJson(*poll, req.userId, false));
    });

    server.route("POST", "/api/chats/polls/:id/vote", [&server](const dev::Request &req) {
        dev::Response error;
        Poll *poll = visiblePoll(server, req.param("id"), req.userId, &error);
        if (!poll)
            return error;
        if (poll->isClosed)
            return dev::Response::error(409, QStringLiteral("Опрос завершён"));
        const QJsonValue indicesValue = req.json().value("optionIndices");
        // A missing or malformed optionIndices is an error, while an empty array is a valid
        // request to withdraw the vote.
        if (!indicesValue.isArray())
            return dev::Response::error(400, QStringLiteral("Не выбран ответ"));
        QList<int> chosen;
        for (const QJsonValue &value : indicesValue.toArray()) {
            const int index = value.toInt(-1);
            // With three options, [3], [1.5], ["1"] and [0, 0] are all refused. A repeated index
            // would otherwise be counted twice for one voter in pollJson().
            if (!value.isDouble() || index < 0 || index >= poll->options.size() || chosen.contains(index))
                return dev::Response::error(400, QStringLiteral("Нет такого варианта"));
            chosen.append(index);
        }
        if (chosen.size() > 1 && !poll->isMultiple)
            return dev::Response::error(400, QStringLiteral("Можно выбрать только один вариант"));
        const bool voted = !poll->votes.value(req.userId).isEmpty();
        // This stands before the withdrawal below, so where revoting is off a vote can be neither
        // changed nor taken back.
        if (voted && !poll->allowRevote)
            return dev::Response::error(409, QStringLiteral("Голос уже учтён"));
        if (chosen.isEmpty())
            poll->votes.remove(req.userId); // withdrawn
        else
            poll->votes.insert(req.userId, chosen);
        broadcast(server, *poll);
        // Built separately from the broadcast: a creator who votes in a poll with hidden results
        // sees the numbers in this answer.
        return dev::Response::data(pollJson(*poll, req.userId, false));
    });

    server.route("POST", "/api/chats/polls/:id/close", [&server](const dev::Request &req) {
        dev::Response error;
        Poll *poll = visiblePoll(server, req.param("id"), req.userId, &error);
        if (!poll)
            return error;
        dev::Chats &chats = dev::Chats::of(server);
        const dev::ChatRoom *room = chats.room(poll->chatId);
        // Besides the creator, a chat admin may close the poll. The room is tested first because
        // isAdmin() needs a real one to be dereferenced.
        if (poll->createdBy != req.userId && !(room && chats.isAdmin(*room, req.userId, 0xffff)))
            return dev::Response::error(403, QStringLiteral("Завершить опрос может только его автор"));
        // Set before the broadcast, since pollJson() reads it to open hidden results and the quiz
        // answer to the members.
        poll->isClosed = true;
        broadcast(server, *poll);
        return dev::Response::data(pollJson(*poll, req.userId, false));
    });

    // Demo: a poll and a quiz that belong to the first group the developer account shares with
    // someone; a demo message "![poll](poll-demo-lunch)" there shows them. The chats are left as
    // they are, so their demo history stays what the chat module made.
    dev::Chats &chats = dev::Chats::of(server);
    const QString me = QString::fromLatin1(dev::demo::meId);
    QString roomId, other;
    QStringList members;
    // Works on the rooms present at this moment: if the chats are not filled before this runs,
    // there are no demo polls.
    for (const dev::ChatRoom &room : std::as_const(chats.rooms)) {
        if (room.type != QLatin1String("Group") || room.isTopic() || room.hasTopics || !chats.isMember(room, me))
            continue;
        members = chats.memberIds(room);
        for (const QString &id : std::as_const(members))
            if (id != me) {
                other = id;
                break;
            }
        // A group where the developer account is alone leaves other empty, and the search goes on
        // to the next room.
        if (!other.isEmpty()) {
            roomId = room.id;
            break;
        }
    }
    if (roomId.isEmpty())
        return;
    Poll lunch;
    lunch.id = QStringLiteral("poll-demo-lunch");
    lunch.chatId = roomId;
    lunch.createdBy = other;
    lunch.question = QStringLiteral("Куда идём обедать?");
    lunch.options = {QStringLiteral("Пиццерия"), QStringLiteral("Столовая"), QStringLiteral("Суши")};
    // The creator votes for the first option and the remaining members for the third; the
    // developer account stays without a vote so it can cast one. In a group of four that makes 1
    // and 2 votes of 3: 33, 0 and 67 percent.
    lunch.votes.insert(other, {0});
    for (const QString &id : std::as_const(members))
        if (id != other && id != me)
            lunch.votes.insert(id, {2});
    newPoll(server, lunch);

    // Starts without votes, so each member gets a null correctOption until they answer.
    Poll quiz;
    quiz.id = QStringLiteral("poll-demo-quiz");
    quiz.chatId = roomId;
    quiz.createdBy = other;
    quiz.question = QStringLiteral("Сколько планет в Солнечной системе?");
    quiz.options = {QStringLiteral("Семь"), QStringLiteral("Восемь"), QStringLiteral("Девять")};
    quiz.isQuiz = true;
    quiz.allowRevote = false;
    quiz.correctOption = 1;
    quiz.explanation = QStringLiteral("Плутон с 2006 года считается карликовой планетой.");
    newPoll(server, quiz);
}

} // namespace

VORN_DEV_MODULE(40, install)
