#include "core/jsonread.h"

#include "core/clock.h"
#include "core/markup.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <simdjson.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

// Every reader below is written once, over a "view" of JSON values: QtView reads the
// QJsonObjects of callers that already hold parsed JSON; BytesView reads a simdjson document
// built straight from a REST body, without a QString per member name or a QJsonValue per member.
// Both give the same records for the same text.

namespace {

inline uint unit(QChar c) { return c.unicode(); }
inline uint unit(char c) { return uchar(c); }

// Two-digit and four-digit decimal fields of a time stamp; -1 when a unit is not a digit.
template<class Char>
inline int digits(const Char *p, int count)
{
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const uint c = unit(p[i]);
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + int(c - '0');
    }
    return v;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, as QDate counts them
// (Howard Hinnant's days_from_civil), for years 1 to 9999.
constexpr qint64 daysFromCivil(int year, int month, int day)
{
    year -= month <= 2;
    const int era = year / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return qint64(era) * 146097 + dayOfEra - 719468;
}
static_assert(daysFromCivil(1970, 1, 1) == 0 && daysFromCivil(2000, 3, 1) == 11017
              && daysFromCivil(1, 1, 1) == -719162);

// The service writes "yyyy-MM-ddTHH:mm:ss", optionally with milliseconds and "Z". Reading that
// shape by hand keeps a history page cheap (and gives exactly what Qt's ISO reader gives for
// it); anything else goes to Qt's reader. Works on UTF-16 and on UTF-8 alike: every unit it
// accepts is ASCII.
template<class Char>
bool readCommonStamp(const Char *p, qsizetype n, QDateTime &out)
{
    if (n < 19 || n > 40)
        return false;
    if (unit(p[4]) != '-' || unit(p[7]) != '-' || unit(p[10]) != 'T' || unit(p[13]) != ':'
        || unit(p[16]) != ':')
        return false;
    const int year = digits(p, 4), month = digits(p + 5, 2), day = digits(p + 8, 2);
    const int hour = digits(p + 11, 2), minute = digits(p + 14, 2), second = digits(p + 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return false;
    const auto isDigit = [p](qsizetype i) { return unit(p[i]) >= '0' && unit(p[i]) <= '9'; };
    qsizetype i = 19;
    int ms = 0;
    if (i < n && unit(p[i]) == '.') {
        // One to three digits give the milliseconds exactly; longer fractions are rounded, and
        // Qt's reader below does that.
        ++i;
        const qsizetype fracStart = i;
        int scale = 100;
        while (i < n && isDigit(i) && i - fracStart < 3) {
            ms += int(unit(p[i]) - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == fracStart || (i < n && isDigit(i)))
            return false;
    }
    if (i == n - 1 && unit(p[i]) == 'Z')
        ++i;
    if (i != n)
        return false;
    // What QDate and QTime accept: no year 0, the month's own number of days, no hour 24.
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year == 0 || month < 1 || month > 12 || day < 1
        || day > monthDays[month - 1] + (month == 2 && leap) || hour > 23 || minute > 59 || second > 59)
        return false;
    const qint64 seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    out = QDateTime::fromMSecsSinceEpoch(seconds * 1000 + ms, Qt::UTC);
    return true;
}

} // namespace

QString jsonString(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1StringView(key)).toString();
}

int jsonTruncatedInt(const QJsonValue &value, int fallback)
{
    if (!value.isDouble())
        return fallback;
    const double d = std::trunc(value.toDouble());
    if (!std::isfinite(d) || d < double(std::numeric_limits<int>::min()) || d > double(std::numeric_limits<int>::max()))
        return fallback;
    return int(d);
}

qint64 jsonTruncatedInt64(const QJsonValue &value, qint64 fallback)
{
    if (!value.isDouble())
        return fallback;
    const double d = std::trunc(value.toDouble());
    // 2^63 itself is a double, but no qint64: the bound is exclusive.
    if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return fallback;
    return qint64(d);
}

QDateTime parseTime(const QString &text)
{
    if (text.isEmpty())
        return QDateTime();
    QDateTime fast;
    if (readCommonStamp(text.constData(), text.size(), fast))
        return fast;
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if ((!t.isValid() || t.timeSpec() == Qt::LocalTime) && !text.endsWith(u'Z')
        && !text.contains(u'+')) {
        // Zone-less stamps are UTC. Reading them again with the zone named keeps the clock time
        // exactly: read as local time, a stamp inside the user's daylight-saving gap comes out
        // invalid.
        const QString named = text + u'Z';
        QDateTime utc = QDateTime::fromString(named, Qt::ISODateWithMs);
        if (!utc.isValid())
            utc = QDateTime::fromString(named, Qt::ISODate);
        if (utc.isValid() && utc.timeSpec() == Qt::UTC)
            return utc;
        if (t.isValid())
            t.setTimeSpec(Qt::UTC);
    }
    return t;
}

namespace {

// Equality of two short byte strings of the same length. Member names and pooled texts are a
// few bytes long; a call of memcmp costs more than comparing them in place.
inline bool sameBytes(const char *a, const char *b, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            return false;
    }
    for (; i < n; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// Finds a member name among a reader's known names. The readers walk each object once and ask
// this table for every name instead of looking each known name up: a history page holds tens of
// thousands of objects, and a lookup per known name costs more than the JSON parse did.
class KeyTable
{
public:
    KeyTable(std::initializer_list<const char *> names)
    {
        int id = 0;
        for (const char *name : names) {
            const QLatin1StringView view(name);
            const uint first = uchar(view.front().toLatin1());
            const uint last = uchar(view.back().toLatin1());
            m_buckets[bucketOf(view.size(), first, last)].append({view, id++});
            m_names.append(view);
        }
    }

    int size() const { return int(m_names.size()); }
    QLatin1StringView name(int id) const { return m_names.at(id); }

    // The name's position in the list given to the constructor, or -1. Member names arrive as
    // UTF-16 from a QJsonObject and as UTF-8 from the bytes; the known names are ASCII.
    int find(QStringView key) const
    {
        if (key.isEmpty())
            return -1;
        const char16_t first = key.front().unicode();
        const char16_t last = key.back().unicode();
        if (first > 0x7F || last > 0x7F)
            return -1;
        for (const Entry &e : m_buckets[bucketOf(key.size(), first, last)]) {
            if (e.name.size() == key.size() && e.name == key)
                return e.id;
        }
        return -1;
    }
    int find(std::string_view key) const
    {
        if (key.empty())
            return -1;
        const uint first = uchar(key.front());
        const uint last = uchar(key.back());
        if (first > 0x7F || last > 0x7F)
            return -1;
        for (const Entry &e : m_buckets[bucketOf(qsizetype(key.size()), first, last)]) {
            if (e.name.size() == qsizetype(key.size()) && sameBytes(e.name.data(), key.data(), key.size()))
                return e.id;
        }
        return -1;
    }

private:
    struct Entry
    {
        QLatin1StringView name;
        int id;
    };
    static int bucketOf(qsizetype size, uint first, uint last)
    {
        return int((size * 7 + first * 3 + last) & 63);
    }
    QList<Entry> m_buckets[64];
    QList<QLatin1StringView> m_names;
};

// JSON values already parsed by Qt. Member values arrive as QJsonValue or QJsonValueConstRef;
// both read the same way.
struct QtView
{
    using Object = QJsonObject;
    using Value = QJsonValue;

    static Value absent() { return QJsonValue(); }
    template<class V> static Value keep(const V &v) { return QJsonValue(v); }
    template<class V> static Object object(const V &v) { return v.toObject(); }
    template<class V> static bool isObject(const V &v) { return v.isObject(); }
    template<class V> static bool isArray(const V &v) { return v.isArray(); }
    template<class V> static QString str(const V &v) { return v.toString(); }
    template<class V> static QString shared(const V &v) { return v.toString(); }
    template<class V> static bool boolean(const V &v, bool fallback) { return v.toBool(fallback); }
    template<class V> static int integer(const V &v, int fallback) { return v.toInt(fallback); }
    template<class V> static double number(const V &v, double fallback) { return v.toDouble(fallback); }
    template<class V> static QDateTime time(const V &v) { return parseTime(v.toString()); }

    // Visits the members of o that the table knows, as (id, value). A walk over the object costs
    // a key string per member; a lookup per known name costs a binary search. Objects with few
    // members (the usual case) are walked, crowded ones looked up; both visit the same members.
    template<class F>
    static void members(const QJsonObject &o, const KeyTable &table, F &&visit)
    {
        if (o.size() * 4 < table.size() * 3) {
            for (auto it = o.constBegin(), end = o.constEnd(); it != end; ++it) {
                const int id = table.find(it.key());
                if (id >= 0)
                    visit(id, it.value());
            }
            return;
        }
        for (int id = 0; id < table.size(); ++id) {
            const QJsonValue v = o.value(table.name(id));
            if (!v.isUndefined())
                visit(id, v);
        }
    }

    // The elements of an array value; nothing for any other value.
    template<class V, class F>
    static void elements(const V &v, F &&visit)
    {
        elements(v.toArray(), visit);
    }
    template<class F>
    static void elements(const QJsonArray &a, F &&visit)
    {
        for (const QJsonValue &e : a)
            visit(e);
    }
    template<class V> static qsizetype count(const V &v) { return v.toArray().size(); }
};

// Equal short texts of one body share one QString instead of allocating one each: a history
// page names the same chat and the same few senders in every message, a chat list the user
// and the same roles and kinds in every chat. Keys point into the document's own string
// buffer, so a pool lives only as long as the read of one body.
class TextPool
{
public:
    TextPool() : previous(current) { current = this; }
    ~TextPool() { current = previous; }
    TextPool(const TextPool &) = delete;
    TextPool &operator=(const TextPool &) = delete;

    // The pool of the body being read on this thread, if any.
    static inline thread_local TextPool *current = nullptr;

    template<class Make>
    QString text(std::string_view s, Make &&make)
    {
        if (s.size() > maxLength)
            return make(s);
        const quint64 h = hashOf(s);
        if (entries.empty())
            entries.resize(64);
        for (;;) {
            const size_t mask = entries.size() - 1;
            for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
                Slot &slot = entries[i];
                if (!slot.used) {
                    if ((count + 1) * 2 > entries.size()) {
                        if (entries.size() >= maxSlots)
                            return make(s); // full: the rest of this body allocates as before
                        break;
                    }
                    slot = {h, s, make(s), true};
                    ++count;
                    return slot.value;
                }
                if (slot.hash == h && slot.key.size() == s.size()
                    && sameBytes(slot.key.data(), s.data(), s.size()))
                    return slot.value;
            }
            grow();
        }
    }

private:
    static constexpr size_t maxLength = 64;
    // Small enough to stay in the cache: a miss in a large table costs what an allocation does.
    static constexpr size_t maxSlots = 2048;

    struct Slot
    {
        quint64 hash = 0;
        std::string_view key;
        QString value;
        bool used = false;
    };

    static quint64 hashOf(std::string_view s)
    {
        quint64 h = 0x9E3779B97F4A7C15ull ^ s.size();
        size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            quint64 word;
            std::memcpy(&word, s.data() + i, 8);
            h = (h ^ word) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 29;
        }
        for (; i < s.size(); ++i)
            h = (h ^ uchar(s[i])) * 0x100000001B3ull;
        return h ^ (h >> 32);
    }

    void grow()
    {
        std::vector<Slot> old(entries.size() * 2);
        old.swap(entries);
        const size_t mask = entries.size() - 1;
        for (Slot &slot : old) {
            if (!slot.used)
                continue;
            size_t i = size_t(slot.hash) & mask;
            while (entries[i].used)
                i = (i + 1) & mask;
            entries[i] = std::move(slot);
        }
    }

    TextPool *previous;
    std::vector<Slot> entries;
    size_t count = 0;
};

// A simdjson document read from bytes. Member values are elements of the document; an absent
// member is the null of a small document of our own.
struct BytesView
{
    using Element = simdjson::dom::element;
    using Object = Element;
    using Value = Element;
    using Type = simdjson::dom::element_type;

    static Value absent()
    {
        static const Element none = [] {
            static simdjson::dom::parser parser;
            return parser.parse("null", 4, true).value_unsafe();
        }();
        return none;
    }
    static Value keep(const Element &v) { return v; }
    static Object object(const Element &v) { return v; }
    static bool isObject(const Element &v) { return v.type() == Type::OBJECT; }
    static bool isArray(const Element &v) { return v.type() == Type::ARRAY; }
    static std::string_view view(const Element &v) { return v.get_string().value_unsafe(); }
    // simdjson has checked the UTF-8 already. Most members are ASCII (ids, addresses, time
    // stamps), and Latin-1's conversion is about twice as quick for them.
    static QString text(std::string_view s)
    {
        const char *p = s.data();
        const size_t n = s.size();
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ull)
                return QString::fromUtf8(p, qsizetype(n));
        }
        for (; i < n; ++i) {
            if (uchar(p[i]) & 0x80)
                return QString::fromUtf8(p, qsizetype(n));
        }
        return QString::fromLatin1(p, qsizetype(n));
    }
    static QString str(const Element &v)
    {
        std::string_view s;
        if (v.get_string().get(s) != simdjson::SUCCESS)
            return QString();
        return text(s);
    }
    // A text that recurs across the records of a body (ids and names of people, kinds, roles).
    static QString shared(const Element &v)
    {
        std::string_view s;
        if (v.get_string().get(s) != simdjson::SUCCESS)
            return QString();
        if (TextPool *pool = TextPool::current)
            return pool->text(s, &BytesView::text);
        return text(s);
    }
    static bool boolean(const Element &v, bool fallback)
    {
        return v.type() == Type::BOOL ? v.get_bool().value_unsafe() : fallback;
    }
    // Numbers convert as QJsonValue converts the numbers Qt's parser makes of the same text:
    // integers that fit 64 signed bits as integers, every other number as a double.
    static QJsonValue qtNumber(const Element &v)
    {
        switch (v.type()) {
        case Type::INT64: return QJsonValue(qint64(v.get_int64().value_unsafe()));
        case Type::UINT64: return QJsonValue(double(v.get_uint64().value_unsafe()));
        case Type::DOUBLE: return QJsonValue(v.get_double().value_unsafe());
        default: return QJsonValue();
        }
    }
    static int integer(const Element &v, int fallback) { return qtNumber(v).toInt(fallback); }
    static double number(const Element &v, double fallback) { return qtNumber(v).toDouble(fallback); }
    static QDateTime time(const Element &v)
    {
        if (v.type() != Type::STRING)
            return QDateTime();
        const std::string_view s = view(v);
        QDateTime fast;
        if (readCommonStamp(s.data(), qsizetype(s.size()), fast))
            return fast;
        return parseTime(text(s));
    }

    // Every member in the order of the text, duplicates too: a later one overwrites what an
    // earlier one set, as in a QJsonObject, where the last of equal names stays.
    template<class F>
    static void members(const Element &o, const KeyTable &table, F &&visit)
    {
        if (o.type() != Type::OBJECT)
            return;
        const simdjson::dom::object object = o.get_object().value_unsafe();
        for (const simdjson::dom::key_value_pair member : object) {
            const int id = table.find(member.key);
            if (id >= 0)
                visit(id, member.value);
        }
    }
    template<class F>
    static void elements(const Element &v, F &&visit)
    {
        if (v.type() != Type::ARRAY)
            return;
        const simdjson::dom::array array = v.get_array().value_unsafe();
        for (const Element e : array)
            visit(e);
    }
    static qsizetype count(const Element &v)
    {
        if (v.type() != Type::ARRAY)
            return 0;
        const simdjson::dom::array array = v.get_array().value_unsafe();
        return qsizetype(array.size());
    }
};

// The sender's display fields that only comments carry.
struct CommentSender
{
    QString displayName;
    QString username;
    QString avatarUrl;
};

template<class J>
Person readPerson(const typename J::Object &o)
{
    enum { Id, Username, DisplayName, AvatarUrl, IsBot, IsOnline, VipExpiresAt, IsVip, VipRingColors,
           StatusEmoji, LastSeenAt, LastSeenHidden, StaffBadge, IsComposer, Role, AdminPermissions };
    static const KeyTable keys{"id", "username", "displayName", "avatarUrl", "isBot", "isOnline",
                               "vipExpiresAt", "isVip", "vipRingColors", "statusEmoji", "lastSeenAt",
                               "lastSeenHidden", "staffBadge", "isComposer", "role", "adminPermissions"};
    Person p;
    QDateTime expiry;
    bool vipFlag = false;
    QString ringColors;
    typename J::Value rights = J::absent();
    J::members(o, keys, [&](int key, const auto &v) {
        switch (key) {
        case Id: p.id = J::shared(v); break;
        case Username: p.username = J::shared(v); break;
        case DisplayName: p.displayName = J::shared(v); break;
        case AvatarUrl: p.avatarUrl = J::shared(v); break;
        case IsBot: p.isBot = J::boolean(v, false); break;
        case IsOnline: p.isOnline = J::boolean(v, false); break;
        case VipExpiresAt: expiry = J::time(v); break;
        case IsVip: vipFlag = J::boolean(v, false); break;
        case VipRingColors: ringColors = J::shared(v); break;
        case StatusEmoji: p.statusEmoji = J::shared(v); break;
        case LastSeenAt: p.lastSeenAt = J::time(v); break;
        case LastSeenHidden: p.lastSeenHidden = J::boolean(v, false); break;
        case StaffBadge: p.staffBadge = J::shared(v); break;
        case IsComposer: p.isComposer = J::boolean(v, false); break;
        case Role: p.role = J::shared(v); break;
        case AdminPermissions: rights = J::keep(v); break;
        }
    });
    if (p.displayName.isEmpty())
        p.displayName = p.username;
    const bool vipAhead = expiry.isValid() && expiry > Clock::instance().nowUtc();
    p.isVip = vipAhead || vipFlag;
    if (vipAhead)
        p.ringColors = ringColors.isEmpty() ? QStringLiteral("default") : ringColors;
    p.adminPermissions = J::integer(rights, p.role == QLatin1String("Owner") ? 255 : 0);
    return p;
}

// One entry of a pinned list; false for one without an id, which the list skips.
template<class J>
bool readPinnedRef(const typename J::Object &o, PinnedRef &ref)
{
    enum { MessageId, Content, SentAt };
    static const KeyTable keys{"messageId", "content", "sentAt"};
    J::members(o, keys, [&](int key, const auto &v) {
        switch (key) {
        case MessageId: ref.messageId = J::str(v); break;
        case Content: ref.content = J::str(v); break;
        case SentAt: ref.sentAt = J::str(v); break;
        }
    });
    return !ref.messageId.isEmpty();
}

template<class J, class A>
QList<PinnedRef> readPinned(const A &array)
{
    QList<PinnedRef> out;
    J::elements(array, [&](const auto &v) {
        PinnedRef ref;
        if (readPinnedRef<J>(J::object(v), ref))
            out.append(std::move(ref));
    });
    return out;
}

// Colours with the top bit set arrive as large numbers or negative ones; keep the low 32 bits of
// the truncated value. A number beyond the 64-bit range has no meaningful bits.
quint32 colourOf(double value)
{
    if (std::isfinite(value) && value > -9.2e18 && value < 9.2e18)
        return quint32(quint64(qint64(value)) & 0xFFFFFFFFu);
    return 0;
}

template<class J>
void readMessage(const typename J::Object &o, const QString &myId, Message &m, CommentSender *comment);

template<class J>
void readChat(const typename J::Object &o, const QString &myId, Chat &c)
{
    enum { Id, Type, Name, AvatarUrl, Members, LastMessage, UnreadCount, IsMuted, IsPinned, PinnedAt,
           CreatedAt, ArchivedAt, MemberCount, Draft, Description, PublicLink, MyRole,
           MyAdminPermissions, MemberPermissions, SlowModeSeconds, AllowComments, IsPublic,
           AutoDeleteSeconds, ProtectedContent, HasTopics, ParentChatId, TopicIcon, TopicColor,
           PinnedMessages, PinnedMessage };
    static const KeyTable keys{"id", "type", "name", "avatarUrl", "members", "lastMessage",
                               "unreadCount", "isMuted", "isPinned", "pinnedAt", "createdAt",
                               "archivedAt", "memberCount", "draft", "description", "publicLink",
                               "myRole", "myAdminPermissions", "memberPermissions",
                               "slowModeSeconds", "allowComments", "isPublic", "autoDeleteSeconds",
                               "protectedContent", "hasTopics", "parentChatId", "topicIcon",
                               "topicColor", "pinnedMessages", "pinnedMessage"};
    // Members that build lists are read after the walk, from the last of their name.
    typename J::Value members = J::absent(), last = J::absent(), memberCount = J::absent(),
                      rights = J::absent(), pinnedList = J::absent(), pinnedSingle = J::absent();
    J::members(o, keys, [&](int key, const auto &v) {
        switch (key) {
        case Id: c.id = J::str(v); break;
        case Type: c.type = J::shared(v); break;
        case Name: c.name = J::str(v); break;
        case AvatarUrl: c.avatarUrl = J::str(v); break;
        case Members: members = J::keep(v); break;
        case LastMessage: last = J::keep(v); break;
        case UnreadCount: c.unreadCount = J::integer(v, 0); break;
        case IsMuted: c.isMuted = J::boolean(v, false); break;
        case IsPinned: c.isPinned = J::boolean(v, false); break;
        case PinnedAt: c.pinnedAt = J::time(v); break;
        case CreatedAt: c.createdAt = J::time(v); break;
        case ArchivedAt: c.archivedAt = J::time(v); break;
        case MemberCount: memberCount = J::keep(v); break;
        case Draft: c.draft = J::str(v); break;
        case Description: c.description = J::str(v); break;
        case PublicLink: c.publicLink = J::str(v); break;
        case MyRole: c.myRole = J::shared(v); break;
        case MyAdminPermissions: rights = J::keep(v); break;
        case MemberPermissions: c.memberPermissions = J::integer(v, 255); break;
        case SlowModeSeconds: c.slowModeSeconds = J::integer(v, 0); break;
        case AllowComments: c.allowComments = J::boolean(v, false); break;
        case IsPublic: c.isPublic = J::boolean(v, true); break;
        case AutoDeleteSeconds: c.autoDeleteSeconds = J::integer(v, 0); break;
        case ProtectedContent: c.protectedContent = J::boolean(v, false); break;
        case HasTopics: c.hasTopics = J::boolean(v, false); break;
        case ParentChatId: c.parentChatId = J::str(v); break;
        case TopicIcon: c.topicIcon = J::str(v); break;
        case TopicColor: c.topicColor = colourOf(J::number(v, 0)); break;
        case PinnedMessages: pinnedList = J::keep(v); break;
        case PinnedMessage: pinnedSingle = J::keep(v); break;
        }
    });

    if (J::isObject(last)) {
        readMessage<J>(J::object(last), myId, c.lastMessage, nullptr);
        c.hasLastMessage = !c.lastMessage.id.isEmpty();
    }

    const bool direct = c.isDirect();
    if (const qsizetype n = J::count(members))
        c.members.reserve(n);
    J::elements(members, [&](const auto &v) {
        Person p = readPerson<J>(J::object(v));
        // A member without an id can be nobody's: keeping it would count a phantom member and,
        // in a direct chat, could blank the peer and turn the chat into "saved messages".
        if (p.id.isEmpty())
            return;
        if (direct && p.id != myId)
            c.peerId = p.id;
        const QString id = p.id;
        c.members.insert(id, std::move(p));
    });
    c.memberCount = J::integer(memberCount, int(c.members.size()));
    c.myAdminPermissions = J::integer(rights, c.myRole == QLatin1String("Owner") ? 255 : 0);

    c.pinned = readPinned<J>(pinnedList);
    if (c.pinned.isEmpty() && J::isObject(pinnedSingle)) {
        PinnedRef ref;
        if (readPinnedRef<J>(J::object(pinnedSingle), ref))
            c.pinned.append(std::move(ref));
    }
}

template<class J>
BotButton readButton(const typename J::Object &o)
{
    enum { Text, CallbackData, Url, WebApp };
    static const KeyTable keys{"text", "callbackData", "url", "webApp"};
    static const KeyTable webAppKeys{"url"};
    BotButton button;
    J::members(o, keys, [&](int key, const auto &v) {
        switch (key) {
        case Text: button.text = J::str(v); break;
        case CallbackData: button.callbackData = J::str(v); break;
        case Url: button.url = J::str(v); break;
        case WebApp:
            if (J::isObject(v)) {
                // The mini-app's address: the "url" of an object, or the member as a string.
                button.webApp.clear();
                J::members(J::object(v), webAppKeys, [&](int, const auto &url) { button.webApp = J::str(url); });
            } else {
                button.webApp = J::str(v);
            }
            break;
        }
    });
    return button;
}

// A reply-keyboard button: an object's "text", or the value itself as a string.
template<class J, class V>
QString keyboardText(const V &b)
{
    if (!J::isObject(b))
        return J::str(b);
    static const KeyTable keys{"text"};
    QString text;
    J::members(J::object(b), keys, [&](int, const auto &v) { text = J::str(v); });
    return text;
}

template<class J>
void readReplyMarkup(const typename J::Object &markup, Message &m)
{
    enum { InlineKeyboard, Keyboard, RemoveKeyboard, OneTimeKeyboard, InputFieldPlaceholder };
    static const KeyTable keys{"inlineKeyboard", "keyboard", "removeKeyboard", "oneTimeKeyboard",
                               "inputFieldPlaceholder"};
    typename J::Value inlineRows = J::absent(), keyboardRows = J::absent();
    J::members(markup, keys, [&](int key, const auto &v) {
        switch (key) {
        case InlineKeyboard: inlineRows = J::keep(v); break;
        case Keyboard: keyboardRows = J::keep(v); break;
        case RemoveKeyboard: m.removeKeyboard = J::boolean(v, false); break;
        case OneTimeKeyboard: m.oneTimeKeyboard = J::boolean(v, false); break;
        case InputFieldPlaceholder: m.inputFieldPlaceholder = J::str(v); break;
        }
    });
    J::elements(inlineRows, [&](const auto &rowValue) {
        QList<BotButton> row;
        J::elements(rowValue, [&](const auto &b) { row.append(readButton<J>(J::object(b))); });
        if (!row.isEmpty())
            m.inlineKeyboard.append(std::move(row));
    });
    J::elements(keyboardRows, [&](const auto &rowValue) {
        QStringList row;
        J::elements(rowValue, [&](const auto &b) { row.append(keyboardText<J>(b)); });
        if (!row.isEmpty())
            m.replyKeyboard.append(std::move(row));
    });
}

template<class J, class V>
void readCommenters(const V &list, Message &m)
{
    enum { Name, AvatarUrl };
    static const KeyTable keys{"name", "avatarUrl"};
    J::elements(list, [&](const auto &e) {
        QString name, avatar;
        J::members(J::object(e), keys, [&](int key, const auto &v) {
            if (key == Name)
                name = J::shared(v);
            else
                avatar = J::shared(v);
        });
        if (avatar == QLatin1String("null"))
            avatar.clear();
        m.commenters.append({name, avatar});
    });
}

template<class J, class V>
void readReactions(const V &reactions, const QString &myId, Message &m)
{
    enum { Emoji, UserIds, Vip, Paid };
    static const KeyTable keys{"emoji", "userIds", "vip", "paid"};
    J::elements(reactions, [&](const auto &e) {
        Reaction reaction;
        typename J::Value users = J::absent();
        J::members(J::object(e), keys, [&](int key, const auto &v) {
            switch (key) {
            case Emoji: reaction.emoji = J::shared(v); break;
            case UserIds: users = J::keep(v); break;
            case Vip: reaction.vip = J::boolean(v, false); break;
            case Paid: reaction.paid = J::boolean(v, false); break;
            }
        });
        const qsizetype n = J::count(users);
        if (n == 0)
            return;
        reaction.count = int(n);
        reaction.userIds.reserve(n);
        J::elements(users, [&](const auto &u) {
            QString id = J::shared(u);
            // An unknown user (empty myId) owns no reaction, whatever the list holds.
            if (!myId.isEmpty() && id == myId)
                reaction.mine = true;
            reaction.userIds.append(std::move(id));
        });
        m.reactions.append(std::move(reaction));
    });
}

// Custom emoji become U+E000 + n; the 4096th and later tokens stay in the body as tokens.
constexpr int maxCustomEmoji = 4095;

QString takeCustomEmoji(const QString &body, QStringList &refs)
{
    static const QLatin1StringView opener("![e](");
    qsizetype at = body.indexOf(opener);
    if (at < 0)
        return body;
    QString out;
    out.reserve(body.size());
    qsizetype copied = 0;
    while (at >= 0 && refs.size() < maxCustomEmoji) {
        const qsizetype refStart = at + opener.size();
        const qsizetype close = body.indexOf(u')', refStart);
        if (close < 0)
            break;
        out.append(body.constData() + copied, at - copied);
        out.append(QChar(char16_t(0xE000 + refs.size())));
        refs.append(body.mid(refStart, close - refStart));
        copied = close + 1;
        at = body.indexOf(opener, copied);
    }
    out.append(body.constData() + copied, body.size() - copied);
    return out;
}

// The display text, quote, custom emoji and attachments of m.content.
void readContent(Message &m)
{
    const QString &content = m.content;
    if (content.startsWith(QLatin1StringView("[system]"))) {
        static const QRegularExpression tag(QStringLiteral(R"(^\[[a-z_]+:[^\]]*\]\s*)"));
        m.isSystem = true;
        m.text = content.mid(8).trimmed();
        const QRegularExpressionMatch match = tag.match(m.text);
        if (match.hasMatch())
            m.text.remove(0, match.capturedLength());
        return;
    }

    QString body = content;
    if (content.startsWith(QLatin1StringView("> @"))) {
        const QuoteText quote = parseQuote(content);
        if (quote.found) {
            m.quoteAuthor = quote.author;
            m.quoteText = quote.text;
            m.quoteId = quote.messageId;
            body = stripQuote(content);
        }
    }

    if (!body.contains(u'!')) {
        // No token can be present: the common plain-text message.
        m.text = body.trimmed();
    } else {
        body = takeCustomEmoji(body, m.customEmoji);
        m.text = stripTokens(body).trimmed();
        m.attachments = splitAttachments(body);
    }
}

template<class J>
void readMessage(const typename J::Object &o, const QString &myId, Message &m, CommentSender *comment)
{
    enum { Id, ChatId, SenderId, SenderUsername, Content, SentAt, IsRead, IsEdited, ForwardedName,
           Effect, AutoReply, ViewCount, SenderStatusEmoji, SenderStaffBadge, SenderIsComposer,
           SenderIsVip, ReplyMarkup, CommentCount, Commenters, ForwardedFrom, Reactions,
           SenderDisplayName, SenderAvatarUrl };
    static const KeyTable keys{"id", "chatId", "senderId", "senderUsername", "content", "sentAt",
                               "isRead", "isEdited", "forwardedName", "effect", "autoReply",
                               "viewCount", "senderStatusEmoji", "senderStaffBadge",
                               "senderIsComposer", "senderIsVip", "replyMarkup", "commentCount",
                               "commenters", "forwardedFrom", "reactions", "senderDisplayName",
                               "senderAvatarUrl"};
    typename J::Value markup = J::absent(), commenters = J::absent(), reactions = J::absent();
    J::members(o, keys, [&](int key, const auto &v) {
        switch (key) {
        case Id: m.id = J::str(v); break;
        case ChatId: m.chatId = J::shared(v); break;
        case SenderId: m.senderId = J::shared(v); break;
        case SenderUsername:
            m.senderName = J::shared(v);
            if (comment)
                comment->username = m.senderName;
            break;
        case Content: m.content = J::str(v); break;
        case SentAt: m.sentAt = J::str(v); break;
        case IsRead: m.isRead = J::boolean(v, false); break;
        case IsEdited: m.isEdited = J::boolean(v, false); break;
        case ForwardedName: m.forwardedName = J::shared(v); break;
        case Effect: m.effect = J::shared(v); break;
        case AutoReply: m.autoReply = J::boolean(v, false); break;
        case ViewCount: m.viewCount = J::integer(v, 0); break;
        case SenderStatusEmoji: m.senderStatusEmoji = J::shared(v); break;
        case SenderStaffBadge: m.senderStaffBadge = J::shared(v); break;
        case SenderIsComposer: m.senderIsComposer = J::boolean(v, false); break;
        case SenderIsVip: m.senderIsVip = J::boolean(v, false); break;
        case ReplyMarkup: markup = J::keep(v); break;
        case CommentCount: m.commentCount = J::integer(v, 0); break;
        case Commenters: commenters = J::keep(v); break;
        case ForwardedFrom: m.forwardedFrom = J::shared(v); break;
        case Reactions: reactions = J::keep(v); break;
        case SenderDisplayName:
            if (comment)
                comment->displayName = J::shared(v);
            break;
        case SenderAvatarUrl:
            if (comment)
                comment->avatarUrl = J::shared(v);
            break;
        }
    });
    // An empty or missing markup object reads as all defaults.
    if (J::isObject(markup))
        readReplyMarkup<J>(J::object(markup), m);
    readCommenters<J>(commenters, m);
    m.time = parseTime(m.sentAt);

    readContent(m);
    // A service message carries nothing but its text.
    if (!m.isSystem)
        readReactions<J>(reactions, myId, m);
}

template<class J>
Message readComment(const typename J::Object &o, const QString &myId)
{
    Message m;
    CommentSender sender;
    readMessage<J>(o, myId, m, &sender);
    m.senderName = sender.displayName.isEmpty() ? sender.username : sender.displayName;
    m.senderAvatarUrl = sender.avatarUrl;
    return m;
}

} // namespace

Person parsePerson(const QJsonObject &o)
{
    return readPerson<QtView>(o);
}

QList<PinnedRef> parsePinned(const QJsonArray &array)
{
    return readPinned<QtView>(array);
}

Chat parseChat(const QJsonObject &o, const QString &myId)
{
    Chat c;
    readChat<QtView>(o, myId, c);
    return c;
}

Message parseMessage(const QJsonObject &o, const QString &myId)
{
    Message m;
    readMessage<QtView>(o, myId, m, nullptr);
    return m;
}

Message parseComment(const QJsonObject &o, const QString &myId)
{
    return readComment<QtView>(o, myId);
}

namespace {

// A REST body parsed by simdjson. usable() is false when simdjson refused the text or when
// Qt's reader would refuse what simdjson took; the byte readers then read through
// QJsonDocument, so that every text gives exactly the records it gave there.
class BodyDocument
{
public:
    explicit BodyDocument(const QByteArray &body)
    {
        // One parser per thread, whose buffers serve the next body as well: a fresh parser costs
        // more in first touches of its memory than the parse itself. A large body (a long chat
        // list, loaded again on every reconnection) keeps its buffers only until a small one
        // comes: then they go back and the parser starts small again.
        static thread_local simdjson::dom::parser parser;
        if (size_t(body.size()) <= largeBody && parser.capacity() > largeBody)
            parser = simdjson::dom::parser();
        if (parser.parse(body.constData(), size_t(body.size())).get(root) != simdjson::SUCCESS)
            return;
        ok = !hasUnderflow(parser.doc);
    }

    bool usable() const { return ok; }

    // What Reply::data() gives: the last "data" member of an object body that has one, else
    // the body itself.
    simdjson::dom::element data() const
    {
        if (root.type() != simdjson::dom::element_type::OBJECT)
            return root;
        simdjson::dom::element found = root;
        const simdjson::dom::object object = root.get_object().value_unsafe();
        for (const simdjson::dom::key_value_pair member : object) {
            if (member.key == std::string_view("data"))
                found = member.value;
        }
        return found;
    }

private:
    static constexpr size_t largeBody = 2 * 1024 * 1024;

    // Qt's reader refuses a number whose digits are not all zero but whose value underflows
    // to zero (1e-400); simdjson reads it as 0. Only a double of value zero can be one.
    static bool hasUnderflow(const simdjson::dom::document &doc)
    {
        const uint64_t *tape = doc.tape.get();
        const uint64_t end = tape[0] & ((uint64_t(1) << 56) - 1);
        for (uint64_t i = 1; i < end; ++i) {
            const char type = char(tape[i] >> 56);
            if (type == 'l' || type == 'u') {
                ++i;
            } else if (type == 'd') {
                ++i;
                if (std::bit_cast<double>(tape[i]) == 0.0)
                    return true;
            }
        }
        return false;
    }

    simdjson::dom::element root;
    bool ok = false;
};

template<class Record, class ReadBytes, class ReadQt>
QList<Record> readList(const QByteArray &body, ReadBytes &&fromBytes, ReadQt &&fromQt)
{
    QList<Record> out;
    const BodyDocument doc(body);
    if (doc.usable()) {
        const TextPool pool;
        const simdjson::dom::element list = doc.data();
        out.reserve(BytesView::count(list));
        // Each record is read in its place in the list: a chat with its last message is a large
        // record, and moving it in would cost another pass over it.
        BytesView::elements(list, [&](const simdjson::dom::element &v) { fromBytes(v, out.emplaceBack()); });
        return out;
    }
    const QJsonDocument json = QJsonDocument::fromJson(body);
    const QJsonValue list = json.isObject() && json.object().contains(QLatin1String("data"))
        ? json.object().value(QLatin1String("data"))
        : json.isArray() ? QJsonValue(json.array()) : QJsonValue();
    const QJsonArray items = list.toArray();
    out.reserve(items.size());
    for (const QJsonValue &v : items)
        out.append(fromQt(v.toObject()));
    return out;
}

template<class Record, class ReadBytes, class ReadQt>
Record readOne(const QByteArray &body, ReadBytes &&fromBytes, ReadQt &&fromQt)
{
    const BodyDocument doc(body);
    if (doc.usable()) {
        const TextPool pool;
        return fromBytes(doc.data());
    }
    const QJsonDocument json = QJsonDocument::fromJson(body);
    QJsonObject o = json.object();
    if (o.contains(QLatin1String("data")))
        o = o.value(QLatin1String("data")).toObject();
    return fromQt(o);
}

} // namespace

QList<Chat> readChats(const QByteArray &body, const QString &myId)
{
    return readList<Chat>(
        body, [&](const auto &v, Chat &c) { readChat<BytesView>(v, myId, c); },
        [&](const QJsonObject &o) { return parseChat(o, myId); });
}

QList<Message> readMessages(const QByteArray &body, const QString &myId)
{
    return readList<Message>(
        body, [&](const auto &v, Message &m) { readMessage<BytesView>(v, myId, m, nullptr); },
        [&](const QJsonObject &o) { return parseMessage(o, myId); });
}

QList<Message> readComments(const QByteArray &body, const QString &myId)
{
    return readList<Message>(
        body, [&](const auto &v, Message &m) { m = readComment<BytesView>(v, myId); },
        [&](const QJsonObject &o) { return parseComment(o, myId); });
}

QList<Person> readPeople(const QByteArray &body)
{
    return readList<Person>(
        body, [](const auto &v, Person &p) { p = readPerson<BytesView>(v); },
        [](const QJsonObject &o) { return parsePerson(o); });
}

Person readPerson(const QByteArray &body)
{
    return readOne<Person>(
        body, [](const auto &v) { return readPerson<BytesView>(v); },
        [](const QJsonObject &o) { return parsePerson(o); });
}

Message readMessage(const QByteArray &body, const QString &myId)
{
    return readOne<Message>(
        body,
        [&](const auto &v) {
            Message m;
            readMessage<BytesView>(v, myId, m, nullptr);
            return m;
        },
        [&](const QJsonObject &o) { return parseMessage(o, myId); });
}
