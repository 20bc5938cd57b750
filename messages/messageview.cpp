#include "messages/messageview.h"

#include "store/store.h"
#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {
constexpr int rowHeight = 28;
}

MessageView::MessageView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    connect(Store::instance(), &Store::messagesChanged, this, [this](const QString &changed) {
        if (changed == key)
            rebuild();
    });
}

MessageView::~MessageView() = default;

void MessageView::setChat(const QString &newKey)
{
    key = newKey;
    selectedIds.clear();
    rebuild();
    scrollToBottom();
}

void MessageView::jumpTo(const QString &messageId)
{
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].id == messageId) {
            verticalScrollBar()->setValue(i * rowHeight);
            return;
        }
    }
}

void MessageView::setBottomInset(int pixels)
{
    if (pixels == bottomInset)
        return;
    bottomInset = pixels;
    rebuild();
}

void MessageView::scrollToBottom()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QPoint MessageView::messageCenter(const QString &messageId) const
{
    const int top = verticalScrollBar()->value();
    for (int i = 0; i < rows.size(); ++i) {
        const int y = i * rowHeight - top;
        if (rows[i].id == messageId && y >= 0 && y + rowHeight <= viewport()->height())
            return viewport()->mapToGlobal(QPoint(viewport()->width() / 2, y + rowHeight / 2));
    }
    return viewport()->mapToGlobal(QPoint(viewport()->width() / 2, viewport()->height() - 80));
}

QList<Message> MessageView::selectedMessages() const
{
    QList<Message> out;
    for (const Message &m : Store::instance()->messages(key))
        if (selectedIds.contains(m.id))
            out.append(m);
    return out;
}

void MessageView::clearSelection()
{
    if (selectedIds.isEmpty())
        return;
    selectedIds.clear();
    viewport()->update();
    emit selectionChanged(0);
}

void MessageView::selectLast(int n)
{
    selectedIds.clear();
    for (int i = rows.size() - 1; i >= 0 && selectedIds.size() < n; --i)
        selectedIds.append(rows[i].id);
    viewport()->update();
    emit selectionChanged(int(selectedIds.size()));
}

void MessageView::dissolveLast(int)
{
}

void MessageView::rebuild()
{
    rows = key.isEmpty() ? QList<Message>() : Store::instance()->messages(key);
    const int content = int(rows.size()) * rowHeight + bottomInset;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, qMax(0, content - viewport()->height()));
    viewport()->update();
}

void MessageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    rebuild();
}

void MessageView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const Theme &theme = Theme::instance();
    p.fillRect(viewport()->rect(), theme.chatBackground);
    if (rows.isEmpty()) {
        if (!greetingShown) {
            p.setPen(theme.subtext);
            p.drawText(viewport()->rect(), Qt::AlignCenter, QStringLiteral("Сообщений пока нет"));
        }
        return;
    }
    const int top = verticalScrollBar()->value();
    for (int i = 0; i < rows.size(); ++i) {
        const int y = i * rowHeight - top;
        if (y + rowHeight < 0 || y > viewport()->height())
            continue;
        const Message &m = rows[i];
        const QRect r(12, y, viewport()->width() - 24, rowHeight);
        if (selectedIds.contains(m.id))
            p.fillRect(r, theme.selection);
        p.setPen(theme.text);
        p.drawText(r, Qt::AlignVCenter | (m.senderId == Store::instance()->myId() ? Qt::AlignRight : Qt::AlignLeft),
                   m.senderName + QStringLiteral(": ") + m.plainText());
    }
}

void MessageView::mousePressEvent(QMouseEvent *event)
{
    QAbstractScrollArea::mousePressEvent(event);
}
