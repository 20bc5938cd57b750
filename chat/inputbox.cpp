#include "chat/inputbox.h"

#include "chat/inlinepictures.h"
#include "chat/pastedimages.h"
#include "services/images.h"
#include "services/resolver.h"
#include "ui/emoji.h"
#include "ui/emojitext.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

const QString customPrefix = QStringLiteral("emoji:");
const QString unicodePrefix = QStringLiteral("uemoji:");
constexpr QChar objectChar(0xFFFC);
// Emoji sequences are at most a couple of dozen code units long: scanning this much around a
// change finds every emoji the change can have completed, and never a piece of one cut in two.
constexpr int scanMargin = 32;

const QRegularExpression &customToken()
{
    static const QRegularExpression re(QStringLiteral("!\\[e\\]\\(([^)]*)\\)"));
    return re;
}

// The picture at the size it is shown, so painting blits it instead of scaling 64 x 64 pictures
// down on every paint of the editor.
QImage atSize(const QImage &picture, int side, qreal ratio)
{
    if (picture.isNull())
        return picture;
    const int pixels = int(std::lround(side * ratio));
    if (picture.width() == pixels && picture.height() == pixels)
        return picture;
    QImage scaled = picture.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

// Every emoji holds © or ®, or a character from U+2000 on (symbols, the joiner, the variation
// selector, the keycap mark, the surrogates of the pictographs): text without one holds none, and
// a long paste of plain words is not looked through grapheme by grapheme.
bool mayHoldEmoji(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar ch) {
        const char16_t u = ch.unicode();
        return u >= 0x2000 || u == 0x00A9 || u == 0x00AE;
    });
}

QTextImageFormat pictureFormat(const QString &name, int side)
{
    QTextImageFormat f;
    f.setName(name);
    f.setWidth(side);
    f.setHeight(side);
    f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    return f;
}

} // namespace

InputBox::InputBox(QWidget *parent) : QTextEdit(parent)
{
    setPlaceholderText(QStringLiteral("Сообщение"));
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    document()->setDocumentMargin(2);
    // A paragraph is laid out again on every keystroke: without shaping (kerning, ligatures), a
    // long draft costs a fraction. Scripts that need shaping still get it.
    QFont f = font();
    f.setStyleStrategy(QFont::PreferNoShaping);
    setFont(f);

    pictures = new InlinePictures(document());
    // The repaint the layout asks for goes through layoutUpdated, which cuts it to what changed.
    for (QObject *child : children())
        if (qstrcmp(child->metaObject()->className(), "QWidgetTextControl") == 0)
            textControl = child;
    if (textControl
        && QObject::disconnect(document()->documentLayout(), &QAbstractTextDocumentLayout::update, textControl,
                               nullptr))
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::update, this, &InputBox::layoutUpdated);
    else
        textControl = nullptr;
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &InputBox::fitHeight);
    connect(document(), &QTextDocument::contentsChange, this, &InputBox::noteChange);
    connect(document(), &QTextDocument::contentsChanged, this, [this] { markupCached = false; });
    // First of all handlers of textChanged: everybody after sees pictures, not emoji text.
    connect(this, &QTextEdit::textChanged, this, &InputBox::convertEmoji);
    connect(Images::instance(), &Images::ready, this, &InputBox::refreshCustomEmoji);
    connect(this, &QTextEdit::cursorPositionChanged, this, &InputBox::keepCursorBlockShaped);
    keepCursorBlockShaped();
    fitHeight();
}

InputBox::~InputBox() = default;

QString InputBox::unicodeEmojiName(const QString &emoji)
{
    return unicodePrefix + QString::fromLatin1(emoji.toUtf8().toHex());
}

QSize InputBox::sizeHint() const
{
    return QSize(200, height());
}

// A paragraph's layout drops its shaped glyphs and character attributes as soon as it is laid
// out, unless told to keep them; placing the cursor and painting then shape the whole paragraph
// again, several times per keystroke. Only the paragraph with the cursor keeps them, so a long
// paste of many paragraphs costs no more memory than before.
void InputBox::keepCursorBlockShaped()
{
    const QTextBlock block = textCursor().block();
    if (!block.isValid())
        return;
    if (block.blockNumber() != shapedBlock) {
        if (const QTextBlock old = document()->findBlockByNumber(shapedBlock); old.isValid())
            old.layout()->setCacheEnabled(false);
        shapedBlock = block.blockNumber();
    }
    // Set every time: a paragraph joined to the one before takes over its number.
    block.layout()->setCacheEnabled(true);
}

// Every picture is a resource of the document under its name, and the layout's own handler
// draws it from a copy held by name.
void InputBox::registerPicture(const QString &name, const QImage &picture)
{
    document()->addResource(QTextDocument::ImageResource, QUrl(name), picture);
    pictures->set(name, picture);
}

void InputBox::setBackdrop(const QColor &colour)
{
    backdrop = colour;
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, colour.isValid() && colour.alpha() == 255);
    viewport()->update();
}

void InputBox::paintEvent(QPaintEvent *event)
{
    if (viewport()->testAttribute(Qt::WA_OpaquePaintEvent)) {
        QPainter p(viewport());
        p.fillRect(event->rect(), backdrop);
    }
    QTextEdit::paintEvent(event);
}

// Runs before the layout takes in the change: the paragraph's old lines are still there.
void InputBox::noteLines(int position, int added)
{
    edit.block = -1;
    const int blocks = document()->blockCount();
    const bool sameBlocks = blocks == knownBlocks;
    knownBlocks = blocks;
    if (!textControl || !sameBlocks)
        return;
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid() || !block.contains(position + added) || !block.layout())
        return;
    const QTextLayout *layout = block.layout();
    const int at = position - block.position();
    edit.lines.clear();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        if (line.textStart() >= at)
            break;
        edit.lines.append({line.textStart(), line.textLength()});
    }
    edit.block = block.blockNumber();
    edit.at = at;
}

namespace {

// Whether a strong left-to-right or right-to-left letter comes before the position: then the
// paragraph's direction (and so where its lines stand) is settled by text the change left alone.
bool directionSettledBefore(const QTextBlock &block, int at)
{
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int start = fragment.position() - block.position();
        if (start >= at)
            return false;
        const QString text = fragment.text();
        const int end = std::min<int>(int(text.size()), at - start);
        for (int i = 0; i < end; ++i) {
            const QChar::Direction d = text.at(i).direction();
            if (d == QChar::DirL || d == QChar::DirR || d == QChar::DirAL)
                return true;
        }
    }
    return false;
}

} // namespace

void InputBox::layoutUpdated(const QRectF &rect)
{
    QRectF asked = rect;
    const QTextBlock block = edit.block >= 0 ? document()->findBlockByNumber(edit.block) : QTextBlock();
    edit.block = -1;
    if (block.isValid() && block.layout() && block.layout()->lineCount() > 0
        && directionSettledBefore(block, edit.at)) {
        const QTextLayout *layout = block.layout();
        int first = layout->lineForTextPosition(edit.at).lineNumber();
        if (first < 0)
            first = 0;
        // A line before the change whose break moved (a word taken up or pushed down) changed too.
        for (int i = 0; i < first; ++i) {
            const QTextLine line = layout->lineAt(i);
            if (i >= edit.lines.size() || line.textStart() != edit.lines.at(i).start
                || line.textLength() != edit.lines.at(i).length) {
                first = i;
                break;
            }
        }
        // And the line above it: the ink of a changed line's glyphs may reach into it.
        first = std::max(0, first - 1);
        const qreal top = document()->documentLayout()->blockBoundingRect(block).top() + layout->lineAt(first).y();
        if (top > asked.top() && top < asked.bottom())
            asked.setTop(top);
    }
    QMetaObject::invokeMethod(textControl, "updateRequest", Qt::DirectConnection, Q_ARG(QRectF, asked));
}

void InputBox::noteChange(int position, int removed, int added)
{
    Q_UNUSED(removed);
    markupCached = false;
    ++changeCount;
    noteLines(position, added);
    if (converting)
        return;
    const int end = position + added;
    dirtyFrom = dirtyFrom < 0 ? position : std::min(dirtyFrom, position);
    dirtyTo = std::max(dirtyTo, end);
}

void InputBox::convertEmoji()
{
    if (converting)
        return;
    if (dirtyFrom < 0)
        return;
    converting = true;
    const int from = std::max(0, dirtyFrom - scanMargin);
    const int to = dirtyTo + scanMargin;
    const int changedFrom = dirtyFrom;
    const int changedTo = dirtyTo;
    dirtyFrom = dirtyTo = -1;

    QList<EmojiAt> found;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.charFormat().isImageFormat())
                continue;
            const int start = fragment.position();
            const int end = start + fragment.length();
            if (end <= from || start >= to)
                continue;
            const int a = std::max(start, from);
            const int b = std::min(end, to);
            QString text = fragment.text().mid(a - start, b - a);
            if (!mayHoldEmoji(text))
                continue;
            const QList<EmojiRun> runs = findEmojiRuns(text);
            for (const EmojiRun &run : runs) {
                const int at = a + run.position;
                // Only what the change touched: text around it was converted before.
                if (at + run.text.size() < changedFrom || at > changedTo)
                    continue;
                found.append({at, run.text});
            }
        }
    }

    if (!found.isEmpty()) {
        const QTextCursor kept = textCursor();
        QTextCursor c(document());
        c.beginEditBlock();
        const int side = int(std::lround(emojiSize(font())));
        for (qsizetype i = found.size() - 1; i >= 0; --i) {
            const EmojiAt &e = found.at(i);
            c.setPosition(e.position);
            c.setPosition(e.position + int(e.emoji.size()), QTextCursor::KeepAnchor);
            const QString name = unicodeEmojiName(e.emoji);
            if (!document()->resource(QTextDocument::ImageResource, QUrl(name)).isValid())
                registerPicture(name, atSize(emojiImage(e.emoji), side, devicePixelRatioF()));
            c.insertImage(pictureFormat(name, side));
        }
        c.endEditBlock();
        setTextCursor(kept);
    }
    converting = false;
}

void InputBox::insertEmoji(const QString &emoji)
{
    const QImage picture = emojiImage(emoji);
    if (picture.isNull()) {
        insertPlainText(emoji);
        setFocus(Qt::OtherFocusReason);
        return;
    }
    const QString name = unicodeEmojiName(emoji);
    const int side = int(std::lround(emojiSize(font())));
    registerPicture(name, atSize(picture, side, devicePixelRatioF()));
    QTextCursor c = textCursor();
    c.insertImage(pictureFormat(name, side));
    setTextCursor(c);
    setFocus(Qt::OtherFocusReason);
}

void InputBox::insertCustomEmoji(const QString &id, const QString &url)
{
    customEmoji.insert(id, url);
    const int side = QFontMetrics(font()).height() + 2;
    QImage picture = url.isEmpty() ? QImage() : atSize(Images::instance()->get(url), side, devicePixelRatioF());
    if (picture.isNull()) {
        picture = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
    }
    const QString name = customPrefix + id;
    registerPicture(name, picture);
    QTextCursor c = textCursor();
    c.insertImage(pictureFormat(name, side));
    setTextCursor(c);
    setFocus(Qt::OtherFocusReason);
}

void InputBox::refreshCustomEmoji(const QString &url)
{
    bool changed = false;
    for (auto it = customEmoji.cbegin(); it != customEmoji.cend(); ++it) {
        if (it.value() != url)
            continue;
        const QImage picture = atSize(Images::instance()->get(url), QFontMetrics(font()).height() + 2, devicePixelRatioF());
        if (picture.isNull())
            continue;
        registerPicture(customPrefix + it.key(), picture);
        changed = true;
    }
    if (changed)
        document()->markContentsDirty(0, document()->characterCount());
    viewport()->update();
}

QString InputBox::markup() const
{
    if (markupCached)
        return markupCache;
    QString out;
    bool first = true;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (!first)
            out += QLatin1Char('\n');
        first = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                const QString name = format.toImageFormat().name();
                if (name.startsWith(customPrefix)) {
                    const QString token = QStringLiteral("![e](") + name.mid(customPrefix.size()) + QLatin1Char(')');
                    for (int i = 0; i < fragment.length(); ++i)
                        out += token;
                    continue;
                }
                if (name.startsWith(unicodePrefix)) {
                    const QString emoji = QString::fromUtf8(QByteArray::fromHex(name.mid(unicodePrefix.size()).toLatin1()));
                    for (int i = 0; i < fragment.length(); ++i)
                        out += emoji;
                    continue;
                }
            }
            out += fragment.text();
        }
    }
    markupCache = out;
    markupCached = true;
    return out;
}

void InputBox::insertPlain(const QString &text)
{
    if (text.isEmpty())
        return;
    QTextCursor c = textCursor();
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Text that will surely need the scroll bar gets it before it goes in: the bar coming up after
    // would narrow the text and lay every paragraph out a second time.
    const bool grows = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                       && surelyOverflows(document()->blockCount() + normal.count(QLatin1Char('\n')),
                                          document()->characterCount() + normal.size());
    if (grows) {
        overflowing = true;
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    // One edit block: the cursor's horizontal place is not worked out (which lays out every
    // paragraph up to the cursor) while the text goes in, only once it is needed.
    c.beginEditBlock();
    c.insertText(normal, QTextCharFormat());
    c.endEditBlock();
    if (grows) {
        overflowing = false;
        fitHeight();
    }
    setTextCursor(c);
}

void InputBox::setMarkup(const QString &markup)
{
    clear();
    // clear() drops the resources as well: the pictures are registered again as they come.
    QTextCursor c = textCursor();
    c.setCharFormat(QTextCharFormat());
    setTextCursor(c);
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = customToken().globalMatch(markup);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        insertPlain(markup.mid(from, m.capturedStart() - from));
        const QString id = m.captured(1);
        insertCustomEmoji(id, Resolver::instance()->sticker(id));
        from = m.capturedEnd();
    }
    insertPlain(markup.mid(from));
}

bool InputBox::isBlank() const
{
    // Stops at the first picture or letter instead of copying the whole text.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QString text = fragment.text();
            if (text.contains(objectChar))
                return false;
            for (const QChar ch : text)
                if (!ch.isSpace())
                    return false;
        }
    }
    return true;
}

void InputBox::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const Qt::KeyboardModifiers mods = event->modifiers();
        if (boolSetting("enterSends", true)) {
            if (!(mods & Qt::ShiftModifier)) {
                event->accept();
                Q_EMIT submit();
                return;
            }
        } else if (mods & Qt::ControlModifier) {
            event->accept();
            Q_EMIT submit();
            return;
        } else {
            event->accept();
            insertPlain(QStringLiteral("\n"));
            return;
        }
    }
    if (key == Qt::Key_Escape) {
        event->accept();
        Q_EMIT cancel();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool InputBox::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasUrls() || source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

void InputBox::insertFromMimeData(const QMimeData *source)
{
    if (source->hasImage()) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        if (!image.isNull()) {
            const QString path = PastedImages::instance()->add(image);
            if (!path.isEmpty()) {
                Q_EMIT pasteFiles({path});
                return;
            }
        }
    }
    if (source->hasUrls()) {
        QStringList paths;
        for (const QUrl &url : source->urls())
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        if (!paths.isEmpty()) {
            Q_EMIT pasteFiles(paths);
            return;
        }
    }
    if (source->hasText()) {
        insertPlain(source->text());
        ensureCursorVisible();
        return;
    }
    QTextEdit::insertFromMimeData(source);
}

void InputBox::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    // The style sheet hands a new font over: keep it unshaped.
    if (event->type() == QEvent::FontChange && !(font().styleStrategy() & QFont::PreferNoShaping)) {
        QFont f = font();
        f.setStyleStrategy(QFont::PreferNoShaping);
        setFont(f);
    }
}

// More than eight paragraphs, or more characters than eight lines of the narrowest glyph hold at
// this width, never fit: asking the size then would lay out the whole document at once (a long
// paste).
bool InputBox::surelyOverflows(qsizetype blocks, qsizetype characters) const
{
    const QFontMetricsF metrics(font());
    qreal narrowest = metrics.horizontalAdvance(QLatin1Char(' '));
    for (const char c : {'i', 'l', '.', '\'', '|', '!'})
        narrowest = std::min(narrowest, metrics.horizontalAdvance(QLatin1Char(c)));
    const int room = viewport()->width();
    const qsizetype perLine = room > 0 && narrowest > 0 ? qsizetype(room / narrowest) + 1 : 400;
    return blocks > 8 || characters > 8 * perLine;
}

void InputBox::fitHeight()
{
    const int lines = QFontMetrics(font()).lineSpacing();
    const int smallest = lines + 18;
    const int largest = 8 * lines + 18;
    const bool surelyLong = overflowing || surelyOverflows(document()->blockCount(), document()->characterCount());
    const int content = surelyLong ? largest + 1 : int(document()->size().height()) + 16;
    const bool fits = content <= largest;
    const int wanted = fits ? std::max(content, smallest) : largest;
    // Both calls relayout the editor even when nothing changes: only on a change, as this runs
    // on every keystroke that moves the document's size.
    if (height() != wanted || minimumHeight() != maximumHeight())
        setFixedHeight(wanted);
    const Qt::ScrollBarPolicy policy = fits          ? Qt::ScrollBarAlwaysOff
                                       : overflowing ? Qt::ScrollBarAlwaysOn
                                                     : Qt::ScrollBarAsNeeded;
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
}
