// The message input on its own: keys, markup round trips with standard and custom emoji, blank
// detection, paste of pictures, files and text, and its growth to eight lines.
#include "core/localsettings.h"
#include "chat/inputbox.h"
#include "chat/pastedimages.h"
#include "services/privatetemp.h"
#include "tests/paintcounter.h"
#include "tests/testenv.h"
#include "ui/emojitext.h"
#include "ui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextImageFormat>
#include <QTest>
#include <QTextDocument>

#include <functional>

namespace {

// What the document holds, one entry per fragment: text as it is, pictures as [name].
QStringList fragments(const InputBox &box)
{
    QStringList out;
    for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next()) {
        // The mark stands between paragraphs, so the first gets none and an empty box gives an
        // empty list. An empty paragraph shows as two marks in a row.
        if (b != box.document()->begin())
            out << QStringLiteral("¶");
        // Neighbouring characters with the same format form one fragment. Two equal emoji side by
        // side therefore come out as one entry with length 2, not as two entries.
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().isImageFormat())
                out << QStringLiteral("[%1x%2]").arg(f.charFormat().toImageFormat().name()).arg(f.length());
            else
                out << f.text();
        }
    }
    return out;
}

// Mime data with a paste from another application: the box gets it through Ctrl+V.
void paste(InputBox &box, QMimeData *data)
{
    // The clipboard takes ownership of the data, so each caller passes a fresh object from new and
    // must neither delete it nor hand it over twice.
    QApplication::clipboard()->setMimeData(data);
    box.setFocus();
    box.paste();
}

} // namespace

// Every test builds its own InputBox, so no text or cursor carries over. What the tests do share
// is process-wide: the clipboard, the settings and PastedImages. A test that changes a setting or
// leaves a picture file behind has to undo that itself. Slots ending in _data fill the rows for
// the slot of the same name.
class TestInputBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once ahead of all tests, so the theme exists before the first box is built.
        Theme::instance();
    }

    void enterSendsOrBreaksTheLine_data()
    {
        // With the flag on, Shift+Enter breaks the line inside the paragraph, so the block count
        // stays 1 and a separator appears. With it off, both Enter and Shift+Enter start a real
        // second paragraph and leave no separator.
        QTest::addColumn<bool>("enterSends");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("sends");
        QTest::addColumn<int>("blocks"); // paragraphs afterwards
        QTest::addColumn<bool>("lineSeparator");
        QTest::newRow("on, Enter") << true << int(Qt::NoModifier) << true << 1 << false;
        QTest::newRow("on, Shift+Enter") << true << int(Qt::ShiftModifier) << false << 1 << true;
        QTest::newRow("on, Ctrl+Enter") << true << int(Qt::ControlModifier) << true << 1 << false;
        QTest::newRow("off, Enter") << false << int(Qt::NoModifier) << false << 2 << false;
        QTest::newRow("off, Ctrl+Enter") << false << int(Qt::ControlModifier) << true << 1 << false;
        QTest::newRow("off, Shift+Enter") << false << int(Qt::ShiftModifier) << false << 2 << false;
    }
    void enterSendsOrBreaksTheLine()
    {
        QFETCH(bool, enterSends);
        QFETCH(int, modifiers);
        QFETCH(bool, sends);
        QFETCH(int, blocks);
        QFETCH(bool, lineSeparator);
        // Set before the box is constructed, so the result holds whether the box reads the flag at
        // construction or at each key press.
        LocalSettings::instance()->setFlag(QStringLiteral("enterSends"), enterSends);
        InputBox box;
        box.setMarkup(QStringLiteral("ab"));
        QSignalSpy submit(&box, &InputBox::submit);
        QTest::keyClick(&box, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(submit.count(), sends ? 1 : 0);
        // Checked before the second key press, which in the rows that do not send may break the
        // text once more. Where the key sends, the count of 1 also shows that no break slipped in
        // beside the signal.
        QCOMPARE(box.document()->blockCount(), blocks);
        // The raw text is needed here: toPlainText() turns U+2028 into an ordinary newline, and
        // the two kinds of break could not be told apart.
        QCOMPARE(box.document()->toRawText().contains(QChar::LineSeparator), lineSeparator);
        QTest::keyClick(&box, Qt::Key_Enter, Qt::KeyboardModifiers(modifiers)); // the keypad key alike
        QCOMPARE(submit.count(), sends ? 2 : 0);
        // The flag lives in the stored settings and in the LocalSettings singleton. Removing the
        // key and then reloading clears both, in that order, so later tests start from the
        // default.
        QSettings().remove(QStringLiteral("enterSends"));
        LocalSettings::instance()->reload();
    }

    void escapeCancelsAndKeepsTheText()
    {
        InputBox box;
        box.setMarkup(QStringLiteral("черновик"));
        QSignalSpy cancel(&box, &InputBox::cancel);
        QTest::keyClick(&box, Qt::Key_Escape);
        QCOMPARE(cancel.count(), 1);
        // The box only reports the cancel; the draft is still there for whoever handles the
        // signal.
        QCOMPARE(box.markup(), QStringLiteral("черновик"));
    }

    void typedEmojiBecomesAPictureAndExportsAsText()
    {
        InputBox box;
        box.show();
        QTest::keyClicks(&box, QStringLiteral("word "));
        // keyClicks sends one key per UTF-16 unit, converted to Latin-1, so it cannot type an
        // emoji. The insertion goes through insertPlainText instead.
        box.insertPlainText(QString::fromUtf8("😀"));
        // The picture's name is the emoji's UTF-8 bytes in hex: U+1F600 is F0 9F 98 80, hence
        // uemoji:f09f9880. The trailing x1 comes from fragments() and is the length.
        QCOMPARE(fragments(box), (QStringList{QStringLiteral("word "), QStringLiteral("[uemoji:f09f9880x1]")}));
        QCOMPARE(box.markup(), QString::fromUtf8("word 😀"));
        QCOMPARE(InputBox::unicodeEmojiName(QString::fromUtf8("😀")), QStringLiteral("uemoji:f09f9880"));
    }

    void markupRoundTrips_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("exported");
        QTest::addColumn<QStringList>("document");
        QTest::newRow("text") << "просто текст" << "просто текст" << QStringList{"просто текст"};
        // Both pictures share one format and merge into a single fragment of length 2, so the
        // export has to write the token once per character, not once per fragment.
        QTest::newRow("two equal custom emoji")
            << "![e](7)![e](7)" << "![e](7)![e](7)" << QStringList{"[emoji:7x2]"};
        QTest::newRow("paragraphs and a custom emoji")
            << "a\n![e](7)b" << "a\n![e](7)b" << QStringList{"a", "¶", "[emoji:7x1]", "b"};
        // The thumb with a skin tone is two code points, f09f918d and f09f8fbd, yet it must become
        // one picture of length 1. An export that wrote only the base emoji would lose the tone.
        QTest::newRow("custom and standard emoji mixed")
            << QString::fromUtf8("😀 и ![e](st2) и 👍🏽") << QString::fromUtf8("😀 и ![e](st2) и 👍🏽")
            << QStringList{"[uemoji:f09f9880x1]", " и ", "[emoji:st2x1]", " и ", "[uemoji:f09f918df09f8fbdx1]"};
        // Only tokens labelled e turn into pictures; the same syntax with another label is left as
        // typed.
        QTest::newRow("an image token stays text")
            << "![image](/uploads/a/p.png)" << "![image](/uploads/a/p.png)" << QStringList{"![image](/uploads/a/p.png)"};
        // An empty id still makes a picture, named just "emoji:". The entry reads [emoji:x1]
        // because the length follows the name directly.
        QTest::newRow("empty custom emoji id") << "x![e]()y" << "x![e]()y" << QStringList{"x", "[emoji:x1]", "y"};
        // CR LF counts as one break; taken as two it would put an empty paragraph between a and b.
        // The export writes each break as a plain newline, so here it differs from the input.
        QTest::newRow("CR LF and lone CR become paragraphs") << "a\r\nb\rc" << "a\nb\nc"
                                                               << QStringList{"a", "¶", "b", "¶", "c"};
        // U+2028 stays a character inside its paragraph, so no paragraph mark appears and the
        // export returns it unchanged.
        QTest::newRow("line separator kept") << QStringLiteral("a\u2028b") << QStringLiteral("a\u2028b")
                                             << QStringList{QStringLiteral("a\u2028b")};
        // The id runs up to the closing parenthesis, colons, slashes and dots included. The
        // exclamation mark after it stays text and is not taken for the start of another token.
        QTest::newRow("url id") << "![e](https://x.test/e.png)!" << "![e](https://x.test/e.png)!"
                                << QStringList{"[emoji:https://x.test/e.pngx1]", "!"};
    }
    void markupRoundTrips()
    {
        QFETCH(QString, markup);
        QFETCH(QString, exported);
        QFETCH(QStringList, document);
        InputBox box;
        box.setMarkup(markup);
        QCOMPARE(fragments(box), document);
        QCOMPARE(box.markup(), exported);
        // and importing the export gives the same document
        InputBox again;
        // Feeds the export rather than the original markup. In the CR LF row the two differ, and a
        // loss on export would show up here as a different document.
        again.setMarkup(box.markup());
        QCOMPARE(fragments(again), document);
        QCOMPARE(again.markup(), exported);
    }

    void customEmojiIsRememberedWithItsUrl()
    {
        InputBox box;
        box.insertCustomEmoji(QStringLiteral("42"), QStringLiteral("/media/stickers/st1.png"));
        box.clear();
        // The id-to-URL map outlives the text: clear() empties the document but must not forget
        // the address of an emoji that was inserted.
        QCOMPARE(box.customEmoji.value(QStringLiteral("42")), QStringLiteral("/media/stickers/st1.png"));
        QCOMPARE(box.markup(), QString());
    }

    void blankness_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<bool>("blank");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("spaces and breaks") << "  \n \n  " << true;
        QTest::newRow("one standard emoji") << QString::fromUtf8("😀") << false;
        // A picture sits in the document as an object replacement character, with no letters of
        // its own, and still has to count as content.
        QTest::newRow("one custom emoji") << "![e](7)" << false;
        QTest::newRow("a letter") << " a " << false;
        // Blank covers more than ASCII space: U+00A0 and U+2028 count as well.
        QTest::newRow("no-break spaces and a line separator") << QString::fromUtf8("\u00a0 \u2028\u00a0") << true;
        // The only letter is in the third paragraph, behind 500 spaces and an empty one. A check
        // that stopped after the first paragraph or after a fixed number of characters would call
        // this blank.
        QTest::newRow("a letter after a long blank paragraph") << QString(500, QLatin1Char(' ')) + "\n\n  x" << false;
        QTest::newRow("an emoji after blanks") << QString::fromUtf8("   \n  😀") << false;
    }
    void blankness()
    {
        QFETCH(QString, markup);
        QFETCH(bool, blank);
        InputBox box;
        box.setMarkup(markup);
        QCOMPARE(box.isBlank(), blank);
    }

    void pastedPictureGoesToAPrivateFileWithARandomName()
    {
        InputBox box;
        box.show();
        QSignalSpy files(&box, &InputBox::pasteFiles);
        QImage shot(320, 200, QImage::Format_RGB32);
        shot.fill(QColor(30, 120, 200));
        auto *data = new QMimeData;
        // Only image data is set, no URL and no text, so the path reported below has to be a file
        // written for this paste.
        data->setImageData(shot);
        paste(box, data);
        QCOMPARE(files.count(), 1);
        // The first at(0) picks the emission, the second its first argument, the path list.
        // value(0) gives an empty string for an empty list instead of asserting.
        const QString path = files.at(0).at(0).toStringList().value(0);
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(privateTempDir()).absoluteFilePath());
        QVERIFY(QFileInfo(path).fileName().startsWith(QLatin1String("vorn-paste-")));
        QVERIFY(path.endsWith(QLatin1String(".png")));
        // Masks out everything but the read bits of group and others; an empty result means that
        // neither can list the directory.
        QCOMPARE(QFile::permissions(privateTempDir()) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QCOMPARE(box.markup(), QString()); // nothing inserted
        // The path is announced without waiting for the file, so the picture may still be on its
        // way to disk. Reading it back before isWriting() turns false could find a missing or
        // partial file.
        QTRY_VERIFY(!PastedImages::instance()->isWriting(path));
        QCOMPARE(QImage(path).size(), shot.size());
        QVERIFY(!PastedImages::instance()->thumbnail(path).isNull());
        // a second paste of the same picture gets a name of its own
        auto *again = new QMimeData;
        again->setImageData(shot);
        paste(box, again);
        QCOMPARE(files.count(), 2);
        const QString second = files.at(1).at(0).toStringList().value(0);
        // If the name were reused, the second paste would overwrite a picture already attached,
        // and discarding one would delete both.
        QVERIFY(second != path);
        // dropping the item removes the file
        QTRY_VERIFY(!PastedImages::instance()->isWriting(second));
        PastedImages::instance()->discard(path);
        PastedImages::instance()->discard(second);
        // No waiting here: the file must be gone by the time discard() returns.
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(second));
    }

    void pastedFilesGiveTheirLocalPathsOnly()
    {
        InputBox box;
        QSignalSpy files(&box, &InputBox::pasteFiles);
        auto *data = new QMimeData;
        // Two local files around a web address. The two come out in a single signal, in their
        // order, the address is dropped, and the space in the second name stays a space rather
        // than %20.
        data->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")), QUrl(QStringLiteral("https://example.org/b")),
                       QUrl::fromLocalFile(QStringLiteral("/tmp/c d.pdf"))});
        paste(box, data);
        QCOMPARE(files.count(), 1);
        QCOMPARE(files.at(0).at(0).toStringList(), (QStringList{"/tmp/a.txt", "/tmp/c d.pdf"}));
        // With no local file among the URLs the paste falls back to the text. No signal is sent,
        // so the count stays at 1 from the first paste.
        auto *web = new QMimeData;
        web->setUrls({QUrl(QStringLiteral("https://example.org/b"))});
        web->setText(QStringLiteral("https://example.org/b"));
        paste(box, web);
        QCOMPARE(files.count(), 1);
        QCOMPARE(box.markup(), QStringLiteral("https://example.org/b"));
    }

    void pastedRichTextArrivesPlain()
    {
        InputBox box;
        auto *data = new QMimeData;
        // The same content in two flavours. The expected markup matches the plain one, with its
        // newline where the HTML has a br.
        data->setHtml(QStringLiteral("<b>жирный</b> <i>курсив</i><br>строка"));
        data->setText(QStringLiteral("жирный курсив\nстрока"));
        paste(box, data);
        QCOMPARE(box.markup(), QStringLiteral("жирный курсив\nстрока"));
        // The markup carries no bold, so comparing it alone would not reveal formatting that got
        // into the document. The fragments are checked directly.
        for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                QVERIFY(!it.fragment().charFormat().font().bold());
    }

    void growsToEightLinesThenScrolls()
    {
        InputBox box;
        box.resize(300, 40);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const int lines = QFontMetrics(box.font()).lineSpacing();
        // The height the box takes with no text; it has to come back to exactly this after the
        // long text is replaced by a single line.
        const int smallest = box.height();
        QVERIFY(smallest >= lines + 18);
        QCOMPARE(box.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QString many;
        // Twenty lines, each ending in a newline, make 21 paragraphs, well past the eight-line
        // limit.
        for (int i = 0; i < 20; ++i)
            many += QStringLiteral("строка %1\n").arg(i);
        box.setMarkup(many);
        // Polls rather than compares once, since the height may settle only after events have run.
        QTRY_COMPARE(box.height(), 8 * lines + 18);
        QCOMPARE(box.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        box.setMarkup(QStringLiteral("одна"));
        QTRY_COMPARE(box.height(), smallest);
        QCOMPARE(box.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // The size hint has to follow the current height, or a layout would give the box a
        // different one than it asked for.
        QCOMPARE(box.sizeHint(), QSize(200, smallest));
    }

    // A long paragraph that a wide window shows in a few lines is not taken for one that cannot fit.
    void aLongParagraphThatFitsAWideBoxGetsNoScrollBar()
    {
        InputBox box;
        box.resize(4000, 40);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const int lines = QFontMetrics(box.font()).lineSpacing();
        QString text;
        // Adds ten characters a time and stops at 3300, all in one paragraph. The narrow letter
        // keeps the lines few in a box 4000 pixels wide, so length alone would be a wrong sign of
        // overflow.
        while (text.size() < 3300)
            text += QStringLiteral("iiiiiiiii ");
        box.setMarkup(text);
        // The height follows the laid-out document, but never drops below that of a single line.
        QTRY_COMPARE(box.height(), std::max(int(box.document()->size().height()) + 16, lines + 18));
        QVERIFY(box.height() < 8 * lines + 18);
        QCOMPARE(box.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    // The export follows every kind of edit, asked for before and after each.
    void markupFollowsEveryEdit()
    {
        InputBox box;
        box.show();
        QCOMPARE(box.markup(), QString());
        const QString smile = QString::fromUtf8("😀");
        struct Step
        {
            const char *what;
            std::function<void()> edit;
            QString markup;
        };
        // The steps run in order on the same box, each one starting from what the previous left.
        // Every expected markup is the whole text, not the change: backspace takes the emoji away
        // as one character, undo brings it back, and the later steps append to that.
        const QList<Step> steps{
            {"typing", [&] { QTest::keyClicks(&box, QStringLiteral("ab")); }, QStringLiteral("ab")},
            {"an emoji typed", [&] { box.insertPlainText(smile); }, QStringLiteral("ab") + smile},
            {"backspace", [&] { QTest::keyClick(&box, Qt::Key_Backspace); }, QStringLiteral("ab")},
            {"undo", [&] { box.undo(); }, QStringLiteral("ab") + smile},
            {"a custom emoji", [&] { box.insertCustomEmoji(QStringLiteral("7"), QString()); },
             QStringLiteral("ab") + smile + QStringLiteral("![e](7)")},
            {"an emoji from the panel", [&] { box.insertEmoji(smile); },
             QStringLiteral("ab") + smile + QStringLiteral("![e](7)") + smile},
            {"a paste", [&] {
                 auto *data = new QMimeData;
                 data->setText(QStringLiteral("x\ny"));
                 // The cursor stands at the end after the preceding insertion, so the paste is
                 // appended. Its newline becomes a paragraph break and is exported as a newline
                 // again.
                 paste(box, data);
             },
             QStringLiteral("ab") + smile + QStringLiteral("![e](7)") + smile + QStringLiteral("x\ny")},
            {"a new markup", [&] { box.setMarkup(QStringLiteral("новое ![e](8)")); }, QStringLiteral("новое ![e](8)")},
            {"select all and type", [&] {
                 box.selectAll();
                 QTest::keyClicks(&box, QStringLiteral("z"));
             },
             QStringLiteral("z")},
            {"clear", [&] { box.clear(); }, QString()},
        };
        for (const Step &step : steps) {
            (void)box.markup();
            step.edit();
            QVERIFY2(box.markup() == step.markup, step.what);
            // Asks again with no edit in between: a remembered answer has to equal the one just
            // computed.
            QVERIFY2(box.markup() == step.markup, step.what);
        }
    }

    // On an opaque plate a keystroke repaints the text area alone: neither the plate nor what lies
    // beneath it. On a see-through one the plate paints with it, and either way the text shows.
    void aKeystrokeRepaintsOnlyTheTextOnAnOpaquePlate_data()
    {
        QTest::addColumn<QColor>("plateColour");
        QTest::addColumn<bool>("plateRepaints");
        // Built from a plain RGB value, so its alpha is 255. The other row is the same colour, 43,
        // 45, 49, at alpha 128; only the opacity differs.
        QTest::newRow("opaque") << QColor(0x2B2D31) << false;
        QTest::newRow("see-through") << QColor(43, 45, 49, 128) << true;
    }

    void aKeystrokeRepaintsOnlyTheTextOnAnOpaquePlate()
    {
        QFETCH(QColor, plateColour);
        QFETCH(bool, plateRepaints);
        QWidget window;
        window.resize(400, 120);
        auto *plate = new QWidget(&window);
        plate->setGeometry(10, 10, 380, 100);
        auto *box = new InputBox(plate);
        box->setGeometry(10, 10, 360, 80);
        // The style sheet leaves the background transparent, so any fill behind the text can only
        // come from the backdrop set next.
        box->setStyleSheet(QStringLiteral("InputBox { background: transparent; color: #ffffff; border: none; }"));
        box->setBackdrop(plateColour);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        box->setFocus();
        // Lets the first paint and the focus change finish before the counters exist; otherwise
        // those repaints would be counted as the keystrokes'.
        QApplication::processEvents();
        PaintCounter plateCount(plate);
        PaintCounter textCount(box->viewport());
        QTest::keyClicks(box, QStringLiteral("ab"));
        QApplication::processEvents();
        QVERIFY(textCount.paints > 0);
        QCOMPARE(plateCount.paints > 0, plateRepaints);
        const QImage shot = box->viewport()->grab().toImage();
        // Looks at a corner away from the typed letters. rgb() leaves out the alpha, so both rows
        // compare with the same solid colour: the opaque backdrop must have filled the corner with
        // it, the see-through one must not.
        QCOMPARE(shot.pixelColor(shot.width() - 2, shot.height() - 2).rgb() == plateColour.rgb(),
                 plateColour.alpha() == 255);
    }

    // A keystroke repaints only the lines it can have changed; what stands on screen after every
    // kind of edit is exactly what drawing the whole box afresh gives.
    void whatShowsAfterEachEditIsTheWholeBoxDrawnAfresh()
    {
        QWidget window;
        window.resize(420, 260);
        auto *box = new InputBox(&window);
        box->setGeometry(0, 0, 420, 260);
        box->setStyleSheet(QStringLiteral("InputBox { background: transparent; color: #202020; border: none; }"));
        box->setBackdrop(QColor(Qt::white));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        box->setFocus();
        QString text;
        // Every seventh word from number 3 on gets an emoji before it (3, 10, 17 and so on up to
        // 38), so the wrapped lines mix text with pictures.
        for (int i = 0; i < 40; ++i)
            text += (i % 7 == 3 ? QString::fromUtf8("😀 ") : QString()) + QStringLiteral("слово%1 ").arg(i);
        box->setMarkup(text + QStringLiteral("\nвторой абзац"));
        QApplication::processEvents();
        // textCursor() returns a copy, so moving it has no effect on the box until it is set back.
        const auto at = [&](int position) {
            QTextCursor c = box->textCursor();
            c.setPosition(position);
            box->setTextCursor(c);
        };
        // Finds where a wrapped line of the first paragraph starts. textStart() counts from the
        // block, hence the added block position. The steps call it when they run, because each
        // edit can move the line breaks; the paragraph must still have that many lines.
        const auto lineStart = [&](int line) {
            const QTextBlock b = box->document()->begin();
            return b.position() + b.layout()->lineAt(line).textStart();
        };
        struct Step
        {
            const char *what;
            std::function<void()> edit;
        };
        // The order matters: the step that joins paragraphs moves no cursor and relies on standing
        // right after the break that the step before it inserted.
        const QList<Step> steps{
            {"a letter at the end of the paragraph", [&] { at(int(text.size()) - 1); QTest::keyClicks(box, "x"); }},
            {"a letter in the first line", [&] { at(3); QTest::keyClicks(box, "y"); }},
            {"a long word at the start of a line pushes it up or down",
             [&] { at(lineStart(2)); QTest::keyClicks(box, "wwwwwwwwwwwwwwww"); }},
            {"backspaces at the start of a line take a word up", [&] {
                 at(lineStart(3));
                 for (int i = 0; i < 3; ++i)
                     QTest::keyClick(box, Qt::Key_Backspace);
             }},
            {"a space splits a word", [&] { at(lineStart(1) + 2); QTest::keyClick(box, Qt::Key_Space); }},
            {"an emoji", [&] { at(lineStart(1) + 4); box->insertPlainText(QString::fromUtf8("🎉")); }},
            {"a new paragraph", [&] { at(lineStart(2) + 1); box->insertPlainText(QStringLiteral("\n")); }},
            {"paragraphs joined", [&] { QTest::keyClick(box, Qt::Key_Backspace); }},
            {"right-to-left text at the start", [&] { at(0); box->insertPlainText(QString::fromUtf8("שלום ")); }},
            {"a letter after it", [&] { at(lineStart(1) + 1); QTest::keyClicks(box, "z"); }},
        };
        for (const Step &step : steps) {
            step.edit();
            // The partial repaint has to reach the window before it is captured, or the picture
            // would show the state before the edit.
            QApplication::processEvents();
            const QRect r(box->viewport()->mapTo(&window, QPoint(0, 0)), box->viewport()->size());
            // Takes what is on screen, put together from the partial repaints so far, while grab()
            // below paints the viewport from scratch. A line that moved but was not repainted
            // shows up only in the first. Both are converted to one format so that the comparison
            // is about pixels alone.
            const QImage shown = window.screen()->grabWindow(window.winId(), r.x(), r.y(), r.width(), r.height())
                                     .toImage().convertToFormat(QImage::Format_RGB32);
            const QImage fresh = box->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QVERIFY2(shown.size() == fresh.size(), step.what);
            QVERIFY2(shown == fresh, step.what);
        }
    }

    // Emoji pictures are laid out at their size and drawn from the picture they were registered
    // with, as the standard handler does; they survive the box being emptied and filled again.
    void picturesAreLaidOutAndDrawnAtTheirSize()
    {
        InputBox box;
        box.resize(300, 80);
        box.setBackdrop(QColor(Qt::white));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.setMarkup(QStringLiteral("a"));
        box.setMarkup(QString::fromUtf8("x😀"));
        QApplication::processEvents();
        QTextBlock block = box.document()->begin();
        QTextImageFormat picture;
        // A position in the whole document. The x takes position 0, so the picture is found at 1,
        // and -1 remains if the emoji stayed text.
        int at = -1;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                picture = it.fragment().charFormat().toImageFormat();
                at = it.fragment().position();
            }
        QVERIFY(at > 0);
        // The size the standard handler gives the same picture.
        QTextDocument plain;
        // The plain document knows nothing of the box's pictures; the image has to be registered
        // there under the same name before its handler can measure it.
        plain.addResource(QTextDocument::ImageResource, QUrl(picture.name()),
                          box.document()->resource(QTextDocument::ImageResource, QUrl(picture.name())));
        QTextCursor(&plain).insertImage(picture);
        const QSizeF standard =
            plain.documentLayout()->handlerForObject(QTextFormat::ImageObject)->intrinsicSize(&plain, 0, picture);
        const QSizeF ours = box.document()->documentLayout()->handlerForObject(QTextFormat::ImageObject)
                                ->intrinsicSize(box.document(), at, picture);
        QCOMPARE(ours, standard);
        // Equal sizes would also result if neither handler found a picture to measure, so a real
        // width is asked for as well.
        QVERIFY(ours.width() > 4);
        // Drawn: the picture's middle is not the white the box stands on.
        const QTextLine line = block.layout()->lineForTextPosition(at - block.position());
        // Line functions count from the start of the block. cursorToX gives the picture's left
        // edge, and half its width leads to the middle.
        const qreal x = line.cursorToX(at - block.position()) + ours.width() / 2;
        // Line coordinates are relative to the block, so the block's corner is added to get
        // document coordinates. These match the viewport's only while the box is not scrolled.
        const QPointF centre = box.document()->documentLayout()->blockBoundingRect(block).topLeft()
                               + QPointF(x, line.y() + line.height() / 2);
        const QImage shot = box.viewport()->grab().toImage();
        QVERIFY(shot.pixelColor(centre.toPoint()) != QColor(Qt::white));
    }

    // Many paragraphs pasted at once go in as one change, laid out at the width they end up at,
    // and the cursor stands at their end and still moves between lines.
    void aLongPasteIsOneChangeAndTheCursorStillMoves()
    {
        InputBox box;
        box.resize(300, 200);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QString text;
        for (int i = 0; i < 2000; ++i)
            text += QStringLiteral("строка %1\n").arg(i);
        auto *data = new QMimeData;
        data->setText(text);
        // Counts changes from here on; inserting the paragraphs one by one would give about 2000
        // of them.
        QSignalSpy changes(&box, &QTextEdit::textChanged);
        // The scroll bar is up before the text goes in: the text is laid out at one width only,
        // not once wide and again narrower when the bar comes up.
        QList<qreal> widths;
        connect(box.document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, &box,
                [&] { widths.append(box.document()->pageSize().width()); });
        paste(box, data);
        QApplication::processEvents();
        QCOMPARE(changes.count(), 1);
        QVERIFY(box.verticalScrollBar()->isVisible());
        QCOMPARE(box.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QVERIFY(!widths.isEmpty());
        // Every width recorded during layout has to be the final viewport width, already narrowed
        // by the scroll bar. A first pass without the bar would leave a larger value in the list.
        for (const qreal w : std::as_const(widths))
            QCOMPARE(w, qreal(box.viewport()->width()));
        QCOMPARE(box.markup(), text);
        // characterCount() includes the closing paragraph mark, so the last place a cursor can
        // stand is one less.
        QCOMPARE(box.textCursor().position(), box.document()->characterCount() - 1);
        // The text ends in a newline, so the cursor starts in an empty last paragraph. One step up
        // lands on number 1999, the next on 1998.
        QTest::keyClick(&box, Qt::Key_Up);
        QCOMPARE(box.textCursor().block().text(), QStringLiteral("строка 1999"));
        QTest::keyClick(&box, Qt::Key_Up);
        QCOMPARE(box.textCursor().block().text(), QStringLiteral("строка 1998"));
        // A single undo must take back the entire paste, which works only if it went in as one
        // edit.
        box.undo();
        QCOMPARE(box.markup(), QString());
    }

    // Every kind of emoji in pasted text becomes a picture, whatever text stands around it, as
    // many as the emoji set knows in it.
    void everyKindOfEmojiInAPasteBecomesAPicture_data()
    {
        QTest::addColumn<QString>("emoji");
        for (const char *e : {"©", "®", "‼", "™", "1️⃣", "#️⃣", "🇷🇺", "👨‍👩‍👧", "❤️", "☺", "😀", "👍🏽"})
            QTest::newRow(e) << QString::fromUtf8(e);
        QTest::newRow("none") << QString();
    }

    void everyKindOfEmojiInAPasteBecomesAPicture()
    {
        QFETCH(QString, emoji);
        // The emoji appears once in the middle of a line and once at the very end of the text. The
        // plain digits 12 stand nearby, while the keycap row's emoji itself starts with a digit.
        const QString text = QStringLiteral("слово 12 ") + emoji + QStringLiteral(" word\nещё ") + emoji;
        QString scan = text;
        // The expected number comes from the emoji set instead of a fixed 2, since the set need
        // not hold every emoji listed. The scan works on a copy, and text stays as the value to
        // compare the markup with.
        const qsizetype known = findEmojiRuns(scan).size();
        InputBox box;
        auto *data = new QMimeData;
        data->setText(text);
        paste(box, data);
        int pictures = 0;
        for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    pictures += it.fragment().length();
        QCOMPARE(pictures, int(known));
        // Holds for every row: an emoji the set does not know stays text and is exported as it
        // came.
        QCOMPARE(box.markup(), text);
        // Guards the comparison above, which would also pass if the scan and the box both found
        // nothing.
        if (emoji == QString::fromUtf8("😀"))
            QCOMPARE(pictures, 2);
    }

    void emojiTypedIntoALongDraftIsFoundWhereverItIs()
    {
        InputBox box;
        QString text;
        for (int i = 0; i < 200; ++i)
            text += QStringLiteral("слово ");
        box.setMarkup(text);
        QTextCursor c = box.textCursor();
        // The draft has 200 words of six characters, 1200 in all; position 600 is a word boundary
        // in the middle, far from both ends.
        c.setPosition(600);
        box.setTextCursor(c);
        box.insertPlainText(QString::fromUtf8("🎉"));
        QCOMPARE(box.markup(), text.left(600) + QString::fromUtf8("🎉") + text.mid(600));
        // 1200 characters, one picture and the end mark give 1202. Left as text the emoji would
        // take two UTF-16 units and the count would be 1203.
        QCOMPARE(box.document()->characterCount(), text.size() + 2); // one picture, one end mark
    }
};

// A full QApplication is needed because the tests create widgets.
VORN_TEST_MAIN_WITH(TestInputBox, QApplication, QStringLiteral("VornArdis"), testenv::isolateTemp(), (void)0)

#include "tst_inputbox.moc"
