// The stand-in's content routes as a client sees them on the wire: polls (rights, validation,
// per-member broadcasts, hidden results and quiz answers), away records (VIP editing, public
// form, weekday numbering), media answers (ranges, 404, faults) and speech lookups.
#include "tests/services/services_env.h"

#include "devserver/chats.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>

#include <memory>

using namespace servicestest;

namespace {

// Holds what one finished request gave back. The status is 0 when no HTTP status arrived, for
// example when call() gave up waiting, because a missing attribute converts to 0.
struct Answer
{
    int status = 0;
    QByteArray body;
    // Unwraps the "data" object when the body has one and otherwise returns the whole body, so
    // {"data":{"id":"x"}} and {"id":"x"} read the same. A body that is not a JSON object gives an
    // empty object, and lookups in it then yield empty defaults instead of failing.
    QJsonObject data() const
    {
        const QJsonObject o = QJsonDocument::fromJson(body).object();
        return o.contains("data") ? o.value("data").toObject() : o;
    }
};

} // namespace

// Each test runs against a server of its own, made in init() and dropped in cleanup(). Requests go
// through call() as real HTTP, while dev::Chats, dev::Media and user() reach straight into the
// same server's memory to prepare or inspect its state.
class ContentServerTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<dev::Server> server;
    QNetworkAccessManager nam;
    QString group; // a group u1, u2 and u3 share

    // Sends one request and blocks until it ends. An empty user sends no Authorization header,
    // which is how the media routes are asked; a named user gets a token issued on the spot, so a
    // test changes identity without a login step.
    Answer call(const QByteArray &verb, const QString &path, const QString &user, const QJsonObject &body = {},
                const QByteArray &range = {})
    {
        QNetworkRequest req(QUrl(server->baseUrl() + path));
        if (!user.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + server->issueTokens(user, "dev").value("accessToken").toString().toUtf8());
        if (!range.isEmpty())
            req.setRawHeader("Range", range);
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // Every verb except GET sends its body even when none was given, so a bare POST such as
        // the close request carries an empty JSON object.
        QNetworkReply *reply = nam.sendCustomRequest(req, verb, verb == "GET" ? QByteArray() : QJsonDocument(body).toJson());
        QSignalSpy done(reply, &QNetworkReply::finished);
        // This runs the event loop that the reply needs in order to finish. The result is not
        // checked here: after 5 s without an end the status stays 0 and the caller's comparison
        // fails.
        done.wait(5000);
        Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return a;
    }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<dev::Server>();
        QVERIFY(server->listen(0));
        group.clear();
        dev::Chats &chats = dev::Chats::of(*server);
        // The group is found by its members and not by a fixed id. Three members are needed
        // because u2 creates polls, u1 votes, and u3 is a member with no special rights. Topics
        // are passed over and the first match is taken.
        for (const dev::ChatRoom &room : std::as_const(chats.rooms))
            if (room.type == QLatin1String("Group") && !room.isTopic() && chats.isMember(room, "u1")
                && chats.isMember(room, "u2") && chats.isMember(room, "u3")) {
                group = room.id;
                break;
            }
        QVERIFY(!group.isEmpty());
    }
    void cleanup() { server.reset(); }

    void pollLifecycle()
    {
        // u2 is the creator for all the rights checks below. Once the blank option is gone, index
        // 0 is "a" and index 1 is "b".
        Answer made = call("POST", "/api/chats/polls", "u2",
                           {{"chatId", group}, {"question", " Куда? "}, {"options", QJsonArray{"a", " ", "b"}}, {"hideResults", true}});
        QCOMPARE(made.status, 200);
        const QString id = made.data().value("id").toString();
        QCOMPARE(made.data().value("options").toArray().size(), 2); // blank options dropped
        // Creating a poll also posts a message to the chat, and that message refers to the poll by
        // its id.
        QCOMPARE(dev::Chats::of(*server).room(group)->messages.last().content, "![poll](" + id + ")");

        // Both refused votes must leave nothing behind: the accepted vote below has to come back
        // as [1] alone, and index 1 has to hold 100 percent for the creator.
        QCOMPARE(call("POST", "/api/chats/polls/" + id + "/vote", "u1", {{"optionIndices", QJsonArray{0, 1}}}).status, 400);
        QCOMPARE(call("POST", "/api/chats/polls/" + id + "/vote", "u1", {{"optionIndices", QJsonArray{5}}}).status, 400);
        Answer voted = call("POST", "/api/chats/polls/" + id + "/vote", "u1", {{"optionIndices", QJsonArray{1}}});
        QCOMPARE(voted.status, 200);
        QCOMPARE(voted.data().value("myVotes").toArray(), QJsonArray{1});
        // Results hidden until closed, except for the creator.
        QCOMPARE(voted.data().value("options").toArray().at(1).toObject().value("percentage").toDouble(), 0.0);
        // The same single vote is read by two people: u1 saw 0 percent after voting, while u2 sees
        // 1 of 1, that is 100 percent, with no votes of their own.
        const Answer creator = call("GET", "/api/chats/polls/" + id, "u2");
        QCOMPARE(creator.data().value("options").toArray().at(1).toObject().value("percentage").toDouble(), 100.0);
        QCOMPARE(creator.data().value("myVotes").toArray(), QJsonArray());
        // Someone outside the chat sees nothing.
        QString outsider;
        for (const QString u : {"u4", "u5", "u6", "u7"})
            if (!dev::Chats::of(*server).isMember(*dev::Chats::of(*server).room(group), u))
                outsider = u;
        // The check is skipped when all four candidates belong to the group.
        if (!outsider.isEmpty())
            QCOMPARE(call("GET", "/api/chats/polls/" + id, outsider).status, 403);
        // The refused close comes first, while the poll is still open, so the 403 can only concern
        // who is asking.
        QCOMPARE(call("POST", "/api/chats/polls/" + id + "/close", "u3").status, 403);
        QCOMPARE(call("POST", "/api/chats/polls/" + id + "/close", "u2").status, 200);
        const Answer closed = call("GET", "/api/chats/polls/" + id, "u3");
        QVERIFY(closed.data().value("isClosed").toBool());
        QCOMPARE(closed.data().value("options").toArray().at(1).toObject().value("percentage").toDouble(), 100.0);
        // Index 0 is a valid choice, so the answer is 409 for the closed state and not the 400
        // that a bad index gets.
        QCOMPARE(call("POST", "/api/chats/polls/" + id + "/vote", "u3", {{"optionIndices", QJsonArray{0}}}).status, 409);
        QCOMPARE(call("GET", "/api/chats/polls/nope", "u1").status, 404);
    }

    void quizAnswerIsDisclosedToThoseWhoAnswered()
    {
        const QString id = call("POST", "/api/chats/polls", "u2",
                                {{"chatId", group}, {"question", "2+2"}, {"options", QJsonArray{"3", "4"}},
                                 {"isQuiz", true}, {"correctOption", 1}, {"explanation", "арифметика"}})
                               .data().value("id").toString();
        QVERIFY(!id.isEmpty());
        // The key has to be present with a JSON null. A missing key would give an undefined value,
        // for which isNull() is false.
        QVERIFY(call("GET", "/api/chats/polls/" + id, "u1").data().value("correctOption").isNull());
        // Option 0 is the wrong answer ("3"), which shows that the solution is disclosed for
        // having answered, not for being right.
        const Answer answered = call("POST", "/api/chats/polls/" + id + "/vote", "u1", {{"optionIndices", QJsonArray{0}}});
        QCOMPARE(answered.data().value("correctOption").toInt(), 1);
        QCOMPARE(answered.data().value("explanation").toString(), QStringLiteral("арифметика"));
        // A quiz answer is final: a second vote conflicts even though it names the correct option.
        QCOMPARE(call("POST", "/api/chats/polls/" + id + "/vote", "u1", {{"optionIndices", QJsonArray{1}}}).status, 409);
        QCOMPARE(call("POST", "/api/chats/polls", "u2",
                      {{"chatId", group}, {"question", "q"}, {"options", QJsonArray{"a", "b"}}, {"isQuiz", true}})
                     .status, 400);
    }

    void awayRecordsAreVipAndNumberDaysFromSunday()
    {
        // This points at the server's own record, so changing vipExpiresAt takes effect on the
        // next request without any call.
        dev::User *me = server->user("u1");
        QVERIFY(me);
        me->vipExpiresAt = QDateTime();
        // Without VIP the record can still be read; writing it is what gets 403.
        QCOMPARE(call("GET", "/api/users/me/away", "u1").data().value("vip").toBool(), false);
        QCOMPARE(call("PUT", "/api/users/me/away", "u1", {{"statusKind", "busy"}}).status, 403);
        me->vipExpiresAt = QDateTime::currentDateTimeUtc().addDays(30);
        // With VIP in place the refusals now come from validation: an unknown kind here, and below
        // it a day of 8, where 7 is still accepted.
        QCOMPARE(call("PUT", "/api/users/me/away", "u1", {{"statusKind", "rocket"}}).status, 400);
        QCOMPARE(call("PUT", "/api/users/me/away", "u1",
                      {{"businessOn", true}, {"businessHours", QJsonArray{QJsonObject{{"day", 8}, {"from", 0}, {"to", 60}}}}})
                     .status, 400);
        const QJsonObject record{{"statusKind", "custom"}, {"statusText", "На конференции"},
                                 {"statusUntil", QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODateWithMs)},
                                 {"statusReply", QJsonValue::Null}, {"businessOn", true},
                                 {"businessHours", QJsonArray{QJsonObject{{"day", 7}, {"from", 0}, {"to", 1440}}}},
                                 {"businessTimeZone", "Asia/Omsk"}, {"businessAwayText", QJsonValue::Null}};
        QCOMPARE(call("PUT", "/api/users/me/away", "u1", record).status, 200);
        QCOMPARE(call("GET", "/api/users/me/away", "u1").data().value("businessHours").toArray().at(0).toObject().value("day").toInt(), 7);
        const QJsonObject pub = call("GET", "/api/users/u1/away", "u2").data();
        QCOMPARE(pub.value("status").toObject().value("text").toString(), QStringLiteral("На конференции"));
        // The stored day 7 is Sunday. The owner reads it back as 7, while the public form numbers
        // the week from Sunday and gives 0.
        QCOMPARE(pub.value("business").toObject().value("hours").toArray().at(0).toObject().value("day").toInt(), 0);
        QCOMPARE(pub.value("business").toObject().value("timeZone").toString(), QStringLiteral("Asia/Omsk"));
        QCOMPARE(call("GET", "/api/users/nobody/away", "u2").status, 404);
        // A status that has run out is not shown.
        QCOMPARE(call("PUT", "/api/users/me/away", "u1",
                      {{"statusKind", "busy"}, {"statusUntil", QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs)}})
                     .status, 200);
        // The outdated status was accepted with 200 above, so it is the public answer that leaves
        // it out.
        QVERIFY(!call("GET", "/api/users/u1/away", "u2").data().contains("status"));
    }

    void mediaAnswers()
    {
        // Each of the ten bytes is the digit of its own offset, which makes the range results easy
        // to read.
        dev::Media::of(*server).put("/media/x.bin", QByteArray("0123456789"), "application/octet-stream");
        // Both ends of a byte range are included, so 2-4 is three bytes. The last offset is 9,
        // which is why a range starting at 20 cannot be satisfied and gets 416.
        Answer part = call("GET", "/media/x.bin", QString(), {}, "bytes=2-4");
        QCOMPARE(part.status, 206);
        QCOMPARE(part.body, QByteArray("234"));
        QCOMPARE(call("GET", "/media/x.bin", QString(), {}, "bytes=20-30").status, 416);
        QCOMPARE(call("GET", "/media/none.bin", QString()).status, 404);
        // The fault is limited to two answers: two requests get 500 and the third gets the whole
        // file again.
        dev::Media::of(*server).failWith("/media/x.bin", 500, 2);
        QCOMPARE(call("GET", "/media/x.bin", QString()).status, 500);
        QCOMPARE(call("GET", "/media/x.bin", QString()).status, 500);
        QCOMPARE(call("GET", "/media/x.bin", QString()).body, QByteArray("0123456789"));
        QCOMPARE(call("GET", "/media/status/503/any.png", QString()).status, 503);
        QCOMPARE(call("GET", "/uploads/demo/sunset.jpg", QString()).status, 200);
        // The demo videos are fetched as every other demo upload is: without a token.
        const Answer clip = call("GET", "/uploads/demo-video/circle.mp4", QString());
        // The clip depends on ffmpeg being installed, so a machine without it must see 404 and not
        // a broken or empty file.
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
            QCOMPARE(clip.status, 404);
        } else {
            QCOMPARE(clip.status, 200);
            QVERIFY(clip.body.size() > 1000);
        }
        QCOMPARE(call("GET", "/uploads/demo-video/other.mp4", QString()).status, 404);
        QCOMPARE(call("GET", "/api/stickers/st1", "u1").data().value("imageUrl").toString(), QStringLiteral("/media/stickers/st1.png"));
        QCOMPARE(call("GET", "/api/gifts/gift-cake", "u1").data().value("gift").toObject().value("name").toString(), QStringLiteral("Торт"));
        // The encoded address decodes to a file: URL, which the preview route must refuse with 400
        // instead of reading it.
        QCOMPARE(call("GET", "/api/link-preview?url=file%3A%2F%2F%2Fetc%2Fpasswd", "u1").status, 400);
    }
};

VORN_SERVICES_TEST_MAIN(ContentServerTest, QCoreApplication)
#include "tst_contentserver.moc"
