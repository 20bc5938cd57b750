/*
 * Draws a row of folder pills and turns clicks and wheel turns into a chosen folder and a scroll
 * offset. Nothing about the layout is kept: tabs() works it out from the store, the theme font and
 * the offset for painting, clicking and scrolling alike, so a click lands on the pill that was
 * drawn. Changes of folders or theme therefore need no more than a repaint.
 */
#include "shell/folderbar.h"

#include "store/store.h"
#include "ui/emojitext.h"
#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

FolderBar::FolderBar(QWidget *parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    connect(Store::instance(), &Store::foldersChanged, this, qOverload<>(&QWidget::update));
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

FolderBar::~FolderBar() = default;

QSize FolderBar::sizeHint() const
{
    return QSize(300, 44);
}

QList<FolderBar::Tab> FolderBar::tabs() const
{
    QList<Tab> out;
    // The empty id stands for all chats and matches the initial current, so this tab starts out
    // picked. It also means the list is never empty, which wheelEvent() relies on when it calls
    // last().
    out.append(Tab{QString(), QStringLiteral("Все"), QRectF()});
    for (const Folder &f : Store::instance()->folders)
        out.append(Tab{f.id, f.emoji.isEmpty() ? f.name : f.emoji + QLatin1Char(' ') + f.name, QRectF()});
    // Emoji in a label are drawn as pictures, so labels are measured the same way.
    const QFont font = Theme::instance().font(14, 600);
    // With offset 0 and a label 30 wide, the first pill starts at 10 and is 58 wide, and the next
    // starts at 72.
    double x = 10 - offset;
    for (Tab &tab : out) {
        const double w = emojiTextWidth(font, tab.label) + 28;
        tab.rect = QRectF(x, 6, w, height() - 12);
        x += w + 4;
    }
    return out;
}

void FolderBar::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), t.window);
    const QFont font = t.font(14, 600);
    p.setFont(font);
    for (const Tab &tab : tabs()) {
        if (tab.rect.right() < 0 || tab.rect.left() > width())
            continue;
        if (tab.id == current) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            const double r = tab.rect.height() / 2;
            p.drawRoundedRect(tab.rect, r, r);
            p.setPen(t.onAccent);
        } else {
            p.setPen(t.subtext);
        }
        // Centred: the label's own width in the middle of its pill.
        const double w = tab.rect.width() - 28;
        drawEmojiText(&p, QRectF(tab.rect.center().x() - w / 2, tab.rect.top(), w + 1, tab.rect.height()),
                      tab.label, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

void FolderBar::mousePressEvent(QMouseEvent *event)
{
    for (const Tab &tab : tabs()) {
        if (tab.rect.contains(event->position())) {
            current = tab.id;
            update();
            Q_EMIT picked(current);
            return;
        }
    }
}

void FolderBar::wheelEvent(QWheelEvent *event)
{
    const QList<Tab> all = tabs();
    // Adding the offset back gives the full width whatever the scroll. Tabs 420 wide in a strip of
    // 300 scroll by 120 at most; tabs that fit give a limit of 0.
    const double right = all.last().rect.right() + offset + 10;
    offset = qBound(0.0, offset - event->angleDelta().y() * 0.5, qMax(0.0, right - width()));
    update();
    event->accept();
}
