// The mouse and the keyboard over the message view: clicks on every kind of area, text
// selection inside one message, selection of whole messages, bot button hover and the cursor.
//
// Every click is resolved against the rows and the message snapshot of the same rebuild, and
// anything a modal question needs is copied before it opens: a rebuild while it is open
// replaces the rows.
#include "messages/messageview.h"

#include "core/accountsession.h"
#include "messages/messagegeometry.h"
#include "services/player.h"
#include "services/resolver.h"
#include "services/speech.h"
#include "store/store.h"
#include "ui/questioncard.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QUrl>

// Gives the text position under a point, or -1 when the point is not on text. While dragging, a
// row with laid-out text always gives a position: above the text is 0, below it the end, beside a
// line the nearest place in it. Otherwise the point must lie on a line, with 2 pixels of tolerance
// at each side.
int MessageView::textPosAt(const Row &row, double top, QPointF p, bool dragging) const
{
    if (!row.layout || row.emojiOnly || row.messageIndex < 0)
        return -1;
    const QTextLayout &layout = *row.layout;
    if (layout.lineCount() == 0)
        return -1;
    const double dy = p.y() - (top + row.textOrigin.y());
    if (dragging && dy < 0)
        return 0;
    // Starts as the last line, so a point below all lines keeps it and is caught by the test after
    // the loop.
    QTextLine line = layout.lineAt(layout.lineCount() - 1);
    for (int i = 0; i < layout.lineCount(); ++i) {
        if (dy < layout.lineAt(i).y() + layout.lineAt(i).height()) {
            line = layout.lineAt(i);
            break;
        }
    }
    if (dy >= line.y() + line.height()) {
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        return dragging ? last.textStart() + last.textLength() : -1;
    }
    const double dx = p.x() - (row.bubble.left() + row.textOrigin.x());
    if (dragging || (dy >= line.y() && dx >= -2 && dx <= line.naturalTextWidth() + 2))
        return line.xToCursor(qMax(dx, 0.0), QTextLine::CursorBetweenCharacters);
    return -1;
}

// The selection ends are offsets into the row's plainText and come in either order, since a drag
// may run backwards. Empty when nothing is selected or the message no longer has a row.
QString MessageView::selectedText(bool keepEmojiPlaceholders) const
{
    if (selMessageId.isEmpty() || selStart == selEnd)
        return {};
    const Row *row = rowOf(selMessageId, nullptr);
    if (!row)
        return {};
    QString part = row->plainText.mid(qMin(selStart, selEnd), qAbs(selEnd - selStart));
    if (!keepEmojiPlaceholders && row->messageIndex >= 0 && row->messageIndex < messages.size()) {
        const qsizetype custom = messages.at(row->messageIndex).customEmoji.size();
        QString out;
        // Custom emoji stand in the text as U+E000 plus their index. With two of them U+E000 and
        // U+E001 are dropped, while U+E002 is the user's own character and stays.
        for (QChar c : part)
            if (!(c.unicode() >= 0xE000 && c.unicode() - 0xE000 < custom))
                out += c;
        part = out;
    }
    return part;
}

// An empty selMessageId means no selection; the early return spares a repaint on each ordinary
// click.
void MessageView::clearTextSelection()
{
    if (selMessageId.isEmpty())
        return;
    selMessageId.clear();
    selStart = selEnd = -1;
    selecting = false;
    viewport()->update();
}

void MessageView::setTextSelection(const QString &messageId, int start, int end)
{
    selMessageId = messageId;
    selStart = start;
    selEnd = end;
    selecting = false;
    viewport()->update();
}

// A press is tried in a fixed order: the button that scrolls down, selection of whole messages,
// text, then the other hit areas. The first that applies ends the handling, so moving a step
// changes what a click does where areas overlap.
void MessageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Any rebuild still waiting is done first, so the rows tested below belong to the current
    // messages.
    flushRebuild();
    const QPointF pos = event->position();
    QScrollBar *bar = verticalScrollBar();
    // A 44 pixel square, 18 pixels from the right edge and 18 above the bottom inset. It reacts
    // only when the view is at least 300 pixels from its end.
    const QRectF down(viewport()->width() - 62, viewport()->height() - bottomInset - 62, 44, 44);
    if (bar->maximum() - bar->value() >= 300 && down.contains(pos)) {
        newBelow = 0;
        scrollToBottom();
        return;
    }
    double top = 0;
    const Row *row = rowAt(pos, &top);
    if (!row)
        return;
    // Once a message is selected, plain clicks also toggle messages and never open anything.
    // Pending and system messages cannot be picked.
    if ((event->modifiers() & Qt::ControlModifier) || !selected.isEmpty()) {
        if (row->kind == 0 && !row->isDivider && row->messageIndex >= 0 && row->messageIndex < messages.size()) {
            const Message &m = messages.at(row->messageIndex);
            if (!m.pending && !m.isSystem)
                toggleSelected(QString(m.id));
        }
        return;
    }
    clearTextSelection();
    bool onLink = false;
    // Links lie inside the text, so without this check a press on one would start a text selection
    // and never reach activate.
    for (const HitArea &h : row->hits)
        if (h.kind == LinkHit && h.rect.translated(0, top).contains(pos))
            onLink = true;
    if (!onLink) {
        const int at = textPosAt(*row, top, pos, false);
        if (at >= 0 && row->messageIndex >= 0 && row->messageIndex < messages.size()) {
            selMessageId = messages.at(row->messageIndex).id;
            selStart = selEnd = at;
            selecting = true;
            return;
        }
    }
    for (const HitArea &h : row->hits) {
        // Relies on the order of the hit kinds: those with a value above SpeechCloseHit do not
        // react to a press. The first matching area wins.
        if (h.kind <= SpeechCloseHit && h.rect.translated(0, top).contains(pos)) {
            // A copy: the handler may rebuild the rows.
            const HitArea hit = h;
            const Row copy = *row;
            activate(copy, hit, pos, top);
            return;
        }
    }
}

// Carries out the click for one hit area. The message is copied because several cases rebuild the
// view or emit signals, after which a reference into messages might no longer hold.
void MessageView::activate(const Row &row, const HitArea &hit, QPointF pos, double)
{
    if (row.messageIndex < 0 || row.messageIndex >= messages.size())
        return;
    const Message m = messages.at(row.messageIndex);
    switch (hit.kind) {
    case LinkHit:
    case CardHit:
        if (openableLink(hit.target))
            QDesktopServices::openUrl(QUrl(hit.target));
        break;
    // With several images the whole set is opened at the clicked one; a target not found among
    // them gives -1, raised to 0, the first image.
    case ImageHit: {
        QStringList urls;
        for (const Attachment &a : m.attachments)
            if (a.kind == QLatin1String("image"))
                urls.append(a.url);
        if (urls.size() > 1)
            emit openImages(urls, int(qMax<qsizetype>(0, urls.indexOf(hit.target))));
        else
            emit openImage(hit.target);
        break;
    }
    case VideoHit:
        emit openVideo(hit.attachment);
        break;
    case FileHit:
        emit openFile(hit.attachment);
        break;
    case ReactionHit:
        toggleReaction(m.id, hit.target);
        break;
    case VoicePlayHit:
    case CircleHit:
        Player::instance()->toggle(hit.target);
        break;
    case WaveformHit:
        // The place in the waveform as a share of its width: 50 pixels into 200 is 0.25. The width
        // is kept at 1 or more against division by zero.
        Player::instance()->seek(hit.target,
                                 qBound(0.0, (pos.x() - hit.rect.left()) / qMax(hit.rect.width(), 1.0), 1.0));
        break;
    case QuoteHit:
        // Target and try counter are set before the rebuild, so that it already finds them.
        jumpTarget = hit.target;
        jumpTries = 0;
        rebuild(false);
        break;
    case PollOptionHit: {
        const QString pollId = hit.attachment.url;
        const int index = hit.target.toInt();
        const QJsonObject poll = Resolver::instance()->poll(pollId);
        // In a multiple-choice poll a click only flips the local pick, and the votes go out
        // together on PollVoteHit; otherwise the click votes at once.
        if (poll.value(QLatin1String("isMultiple")).toBool()) {
            QSet<int> &picks = pollPicks[pollId];
            // remove returns false when the option was not picked, and only then is it added.
            if (!picks.remove(index))
                picks.insert(index);
            viewport()->update();
        } else {
            Resolver::instance()->vote(pollId, {index});
        }
        break;
    }
    case PollVoteHit: {
        // Takes the picks out of the map while reading them, so a second press finds none and
        // sends nothing.
        const QSet<int> picks = pollPicks.take(hit.attachment.url);
        if (!picks.isEmpty())
            Resolver::instance()->vote(hit.attachment.url, picks.values());
        break;
    }
    case PollRevoteHit:
        Resolver::instance()->vote(hit.attachment.url, {});
        break;
    case PollCloseHit: {
        // Only the poll id crosses the question: the rows may be rebuilt while it is open. The
        // view stays for the whole run; its question goes with the account it was asked for.
        const QString pollId = hit.attachment.url;
        AccountSession::adopt(QuestionCard::ask(
            this, QStringLiteral("Завершить опрос?"), QStringLiteral("Голосовать больше будет нельзя, итоги увидят все."),
            {{QStringLiteral("Нет"), QuestionCard::No}, {QStringLiteral("Да"), QuestionCard::Yes, QuestionCard::Primary}},
            [pollId](int answer) {
                if (answer == QuestionCard::Yes)
                    Resolver::instance()->closePoll(pollId);
            }));
        break;
    }
    case SenderHit:
        emit openProfile(hit.target);
        break;
    case CommentsHit:
        emit openComments(hit.target);
        break;
    case BotKeyHit: {
        // The target is "row:column": "1:0" is the first button of the second row. Both numbers
        // are checked against the copied keyboard before they index it.
        const QStringList rc = hit.target.split(QLatin1Char(':'));
        bool okRow = false, okCol = false;
        const int r = rc.value(0).toInt(&okRow), c = rc.value(1).toInt(&okCol);
        if (rc.size() == 2 && okRow && okCol && r >= 0 && r < m.inlineKeyboard.size() && c >= 0
            && c < m.inlineKeyboard.at(r).size())
            emit botKey(m, m.inlineKeyboard.at(r).at(c));
        break;
    }
    case TranscribeHit:
        Speech::instance()->tap(key, m.id, m.sentAt, hit.target);
        break;
    case SpeechPlayHit:
        Speech::instance()->togglePause();
        break;
    case SpeechProgressHit:
        // The rightmost 70 pixels of the area do not count as track: in an area 270 wide, 100
        // pixels from the left is 0.5.
        Speech::instance()->seek((pos.x() - hit.rect.left()) / qMax(hit.rect.width() - 70, 1.0));
        break;
    case SpeechCloseHit:
        Speech::instance()->stop();
        break;
    default:
        break;
    }
}

// Equal ends mean a plain click on text, which leaves no selection. A real one takes the keyboard
// focus, so that keyPressEvent receives the copy shortcut.
void MessageView::mouseReleaseEvent(QMouseEvent *)
{
    if (!selecting)
        return;
    selecting = false;
    if (selEnd == selStart)
        clearTextSelection();
    else
        setFocus(Qt::OtherFocusReason);
}

void MessageView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (pos != pointer)
        pointerAnchorId.clear(); // the pointer moved on: what is under it now is what stays
    pointer = pos;
    if (selecting && (event->buttons() & Qt::LeftButton)) {
        double top = 0;
        // Found by message id, not by the pointer: the selection stays in the message it began in,
        // and a rebuild during the drag may have moved its row.
        if (const Row *row = rowOf(selMessageId, &top)) {
            const int at = textPosAt(*row, top, pos, true);
            if (at >= 0 && at != selEnd) {
                // Only the end follows the pointer; selStart stays where the press was.
                selEnd = at;
                viewport()->update();
            }
        }
        viewport()->setCursor(Qt::IBeamCursor);
        return;
    }
    double top = 0;
    const Row *row = rowAt(pos, &top);
    bool over = false;
    QString hover;
    if (row) {
        for (const HitArea &h : row->hits) {
            if (!h.rect.translated(0, top).contains(pos))
                continue;
            over = true;
            // The key joins message id and button position, so equal positions under different
            // messages differ.
            if (h.kind == BotKeyHit && row->messageIndex >= 0 && row->messageIndex < messages.size())
                hover = messages.at(row->messageIndex).id + QLatin1Char('|') + h.target;
        }
    }
    // Repaints only when the hovered button changes, not on each mouse move.
    if (hover != hoverKey) {
        hoverKey = hover;
        viewport()->update();
    }
    if (over)
        viewport()->setCursor(Qt::PointingHandCursor);
    else if (row && selected.isEmpty() && textPosAt(*row, top, pos, false) >= 0)
        viewport()->setCursor(Qt::IBeamCursor);
    else
        viewport()->setCursor(Qt::ArrowCursor);
}

// On text it selects the word under the pointer; anywhere else on a message that is not pending it
// asks for a reply. Nothing happens while whole messages are selected.
void MessageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!selected.isEmpty())
        return;
    const QPointF pos = event->position();
    double top = 0;
    if (const Row *row = rowAt(pos, &top)) {
        const int at = textPosAt(*row, top, pos, false);
        if (at >= 0 && row->messageIndex >= 0 && row->messageIndex < messages.size()) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Word, row->plainText);
            finder.setPosition(at);
            // At the start of a word the position itself is kept, since stepping back would reach
            // the item before. In "one two" position 5 goes back to 4, while 4 stays 4.
            int start = (finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
                            ? at
                            : int(finder.toPreviousBoundary());
            // The search backwards may have moved the finder, so it is set again before looking
            // for the end: from position 5 that gives 7.
            finder.setPosition(at);
            qsizetype next = finder.toNextBoundary();
            const int end = next < 0 ? int(row->plainText.size()) : int(next);
            start = qMax(start, 0);
            if (start < end) {
                selMessageId = messages.at(row->messageIndex).id;
                selStart = start;
                selEnd = end;
                selecting = false;
                setFocus(Qt::OtherFocusReason);
                viewport()->update();
                return;
            }
        }
    }
    if (const Message *m = messageAt(pos); m && !m->pending) {
        // A copy, since a receiver of the signal may change messages while it runs.
        const Message copy = *m;
        emit reply(copy);
    }
}

// Copy and Escape are taken only while text is selected; otherwise they go to the base class like
// any other key. The copied text leaves out custom emoji placeholders.
void MessageView::keyPressEvent(QKeyEvent *event)
{
    if (!selMessageId.isEmpty()) {
        if (event->matches(QKeySequence::Copy)) {
            QApplication::clipboard()->setText(selectedText(false));
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            clearTextSelection();
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void MessageView::leaveEvent(QEvent *event)
{
    // A point outside the viewport, so the last position is no longer taken for a pointer over a
    // row.
    pointer = QPointF(-1, -1);
    if (!hoverKey.isEmpty()) {
        hoverKey.clear();
        viewport()->update();
    }
    QAbstractScrollArea::leaveEvent(event);
}
