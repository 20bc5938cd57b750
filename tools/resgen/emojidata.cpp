/*
 * Turns an emoji list in the format of Unicode's emoji-test.txt into entries, in file order.
 * Header lines set the current group and subgroup, which are copied into the entries after them,
 * and keyOf gives each entry its lookup key.
 */
#include "emojidata.h"

#include <QFile>
#include <QRegularExpression>

// Dropping the variation selector FE0F gives both spellings of an emoji one key: 2764 FE0F and
// 2764 both become "2764". Short codes are padded, so A9 becomes "00A9".
QString keyOf(const QString &text)
{
    QStringList parts;
    for (char32_t cp : text.toUcs4()) {
        if (cp == 0xFE0F)
            continue;
        parts << QString::number(uint(cp), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    }
    return parts.join(QLatin1Char('-'));
}

QList<EmojiEntry> readEmojiTest(const QString &path, QString *error)
{
    QList<EmojiEntry> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1").arg(path);
        return out;
    }
    QString group, subgroup;
    // "1F600 ; fully-qualified # 😀 E1.0 grinning face"
    static const QRegularExpression line(
        QStringLiteral("^([0-9A-F ]+?)\\s*;\\s*(fully-qualified|component)\\s*#\\s*\\S+\\s+E\\d+\\.\\d+\\s+(.*)$"));
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString l = QString::fromUtf8(raw).trimmed();
        // Headers also begin with '#', so they must be tested before the comment skip below.
        if (l.startsWith(QLatin1String("# group:"))) {
            group = l.mid(8).trimmed();
            continue;
        }
        if (l.startsWith(QLatin1String("# subgroup:"))) {
            subgroup = l.mid(11).trimmed();
            continue;
        }
        if (l.isEmpty() || l.startsWith(QLatin1Char('#')))
            continue;
        const auto m = line.match(l);
        if (!m.hasMatch())
            continue;
        EmojiEntry e;
        QList<char32_t> cps;
        for (const QString &hex : m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const char32_t cp = char32_t(hex.toUInt(nullptr, 16));
            cps << cp;
            // The size test spares a tone standing alone: 1F44B 1F3FD is marked, a lone 1F3FD is
            // not.
            if (cp >= 0x1F3FB && cp <= 0x1F3FF && cps.size() > 1)
                e.skinTone = true;
        }
        e.text = QString::fromUcs4(cps.constData(), cps.size());
        e.key = keyOf(e.text);
        e.group = group;
        e.subgroup = subgroup;
        e.name = m.captured(3);
        // Marks every entry of this group, lone tones included.
        if (group == QLatin1String("Component"))
            e.skinTone = true;
        out << e;
    }
    return out;
}
