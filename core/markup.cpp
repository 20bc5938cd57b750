/*
 * Finds attachment tokens such as ![kind:name](target) and reply header lines such as >
 * @author[id=7]: text in message content, and derives attachment lists, bare text, labels,
 * previews and new headers from them. The scanners scanToken and scanQuote only report offsets, in
 * Span and QuoteSpan, and their callers cut the pieces out. Templates let the same scanning serve
 * QByteArray and QString, while previews, link rewriting and header building work on UTF-8 and
 * convert for QString callers. The shared state is one atomic function pointer, which supplies the
 * service address when a link is rewritten.
 */
#include "core/markup.h"

#include "core/serviceaddress.h"

#include <atomic>

namespace {

// The scanners below run on both UTF-8 bytes and UTF-16 units. Every delimiter they look for is
// ASCII, and neither encoding uses ASCII values inside a multi-unit sequence, so one algorithm
// gives the same tokens on both and never cuts a sequence or a surrogate pair apart.
inline uint unitAt(const QByteArray &s, qsizetype i) { return uchar(s.constData()[i]); }
inline uint unitAt(const QString &s, qsizetype i) { return s.constData()[i].unicode(); }

inline qsizetype findChar(const QByteArray &s, char c, qsizetype from) { return s.indexOf(c, from); }
inline qsizetype findChar(const QString &s, char c, qsizetype from)
{
    return s.indexOf(QLatin1Char(c), from);
}
inline qsizetype findText(const QByteArray &s, const char *t, qsizetype from)
{
    return s.indexOf(QByteArrayView(t), from);
}
inline qsizetype findText(const QString &s, const char *t, qsizetype from)
{
    return s.indexOf(QLatin1StringView(t), from);
}
// The offset must lie between 0 and the size, because sliced does not clamp it as mid does.
// Callers establish that first.
inline bool startsWithAt(const QByteArray &s, qsizetype at, const char *t)
{
    return QByteArrayView(s).sliced(at).startsWith(QByteArrayView(t));
}
inline bool startsWithAt(const QString &s, qsizetype at, const char *t)
{
    return QStringView(s).sliced(at).startsWith(QLatin1StringView(t));
}
inline bool contains(const QByteArray &s, const char *t) { return s.contains(QByteArrayView(t)); }
inline bool contains(const QString &s, const char *t) { return s.contains(QLatin1StringView(t)); }

inline bool isLower(uint c) { return c >= 'a' && c <= 'z'; }
// Blank, tab, LF, CR: what stripTokens and squeezeBlanks treat as white space.
inline bool isBlankSpace(uint c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Blank and the controls 9 to 13.
inline bool isSpace(uint c) { return c == ' ' || (c >= 9 && c <= 13); }

// Offsets into the scanned text, with exclusive ends. For ![file:a](u) the kind is 2 to 6, the
// name 7 to 8, the target 10 to 11, and the whole token 0 to 12.
struct Span
{
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype kindStart = 0;
    qsizetype kindEnd = 0;
    qsizetype nameStart = -1; // -1: no name part
    qsizetype nameEnd = -1;
    qsizetype targetStart = 0;
    qsizetype targetEnd = 0;
};

// Finds the first complete token at or after the given offset; on failure the span keeps its
// former values. A kind needs at least one lowercase ASCII letter. A name may be empty and runs to
// the first "]", and the target runs to the first ")", so neither can contain its own closing
// character.
template<class S>
bool scanToken(const S &s, qsizetype from, Span &t)
{
    const qsizetype n = s.size();
    if (from < 0)
        from = 0;
    if (n < 2 || from > n - 2)
        return false;
    // Candidates are tried left to right and the "]" searches of later candidates start further
    // right, so the last answer is remembered: a content full of broken openers stays linear.
    qsizetype bracketFrom = -1;
    qsizetype bracketAt = -1;
    qsizetype p = from;
    while (true) {
        const qsizetype open = findText(s, "![", p);
        if (open < 0)
            return false;
        const qsizetype k = open + 2;
        qsizetype j = k;
        while (j < n && isLower(unitAt(s, j)))
            ++j;
        if (j == k) {
            // Resuming right behind the two opener characters, not behind everything examined,
            // still finds an opener that follows at once: in ![![e](u) the token starts at offset
            // 2.
            p = k;
            continue;
        }
        qsizetype nameStart = -1;
        qsizetype nameEnd = -1;
        if (j < n && unitAt(s, j) == ':') {
            const qsizetype q = j + 1;
            qsizetype close;
            // The remembered position is the first "]" at or after bracketFrom, so it is also the
            // right answer for any start between the two. Outside that range a new search is
            // needed.
            if (bracketAt >= 0 && q >= bracketFrom && q <= bracketAt) {
                close = bracketAt;
            } else {
                close = findChar(s, ']', q);
                bracketFrom = q;
                bracketAt = close;
            }
            // No "]" anywhere further on: no later candidate can close either.
            if (close < 0)
                return false;
            nameStart = q;
            nameEnd = close;
            j = close;
        }
        if (j + 1 >= n || unitAt(s, j) != ']' || unitAt(s, j + 1) != '(') {
            p = k;
            continue;
        }
        const qsizetype targetStart = j + 2;
        const qsizetype close = findChar(s, ')', targetStart);
        // Every later candidate would need a ")" after this point as well.
        if (close < 0)
            return false;
        t.start = open;
        t.end = close + 1;
        t.kindStart = k;
        // With a name part the kind ends at the colon, one before the name; without one it ends at
        // the "]" where j stands.
        t.kindEnd = nameStart >= 0 ? nameStart - 1 : j;
        t.nameStart = nameStart;
        t.nameEnd = nameEnd;
        t.targetStart = targetStart;
        t.targetEnd = close;
        return true;
    }
}

template<class S>
S midRange(const S &s, qsizetype from, qsizetype to)
{
    return s.mid(from, to - from);
}

template<class S>
S trimBlankSpace(const S &s)
{
    qsizetype a = 0;
    qsizetype b = s.size();
    while (a < b && isBlankSpace(unitAt(s, a)))
        ++a;
    while (b > a && isBlankSpace(unitAt(s, b - 1)))
        --b;
    // Returning the argument itself lets Qt share its data instead of copying the common text that
    // has nothing to trim.
    if (a == 0 && b == s.size())
        return s;
    return midRange(s, a, b);
}

template<class S>
S trimSpaceRange(const S &s, qsizetype a, qsizetype b)
{
    while (a < b && isSpace(unitAt(s, a)))
        ++a;
    while (b > a && isSpace(unitAt(s, b - 1)))
        --b;
    return midRange(s, a, b);
}

// Text between tokens is copied unchanged and only the outer ends are trimmed. "a ![e](u) b"
// therefore keeps both blanks between a and b; previewText squeezes them afterwards.
template<class S>
S stripTokensOf(const S &s)
{
    Span t;
    if (!scanToken(s, 0, t))
        return trimBlankSpace(s);
    S out;
    out.reserve(s.size());
    qsizetype copied = 0;
    qsizetype from = 0;
    do {
        out.append(s.constData() + copied, t.start - copied);
        copied = t.end;
        from = t.end;
    } while (scanToken(s, from, t));
    out.append(s.constData() + copied, s.size() - copied);
    return trimBlankSpace(out);
}

template<class S>
struct Triple
{
    S kind;
    S url;
    S name;
};

// Gives one entry per token, in text order. The scan goes on behind the whole token, so an opener
// inside a name or target does not yield an entry of its own.
template<class S>
QList<Triple<S>> splitOf(const S &s)
{
    QList<Triple<S>> out;
    Span t;
    qsizetype from = 0;
    while (scanToken(s, from, t)) {
        from = t.end;
        Triple<S> a;
        a.kind = midRange(s, t.kindStart, t.kindEnd);
        const bool isFile = t.kindEnd - t.kindStart == 4 && startsWithAt(s, t.kindStart, "file");
        const bool named = t.nameStart >= 0 && t.nameEnd > t.nameStart;
        // A file without a name, or with an empty one, may carry its name in the target behind a
        // bar: ![file](u|a.txt) gives address u and name a.txt. When a name is present, a bar
        // stays part of the address.
        if (isFile && !named) {
            const qsizetype bar = findChar(s, '|', t.targetStart);
            // The search runs over the rest of the text, so a bar beyond the closing parenthesis
            // must be rejected here.
            if (bar >= 0 && bar < t.targetEnd) {
                a.url = fixLink(midRange(s, t.targetStart, bar));
                a.name = midRange(s, bar + 1, t.targetEnd);
                out.append(a);
                continue;
            }
        }
        a.url = fixLink(midRange(s, t.targetStart, t.targetEnd));
        if (t.nameStart >= 0)
            a.name = midRange(s, t.nameStart, t.nameEnd);
        out.append(a);
    }
    return out;
}

// Positions of a header line that starts at offset; see parseQuote.
struct QuoteSpan
{
    bool found = false;
    qsizetype authorStart = 0, authorEnd = 0;
    qsizetype idStart = 0, idEnd = 0;
    qsizetype textStart = 0, textEnd = 0;
    qsizetype lineEnd = 0; // at the line feed, or the size when there is none
};

// Reads one header line and sets found only when all of it matches. For "> @Ann[id=7]: hi" the
// author is 3 to 6, the id 10 to 11 and the text 14 to 16. The id part is optional. The offset may
// equal the size: the length test then returns before any slicing.
template<class S>
QuoteSpan scanQuote(const S &s, qsizetype at)
{
    QuoteSpan q;
    const qsizetype n = s.size();
    if (n - at < 3 || !startsWithAt(s, at, "> @"))
        return q;
    qsizetype lineEnd = findChar(s, '\n', at);
    if (lineEnd < 0)
        lineEnd = n;
    q.lineEnd = lineEnd;
    qsizetype p = at + 3;
    while (p < lineEnd && unitAt(s, p) != '[' && unitAt(s, p) != ':')
        ++p;
    if (p >= lineEnd)
        return q;
    q.authorStart = at + 3;
    q.authorEnd = p;
    // Both ends start out equal, so a header without an id part gives an empty id.
    q.idStart = q.idEnd = p;
    if (unitAt(s, p) == '[') {
        if (lineEnd - p < 4 || !startsWithAt(s, p, "[id="))
            return q;
        const qsizetype close = findChar(s, ']', p + 4);
        // The "]" has to be on the header's own line; one found on a later line belongs to the
        // message.
        if (close < 0 || close >= lineEnd)
            return q;
        q.idStart = p + 4;
        q.idEnd = close;
        p = close + 1;
    }
    if (p >= lineEnd || unitAt(s, p) != ':')
        return q;
    ++p;
    if (p < lineEnd && unitAt(s, p) == ' ')
        ++p;
    q.textStart = p;
    q.textEnd = lineEnd;
    q.found = true;
    return q;
}

// Removes all consecutive header lines at the top, not just the first: "> @A: x", "> @B: y" and
// "hi" on three lines leave "hi". Content made of headers alone gives an empty string. Header
// lines further down, behind other text, stay.
template<class S>
S stripQuoteOf(const S &s)
{
    if (!startsWithAt(s, 0, "> @"))
        return s;
    qsizetype at = 0;
    while (true) {
        const QuoteSpan q = scanQuote(s, at);
        if (!q.found)
            return at == 0 ? s : s.mid(at);
        if (q.lineEnd >= s.size())
            return S();
        at = q.lineEnd + 1;
    }
}

// Length of the UTF-8 sequence announced by a lead byte; stray continuation bytes count as one.
inline int sequenceLength(uchar c)
{
    if ((c & 0xE0) == 0xC0)
        return 2;
    if ((c & 0xF0) == 0xE0)
        return 3;
    if ((c & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// Counts code points by jumping from lead byte to lead byte. A sequence cut short at the end
// counts as one, since the jump past the size just ends the loop.
qsizetype characterCount(const QByteArray &s)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < s.size(); i += sequenceLength(uchar(s[i])))
        ++count;
    return count;
}

// Turns each run of white space into one blank, written only when another character follows.
// Leading runs vanish because the output is still empty, trailing ones because nothing follows: "
// a \n b " becomes "a b".
template<bool (*white)(uint)>
QByteArray squeeze(const QByteArray &s)
{
    QByteArray out;
    out.reserve(s.size());
    bool skipped = false;
    for (char c : s) {
        if (white(uchar(c))) {
            skipped = true;
            continue;
        }
        if (skipped && !out.isEmpty())
            out.append(' ');
        skipped = false;
        out.append(c);
    }
    return out;
}

// Holds a function rather than an address, so every rewritten link uses the address current at
// that moment. Being atomic, it can be replaced while another thread reads it.
std::atomic<QString (*)()> addressSource{&baseUrl};

QByteArray serviceAddress()
{
    QString (*source)() = addressSource.load();
    QByteArray base = (source ? source : &baseUrl)().toUtf8();
    // Callers add their own slash, so those at the end of the address are dropped to avoid a
    // double one.
    while (base.endsWith('/'))
        base.chop(1);
    return base;
}

} // namespace

// The closing slash is part of the prefix. It keeps a longer host name with the same beginning
// from matching, and fixLink puts one slash back after cutting the prefix off.
QByteArray oldMediaPrefix()
{
    return QByteArrayLiteral("https://media.vornardis.ru/");
}

void setServiceAddressSource(QString (*source)())
{
    addressSource.store(source ? source : &baseUrl);
}

// To walk through all tokens, pass the previous token's end as the next offset. The target is
// given as written, without the link rewriting that splitAttachments does, and the name is empty
// both when missing and when blank between colon and bracket.
bool nextToken(const QByteArray &content, qsizetype from, MarkupToken &token)
{
    Span t;
    if (!scanToken(content, from, t))
        return false;
    token.start = t.start;
    token.end = t.end;
    token.kind = midRange(content, t.kindStart, t.kindEnd);
    token.name = t.nameStart >= 0 ? midRange(content, t.nameStart, t.nameEnd) : QByteArray();
    token.target = midRange(content, t.targetStart, t.targetEnd);
    return true;
}

QList<MarkupAttachment> splitAttachments(const QByteArray &content)
{
    QList<MarkupAttachment> out;
    const auto triples = splitOf(content);
    out.reserve(triples.size());
    for (const auto &t : triples)
        out.append({t.kind, t.url, t.name});
    return out;
}

QList<Attachment> splitAttachments(const QString &content)
{
    QList<Attachment> out;
    const auto triples = splitOf(content);
    out.reserve(triples.size());
    for (const auto &t : triples)
        out.append({t.kind, t.url, t.name});
    return out;
}

// Addresses that do not begin with the old prefix pass through unchanged, so calling this twice
// does no harm as long as the service address itself does not begin with it.
QByteArray fixLink(const QByteArray &address)
{
    const QByteArray prefix = oldMediaPrefix();
    if (!address.startsWith(prefix))
        return address;
    return serviceAddress() + '/' + address.mid(prefix.size());
}

QString fixLink(const QString &address)
{
    // Testing the prefix on the UTF-16 text first spares the other addresses two conversions.
    if (!address.startsWith(QLatin1StringView(oldMediaPrefix())))
        return address;
    return QString::fromUtf8(fixLink(address.toUtf8()));
}

QByteArray stripTokens(const QByteArray &content) { return stripTokensOf(content); }
QString stripTokens(const QString &content) { return stripTokensOf(content); }

namespace {

template<class S>
const char *labelOf(const S &content)
{
    // Strongest mark first; a plain substring search, so a half-written token still counts.
    if (contains(content, "![gift]("))
        return "🎁 Подарок";
    if (contains(content, "![sticker]("))
        return "🎭 Стикер";
    if (contains(content, "![poll]("))
        return "📊 Опрос";
    if (contains(content, "![videocircle]("))
        return "🎥 Видеосообщение";
    if (contains(content, "![voice]("))
        return "🎤 Голосовое";
    // A file is looked for in both spellings, since its name may stand behind a colon.
    if (contains(content, "![file](") || contains(content, "![file:"))
        return "📎 Файл";
    if (contains(content, "![image]("))
        return "📷 Фото";
    if (contains(content, "![e]("))
        return "🙂 Смайлик";
    return nullptr;
}

} // namespace

QByteArray attachmentLabel(const QByteArray &content)
{
    const char *label = labelOf(content);
    return label ? QByteArray(label) : QByteArray();
}

QString attachmentLabel(const QString &content)
{
    const char *label = labelOf(content);
    return label ? QString::fromUtf8(label) : QString();
}

// Leading quote lines go first, so that text and label both come from the reply itself. The
// fallback phrase appears only when neither is left.
QByteArray previewText(const QByteArray &content, int maximum)
{
    QByteArray body = content;
    if (scanQuote(content, 0).found) {
        const QByteArray rest = stripQuote(content);
        // A header with nothing after it previews as the header line itself.
        if (!rest.isEmpty())
            body = rest;
    }
    const QByteArray text = squeezeBlanks(stripTokens(body));
    const QByteArray label = attachmentLabel(body);
    QByteArray choice = text;
    if (!label.isEmpty()) {
        // Words win over the label when an image or an e token is present: "hello ![image](u)"
        // previews as "hello", while "hello ![voice](u)" previews as the voice label.
        const bool words = !text.isEmpty() && (body.contains("![image](") || body.contains("![e]("));
        choice = words ? text : label;
    }
    if (choice.isEmpty())
        return QByteArrayLiteral("💬 Сообщение");
    // The ellipsis comes on top of the limit: with a maximum of 5, "abcdefg" becomes "abcde…".
    // quoteHeader counts it within the limit instead.
    if (characterCount(choice) > maximum)
        return utf8Prefix(choice, maximum) + "…";
    return choice;
}

QString previewText(const QString &content, int maximum)
{
    // Going through UTF-8 makes the limit count code points, so an emoji that takes two UTF-16
    // units counts once.
    return QString::fromUtf8(previewText(content.toUtf8(), maximum));
}

QByteArray squeezeBlanks(const QByteArray &text) { return squeeze<isBlankSpace>(text); }
QByteArray squeezeSpaces(const QByteArray &text) { return squeeze<isSpace>(text); }

QByteArray trimSpaces(const QByteArray &text) { return trimSpaceRange(text, 0, text.size()); }

// Cuts only between sequences: "aé" gives one byte for a count of 1 and three bytes for 2. An
// incomplete sequence at the end is left out.
QByteArray utf8Prefix(const QByteArray &text, int count)
{
    if (count <= 0)
        return QByteArray();
    qsizetype i = 0;
    int taken = 0;
    while (i < text.size() && taken < count) {
        const int len = sequenceLength(uchar(text[i]));
        if (i + len > text.size())
            break;
        i += len;
        ++taken;
    }
    return text.left(i);
}

QByteArray quoteHeader(const QByteArray &author, const QByteArray &messageId,
                       const QByteArray &text, int maximum)
{
    // Line feeds must become blanks here, because scanQuote ends a header at the first one.
    QByteArray t = squeezeSpaces(text);
    if (t.isEmpty())
        t = "…";
    // One character is reserved for the ellipsis: with a maximum of 5, "abcdefg" becomes "abcd…".
    if (characterCount(t) > maximum)
        t = utf8Prefix(t, maximum - 1) + "…";
    // Author and id go in unchanged. For parseQuote to read them back, the author must not contain
    // "[", ":" or a line feed, nor the id "]" or a line feed. No line feed is added at the end.
    return "> @" + author + "[id=" + messageId + "]: " + t;
}

QString quoteHeader(const QString &author, const QString &messageId, const QString &text,
                    int maximum)
{
    return QString::fromUtf8(quoteHeader(author.toUtf8(), messageId.toUtf8(), text.toUtf8(), maximum));
}

// Reads just the first header line. Author and text are trimmed, but the id is kept exactly as
// written; without a header the result keeps its defaults.
Quote parseQuote(const QByteArray &content)
{
    Quote quote;
    const QuoteSpan q = scanQuote(content, 0);
    if (!q.found)
        return quote;
    quote.found = true;
    quote.author = trimSpaceRange(content, q.authorStart, q.authorEnd);
    quote.messageId = midRange(content, q.idStart, q.idEnd);
    quote.text = trimSpaceRange(content, q.textStart, q.textEnd);
    return quote;
}

QuoteText parseQuote(const QString &content)
{
    QuoteText quote;
    const QuoteSpan q = scanQuote(content, 0);
    if (!q.found)
        return quote;
    quote.found = true;
    quote.author = trimSpaceRange(content, q.authorStart, q.authorEnd);
    quote.messageId = midRange(content, q.idStart, q.idEnd);
    quote.text = trimSpaceRange(content, q.textStart, q.textEnd);
    return quote;
}

QByteArray stripQuote(const QByteArray &content) { return stripQuoteOf(content); }
QString stripQuote(const QString &content) { return stripQuoteOf(content); }
