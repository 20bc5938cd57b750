/*
 * Drives the markup functions with literal inputs and compares exact results: finding tokens,
 * splitting attachments, rewriting links, stripping, cutting to a length, previews and quote
 * headers. Most tests are table-driven, with rows fetched by column name and type. Byte strings
 * are the main form, and several tests repeat the call with QString and expect the same answer
 * converted from UTF-8. The link rows depend on a process-wide address source, installed before
 * the first test and set to null after the last.
 */
#include "core/markup.h"
#include "core/serviceaddress.h"
#include "tests/testenv.h"


#include <QTest>

namespace {

// Has no trailing slash, because a rewritten link keeps the slash that starts its path.
QString addressForTest() { return QStringLiteral("https://svc.example"); }

// Reserving the full size first spares the repeated reallocation of large inputs.
QByteArray repeat(const QByteArray &piece, int times)
{
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

// Qt Test runs the private slots in declaration order. A slot ending in _data fills the table for
// its namesake, which then runs once per row.
class TestMarkup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test. The source stays in force between tests, so one that
    // changes it must put it back, or later link rows would see another host.
    void initTestCase()
    {
        setServiceAddressSource(&addressForTest);
    }
    void cleanupTestCase() { setServiceAddressSource(nullptr); }

    // Offsets are in bytes and end is one past the closing bracket: ![image](/f/a.png) is 9 bytes
    // of opener, 8 of target and 1 of closer, hence 0 to 18.
    void tokensAreFoundOnlyInTheirExactForm_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("target");

        QTest::newRow("plain image") << QByteArray("![image](/f/a.png)") << true << 0 << 18
                                     << QByteArray("image") << QByteArray() << QByteArray("/f/a.png");
        QTest::newRow("after text") << QByteArray("hi ![voice](v)") << true << 3 << 14
                                    << QByteArray("voice") << QByteArray() << QByteArray("v");
        QTest::newRow("named") << QByteArray("![file:doc 1.pdf](/f/x)") << true << 0 << 23
                               << QByteArray("file") << QByteArray("doc 1.pdf") << QByteArray("/f/x");
        QTest::newRow("empty target") << QByteArray("![e]()") << true << 0 << 6 << QByteArray("e")
                                      << QByteArray() << QByteArray();
        QTest::newRow("unknown kind is a token") << QByteArray("![zzz](q)") << true << 0 << 9
                                                 << QByteArray("zzz") << QByteArray() << QByteArray("q");
        // Brackets do not nest. The target stops at the first ), giving a(b and end 13, and the
        // remaining c) is ordinary text.
        QTest::newRow("first ) ends the target") << QByteArray("![image](a(b)c)") << true << 0 << 13
                                                 << QByteArray("image") << QByteArray() << QByteArray("a(b");
        // In rows with found false the zeros and empty arrays merely fill the columns; the test
        // returns before fetching them.
        QTest::newRow("empty kind") << QByteArray("![](x)") << false << 0 << 0 << QByteArray()
                                    << QByteArray() << QByteArray();
        QTest::newRow("upper-case kind") << QByteArray("![Image](x)") << false << 0 << 0
                                         << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("digit in kind") << QByteArray("![img2](x)") << false << 0 << 0 << QByteArray()
                                       << QByteArray() << QByteArray();
        QTest::newRow("blank between ] and (") << QByteArray("![image] (x)") << false << 0 << 0
                                               << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("missing )") << QByteArray("![image](x") << false << 0 << 0 << QByteArray()
                                   << QByteArray() << QByteArray();
        QTest::newRow("name without ]") << QByteArray("![file:abc(x)") << false << 0 << 0
                                        << QByteArray() << QByteArray() << QByteArray();
        // A failed opener must not end the scan. ![x] has no target and ![](y) no kind, so the
        // search goes on past both and finds the token at 12.
        QTest::newRow("broken opener then a token")
            << QByteArray("![x] ![](y) ![gift](g1)") << true << 12 << 23 << QByteArray("gift")
            << QByteArray() << QByteArray("g1");
        // Once a colon has opened the name, another ![ is just part of it. The name runs to the
        // first ], so this is one token of 11 bytes and not a second one starting at offset 4.
        QTest::newRow("opener inside a name")
            << QByteArray("![a:![b](c)") << true << 0 << 11 << QByteArray("a") << QByteArray("![b")
            << QByteArray("c");
        QTest::newRow("too short") << QByteArray("!") << false << 0 << 0 << QByteArray()
                                   << QByteArray() << QByteArray();
        QTest::newRow("line break in target") << QByteArray("![image](a\nb)") << true << 0 << 13
                                              << QByteArray("image") << QByteArray() << QByteArray("a\nb");
        // The length 16 is given because the constructor would otherwise stop at the NUL: 7 bytes
        // of opener, 1 NUL, 4 of emoji, 2 for ](, 1 of target, 1 closer.
        QTest::newRow("NUL and emoji in name")
            << QByteArray("![file:\0\xF0\x9F\x98\x80](t)", 16) << true << 0 << 16 << QByteArray("file")
            << QByteArray("\0\xF0\x9F\x98\x80", 5) << QByteArray("t");
        QTest::newRow("odd bytes in target")
            << QByteArray("![e](\xF0\x9F\x98\x80|\x01\xFF)") << true << 0 << 13 << QByteArray("e")
            << QByteArray() << QByteArray("\xF0\x9F\x98\x80|\x01\xFF");
    }

    void tokensAreFoundOnlyInTheirExactForm()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, found);
        MarkupToken t;
        QCOMPARE(nextToken(content, 0, t), found);
        if (!found)
            return;
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, target);
        QCOMPARE(t.start, start);
        QCOMPARE(t.end, end);
        QCOMPARE(t.kind, kind);
        QCOMPARE(t.name, name);
        QCOMPARE(t.target, target);
    }

    // The tokens cover bytes 0 to 7 and 7 to 14. Starting at 1 misses the first opener and yields
    // the second token, at 13 just the last ) is left, 1000 lies beyond the end, and a negative
    // position counts as 0.
    void scanningStartsAtTheGivenPosition()
    {
        const QByteArray c = "![a](1)![b](2)";
        MarkupToken t;
        QVERIFY(nextToken(c, 1, t));
        QCOMPARE(t.kind, QByteArray("b"));
        QVERIFY(!nextToken(c, 13, t));
        QVERIFY(!nextToken(c, 1000, t));
        QVERIFY(nextToken(c, -5, t));
        QCOMPARE(t.kind, QByteArray("a"));
    }

    // For kind file the target is cut at the first | into address and name; a name after the colon
    // is taken as well, and with neither it stays empty. For voice the bar is no separator.
    void attachmentsSplitIntoKindAddressAndName_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<QByteArray>>("expected"); // kind, url, name, kind, url, name …

        QTest::newRow("file with bar") << QByteArray("![file](/f/1|report.pdf)")
                                       << QList<QByteArray>{"file", "/f/1", "report.pdf"};
        QTest::newRow("file with two bars") << QByteArray("![file](/f/1|a|b.txt)")
                                            << QList<QByteArray>{"file", "/f/1", "a|b.txt"};
        QTest::newRow("file named after the kind") << QByteArray("![file:Отчёт.docx](/f/2)")
                                                   << QList<QByteArray>{"file", "/f/2", "Отчёт.docx"};
        QTest::newRow("file with neither") << QByteArray("![file](/f/3)")
                                           << QList<QByteArray>{"file", "/f/3", ""};
        QTest::newRow("voice keeps its bar") << QByteArray("![voice](/v/1|x)")
                                             << QList<QByteArray>{"voice", "/v/1|x", ""};
        QTest::newRow("several in order")
            << QByteArray("a ![image](/i) b ![poll](p9) ![gift:rose](g)")
            << QList<QByteArray>{"image", "/i", "", "poll", "p9", "", "gift", "g", "rose"};
        // Splitting also rewrites links: the old scheme and host give way to the installed address
        // and the path is kept.
        QTest::newRow("old host rewritten")
            << QByteArray("![image](https://media.vornardis.ru/u/p.png)")
            << QList<QByteArray>{"image", "https://svc.example/u/p.png", ""};
        QTest::newRow("old host in a file with bar")
            << QByteArray("![file](https://media.vornardis.ru/d|n.zip)")
            << QList<QByteArray>{"file", "https://svc.example/d", "n.zip"};
        QTest::newRow("other host untouched")
            << QByteArray("![image](https://media.vornardis.com/u/p.png)")
            << QList<QByteArray>{"image", "https://media.vornardis.com/u/p.png", ""};
        QTest::newRow("none") << QByteArray("just words") << QList<QByteArray>{};
    }

    void attachmentsSplitIntoKindAddressAndName()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<QByteArray>, expected);
        const QList<MarkupAttachment> got = splitAttachments(content);
        // Checked before the loop because a failing QCOMPARE leaves the function: three
        // attachments need nine entries, and i * 3 + 2 must stay inside the list.
        QCOMPARE(got.size() * 3, expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].kind, expected[i * 3]);
            QCOMPARE(got[i].url, expected[i * 3 + 1]);
            QCOMPARE(got[i].name, expected[i * 3 + 2]);
        }
        // The UTF-16 form reads the same attachments.
        const QList<Attachment> wide = splitAttachments(QString::fromUtf8(content));
        QCOMPARE(wide.size(), got.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(wide[i].kind, QString::fromUtf8(got[i].kind));
            QCOMPARE(wide[i].url, QString::fromUtf8(got[i].url));
            QCOMPARE(wide[i].name, QString::fromUtf8(got[i].name));
        }
    }

    // The result no longer carries the old host, so a second pass finds nothing to replace. A path
    // without a host is left alone.
    void rewritingALinkTwiceChangesNothingMore()
    {
        const QByteArray once = fixLink(QByteArray("https://media.vornardis.ru/a/b"));
        QCOMPARE(once, QByteArray("https://svc.example/a/b"));
        QCOMPARE(fixLink(once), once);
        QCOMPARE(fixLink(QString::fromUtf8("https://media.vornardis.ru/")),
                 QStringLiteral("https://svc.example/"));
        QCOMPARE(fixLink(QByteArray("/media/x")), QByteArray("/media/x"));
    }

    // A null source makes fixLink fall back to baseUrl().
    void rewrittenLinksFollowTheServiceAddressByDefault()
    {
        setServiceAddressSource(nullptr);
        const QByteArray fixed = fixLink(QByteArray("https://media.vornardis.ru/f/a.png"));
        // Put back before the comparison, not after: a failing QCOMPARE returns at once and would
        // leave later tests on the default address.
        setServiceAddressSource(&addressForTest);
        QCOMPARE(fixed, baseUrl().toUtf8() + "/f/a.png");
    }

    void strippingTokensKeepsTheTextBetweenThem_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("around") << QByteArray(" \r\n![image](a)Подпись\n\nдальше![e](x) \t")
                                << QByteArray("Подпись\n\nдальше");
        QTest::newRow("only a token") << QByteArray("![sticker](s1)") << QByteArray();
        // An unclosed token is no token here, so its text stays; in the preview table the same
        // kind of broken poll yields a label.
        QTest::newRow("broken poll stays") << QByteArray("vote ![poll](p") << QByteArray("vote ![poll](p");
        QTest::newRow("after the first )") << QByteArray("![image](a)b)") << QByteArray("b)");
        QTest::newRow("inner blanks stay") << QByteArray("a ![x](1) b") << QByteArray("a  b");
        // Trimming leaves the two-byte U+00A0 alone. The escape \xA0 can be followed directly by x
        // since x is no hex digit; a letter from a to f would be swallowed by the escape.
        QTest::newRow("non-breaking space is not trimmed")
            << QByteArray("\xC2\xA0x\xC2\xA0") << QByteArray("\xC2\xA0x\xC2\xA0");
    }

    void strippingTokensKeepsTheTextBetweenThem()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        QCOMPARE(stripTokens(content), expected);
        QCOMPARE(stripTokens(QString::fromUtf8(content)), QString::fromUtf8(expected));
    }

    // A picture or custom emoji gives way to words beside it, while a file or voice message shows
    // its label even then. When nothing at all is left, a general label stands in, so the preview
    // is not empty.
    void previewsChooseWordsOrTheAttachmentLabel_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text then custom emoji") << QStringLiteral("Привет ![e](st1)")
                                                << QStringLiteral("Привет");
        QTest::newRow("custom emoji alone") << QStringLiteral("![e](st1)") << QStringLiteral("🙂 Смайлик");
        QTest::newRow("picture with words") << QStringLiteral("![image](/a.png)\nМой кот")
                                            << QStringLiteral("Мой кот");
        QTest::newRow("picture alone") << QStringLiteral("![image](/a.png)") << QStringLiteral("📷 Фото");
        QTest::newRow("file with words") << QStringLiteral("![file](/f|a.pdf) смотри")
                                         << QStringLiteral("📎 Файл");
        QTest::newRow("named file") << QStringLiteral("![file:a.pdf](/f)") << QStringLiteral("📎 Файл");
        QTest::newRow("voice with words") << QStringLiteral("![voice](/v) слушай")
                                          << QStringLiteral("🎤 Голосовое");
        QTest::newRow("video message") << QStringLiteral("![videocircle](/c)")
                                       << QStringLiteral("🎥 Видеосообщение");
        QTest::newRow("sticker") << QStringLiteral("![sticker](s)") << QStringLiteral("🎭 Стикер");
        // The gift label wins although the file comes first, so the choice does not simply follow
        // the order in the text.
        QTest::newRow("file and gift") << QStringLiteral("![file](/f|x) ![gift](g)")
                                       << QStringLiteral("🎁 Подарок");
        // The label appears though the closing ) is missing, so a poll does not need to be a
        // complete token to be recognised.
        QTest::newRow("half-written poll") << QStringLiteral("голосуйте ![poll](p")
                                           << QStringLiteral("📊 Опрос");
        QTest::newRow("empty") << QString() << QStringLiteral("💬 Сообщение");
        QTest::newRow("white space") << QStringLiteral(" \n\t\r ") << QStringLiteral("💬 Сообщение");
        QTest::newRow("blanks squeezed") << QStringLiteral("a \n\n b\tc") << QStringLiteral("a b c");
        QTest::newRow("reply text") << QStringLiteral("> @Аня[id=m1]: старое\nновое")
                                    << QStringLiteral("новое");
        // With nothing after the header, dropping it would leave an empty preview, so the header
        // itself is shown with its blanks squeezed.
        QTest::newRow("header alone") << QStringLiteral("> @Аня[id=m1]:   старое  ")
                                      << QStringLiteral("> @Аня[id=m1]: старое");
        QTest::newRow("reply with picture") << QStringLiteral("> @a: b\n![image](/x)")
                                            << QStringLiteral("📷 Фото");
    }

    void previewsChooseWordsOrTheAttachmentLabel()
    {
        QFETCH(QString, content);
        QFETCH(QString, expected);
        QCOMPARE(previewText(content, 120), expected);
    }

    // The limit counts Unicode characters, and the ellipsis comes on top of it: 121 letters with a
    // limit of 120 give 120 letters and then the ellipsis.
    void previewsAreCutAfterTheMaximumCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("expected");
        const QString a120(120, u'я');
        QTest::newRow("120 stays") << a120 << 120 << a120;
        QTest::newRow("121 is cut") << a120 + u'ж' << 120 << a120 + u'…';
        const QString emoji = QStringLiteral("😀");
        // Holds 41 emoji despite its name, one above the limit of 40. Each takes two UTF-16 units,
        // so the 40 that stay are left(80).
        QString forty;
        for (int i = 0; i < 41; ++i)
            forty += emoji;
        QTest::newRow("emoji count as one") << forty << 40 << forty.left(80) + u'…';
        // A heart followed by its variation selector is two characters, so the text has four. A
        // limit of 3 keeps heart, selector, heart and loses the second selector.
        QTest::newRow("variation selector counts")
            << QStringLiteral("❤️❤️") << 3 << QStringLiteral("❤️❤…");
        QTest::newRow("zero maximum") << QStringLiteral("abc") << 0 << QStringLiteral("…");
    }

    void previewsAreCutAfterTheMaximumCharacters()
    {
        QFETCH(QString, text);
        QFETCH(int, maximum);
        QFETCH(QString, expected);
        const QString got = previewText(text, maximum);
        QCOMPARE(got, expected);
        // Never half a surrogate pair.
        for (qsizetype i = 0; i < got.size(); ++i) {
            if (got[i].isHighSurrogate())
                QVERIFY(i + 1 < got.size() && got[i + 1].isLowSurrogate());
            if (got[i].isLowSurrogate())
                QVERIFY(i > 0 && got[i - 1].isHighSurrogate());
        }
    }

    // The limit is in characters, so 2 takes 5 bytes when the second one is a four-byte emoji. If
    // the emoji's last byte is missing, its other three are dropped too and one character comes
    // back.
    void utf8PrefixDropsATruncatedSequence()
    {
        QCOMPARE(utf8Prefix("ab", 0), QByteArray());
        QCOMPARE(utf8Prefix("ab", -3), QByteArray());
        QCOMPARE(utf8Prefix("ab", 5), QByteArray("ab"));
        QCOMPARE(utf8Prefix("a\xF0\x9F\x98\x80z", 2), QByteArray("a\xF0\x9F\x98\x80"));
        QCOMPARE(utf8Prefix("a\xF0\x9F\x98", 2), QByteArray("a"));
        // A stray continuation byte counts as one character.
        QCOMPARE(utf8Prefix("\x80\x80x", 2), QByteArray("\x80\x80"));
    }

    // squeezeBlanks turns runs of space, tab, CR and LF into one blank and drops them at the ends;
    // squeezeSpaces also counts vertical tab and form feed. trimSpaces uses the wider set but
    // leaves inner blanks alone.
    void squeezingDiffersOnlyInVerticalTabAndFormFeed()
    {
        QCOMPARE(squeezeBlanks("  a \t\r\n b  "), QByteArray("a b"));
        QCOMPARE(squeezeBlanks("a\vb\fc"), QByteArray("a\vb\fc"));
        QCOMPARE(squeezeSpaces("a\vb\f c"), QByteArray("a b c"));
        QCOMPARE(squeezeSpaces("\v\f"), QByteArray());
        QCOMPARE(trimSpaces("\v\t a b\f\r\n"), QByteArray("a b"));
    }

    // Here the ellipsis counts towards the maximum, unlike in previews: 150 letters at 100 become
    // 99 letters and the ellipsis, 100 in all. A text of exactly 100 is kept whole.
    void quoteHeadersAreWrittenOnOneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("expected");
        QTest::newRow("line breaks squeezed") << QStringLiteral(" a\n\nb \v c ") << 100
                                              << QStringLiteral("> @Анна[id=m7]: a b c");
        QTest::newRow("empty gives ellipsis") << QString() << 100 << QStringLiteral("> @Анна[id=m7]: …");
        QTest::newRow("150 becomes 99 and ellipsis")
            << QString(150, u'ы') << 100 << QStringLiteral("> @Анна[id=m7]: ") + QString(99, u'ы') + u'…';
        QTest::newRow("exactly the maximum") << QString(100, u'ы') << 100
                                             << QStringLiteral("> @Анна[id=m7]: ") + QString(100, u'ы');
        QTest::newRow("maximum below two") << QStringLiteral("abc") << 1 << QStringLiteral("> @Анна[id=m7]: …");
    }

    void quoteHeadersAreWrittenOnOneLine()
    {
        QFETCH(QString, text);
        QFETCH(int, maximum);
        QFETCH(QString, expected);
        QCOMPARE(quoteHeader(QStringLiteral("Анна"), QStringLiteral("m7"), text, maximum), expected);
    }

    // The rest column is what stripQuote returns. Where no header is found it equals the whole
    // content, so a caller can use the result without asking first.
    void quoteHeadersAreReadBack_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QByteArray>("author");
        QTest::addColumn<QByteArray>("messageId");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("rest");

        QTest::newRow("full") << QByteArray("> @Анна[id=m7]: было\nстало") << true << QByteArray("Анна")
                              << QByteArray("m7") << QByteArray("было") << QByteArray("стало");
        QTest::newRow("no id part") << QByteArray("> @bob: hi\nyo") << true << QByteArray("bob")
                                    << QByteArray() << QByteArray("hi") << QByteArray("yo");
        QTest::newRow("no blank after colon") << QByteArray("> @bob[id=1]:hi") << true
                                              << QByteArray("bob") << QByteArray("1") << QByteArray("hi")
                                              << QByteArray();
        QTest::newRow("blanks trimmed") << QByteArray("> @ bob \t[id=1]:   hi  \r\nx") << true
                                        << QByteArray("bob") << QByteArray("1") << QByteArray("hi")
                                        << QByteArray("x");
        // The first colon ends the author, before an id part is reached. The author is therefore
        // a, the id is empty and b[id=1]: t becomes the quoted text.
        QTest::newRow("colon in author cuts it")
            << QByteArray("> @a:b[id=1]: t") << true << QByteArray("a") << QByteArray()
            << QByteArray("b[id=1]: t") << QByteArray();
        QTest::newRow("bracket in author") << QByteArray("> @a[b][id=1]: t") << false << QByteArray()
                                           << QByteArray() << QByteArray() << QByteArray("> @a[b][id=1]: t");
        QTest::newRow("no colon after ]") << QByteArray("> @a[id=1] t") << false << QByteArray()
                                          << QByteArray() << QByteArray() << QByteArray("> @a[id=1] t");
        // The header has to be complete on its first line; a search for ] that ran past the line
        // break would accept this one.
        QTest::newRow("] only on the next line") << QByteArray("> @a[id=1\n]: t") << false
                                                 << QByteArray() << QByteArray() << QByteArray()
                                                 << QByteArray("> @a[id=1\n]: t");
        QTest::newRow("byte before header") << QByteArray(" > @a: t") << false << QByteArray()
                                            << QByteArray() << QByteArray() << QByteArray(" > @a: t");
        QTest::newRow("no colon at all") << QByteArray("> @abc") << false << QByteArray() << QByteArray()
                                         << QByteArray() << QByteArray("> @abc");
        // parseQuote reports the first header alone, while stripQuote removes both and leaves the
        // reply.
        QTest::newRow("two stacked headers")
            << QByteArray("> @a[id=1]: x\n> @b[id=2]: y\nreply") << true << QByteArray("a")
            << QByteArray("1") << QByteArray("x") << QByteArray("reply");
        QTest::newRow("empty") << QByteArray() << false << QByteArray() << QByteArray() << QByteArray()
                               << QByteArray();
    }

    void quoteHeadersAreReadBack()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, found);
        QFETCH(QByteArray, rest);
        const Quote q = parseQuote(content);
        QCOMPARE(q.found, found);
        QCOMPARE(stripQuote(content), rest);
        const QuoteText wide = parseQuote(QString::fromUtf8(content));
        QCOMPARE(wide.found, found);
        QCOMPARE(stripQuote(QString::fromUtf8(content)), QString::fromUtf8(rest));
        if (!found)
            return;
        QFETCH(QByteArray, author);
        QFETCH(QByteArray, messageId);
        QFETCH(QByteArray, text);
        QCOMPARE(q.author, author);
        QCOMPARE(q.messageId, messageId);
        QCOMPARE(q.text, text);
        QCOMPARE(wide.author, QString::fromUtf8(author));
        QCOMPARE(wide.messageId, QString::fromUtf8(messageId));
        QCOMPARE(wide.text, QString::fromUtf8(text));
    }

    // The line break in the text has to become a blank, or parseQuote would end the quote after
    // the first line and the second would be read as part of the reply.
    void aWrittenHeaderReadsBackTheSameFields()
    {
        const QByteArray header = quoteHeader(QByteArray("Мария Иванова"), QByteArray("7f3e-9"),
                                                  QByteArray("строка один\nстрока два"), 100);
        QVERIFY(!header.contains('\n'));
        const Quote q = parseQuote(header + "\nответ");
        QVERIFY(q.found);
        QCOMPARE(q.author, QByteArray("Мария Иванова"));
        QCOMPARE(q.messageId, QByteArray("7f3e-9"));
        QCOMPARE(q.text, QByteArray("строка один строка два"));
        QCOMPARE(stripQuote(header + "\nответ"), QByteArray("ответ"));
        QCOMPARE(stripQuote(header), QByteArray());
    }

    // The five inputs in the list hold many openers but no ), so no token completes. Searching to
    // the end from each opener would cost the square of the length: the second input has 200000
    // openers in 1000000 bytes.
    void hostileContentIsScannedInLinearTime()
    {
        // Each of these once made a naive scanner restart its search from every opener. CTest's
        // time limit is what catches a quadratic regression here.
        const QList<QByteArray> contents{
            repeat("![a:", 200000) + "]",
            repeat("![a](", 200000),
            repeat("![a:x]", 200000),
            repeat("![", 300000),
            repeat("> @a[id=", 100000),
        };
        for (const QByteArray &c : contents) {
            QVERIFY(!stripTokens(c).isEmpty());
            QVERIFY(splitAttachments(c).size() <= c.size());
            QVERIFY(!previewText(c, 120).isEmpty());
            // Content that opens like a header may be stripped to nothing, which the second
            // condition allows. That concerns just the last input; the others must leave text.
            QVERIFY(!stripQuote(c).isEmpty() || c.startsWith("> @"));
        }
        QCOMPARE(splitAttachments(repeat("![a](b)", 50000)).size(), 50000);
    }
};

// baseUrl reads the settings store: a private one.
VORN_TEST_MAIN(TestMarkup, QCoreApplication, QStringLiteral("VornArdis"))
#include "tst_markup.moc"
