// The context menu of one message, with the strip of quick reactions at its top and the full
// reaction picker behind its plus cell.
#include "messages/messageview.h"

#include "core/accountsession.h"
#include "core/clock.h"
#include "core/hub.h"
#include "messages/messagegeometry.h"
#include "services/images.h"
#include "services/speech.h"
#include "stickers/emojipanel.h"
#include "store/store.h"
#include "ui/emoji.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidgetAction>

#include <functional>

namespace {

// The quick reactions: one cell per reaction and a plus cell for the full picker.
class ReactionStrip : public QWidget
{
public:
    ReactionStrip(const QStringList &reactions, QWidget *parent) : QWidget(parent), reactions(reactions)
    {
        // Without tracking, move events come only while a button is held, and the hover circle
        // would not follow the pointer.
        setMouseTracking(true);
        // The width must agree with cell(): a margin of 6, one 38-pixel cell per reaction, the
        // plus cell and 6 more. Six reactions give 38 * 6 + 50 = 278, with the plus cell from 234
        // to 272.
        setFixedSize(38 * int(reactions.size()) + 50, 46);
        // A cell whose picture was not there at the first paint is filled by one of these
        // repaints; the second signal also keeps moving pictures running.
        QObject::connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
        QObject::connect(Images::instance(), &Images::frameChanged, this, qOverload<>(&QWidget::update));
    }
    ~ReactionStrip() override = default;

    std::function<void(const QString &)> picked;
    std::function<void()> moreAsked;
    QStringList reactions;
    // Cells start at x = 6 and y = 4, so (-1, -1) lies in none of them and means that nothing is
    // hovered.
    QPointF hoverPos{-1, -1};

    // Clicks and painting share this geometry. The index reactions.size() is valid too and gives
    // the plus cell.
    QRectF cell(int i) const { return QRectF(6 + 38 * i, 4, 38, 38); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const int n = int(reactions.size());
        for (int i = 0; i <= n; ++i) {
            if (!cell(i).contains(event->position()))
                continue;
            if (i == n) {
                if (moreAsked)
                    moreAsked();
            } else if (picked) {
                picked(reactions.at(i));
            }
            // Neighbouring cells share an edge and QRectF::contains counts edges as inside, so
            // stopping at the first match keeps one click from picking two reactions.
            return;
        }
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        hoverPos = event->position();
        update();
    }
    void leaveEvent(QEvent *) override
    {
        hoverPos = QPointF(-1, -1);
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = Theme::instance();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const int n = int(reactions.size());
        for (int i = 0; i <= n; ++i) {
            const QRectF c = cell(i);
            // Hovering takes 3 pixels off each inset: a custom picture goes from 22 to 28 pixels,
            // an emoji picture from 24 to 30, and the fallback glyph from size 21 to 24.
            double grow = 0;
            if (c.contains(hoverPos)) {
                p.setPen(Qt::NoPen);
                p.setBrush(theme.hover);
                p.drawEllipse(c.adjusted(2, 2, -2, -2));
                grow = 3;
            }
            if (i == n) {
                p.setPen(QPen(theme.subtext, 2, Qt::SolidLine, Qt::RoundCap));
                const QPointF m = c.center();
                p.drawLine(QPointF(m.x() - 7, m.y()), QPointF(m.x() + 7, m.y()));
                p.drawLine(QPointF(m.x(), m.y() - 7), QPointF(m.x(), m.y() + 7));
                continue;
            }
            const QString &r = reactions.at(i);
            if (isCustomReaction(r)) {
                const QImage img = Images::instance()->frame(customReactionReference(r));
                if (!img.isNull())
                    p.drawImage(c.adjusted(8 - grow, 8 - grow, grow - 8, grow - 8), img);
                // A custom reaction has no glyph to fall back on, so its cell stays empty while
                // the frame is null.
                continue;
            }
            const QImage img = emojiImage(r);
            if (!img.isNull()) {
                p.drawImage(c.adjusted(7 - grow, 7 - grow, grow - 7, grow - 7), img);
            } else {
                // No picture for this emoji: the character itself is drawn, with the families
                // tried in the order given.
                QFont f = theme.font(int(21 + grow), 400);
                f.setFamilies({Theme::emojiFamily(), QStringLiteral("Segoe UI Emoji")});
                p.setFont(f);
                p.setPen(theme.text);
                p.drawText(c, Qt::AlignCenter, r);
            }
        }
    }
};

} // namespace

void MessageView::showReactionPicker(const QString &messageId, const QPoint &global)
{
    // The panel is built on first use and then reused. Its handler reads reactionTargetId when a
    // reaction arrives, so one connection serves whichever message was asked for last; an id
    // captured here would stay that of the first message.
    if (!reactionPicker) {
        reactionPicker = AccountSession::adopt(new EmojiPanel(this));
        connect(reactionPicker, &EmojiPanel::reaction, this, [this](const QString &text) {
            if (reactionTargetId.isEmpty())
                return;
            rememberReaction(text);
            toggleReaction(reactionTargetId, text);
        });
    }
    // Set before the popup, since the handler ignores a reaction while the target is empty.
    reactionTargetId = messageId;
    reactionPicker->popupForReaction(global);
}

void MessageView::contextMenuEvent(QContextMenuEvent *event)
{
    // Runs before the hit test, so that messageAt() looks at rows that are up to date.
    flushRebuild();
    const Message *hit = messageAt(QPointF(event->pos()));
    if (!hit)
        return;
    // Everything below works on this copy: the store may change while the menu is open.
    const Message m = *hit;
    const QPoint global = event->globalPos();
    const Theme &theme = Theme::instance();
    auto icon = [&](const char *name) { return tintedIcon(QString::fromLatin1(name), theme.subtext, QColor()); };

    // The view's child: it goes when closed, or with the view.
    QPointer<QMenu> owner = new QMenu(this);
    QMenu &menu = *owner;
    menu.setAttribute(Qt::WA_DeleteOnClose);
    QPointer<MessageView> self(this);
    if (!m.pending) {
        auto *strip = new ReactionStrip(loadRecentReactions(), &menu);
        auto *action = new QWidgetAction(&menu);
        // The action takes ownership of the strip and the menu owns the action, so the strip goes
        // with the menu.
        action->setDefaultWidget(strip);
        menu.addAction(action);
        menu.addSeparator();
        // Closing comes last. With WA_DeleteOnClose the deletion waits for the event loop, so the
        // strip whose release handler is still running, and the reaction string it passed by
        // reference, stay alive until the call returns.
        strip->picked = [self, owner, id = m.id](const QString &reaction) {
            rememberReaction(reaction);
            if (self)
                self->toggleReaction(id, reaction);
            if (owner)
                owner->close();
        };
        // The menu closes first, then the picker opens at the point of the original click.
        strip->moreAsked = [self, owner, id = m.id, global] {
            if (owner)
                owner->close();
            if (self)
                self->showReactionPicker(id, global);
        };
    }
    // Equal ends mean a caret without selected text. This decides only which items appear; the
    // text itself is read when an item is triggered.
    const bool hasSelection = selMessageId == m.id && selStart != selEnd;
    if (hasSelection) {
        menu.addAction(icon("copy"), QStringLiteral("Копировать выделенное"), this,
                       [this] { QApplication::clipboard()->setText(selectedText(false)); });
        if (!m.pending) {
            menu.addAction(icon("reply"), QStringLiteral("Цитировать"), this, [this, m] {
                // The selected text is taken before the selection is cleared. The check after the
                // signal covers a receiver that has already cleared it.
                emit quote(m, selectedText(true));
                if (!selMessageId.isEmpty()) {
                    selMessageId.clear();
                    selStart = selEnd = -1;
                    selecting = false;
                    viewport()->update();
                }
            });
        }
        menu.addSeparator();
    }
    if (!m.pending)
        menu.addAction(icon("reply"), QStringLiteral("Ответить"), this, [this, m] { emit reply(m); });
    if (!m.text.isEmpty())
        menu.addAction(icon("copy"), QStringLiteral("Копировать текст"), this,
                       [m] { QApplication::clipboard()->setText(m.plainText()); });
    if (!m.pending) {
        if (!m.text.isEmpty() && !isComments) {
            // Only the caption depends on this; speak() gets the same arguments in both cases.
            const bool reading = Speech::instance()->current == m.id;
            menu.addAction(icon("volume"), reading ? QStringLiteral("Остановить озвучку") : QStringLiteral("Озвучить"), this,
                           [this, m] { Speech::instance()->speak(key, m.id, m.sentAt); });
        }
        menu.addAction(icon("forward"), QStringLiteral("Переслать"), this, [this, m] { emit forward(m); });
        menu.addAction(icon("check"), QStringLiteral("Выбрать"), this, [this, id = m.id] { toggleSelected(id); });
        // Pins belong to a chat; a comment thread has none.
        if (!isComments) {
            // Stays false without a chat. The action keeps the value from when the menu opened, so
            // it does what its caption said even if the pins change meanwhile.
            bool pinned = false;
            if (const Chat *c = chat())
                for (const PinnedRef &ref : c->pinned)
                    pinned = pinned || ref.messageId == m.id;
            menu.addAction(icon("pin"), pinned ? QStringLiteral("Открепить") : QStringLiteral("Закрепить"), this,
                           [this, m, pinned] {
                               const bool sent = pinned ? Hub::instance()->unpin(key, m.id)
                                                        : Hub::instance()->pin(key, m.id, m.sentAt);
                               if (!sent)
                                   emit Store::instance()->problem(QStringLiteral("Нет связи"));
                           });
        }
        // Age in seconds: editing is offered up to and including 14400, four hours, and only for
        // one's own text without attachments. At 3 h 59 min the age is 14340 and the item appears;
        // at 14401 it does not.
        const qint64 age = m.time.secsTo(Clock::instance().nowUtc());
        if (m.senderId == Store::instance()->myId() && age <= 14400 && m.attachments.isEmpty() && !m.text.isEmpty())
            menu.addAction(icon("edit"), QStringLiteral("Изменить"), this, [this, m] { emit edit(m); });
        menu.addSeparator();
        menu.addAction(tintedIcon(QStringLiteral("delete"), theme.danger, QColor()), QStringLiteral("Удалить"), this,
                       [this, m] { emit remove(m); });
    }
    menu.popup(global);
}
