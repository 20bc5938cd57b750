/*
 * Two stateless helpers that work on UTF-16 units: one cuts a text, the other scans it for a
 * mention, testing the characters on both sides of a hit.
 */
#include "shell/textcut.h"

QString leftWhole(const QString &text, int units)
{
    if (units <= 0)
        return QString();
    if (text.size() <= units)
        return text;
    int n = units;
    // Here 0 < units < size, so both indexes are valid. A limit of 1 on a single emoji gives an
    // empty string.
    if (text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate())
        --n;
    return text.left(n);
}

namespace {

// Characters a user name is made of: letters (with their combining marks), digits, the underscore.
bool nameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}

} // namespace

bool mentionsUser(const QString &text, const QString &userName)
{
    const QString name = userName.trimmed();
    if (name.isEmpty())
        return false;
    const QString needle = QLatin1Char('@') + name;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(needle, from, Qt::CaseInsensitive);
        if (at < 0)
            return false;
        // A rejected hit does not end the search: for the name ann, "@anna @ann" fails at 0 and
        // matches at 6.
        from = at + 1;
        if (at > 0) {
            const QChar before = text.at(at - 1);
            if (nameChar(before) || before == u'@' || before == u'.')
                continue;
        }
        const qsizetype end = at + needle.size();
        if (end < text.size()) {
            const QChar after = text.at(end);
            if (nameChar(after) || after.isLowSurrogate())
                continue;
            // "@ann.lee" names someone else; "@ann." ends a sentence.
            if (after == u'.' && end + 1 < text.size() && nameChar(text.at(end + 1)))
                continue;
        }
        return true;
    }
}
