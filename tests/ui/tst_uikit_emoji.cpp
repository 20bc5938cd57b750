/*
 * Checks how emoji are recognised, looked up, searched by keyword and drawn within text. A text
 * becomes a key of hexadecimal code points, the index finds the PNG stored under that key, and
 * decoded pictures stay in a cache of limited size. For running text, findEmojiRuns overwrites
 * each emoji in the string it is given with placeholders and returns what stood there, which the
 * format and elision tests build on. Small hand-made indexes and keyword lists pin down the
 * parsing rules, while other tests read the compiled-in data.
 */
#include "tests/ui/uikit_testenv.h"
#include "ui/emoji.h"
#include "ui/emojikeywords.h"
#include "ui/emojitext.h"
#include "ui/theme.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QTest>

namespace {

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A 64 x 64 picture of one colour as PNG bytes. PNG is lossless, so a decoded pixel can be
// compared with the exact colour.
QByteArray png(QColor c)
{
    QImage img(64, 64, QImage::Format_RGBA8888);
    img.fill(c);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

} // namespace

class TestEmoji : public QObject
{
    Q_OBJECT
private slots:
    // A key is the code points in upper-case hex of at least four digits, joined by '-', with FE0F
    // left out. The rainbow flag, 1F3F3 FE0F 200D 1F308, therefore loses only its second element.
    // Any text gets a key, emoji or not; whether a picture exists is for the index to say.
    void keys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("heart with FE0F") << u("❤️") << "2764";
        QTest::newRow("heart without FE0F") << u("❤") << "2764";
        QTest::newRow("copyright") << u("©") << "00A9";
        QTest::newRow("keycap one") << u("1️⃣") << "0031-20E3";
        QTest::newRow("thumbs up, medium skin") << u("👍🏽") << "1F44D-1F3FD";
        QTest::newRow("flag") << u("🇷🇺") << "1F1F7-1F1FA";
        QTest::newRow("ZWJ stays") << u("🏳️‍🌈") << "1F3F3-200D-1F308";
        QTest::newRow("letters") << "ab" << "0061-0062";
        QTest::newRow("empty") << "" << "";
        // Half of a surrogate pair is no code point and is expected to come out as the replacement
        // character FFFD.
        QTest::newRow("unpaired surrogate") << QString(QChar(0xD83D)) << "FFFD";
    }

    void keys()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(emojiKey(text), key);
    }

    void indexParsingAndRangeChecks()
    {
        const QByteArray a = png(Qt::red), b = png(Qt::blue);
        const QByteArray bin = a + b;
        EmojiIndex index;
        // Each line holds a key, an offset and a size into the joined pictures: red lies at 0,
        // blue directly behind it. The 1F601 line asks for one byte more than blue has. For 1F602,
        // 4294967295 + 10 is 2^32 + 9, which 32-bit arithmetic would cut down to 9.
        index.parse("2764-FE0F 0 " + QByteArray::number(a.size()) + "\n"
                    "1F600 " + QByteArray::number(a.size()) + " " + QByteArray::number(b.size()) + "\n"
                    "short line\n"
                    "1F601 " + QByteArray::number(a.size()) + " " + QByteArray::number(b.size() + 1) + "\n"
                    // wraps to a small end in 32 bits: must still be refused
                    "1F602 4294967295 10\n"
                    "1F603 x y\n"
                    "1F600 0 " + QByteArray::number(a.size()) + "\n");
        // The index only points into bin here, so bin has to stay alive and unchanged while
        // pictures are decoded. Parsing came first, without knowing the size, which is why ranges
        // are judged at decoding.
        index.data = reinterpret_cast<const uchar *>(bin.constData());
        index.size = bin.size();
        // Seven lines give five entries: the one with two fields is skipped and the second 1F600
        // replaces the first. Entries with bad ranges still count.
        QCOMPARE(index.entries.size(), 5);
        QVERIFY(index.entries.contains("2764")); // FE0F elements dropped from the key
        QCOMPARE(index.decode("2764").pixelColor(5, 5), QColor(Qt::red));
        // a later line replaces an earlier one
        QCOMPARE(index.decode("1F600").pixelColor(5, 5), QColor(Qt::red));
        QVERIFY(index.decode("1F601").isNull()); // one byte past the end
        QVERIFY(index.decode("1F602").isNull());
        QVERIFY(index.decode("1F603").isNull()); // unreadable numbers give 0, 0
        // A key that is not in the index gives a null picture too.
        QVERIFY(index.decode("FFFF").isNull());
    }

    void compiledInSetHasTheUsualEmoji()
    {
        const EmojiIndex &index = emojiIndex();
        QVERIFY2(index.entries.size() > 3000, qPrintable(QString::number(index.entries.size())));
        QVERIFY(index.size > 1000000);
        QVERIFY(index.storage.isEmpty()); // used in place, not copied
        QVERIFY(hasEmoji(u("❤️")));
        QVERIFY(hasEmoji(u("❤")));
        QVERIFY(hasEmoji(u("1️⃣")));
        QVERIFY(hasEmoji(u("1⃣")));
        QVERIFY(hasEmoji(u("🇷🇺")));
        QVERIFY(hasEmoji(u("👍🏽")));
        QVERIFY(!hasEmoji(""));
        QVERIFY(!hasEmoji("ab"));
        // The whole text has to be one emoji: two in a row or a trailing space make a different
        // key, which the set lacks.
        QVERIFY(!hasEmoji(u("👍👍")));
        QVERIFY(!hasEmoji(u("👍 ")));
        const QImage img = emojiImage(u("😀"));
        QCOMPARE(img.size(), QSize(64, 64));
        QVERIFY(img.hasAlphaChannel());
        // the grinning face is yellow in the middle
        const QColor mid = img.pixelColor(32, 20);
        QVERIFY2(mid.red() > 200 && mid.green() > 150 && mid.blue() < 120, qPrintable(mid.name()));
        QVERIFY(emojiImage("a").isNull());
        // Both spellings of the heart share the key 2764 and so must give the same picture.
        QVERIFY(emojiImage(u("❤️")).operator==(emojiImage(u("❤"))));
    }

    // Text below the general punctuation (Russian, Latin, Greek …) is told apart from emoji
    // without the index: no emoji of the compiled-in set is made of such units alone, and those
    // it holds there (©, ®) are still found.
    void textBelowThePunctuationBlockIsNoEmoji()
    {
        // True for code points that cannot mark an emoji by themselves. The gap from 00A9 to 00AE
        // is left out because © and ® are its two ends.
        const auto below = [](uint cp) { return cp < 0x00A9 || (cp > 0x00AE && cp < 0x2000); };
        const EmojiIndex &index = emojiIndex();
        for (auto it = index.entries.cbegin(); it != index.entries.cend(); ++it) {
            // One part outside the range is enough. The keycap 0031-20E3 passes because 20E3 is
            // above 2000, although the digit 0031 is below it.
            bool all = true;
            for (const QString &part : it.key().split(QLatin1Char('-')))
                all = all && below(part.toUInt(nullptr, 16));
            QVERIFY2(!all, qPrintable(it.key()));
        }
        QVERIFY(hasEmoji(u("©")) && hasEmoji(QChar(0x00A9)) && hasEmoji(u("®️")));
        // Includes a letter with a separate combining breve, so accents made of two code points
        // are covered as well.
        for (const QString &text : {u("Все чаты"), u("Ё"), u("и\u0306"), u("Ω"), u("é")})
            QVERIFY2(!hasEmoji(text), qPrintable(text));
        QString russian = u("Привет, мир ❤️");
        const QList<EmojiRun> runs = findEmojiRuns(russian);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.constFirst().text, u("❤️"));
    }

    // The cache drops the picture that was used longest ago. Keys 0 to 799 fill it, key 0 is then
    // asked for again, and key 800 needs a place: key 1 is now the oldest and has to go, while key
    // 0 stays.
    void pictureCacheKeepsTheLast800()
    {
        const EmojiIndex &index = emojiIndex();
        QStringList keys = index.entries.keys();
        // Sorting fixes which keys are picked, whatever order the index hands them out in.
        keys.sort();
        QVERIFY(keys.size() > 801);
        // Turns a key back into text, the reverse of emojiKey. FE0F is gone for good, but the
        // lookup ignores it anyway. fromUcs4 makes the surrogate pair for code points above FFFF.
        auto textOf = [](const QString &key) {
            QString s;
            for (const QString &hex : key.split('-')) {
                const char32_t cp = hex.toUInt(nullptr, 16);
                s += QString::fromUcs4(&cp, 1);
            }
            return s;
        };
        // Earlier tests may have left pictures in the cache, so the count is compared with itself
        // and not with 0.
        const int before = emojiCacheCount();
        QVERIFY(emojiImage("x").isNull());
        QCOMPARE(emojiCacheCount(), before); // a text outside the set leaves the cache alone
        for (int i = 0; i < 800; ++i)
            QVERIFY(!emojiImage(textOf(keys.at(i))).isNull());
        // Exactly 800 whatever was there before, since 800 different pictures push out any others.
        QCOMPARE(emojiCacheCount(), 800);
        QVERIFY(emojiCached(textOf(keys.at(0))));
        emojiImage(textOf(keys.at(0))); // now the most recently used
        emojiImage(textOf(keys.at(800)));
        QCOMPARE(emojiCacheCount(), 800);
        QVERIFY(emojiCached(textOf(keys.at(0))));
        QVERIFY(!emojiCached(textOf(keys.at(1)))); // the least recently used left
        QVERIFY(emojiCached(textOf(keys.at(800))));
    }

    void keywordRanking()
    {
        const QByteArray fixture = u("# comment\n"
                                     "\n"
                                     "😀\tулыбка|лицо с улыбкой|smile\n"
                                     "😂\tсмех|слезы радости|улыбка до ушей\n"
                                     "👍\tок|класс|палец вверх\n"
                                     "no tab line\n"
                                     "\tleading tab\n"
                                     "xx\tне эмодзи\n"
                                     "🙂\tлегкая улыбка|улыб\n"
                                     "😀\tулыб\n")
                                       .toUtf8();
        const QList<EmojiKeyword> list = parseEmojiKeywords(fixture);
        // Comment, blank, tabless, empty-emoji and non-emoji lines are dropped. The second 😀 line
        // stays an entry of its own; merging happens in the search result.
        QCOMPARE(list.size(), 5);
        QCOMPARE(list.first().words, QStringList({u("улыбка"), u("лицо с улыбкой"), "smile"}));
        // too short
        QVERIFY(searchEmoji(list, u("у")).isEmpty());
        QVERIFY(searchEmoji(list, "   ").isEmpty());
        // two characters: exact words only
        QCOMPARE(searchEmoji(list, u("ок")), QStringList({u("👍")}));
        // "кл" begins "класс", but a query of two characters does not match by prefix.
        QVERIFY(searchEmoji(list, u("кл")).isEmpty());
        // exact first (even later in the file), then prefixes, then later words of a phrase
        QCOMPARE(searchEmoji(list, u("улыб")), QStringList({u("🙂"), u("😀"), u("😂")}));
        // No word equals "улыбк": 😀 and 😂 have it at the start of a phrase, 🙂 only in the second
        // word of "легкая улыбка", so it comes last.
        QCOMPARE(searchEmoji(list, u("улыбк")), QStringList({u("😀"), u("😂"), u("🙂")}));
        QCOMPARE(searchEmoji(list, u("радост")), QStringList({u("😂")}));
        // upper case and ё find the same
        QCOMPARE(searchEmoji(list, u("  СЛЁЗЫ ")), QStringList({u("😂")}));
        QCOMPARE(searchEmoji(list, u("СЛЁЗ")), QStringList({u("😂")}));
        QCOMPARE(normalizeEmojiQuery(u("ЁЛКА")), u("елка"));
    }

    void compiledInKeywordsFindInRussianAndEnglish()
    {
        const QStringList heart = searchEmoji(u("сердце"));
        QVERIFY(!heart.isEmpty());
        // Either spelling will do, as results carry the emoji the way the keyword data writes it.
        QVERIFY(heart.contains(u("❤️")) || heart.contains(u("❤")));
        QVERIFY(searchEmoji("thumbs").contains(u("👍")));
        QVERIFY(searchEmoji(u("ок")).contains(u("👍")));
    }

    void runsReplaceEmojiUnitForUnit()
    {
        QString text = u("Привет 👋");
        const qsizetype len = text.size();
        const QList<EmojiRun> runs = findEmojiRuns(text);
        QCOMPARE(runs.size(), 1);
        // Six letters and a space come before the emoji. Positions count UTF-16 units.
        QCOMPARE(runs.first().position, 7);
        QCOMPARE(runs.first().text, u("👋"));
        QCOMPARE(text.size(), len);
        // The two units of 👋 become an em space and a word joiner. Keeping the length means that
        // positions in the changed string still fit the original.
        QCOMPARE(text.right(2), QString(QChar(0x2003)) + QChar(0x2060));

        // The bare digit, the keycap made from the same digit, a flag and © stand side by side:
        // only the last three are runs, and the first "1" must survive untouched.
        QString digits = u("1 1️⃣ 🇷🇺 ©");
        const QList<EmojiRun> r2 = findEmojiRuns(digits);
        QCOMPARE(r2.size(), 3);
        QCOMPARE(r2.at(0).text, u("1️⃣"));
        QCOMPARE(r2.at(0).position, 2);
        QCOMPARE(r2.at(1).text.size(), 4); // a flag: four units, one run
        QCOMPARE(r2.at(2).text, u("©"));
        QCOMPARE(digits.at(0), QLatin1Char('1'));
    }

    void formatsWidenThePlaceholder()
    {
        const QFont font = Theme::instance().font(15, 400);
        QString text = u("a😀b");
        const QList<EmojiRun> runs = findEmojiRuns(text);
        const QList<QTextLayout::FormatRange> formats = emojiFormats(runs, font);
        QCOMPARE(formats.size(), 1);
        // Only the first placeholder unit, the em space at index 1, gets the wider format; the
        // word joiner behind it is left alone.
        QCOMPARE(formats.first().start, 1);
        QCOMPARE(formats.first().length, 1);
        const double e = emojiSize(font);
        QCOMPARE(e, std::round(QFontMetricsF(font).height() * 1.05));
        // the cell holds the picture with a little room
        const double wa = emojiTextWidth(font, "ab");
        const double we = emojiTextWidth(font, u("a😀b"));
        // The two letters cancel out, so the difference is the width of the emoji cell.
        QVERIFY2(we - wa >= e, qPrintable(QString("%1 %2 %3").arg(we).arg(wa).arg(e)));
        QCOMPARE(emojiTextWidth(font, ""), 0.0);
        // A line break is measured as a space, because the text is laid out on a single line.
        QCOMPARE(emojiTextWidth(font, "a\nb"), emojiTextWidth(font, "a b"));
    }

    void elision_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("fraction");
        QTest::newRow("latin") << "Hello wonderful world" << 0.5;
        QTest::newRow("cyrillic") << u("Съешь же ещё этих мягких булок") << 0.4;
        QTest::newRow("emoji run") << u("😀😀😀😀😀😀😀😀😀😀") << 0.45;
        QTest::newRow("space before cut") << u("слово        длинное продолжение") << 0.3;
        QTest::newRow("surrogates outside set") << u("𝐀𝐁𝐂𝐃𝐄𝐅𝐆𝐇𝐈𝐉𝐊𝐋") << 0.5;
        // Seven flags of four units each: half the width falls inside the fourth, which must then
        // go entirely.
        QTest::newRow("flags") << u("🇷🇺🇧🇾🇰🇿🇺🇦🇺🇿🇰🇬🇹🇯") << 0.5;
    }

    void elision()
    {
        QFETCH(QString, text);
        QFETCH(double, fraction);
        const QFont font = Theme::instance().font(14, 400);
        const double full = emojiTextWidth(font, text);
        const double width = full * fraction;
        const QString cut = elideEmojiText(font, text, width);
        // The last character is the ellipsis; what stands before it has to be an unchanged
        // beginning of the text.
        QVERIFY(cut.endsWith(QChar(0x2026)));
        const QString kept = cut.chopped(1);
        QVERIFY(text.startsWith(kept));
        QVERIFY(!kept.endsWith(QLatin1Char(' ')));
        // never half a surrogate pair, never inside an emoji
        QVERIFY(kept.isEmpty() || !kept.back().isHighSurrogate());
        // findEmojiRuns overwrites its argument, so it works on copies and kept and text stay
        // readable.
        QString probe = kept;
        const QList<EmojiRun> runs = findEmojiRuns(probe);
        QString original = text;
        const QList<EmojiRun> all = findEmojiRuns(original);
        // Each emoji left in the shortened text must match one of the full text in both place and
        // content. A piece of a longer emoji taken for an emoji of its own would find no partner.
        for (const EmojiRun &r : runs) {
            bool whole = false;
            for (const EmojiRun &a : all)
                whole |= a.position == r.position && a.text == r.text;
            QVERIFY2(whole, qPrintable(r.text));
        }
        // One pixel of tolerance for rounding in the measured widths.
        QVERIFY(emojiTextWidth(font, cut) <= width + 1);
        // wide enough: unchanged
        QCOMPARE(elideEmojiText(font, text, full + 1), text);
    }

    void singleEmojiAndMatching()
    {
        QVERIFY(isSingleEmoji(u("  👍 ")));
        QVERIFY(!isSingleEmoji(u("👍👍")));
        QVERIFY(!isSingleEmoji(u("a")));
        QVERIFY(!isSingleEmoji(u("   ")));
        // Matching goes one way: a thumbs up with a skin tone matches the plain one in the list,
        // but the plain one does not match a listed skin tone.
        QVERIFY(emojiMatches(u("👍🏽"), {u("😀"), u("👍")}));
        QVERIFY(!emojiMatches(u("👍"), {u("👍🏽")}));
        QVERIFY(emojiMatches(u("❤️"), {u("❤")}));
        // An emoji in the middle of a longer text is found as well, whereas an empty text or an
        // empty list matches nothing.
        QVERIFY(emojiMatches(u("😀👍😂"), {u("👍")}));
        QVERIFY(!emojiMatches("", {u("👍")}));
        QVERIFY(!emojiMatches(u("👍"), {}));
    }

    void drawnTextShowsThePicture()
    {
        QImage img(240, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setFont(Theme::instance().font(16, 400));
        p.setPen(Qt::black);
        drawEmojiText(&p, QRectF(4, 0, 232, 40), u("ab 😀"), Qt::AlignLeft | Qt::AlignVCenter);
        p.end();
        // somewhere right of the letters there is yellow from the picture
        bool yellow = false;
        // Searches an area and not one pixel, since the picture's exact place depends on the
        // font's letter widths. Black text on white has no yellow of its own.
        for (int x = 20; x < 120 && !yellow; ++x) {
            for (int y = 5; y < 35 && !yellow; ++y) {
                const QColor c = img.pixelColor(x, y);
                yellow = c.red() > 200 && c.green() > 150 && c.blue() < 100;
            }
        }
        QVERIFY(yellow);
    }

    void emptyTextDrawsNothing()
    {
        QImage img(50, 20, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        QPainter p(&img);
        // Empty text has no runs and nothing to lay out; the call must cope with that and leave
        // the white ground as it was.
        drawEmojiText(&p, QRectF(0, 0, 50, 20), QString(), Qt::AlignLeft | Qt::AlignVCenter);
        p.end();
        QCOMPARE(img.pixelColor(25, 10), QColor(Qt::white));
    }
};

VORN_UIKIT_TEST_MAIN(TestEmoji, "tst_uikit_emoji")
#include "tst_uikit_emoji.moc"
