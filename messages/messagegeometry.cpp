/*
 * Decides, from plain values and without a widget, how message content is classed, laid out and
 * worded. Attachment kinds and text are sorted by small predicates that build on one another, and
 * album tiles come from aspect ratios, row by row, with a special shape for three pictures led by
 * a tall one. Poll JSON is reduced to a set of flags, and links are found in text separately from
 * the test that allows opening them. The functions keep no state between calls except the recent
 * reactions, which live in the application settings and are read afresh on each use.
 */
#include "messages/messagegeometry.h"

#include "core/markup.h"
#include "services/downloads.h"
#include "ui/theme.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSettings>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <cmath>

namespace {

// Looks only at the first code point of a cluster. The range from U+E000 also admits the
// placeholders of custom emoji, which selectedText in messageinput.cpp counts from there.
bool emojiStart(char32_t c)
{
    return (c >= 0x1F000 && c <= 0x1FAFF) || c == 0xA9 || c == 0xAE || c == 0x203C || c == 0x2049 || c == 0x2122
           || c == 0x2139 || (c >= 0x2300 && c <= 0x23FF) || (c >= 0x2600 && c <= 0x27BF)
           || (c >= 0x2B00 && c <= 0x2BFF) || c == 0x3030 || c == 0x303D || c == 0x3297 || c == 0x3299
           || (c >= 0xE000 && c <= 0xF8FE);
}

} // namespace

// True for one to three emoji with nothing else but white space; a fourth, or any other character,
// makes it false. Attachments, a quote or a forward rule it out whatever the text is.
bool isEmojiOnly(const Message &m)
{
    if (!m.attachments.isEmpty() || !m.quoteText.isEmpty() || !m.forwardedName.isEmpty())
        return false;
    const QString text = m.text.trimmed();
    if (text.isEmpty())
        return false;
    // A text that starts with a letter or a digit is no emoji (the usual case, decided at once).
    if (text.at(0).unicode() < 0xA9 || (text.at(0).unicode() < 0x2000 && text.at(0).isLetterOrNumber()))
        return false;
    // Grapheme clusters, not code points, are counted: an emoji with a skin tone or a joined
    // family is several code points but one cluster.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QString cluster = text.mid(start, end - start);
        start = end;
        if (cluster.trimmed().isEmpty())
            continue;
        const char32_t first = cluster.at(0).isHighSurrogate() && cluster.size() > 1
                                   ? QChar::surrogateToUcs4(cluster.at(0), cluster.at(1))
                                   : char32_t(cluster.at(0).unicode());
        if (!emojiStart(first) || ++count > 3)
            return false;
    }
    return count > 0;
}

bool isKnownAttachmentKind(const QString &kind)
{
    static const QStringList known{QStringLiteral("image"), QStringLiteral("file"), QStringLiteral("voice"),
                                   QStringLiteral("poll"), QStringLiteral("videocircle"), QStringLiteral("sticker"),
                                   QStringLiteral("gift")};
    return known.contains(kind);
}

bool isVideoAttachment(const Attachment &a)
{
    return a.kind == QLatin1String("file") && isVideoFile(a.url, a.name);
}

bool isVisualMedia(const Attachment &a)
{
    return a.kind == QLatin1String("image") || isVideoAttachment(a);
}

// One attachment of an unknown kind is enough, and the label is then made from the whole content,
// not from that attachment. Empty when all kinds are known.
QString otherAttachmentLabel(const Message &m)
{
    for (const Attachment &a : m.attachments)
        if (!isKnownAttachmentKind(a.kind))
            return attachmentLabel(m.content);
    return {};
}

bool onDarkBubble(bool mine)
{
    // White marks on a dark own bubble, and on one that carries light text: accent marks on the
    // built-in accent-coloured bubble would not show at all.
    const Theme &t = Theme::instance();
    return mine && (t.bubbleOut.lightness() < 150 || t.bubbleOutText.lightness() > 186);
}

// Fits the width first and then caps the height at 460: ratio 0.5 in width 400 would be 800 high,
// so it becomes 230 by 460. The minimum of 140 by 90 comes last and wins over both ratio and
// width, so a very narrow picture gets a tile wider than its own shape.
QRectF singleTile(double ratio, double width, double top)
{
    const double A = qMax(1.0, width);
    double w = A;
    double h = A / qMax(ratio, 0.01);
    if (h > 460) {
        w = ratio * 460;
        h = 460;
    }
    return QRectF(0, top, qMax(140.0, w), qMax(90.0, h));
}

namespace {

// One row of k tiles; returns the next row's top.
double albumRow(const QList<double> &ratios, int first, int end, double A, double top, QList<QRectF> &out)
{
    const int k = end - first;
    double sum = 0;
    for (int i = first; i < end; ++i)
        sum += ratios.at(i);
    // The gaps never eat the whole width: each tile keeps at least a pixel.
    const double usable = qMax(double(k), A - 2.0 * (k - 1));
    // At a common height the widths are proportional to the ratios, so height is usable width over
    // their sum. Ratios 1.5 and 1 in width 402 leave 400 after the gap: height 160, tiles 240 and
    // 160 wide.
    double H = usable / qMax(sum, 0.01);
    // The limits change the height only; the tiles still fill the row, so their shape may then
    // differ from the picture's.
    if (H > 0.9 * A)
        H = 0.9 * A;
    if (H < 70)
        H = 70;
    double x = 0;
    for (int i = first; i < end; ++i) {
        // The last tile takes what is left, so rounding the others cannot leave the right edge
        // uneven.
        double w = i == end - 1 ? qMax(1.0, qMax(A, usable + 2.0 * (k - 1)) - x)
                                : std::round(usable * ratios.at(i) / qMax(sum, 0.01));
        w = qMax(1.0, w);
        out.append(QRectF(x, top, w, H));
        x += w + 2;
    }
    return top + H + 2;
}

} // namespace

QList<QRectF> albumLayout(const QList<double> &input, double width, double top)
{
    QList<double> ratios = input.mid(0, 10);
    // The negated test also catches NaN, which fails every comparison. Such ratios count as
    // square.
    for (double &r : ratios)
        if (!(r > 0) || !std::isfinite(r))
            r = 1;
    QList<QRectF> out;
    const int n = int(ratios.size());
    if (n == 0)
        return out;
    // Below a few pixels there is nothing sensible to share out; margins are floored instead of
    // going negative.
    const double A = qMax(width, 4.0 * n);
    // A tall first picture stands on the left with the other two stacked beside it. The height
    // solves h = (A - 2 - r0 * h) * e + 2, where both columns end level. With ratios 0.5, 1, 1 and
    // A = 302, h is 301, the left tile 150.5 wide, and the right ones 150 and 149 high.
    if (n == 3 && ratios.at(0) < 1) {
        const double r0 = ratios.at(0), r1 = ratios.at(1), r2 = ratios.at(2);
        const double e = 1 / r2 + 1 / r1;
        double h = ((A - 2) * e + 2) / (r0 * e + 1);
        const double w0 = qBound(0.4 * A, r0 * h, 0.66 * A);
        h = qMin(h, 460.0);
        const double ht = qBound(1.0, std::round((h - 2) / r1 / e), qMax(1.0, h - 3));
        out << QRectF(0, top, w0, h) << QRectF(w0 + 2, top, qMax(1.0, A - 2 - w0), ht)
            << QRectF(w0 + 2, top + ht + 2, qMax(1.0, A - 2 - w0), qMax(1.0, h - ht - 2));
        return out;
    }
    int i = 0;
    double y = top;
    // With three or more pictures a wide first one gets a row to itself.
    if (n > 2 && ratios.at(0) > 1.2) {
        y = albumRow(ratios, 0, 1, A, y, out);
        i = 1;
    }
    // Rows of two or three are chosen so that no single picture is left over: 4 splits into 2 and
    // 2, 5 into 3 and 2, 7 into 2, 3 and 2.
    while (i < n) {
        const int left = n - i;
        int take;
        if (left == 4)
            take = 2;
        else if (left <= 3)
            take = left;
        else
            take = left % 3 == 1 ? 2 : 3;
        y = albumRow(ratios, i, i + take, A, y, out);
        i += take;
    }
    return out;
}

// Minutes are not carried into hours: 3725000 ms reads "62:05". Negative times read "0:00".
QString durationText(qint64 ms)
{
    const qint64 s = qMax<qint64>(ms / 1000, 0);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString viewsText(int views)
{
    if (views < 1000)
        return QString::number(views);
    return QString::number(views / 1000.0, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QLatin1Char('K');
}

// The teens are the exception: 1 and 21 take one, 2 and 22 take few, but 11 and 12 take many.
QString countWord(int n, const QString &one, const QString &few, const QString &many)
{
    const int m10 = n % 10, m100 = n % 100;
    if (m10 == 1 && m100 != 11)
        return one;
    if (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14))
        return few;
    return many;
}

QList<TextLink> findLinks(const QString &text)
{
    // Unicode-aware \s: the line separator U+2028 of the layout string and every other space
    // end a link, not just the ASCII ones.
    static const QRegularExpression pattern(
        QStringLiteral("(https?://[^\\s<>\"'\\x{2028}\\x{2029}\\x{85}]+[^\\s<>\"'.,;:!?)\\]\\x{2028}\\x{2029}\\x{85}])"),
        QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
    QList<TextLink> out;
    if (!text.contains(QLatin1String("http"), Qt::CaseInsensitive))
        return out;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.append({int(m.capturedStart(1)), int(m.capturedLength(1)), m.captured(1)});
    }
    return out;
}

bool openableLink(const QString &url)
{
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}

PollState pollState(const QJsonObject &poll, const QString &myId)
{
    PollState s;
    s.voted = !poll.value(QLatin1String("myVotes")).toArray().isEmpty();
    s.closed = poll.value(QLatin1String("isClosed")).toBool(false);
    const QString author = poll.value(QLatin1String("createdBy")).toString();
    // A missing author never matches, even if myId is empty too.
    s.authored = !author.isEmpty() && author == myId;
    // Hidden results stay hidden from those who have voted until the poll closes; the author is
    // exempt but, like the others, sees results only after voting or closing.
    s.hidden = poll.value(QLatin1String("hideResults")).toBool(false) && !s.closed && !s.authored;
    s.showResults = (s.voted || s.closed) && !s.hidden;
    s.canVote = !s.voted && !s.closed;
    // A poll without allowRevote counts as allowing it; a quiz never does.
    s.canRevote = s.voted && !s.closed && !poll.value(QLatin1String("isQuiz")).toBool(false)
                  && poll.value(QLatin1String("allowRevote")).toBool(true);
    s.canClose = s.authored && !s.closed;
    return s;
}

const QStringList &defaultReactionList()
{
    static const QStringList list{
        QString::fromUtf8("\U0001F44D"), QString::fromUtf8("\u2764\uFE0F"), QString::fromUtf8("\U0001F602"),
        QString::fromUtf8("\U0001F62E"), QString::fromUtf8("\U0001F622"), QString::fromUtf8("\U0001F525"),
        QString::fromUtf8("\U0001F64F"), QString::fromUtf8("\U0001F44F"), QString::fromUtf8("\U0001F389"),
        QString::fromUtf8("\U0001F601")};
    return list;
}

QStringList loadRecentReactions()
{
    QStringList list = QSettings().value(QStringLiteral("recentReactions")).toStringList();
    for (const QString &r : defaultReactionList())
        if (!list.contains(r))
            list.append(r);
    return list.mid(0, 8);
}

// The old entry is removed first, so a reaction used again moves to the front instead of appearing
// twice.
void rememberReaction(const QString &reaction)
{
    QSettings settings;
    QStringList list = settings.value(QStringLiteral("recentReactions")).toStringList();
    list.removeAll(reaction);
    list.prepend(reaction);
    settings.setValue(QStringLiteral("recentReactions"), list.mid(0, 5));
}

QString reactionKey(const QString &messageId, const QString &reaction)
{
    // The control character keeps id and reaction apart, so different pairs do not run together
    // into the same key.
    return messageId + QChar(0x0001) + reaction;
}

bool isCustomReaction(const QString &reaction)
{
    return reaction.startsWith(QLatin1String("![e](")) && reaction.endsWith(QLatin1Char(')'));
}

QString customReactionReference(const QString &reaction)
{
    // Drops the five characters of the prefix and the closing bracket: "![e](abc)" has 9
    // characters, and 3 from position 5 give "abc".
    return isCustomReaction(reaction) ? reaction.mid(5, reaction.size() - 6) : QString();
}
