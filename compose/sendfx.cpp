/*
 * Decides which pictures fly, and how, for a given emoji. A fixed catalogue lists the selectable
 * effects, and find() looks an emoji up in it. effectFor() gives an answer for any emoji: it takes
 * the particles from the catalogue entry if there is one, but motion and accents from a separate
 * table of emoji families, with defaults for the rest. The lookups depend on how variation
 * selectors and skin tones are stripped, and the two tables differ in that. Both are built on
 * first use and then stay unchanged.
 */
#include "compose/sendfx.h"

#include <QRegularExpression>

namespace {

using sendfx::SendEffect;

// Goes through UCS-4 because code points above U+FFFF, such as the skin tones, take two UTF-16
// units and do not fit one QChar.
QString withCodePoint(const QString &base, char32_t cp)
{
    return base + QString::fromUcs4(&cp, 1);
}

// The plain emoji and its five Fitzpatrick tones.
QStringList skinTones(const QString &emoji)
{
    // The tone is appended at the end, so the argument has to be the untoned emoji; the result has
    // six strings.
    QStringList out{emoji};
    for (char32_t tone = 0x1F3FB; tone <= 0x1F3FF; ++tone)
        out.append(withCodePoint(emoji, tone));
    return out;
}

// U+FE0F only asks for the colourful presentation. Senders may include it or not, so both
// spellings of the heart have to compare equal.
QString withoutVariation(QString text)
{
    return text.remove(QChar(0xFE0F));
}

// find() compares the emoji of each entry without U+FE0F, so two entries that differ only in that
// would leave the second unreachable.
QList<SendEffect> buildCatalogue()
{
    using M = SendEffect;
    const QStringList sparkleStar{QStringLiteral("✨"), QStringLiteral("⭐")};
    const QStringList sparkle{QStringLiteral("✨")};
    const QStringList drop{QStringLiteral("💧")};
    return {
        {QStringLiteral("👍"), false, M::Confetti, skinTones(QStringLiteral("👍")), sparkleStar},
        {QStringLiteral("👎"), false, M::Rain, skinTones(QStringLiteral("👎")), drop},
        {QStringLiteral("❤️"), false, M::Rise,
         {QStringLiteral("❤️"), QStringLiteral("🧡"), QStringLiteral("💛"), QStringLiteral("💚"), QStringLiteral("💙"),
          QStringLiteral("💜"), QStringLiteral("🩷"), QStringLiteral("💖"), QStringLiteral("💗")},
         sparkle},
        {QStringLiteral("🔥"), false, M::Flame, {QStringLiteral("🔥")}, {QStringLiteral("✨"), QStringLiteral("💥")}},
        {QStringLiteral("🎉"), false, M::Confetti,
         {QStringLiteral("🎉"), QStringLiteral("🎊"), QStringLiteral("🎈")}, sparkleStar},
        {QStringLiteral("💩"), false, M::Rain, {QStringLiteral("💩")}, {QStringLiteral("💨")}},
        {QStringLiteral("😘"), true, M::Rise, {QStringLiteral("💋"), QStringLiteral("😘"), QStringLiteral("💕")}, sparkle},
        {QStringLiteral("😍"), true, M::Rise,
         {QStringLiteral("😍"), QStringLiteral("🌹"), QStringLiteral("💘"), QStringLiteral("💌")}, sparkle},
        {QStringLiteral("👏"), true, M::Confetti, skinTones(QStringLiteral("👏")), sparkleStar},
        {QStringLiteral("🤣"), true, M::Confetti, {QStringLiteral("🤣"), QStringLiteral("😂")}, drop},
        {QStringLiteral("🤯"), true, M::Confetti, {QStringLiteral("🤯"), QStringLiteral("💥")}, {QStringLiteral("💫")}},
        {QStringLiteral("😱"), true, M::Confetti,
         {QStringLiteral("😱"), QStringLiteral("❗"), QStringLiteral("‼️")}, {QStringLiteral("💦")}},
        {QStringLiteral("🤬"), true, M::Flame,
         {QStringLiteral("🤬"), QStringLiteral("💢"), QStringLiteral("⚡")}, {QStringLiteral("💨")}},
        {QStringLiteral("😢"), true, M::Rain, {QStringLiteral("😢"), QStringLiteral("💧")}, drop},
        {QStringLiteral("🤩"), true, M::Confetti,
         {QStringLiteral("🤩"), QStringLiteral("⭐"), QStringLiteral("🌟")}, sparkle},
        {QStringLiteral("🎆"), true, M::Confetti,
         {QStringLiteral("🎆"), QStringLiteral("🎇"), QStringLiteral("✨")}, {QStringLiteral("⭐")}},
        {QStringLiteral("💸"), true, M::Confetti,
         {QStringLiteral("💸"), QStringLiteral("💵"), QStringLiteral("🪙"), QStringLiteral("💰")}, sparkle},
        {QStringLiteral("🚀"), true, M::Flame,
         {QStringLiteral("🚀"), QStringLiteral("🪐"), QStringLiteral("☄️")}, {QStringLiteral("⭐"), QStringLiteral("✨")}},
        {QStringLiteral("🌈"), true, M::Rise, {QStringLiteral("🌈"), QStringLiteral("☁️")}, sparkle},
        {QStringLiteral("🦄"), true, M::Rise,
         {QStringLiteral("🦄"), QStringLiteral("🌟"), QStringLiteral("💖")}, sparkle},
        {QStringLiteral("👑"), true, M::Confetti, {QStringLiteral("👑"), QStringLiteral("💎")}, sparkle},
        {QStringLiteral("⚡"), true, M::Flame, {QStringLiteral("⚡")}, sparkle},
        {QStringLiteral("🏆"), true, M::Confetti,
         {QStringLiteral("🏆"), QStringLiteral("🥇"), QStringLiteral("🥈"), QStringLiteral("🥉")},
         {QStringLiteral("🎊"), QStringLiteral("✨")}},
        {QStringLiteral("❄️"), true, M::Snow, {QStringLiteral("❄️")}, {QStringLiteral("✨"), QStringLiteral("⚪")}},
    };
}

// Emoji that share a motion and perhaps accents, whether or not the catalogue has them.
struct Family
{
    QStringList members;
    int motion;
    QStringList accents; // empty: keep the default
};

const QList<Family> &families()
{
    static const QList<Family> list{
        {{QStringLiteral("\u2764"), QStringLiteral("🧡"), QStringLiteral("💛"), QStringLiteral("💚"), QStringLiteral("💙"),
          QStringLiteral("💜"), QStringLiteral("🖤"), QStringLiteral("🤍"), QStringLiteral("💖"), QStringLiteral("💗"),
          QStringLiteral("😍"), QStringLiteral("🥰")},
         SendEffect::Rise, {}},
        {{QStringLiteral("😢"), QStringLiteral("😭"), QStringLiteral("🥺"), QStringLiteral("😿")}, SendEffect::Rain,
         {QStringLiteral("💧")}},
        {{QStringLiteral("😡"), QStringLiteral("😠"), QStringLiteral("🤬"), QStringLiteral("👿")}, SendEffect::Flame,
         {QStringLiteral("💨")}},
        {{QStringLiteral("😂"), QStringLiteral("🤣"), QStringLiteral("😆"), QStringLiteral("😹")}, SendEffect::Confetti,
         {QStringLiteral("💧")}},
        {{QStringLiteral("👍"), QStringLiteral("👌"), QStringLiteral("💯"), QStringLiteral("⭐"), QStringLiteral("🌟"),
          QStringLiteral("😮"), QStringLiteral("😲"), QStringLiteral("😯"), QStringLiteral("🤯"), QStringLiteral("😱"),
          QStringLiteral("🎉"), QStringLiteral("🥳"), QStringLiteral("🎊"), QStringLiteral("👏"), QStringLiteral("🙌")},
         SendEffect::Confetti, {}},
    };
    return list;
}

} // namespace

namespace sendfx {

// The list is constant and lives as long as the program's statics, which lets find() hand out
// pointers into it.
const QList<SendEffect> &effects()
{
    static const QList<SendEffect> catalogue = buildCatalogue();
    return catalogue;
}

// Null for an emoji without an entry, and for a string that is empty once U+FE0F is removed. Skin
// tones are kept, so a toned 👍 does not find the plain 👍.
const SendEffect *find(const QString &emoji)
{
    const QString key = withoutVariation(emoji);
    if (key.isEmpty())
        return nullptr;
    for (const SendEffect &e : effects())
        if (withoutVariation(e.emoji) == key)
            return &e;
    return nullptr;
}

// Two examples: 😭 has no entry, so it flies as itself, with Rain and 💧 from its family. 😢 has one
// and brings 😢 and 💧 as particles, with the same motion and accents.
SendEffect effectFor(const QString &emoji)
{
    static const QRegularExpression modifiers(QStringLiteral("[\\x{FE0F}\\x{1F3FB}-\\x{1F3FF}]"));
    // Used for the family lookup only. A toned 👍 thus gets the Confetti of the plain one, while
    // the full emoji, tone included, remains its only particle.
    const QString base = QString(emoji).remove(modifiers);
    SendEffect out;
    out.emoji = emoji;
    out.vip = false;
    // Just the particles are taken from the entry; its motion, accents and vip flag do not reach
    // the result.
    if (const SendEffect *entry = find(emoji))
        out.particles = entry->particles;
    else
        out.particles = QStringList{emoji};
    // Defaults for an emoji in no family: 🔥 keeps its catalogue particle but rises with ✨.
    out.accents = QStringList{QStringLiteral("✨")};
    out.motion = SendEffect::Rise;
    for (const Family &f : families()) {
        if (!f.members.contains(base))
            continue;
        out.motion = f.motion;
        // An empty list leaves the default ✨ in place, as for the hearts.
        if (!f.accents.isEmpty())
            out.accents = f.accents;
        break;
    }
    return out;
}

} // namespace sendfx
