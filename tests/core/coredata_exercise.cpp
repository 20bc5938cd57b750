/*
 * Checks the core-data readers and markup functions on arbitrary bytes by rules the results must
 * obey, not by stored expected outputs. exercise() lets the first byte pick a family of checks and
 * hands it the rest. A check returns an empty string when it held, or the text of its first
 * failure, and the macros pass that text up through the callers, so one failure ends the run.
 * Where the same data can be read two ways, as bytes or QJsonObject, UTF-8 or UTF-16, plain or
 * crowded object, both readings are made and compared. Nothing is kept between calls, but the TZ
 * environment variable decides whether times are also compared with Qt's reader.
 */
#include "tests/core/coredata_exercise.h"

#include "core/jsonread.h"
#include "core/markup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace coredata {
namespace {

// Returns from the enclosing function, so it fits only functions that return QString. The do/while
// wrapper makes it one statement, which lets it stand in an unbraced if/else as in checkQuote.
// Both texts go into a single arg() call, so a %1 inside the condition's text is not substituted
// again.
#define EXPECT(cond, what)                                                                         \
    do {                                                                                           \
        if (!(cond))                                                                               \
            return QStringLiteral("%1 (%2)").arg(QStringLiteral(what), QStringLiteral(#cond));     \
    } while (0)

// The check is evaluated once and kept in a local, since it is needed both for the test and as the
// return value.
#define RUN(check)                                                                                 \
    do {                                                                                           \
        const QString failure = (check);                                                           \
        if (!failure.isEmpty())                                                                    \
            return failure;                                                                        \
    } while (0)

bool isValidUtf8(const QByteArray &b)
{
    // Malformed bytes decode to U+FFFD, which encodes back as EF BF BD, so a lone FF returns as
    // three bytes and the comparison fails.
    return QString::fromUtf8(b).toUtf8() == b;
}

bool pairsWhole(const QString &s)
{
    // Accepts D83D DE00 but refuses D83D alone, DE00 alone or the two in reverse order.
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate()) {
            if (i + 1 >= s.size() || !s[i + 1].isLowSurrogate())
                return false;
            // Steps over the low half just matched; otherwise the next round would take it for a
            // lone one.
            ++i;
        } else if (s[i].isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

// Characters counted the markup's way: by the length each lead byte announces.
qsizetype codePoints(const QByteArray &b)
{
    qsizetype n = 0;
    // The step is taken from the lead byte alone, so a stray continuation byte counts as one
    // character and a sequence cut off at the end still counts once, with i passing the size and
    // ending the loop. "💬 Сообщение" is 4 + 1 + 9 * 2 = 23 bytes and counts 11.
    for (qsizetype i = 0; i < b.size(); ++n) {
        const uchar c = uchar(b[i]);
        i += (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    }
    return n;
}

// Every field of a record as text, to compare two readings of the same object.
QString describe(const Person &p)
{
    // A field added to Person is compared by the checks below only once it is listed here too. The
    // unit separator keeps neighbouring fields apart, so "ab","c" and "a","bc" give different
    // texts.
    return QStringList{p.id, p.displayName, p.username, p.avatarUrl, QString::number(p.isBot),
                       QString::number(p.isOnline), p.ringColors, p.statusEmoji, p.staffBadge,
                       QString::number(p.isComposer), QString::number(p.isVip), p.role,
                       QString::number(p.adminPermissions), p.lastSeenAt.toString(Qt::ISODateWithMs),
                       QString::number(p.lastSeenHidden)}
        .join(u'\x1f');
}

QString describe(const Message &m)
{
    // The custom emoji are joined with a different separator from the fields, so the end of that
    // list stays visible in the text.
    QStringList f{m.id, m.chatId, m.senderId, m.senderName, m.content, m.text, m.sentAt,
                  m.time.toString(Qt::ISODateWithMs), QString::number(m.isRead), QString::number(m.isEdited),
                  m.forwardedName, m.forwardedFrom, m.quoteAuthor, m.quoteText, m.quoteId,
                  m.customEmoji.join(u'\x1e'), m.effect, QString::number(m.autoReply),
                  QString::number(m.viewCount), QString::number(m.commentCount), m.senderAvatarUrl,
                  QString::number(m.isSystem), m.senderStatusEmoji, m.senderStaffBadge,
                  QString::number(m.senderIsComposer), QString::number(m.senderIsVip),
                  QString::number(m.removeKeyboard), QString::number(m.oneTimeKeyboard),
                  m.inputFieldPlaceholder};
    // The lists are appended in their own order, so two readings that hold the same entries in a
    // different order count as different.
    for (const Attachment &a : m.attachments)
        f << a.kind << a.url << a.name;
    for (const Reaction &r : m.reactions)
        f << r.emoji << QString::number(r.count) << QString::number(r.mine) << r.userIds.join(u',')
          << QString::number(r.vip) << QString::number(r.paid);
    for (const auto &c : m.commenters)
        f << c.first << c.second;
    for (const auto &row : m.inlineKeyboard)
        for (const BotButton &b : row)
            f << b.text << b.callbackData << b.url << b.webApp;
    for (const QStringList &row : m.replyKeyboard)
        f << row.join(u',');
    return f.join(u'\x1f');
}

QString describe(const Chat &c)
{
    // The last message is described even when hasLastMessage is false, so two readings must agree
    // on what they leave in it as well.
    QStringList f{c.id, c.type, c.name, c.avatarUrl, c.peerId, QString::number(c.hasLastMessage),
                  describe(c.lastMessage), QString::number(c.unreadCount), QString::number(c.isMuted),
                  QString::number(c.isPinned), c.pinnedAt.toString(Qt::ISODateWithMs),
                  c.createdAt.toString(Qt::ISODateWithMs), c.archivedAt.toString(Qt::ISODateWithMs),
                  QString::number(c.memberCount), c.description, c.publicLink, c.myRole,
                  QString::number(c.myAdminPermissions), QString::number(c.memberPermissions),
                  QString::number(c.slowModeSeconds), QString::number(c.allowComments),
                  QString::number(c.isPublic), QString::number(c.autoDeleteSeconds),
                  QString::number(c.protectedContent), c.draft, QString::number(c.hasTopics),
                  c.parentChatId, c.topicIcon, QString::number(c.topicColor)};
    // Sorted ids make the text independent of the order in which the container hands out its keys.
    QStringList ids = c.members.keys();
    ids.sort();
    for (const QString &id : ids)
        f << describe(c.members.value(id));
    for (const PinnedRef &p : c.pinned)
        f << p.messageId << p.content << p.sentAt;
    return f.join(u'\x1f');
}

// The same object with many members it does not know: readers take another path for crowded
// objects and must read the same record.
QJsonObject crowded(QJsonObject o)
{
    // The object is taken by value, so the caller's one keeps its members. An input that already
    // has a member such as zz5 gets it overwritten here.
    for (int i = 0; i < 64; ++i)
        o.insert(QStringLiteral("zz%1").arg(i), i);
    return o;
}

QString checkTokens(const QByteArray &b)
{
    MarkupToken t;
    qsizetype from = 0;
    qsizetype count = 0;
    // Each search resumes at the end of the last token. For "![a](b)" the token is start 0, end 7,
    // kind "a", target "b", and rebuilding it from those parts must give the same seven bytes.
    while (nextToken(b, from, t)) {
        // Has to come before mid() and before from moves: end > start >= from is what guarantees
        // progress and keeps tokens from overlapping.
        EXPECT(t.start >= from && t.end > t.start && t.end <= b.size(), "token inside the content");
        const QByteArray raw = b.mid(t.start, t.end - t.start);
        const QByteArray plain = "![" + t.kind + "](" + t.target + ")";
        const QByteArray named = "![" + t.kind + ":" + t.name + "](" + t.target + ")";
        EXPECT(raw == plain || raw == named, "token text is what its parts say");
        EXPECT(!t.kind.isEmpty(), "kind not empty");
        EXPECT(!t.target.contains(')') && !t.name.contains(']'), "delimiters end the parts");
        from = t.end;
        ++count;
        // A token covers at least one byte, so more tokens than bytes would mean that the scan
        // stands still.
        EXPECT(count <= b.size(), "token count bounded");
    }
    // splitAttachments must find the same tokens as the loop above, neither merging nor dropping
    // one.
    EXPECT(splitAttachments(b).size() == count, "one attachment per token");
    EXPECT(stripTokens(b).size() <= b.size(), "stripping never grows");
    return {};
}

QString checkPreview(const QByteArray &b)
{
    // Zero and one are the edges where a cut leaves almost nothing; the larger limits let short
    // inputs through whole.
    for (int maximum : {0, 1, 7, 40, 120}) {
        const QByteArray p = previewText(b, maximum);
        EXPECT(!p.isEmpty(), "preview never empty");
        // One character beyond the maximum is allowed. The fallback text counts 11, so it needs
        // its own exemption at limits 0, 1 and 7.
        EXPECT(codePoints(p) <= maximum + 1 || p == "💬 Сообщение", "preview cut to maximum");
        EXPECT(!p.contains('\n') && !p.contains('\r') && !p.contains('\t'), "preview on one line");
        // Input that is already malformed can leave a malformed preview without any wrong cut, so
        // the boundary is judged only for valid input.
        if (isValidUtf8(b))
            EXPECT(isValidUtf8(p), "cut on a character boundary");
    }
    for (int n : {0, 1, 3, 50}) {
        const QByteArray prefix = utf8Prefix(b, n);
        EXPECT(b.startsWith(prefix), "prefix of the text");
        // Cutting "С" (D0 A1) after its first byte would leave D0, which does not survive the
        // round trip in isValidUtf8.
        if (isValidUtf8(b))
            EXPECT(isValidUtf8(prefix), "prefix ends on a boundary");
    }
    return {};
}

QString checkQuote(const QByteArray &b)
{
    const Quote q = parseQuote(b);
    const QByteArray rest = stripQuote(b);
    EXPECT(rest.size() <= b.size(), "stripping never grows");
    // Content that opens like a header but does not parse must come back whole. When a header is
    // found, what remains must be an unchanged end of the input, with nothing rewritten.
    if (!q.found)
        EXPECT(!b.startsWith("> @") || rest == b, "content without a header stays");
    else
        EXPECT(b.endsWith(rest), "the rest is a tail");

    // Round trip through the writer, with the pieces of this input as author, id and text.
    const qsizetype third = b.size() / 3;
    // Ten bytes give a third of 3: author takes bytes 0 to 2, id 3 to 5 and text the remaining 4.
    // A cut may fall inside a character, so the writer also gets malformed pieces.
    const QByteArray author = b.left(third);
    const QByteArray id = b.mid(third, third);
    const QByteArray text = b.mid(2 * third);
    const QByteArray header = quoteHeader(author, id, text, 100);
    // Pieces holding these characters are not held to the round trip, though the header is still
    // written and parsed with them. The text has no such condition, so line breaks in it must not
    // spoil the header.
    const bool readable = !author.contains('[') && !author.contains(':') && !author.contains('\n')
        && !id.contains(']') && !id.contains('\n');
    const Quote back = parseQuote(header + "\nreply");
    if (readable) {
        EXPECT(back.found, "a written header reads back");
        EXPECT(back.author == trimSpaces(author), "author reads back");
        EXPECT(back.messageId == id, "id reads back");
        // Repeats on the expected side what the written text goes through: spaces squeezed, and an
        // ellipsis in place of an empty text.
        QByteArray t = squeezeSpaces(text);
        if (t.isEmpty())
            t = "…";
        // 100 is the limit given to quoteHeader above, so a longer text is not expected back in
        // full. Author and id are compared at whatever length they have.
        if (codePoints(t) <= 100)
            EXPECT(back.text == trimSpaces(t), "quoted text reads back");
        EXPECT(stripQuote(header + "\nreply") == "reply", "header strips off");
    }
    return {};
}

QString checkWideAgrees(const QByteArray &b)
{
    // Decoding malformed bytes replaces them, so the two forms would no longer hold the same text
    // and could rightly differ.
    if (!isValidUtf8(b))
        return {};
    const QString s = QString::fromUtf8(b);
    EXPECT(stripTokens(s) == QString::fromUtf8(stripTokens(b)), "UTF-16 stripping agrees");
    const QList<MarkupAttachment> narrow = splitAttachments(b);
    const QList<Attachment> wide = splitAttachments(s);
    // Must precede the loop, which indexes the narrow list by the wide list's size.
    EXPECT(narrow.size() == wide.size(), "UTF-16 attachments agree");
    for (qsizetype i = 0; i < wide.size(); ++i) {
        EXPECT(wide[i].kind == QString::fromUtf8(narrow[i].kind), "kind agrees");
        EXPECT(wide[i].url == QString::fromUtf8(narrow[i].url), "url agrees");
        EXPECT(wide[i].name == QString::fromUtf8(narrow[i].name), "name agrees");
    }
    const Quote q = parseQuote(b);
    const QuoteText qw = parseQuote(s);
    EXPECT(q.found == qw.found, "quote agrees");
    // Compared even when no quote was found, so both forms must leave the same values in the
    // fields then too.
    EXPECT(qw.author == QString::fromUtf8(q.author) && qw.text == QString::fromUtf8(q.text)
               && qw.messageId == QString::fromUtf8(q.messageId),
           "quote fields agree");
    EXPECT(stripQuote(s) == QString::fromUtf8(stripQuote(b)), "quote stripping agrees");
    EXPECT(attachmentLabel(s) == QString::fromUtf8(attachmentLabel(b)), "label agrees");
    const QString preview = previewText(s, 120);
    EXPECT(preview == QString::fromUtf8(previewText(b, 120)), "preview agrees");
    // A cut between D83D and DE00 would leave half a character at the end, which pairsWhole
    // refuses.
    if (pairsWhole(s))
        EXPECT(pairsWhole(preview), "preview keeps surrogate pairs");
    return {};
}

QString checkMessage(const Message &m)
{
    // Placeholders count up from U+E000, so 4095 of them end at U+EFFE, inside the range that
    // checkContent looks for.
    EXPECT(m.customEmoji.size() <= 4095, "at most 4095 custom emoji");
    EXPECT(m.text == m.text.trimmed() || m.isSystem, "text trimmed");
    if (m.isSystem) {
        EXPECT(m.attachments.isEmpty() && m.customEmoji.isEmpty() && m.reactions.isEmpty(),
               "service messages carry nothing else");
        return {};
    }
    // With three custom emoji the forbidden characters are U+E000 to U+E002. With none the range
    // is empty, so private-use characters from the sender's own text pass.
    const qsizetype n = m.customEmoji.size();
    const QString plain = m.plainText();
    for (QChar c : plain)
        EXPECT(!(c.unicode() >= 0xE000 && c.unicode() < 0xE000 + n), "plain text has no emoji");
    const QString source = m.sourceText();
    EXPECT(source.size() >= plain.size(), "source text holds the plain text");
    for (const Reaction &r : m.reactions)
        EXPECT(r.count == r.userIds.size() && r.count > 0, "reaction counts its users");
    // Local time is accepted only when the stamp itself contains a plus sign; an invalid time is
    // not looked at.
    if (m.time.isValid())
        EXPECT(m.time.timeSpec() != Qt::LocalTime || m.sentAt.contains(u'+'), "times are not local");
    return {};
}

QString checkContent(const QByteArray &b)
{
    const QString content = QString::fromUtf8(b);
    QJsonObject o;
    o.insert(QStringLiteral("id"), QStringLiteral("m"));
    o.insert(QStringLiteral("content"), content);
    const Message m = parseMessage(o, QStringLiteral("me"));
    RUN(checkMessage(m));
    if (!m.isSystem) {
        // A private-use character in the content itself cannot be told from a placeholder in the
        // parsed text, so such input skips the order check.
        bool hadPrivateUse = false;
        for (QChar c : content)
            hadPrivateUse |= c.unicode() >= 0xE000 && c.unicode() <= 0xEFFF;
        if (!hadPrivateUse) {
            // Each placeholder stands at most once, in order.
            int last = -1;
            // last starts at -1 so that U+E000, index 0, passes. U+E000 then U+E002 is accepted,
            // since a placeholder may be absent, but a following U+E001 or a second U+E002 fails.
            for (QChar c : m.text) {
                const int u = c.unicode();
                if (u >= 0xE000 && u < 0xE000 + m.customEmoji.size()) {
                    EXPECT(u - 0xE000 > last, "placeholders in order, once each");
                    last = u - 0xE000;
                }
            }
        }
    }
    return {};
}

QString checkChat(const QJsonObject &o)
{
    const Chat c = parseChat(o, QStringLiteral("me"));
    // An absent, null or non-object lastMessage must give false, and so must an object from which
    // no id is read.
    EXPECT(c.hasLastMessage == (o.value(QLatin1String("lastMessage")).isObject() && !c.lastMessage.id.isEmpty()),
           "hasLastMessage follows the last message's id");
    for (auto it = c.members.cbegin(); it != c.members.cend(); ++it)
        EXPECT(it.key() == it.value().id && !it.key().isEmpty(), "members keyed by id");
    // A direct chat may lack a peer id, but one that is set must lead to an entry in members.
    if (c.isDirect())
        EXPECT(c.peerId.isEmpty() || c.members.contains(c.peerId), "the peer is a member");
    EXPECT(!c.title(QStringLiteral("me")).isEmpty(), "a title always");
    // The result is dropped; the call is there to run the code on this chat.
    c.avatar();
    if (!c.lastMessage.isSystem)
        EXPECT(!c.preview(QStringLiteral("me")).isEmpty(), "a preview always");
    for (const PinnedRef &p : c.pinned)
        EXPECT(!p.messageId.isEmpty(), "pinned entries have ids");
    // Runs without a last message as well, so a default Message must satisfy the same rules.
    RUN(checkMessage(c.lastMessage));
    for (const Person &p : c.members)
        EXPECT(!p.presence().isEmpty(), "presence always");
    return {};
}

// The byte readers must read any body as the QJsonObject readers read what QJsonDocument makes
// of it, unwrapped as Reply::data() unwraps it.
QString checkBytesAgree(const QByteArray &body)
{
    const QString me = QStringLiteral("me");
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // Stays null for a malformed body, and then toArray() and toObject() below give empty values,
    // so the byte readers must yield no list records and a record equal to that of an empty
    // object.
    QJsonValue data = QJsonValue::Null;
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        // The test is for the key, not its value: {"data":null} gives null, while {"id":"a"}
        // without the key stands for itself.
        data = o.contains(QLatin1String("data")) ? o.value(QLatin1String("data")) : QJsonValue(o);
    } else if (doc.isArray()) {
        data = doc.array();
    }
    const QJsonArray items = data.toArray();

    const QList<Chat> chats = readChats(body, me);
    const QList<Message> messages = readMessages(body, me);
    const QList<Message> comments = readComments(body, me);
    const QList<Person> people = readPeople(body);
    // Checked before the loop so that at(i) stays in range for the four lists.
    EXPECT(chats.size() == items.size() && messages.size() == items.size()
               && comments.size() == items.size() && people.size() == items.size(),
           "one record per element of the list");
    for (qsizetype i = 0; i < items.size(); ++i) {
        // An element that is not an object turns into an empty one, so [1,{}] must give two
        // records, both as read from an empty object.
        const QJsonObject o = items.at(i).toObject();
        EXPECT(describe(chats.at(i)) == describe(parseChat(o, me)), "chats from bytes read alike");
        EXPECT(describe(messages.at(i)) == describe(parseMessage(o, me)), "messages from bytes read alike");
        EXPECT(describe(comments.at(i)) == describe(parseComment(o, me)), "comments from bytes read alike");
        EXPECT(describe(people.at(i)) == describe(parsePerson(o)), "people from bytes read alike");
    }
    // For a list this is an empty object, so the single-record readers must not pick up the first
    // element.
    const QJsonObject one = data.toObject();
    EXPECT(describe(readPerson(body)) == describe(parsePerson(one)), "a person from bytes reads alike");
    EXPECT(describe(readMessage(body, me)) == describe(parseMessage(one, me)), "a message from bytes reads alike");
    return {};
}

QString checkJson(const QByteArray &b)
{
    RUN(checkBytesAgree(b));
    // The bytes are spliced in unparsed, so 1,"x":2 becomes {"data":1,"x":2}, and broken input
    // gives a broken body on which both kinds of reader must still agree.
    RUN(checkBytesAgree("{\"data\":" + b + "}"));
    RUN(checkBytesAgree("{\"data\":[" + b + "]}"));
    const QJsonDocument doc = QJsonDocument::fromJson(b);
    // A single object becomes a list of one so that both shapes share the loop; other input leaves
    // the list empty.
    QJsonArray items;
    if (doc.isObject())
        items.append(doc.object());
    else if (doc.isArray())
        items = doc.array();
    for (const QJsonValue &v : items) {
        const QJsonObject o = v.toObject();
        RUN(checkChat(o));
        const QJsonObject many = crowded(o);
        EXPECT(describe(parseChat(o, QStringLiteral("me"))) == describe(parseChat(many, QStringLiteral("me"))),
               "a crowded chat reads the same");
        EXPECT(describe(parseComment(o, QStringLiteral("me")))
                   == describe(parseComment(many, QStringLiteral("me"))),
               "a crowded comment reads the same");
        EXPECT(describe(parsePerson(o)) == describe(parsePerson(many)), "a crowded person reads the same");
        RUN(checkMessage(parseMessage(o, QStringLiteral("me"))));
        RUN(checkMessage(parseComment(o, QStringLiteral("me"))));
        const Person p = parsePerson(o);
        EXPECT(!p.presence().isEmpty(), "presence always");
        EXPECT(p.ringColors.isEmpty() || p.isVip, "ring colours only for VIPs");
    }
    if (doc.isArray()) {
        for (const PinnedRef &p : parsePinned(doc.array()))
            EXPECT(!p.messageId.isEmpty(), "pinned entries have ids");
    }
    return {};
}

QDateTime referenceTime(const QString &text)
{
    if (text.isEmpty())
        return QDateTime();
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    // setTimeSpec keeps the clock reading and changes only its zone: 2024-01-02T03:04:05 becomes
    // 03:04:05 UTC without being shifted. A stamp with its own offset does not have the LocalTime
    // spec and is left as it is.
    if (t.isValid() && t.timeSpec() == Qt::LocalTime && !text.endsWith(u'Z') && !text.contains(u'+'))
        t.setTimeSpec(Qt::UTC);
    return t;
}

QString checkTime(const QByteArray &b)
{
    const QString text = QString::fromUtf8(b);
    const QDateTime t = parseTime(text);
    if (t.isValid() && !text.contains(u'+'))
        EXPECT(t.timeSpec() != Qt::LocalTime, "zone-less stamps are UTC");
    // With the process in UTC there is no daylight gap, so the reader must give exactly what
    // Qt's own reader gives.
    if (qgetenv("TZ") == "UTC") {
        const QDateTime want = referenceTime(text);
        EXPECT(t == want && t.isValid() == want.isValid(), "same instant as Qt's reader");
        // Equality compares instants, and 12:00+02:00 equals 10:00Z, so the kind of zone needs its
        // own comparison.
        if (t.isValid())
            EXPECT(t.timeSpec() == want.timeSpec(), "same zone kind as Qt's reader");
    }
    return {};
}

} // namespace

QString exercise(const QByteArray &input)
{
    // Without a first byte there is no mode to read, and input[0] would be out of range.
    if (input.isEmpty())
        return {};
    const QByteArray rest = input.mid(1);
    // The remainder maps all 256 byte values to a mode: '0' is 48 and gives 0, markup; 'm' is 109
    // and gives 1, JSON. Without the uchar cast a signed char FF would be -1, leave -1 and match
    // no case.
    switch (uchar(input[0]) % ModeCount) {
    case MarkupInput:
        RUN(checkTokens(rest));
        RUN(checkPreview(rest));
        RUN(checkQuote(rest));
        RUN(checkWideAgrees(rest));
        RUN(checkContent(rest));
        break;
    case JsonInput:
        RUN(checkJson(rest));
        break;
    case TimeInput:
        RUN(checkTime(rest));
        break;
    }
    return {};
}

} // namespace coredata
