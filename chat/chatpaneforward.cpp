// Forwarding messages to another chat, and the selection bar over the header with its reply,
// copy, forward and delete actions.

#include "chat/chatpane.h"

#include "chat/chatheader.h"
#include "chat/forwarddialog.h"
#include "core/hub.h"
#include "messages/messageview.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Sends the forward once the user has chosen its target.
void forwardTo(const QString &target, const QString &caption, const QList<Message> &messages, const QString &from)
{
    Store *store = Store::instance();
    Hub *hub = Hub::instance();
    const QString me = store->myId();
    // The source is looked up only now: the store may have changed while the dialog was open.
    const Chat *source = store->chat(from);
    // A source that is no longer in the store counts as not being a channel, and the names then
    // come from the messages themselves.
    const bool fromChannel = source && source->isChannel();
    const QString channelId = fromChannel ? source->id : QString();
    const QString channelTitle = fromChannel ? source->title(me) : QString();
    QHash<QString, QString> memberNames;
    if (source)
        for (auto it = source->members.cbegin(); it != source->members.cend(); ++it)
            memberNames.insert(it.key(), it->displayName);

    // The caption is sent first, so it goes out ahead of the messages it introduces. If it cannot
    // be sent, none of them is forwarded.
    if (!caption.isEmpty() && !hub->send(target, caption, false, QString())) {
        Q_EMIT store->problem(QStringLiteral("Нет связи — не переслано"));
        return;
    }
    int accepted = 0;
    for (const Message &m : messages) {
        // A message that was itself forwarded keeps its first origin, so passing it on again does
        // not credit the person in between.
        QString originId = m.forwardedFrom.isEmpty() ? m.senderId : m.forwardedFrom;
        QString originName = m.forwardedName;
        // The name is tried in order: the one stored with an earlier forward, then the own or
        // member display name, then the sender name carried by the message.
        if (originName.isEmpty())
            originName = m.senderId == me ? store->me.displayName : memberNames.value(m.senderId);
        if (originName.isEmpty())
            originName = m.senderName;
        // A channel's own posts are credited to the channel, not to the member who wrote them.
        // Posts the channel had forwarded from elsewhere keep their origin.
        if (fromChannel && m.forwardedFrom.isEmpty()) {
            originId = channelId;
            originName = channelTitle;
        }
        QString content = m.content;
        // In a message with a quote the first line of the content is cut off: "quote\nHello" is
        // forwarded as "Hello", and content without a line break becomes empty.
        if (!m.quoteText.isEmpty() || !m.quoteAuthor.isEmpty()) {
            const qsizetype line = content.indexOf(QLatin1Char('\n'));
            content = line < 0 ? QString() : content.mid(line + 1);
        }
        if (hub->forward(target, content, originId, originName, from))
            ++accepted;
    }
    // Failures do not stop the loop or undo earlier sends: with 2 of 3 accepted, two messages are
    // forwarded and the user is told that not everything went.
    Q_EMIT store->problem(accepted == messages.size() ? QStringLiteral("Переслано")
                                                      : QStringLiteral("Нет связи — переслано не всё"));
}

} // namespace

void ChatPane::forward(const QList<Message> &messages)
{
    if (messages.isEmpty())
        return;
    // The messages and the source key are captured by value, so opening another chat before a
    // target is chosen does not change what is forwarded or from where.
    ForwardDialog::pick(this, [messages, from = currentKey](const QString &target, const QString &caption) {
        forwardTo(target, caption, messages, from);
    });
}

// Called by selectionChanged on the first selection, and leaves the bar hidden for that method to
// show. The theme's colours are written into the styles and icons here, once.
void ChatPane::buildSelectionBar()
{
    const Theme &t = Theme::instance();
    selectionBar = new QWidget(this);
    selectionBar->setObjectName(QStringLiteral("selectBar"));
    selectionBar->setAttribute(Qt::WA_StyledBackground);
    // The selector names the bar itself, so the border is not drawn around the labels and buttons
    // inside it.
    selectionBar->setStyleSheet(QStringLiteral("#selectBar { background: %1; border-bottom: 1px solid %2; }")
                                    .arg(t.panel.name(), t.border.name()));
    auto *row = new QHBoxLayout(selectionBar);
    row->setContentsMargins(10, 8, 12, 8);
    row->setSpacing(6);
    auto *close = new QPushButton(selectionBar);
    close->setObjectName(QStringLiteral("selectClose"));
    close->setToolTip(QStringLiteral("Снять выделение (Esc)"));
    close->setIcon(tintedIcon(QStringLiteral("close"), t.subtext));
    close->setIconSize(QSize(20, 20));
    close->setFixedSize(36, 36);
    close->setCursor(Qt::PointingHandCursor);
    row->addWidget(close);
    selectionLabel = new QLabel(selectionBar);
    selectionLabel->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(t.text.name()));
    // The label takes all the spare width, which pushes the actions to the right edge.
    row->addWidget(selectionLabel, 1);
    auto action = [&](const QString &text, const QString &icon, const QColor &colour) {
        auto *b = new QPushButton(text, selectionBar);
        b->setIcon(tintedIcon(icon, colour, QColor()));
        b->setIconSize(QSize(20, 20));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 14px; font-weight: 600; padding: 6px 12px;"
                                        " border-radius: 16px; background: transparent; }"
                                        "QPushButton:hover { background: %2; }")
                             .arg(colour.name(), t.hover.name(QColor::HexArgb)));
        row->addWidget(b);
        return b;
    };
    selectionReply = action(QStringLiteral("Ответить"), QStringLiteral("reply"), t.accent);
    QPushButton *copy = action(QStringLiteral("Копировать"), QStringLiteral("copy"), t.accent);
    QPushButton *forwardButton = action(QStringLiteral("Переслать"), QStringLiteral("forward"), t.accent);
    QPushButton *remove = action(QStringLiteral("Удалить"), QStringLiteral("delete"), t.danger);
    connect(close, &QPushButton::clicked, view, &MessageView::clearSelection);
    connect(selectionReply, &QPushButton::clicked, this, [this] {
        // The selection is copied before it is cleared; the other way round there would be nothing
        // left to reply to. Forwarding below keeps the same order.
        const QList<Message> chosen = view->selectedMessages();
        view->clearSelection();
        if (!chosen.isEmpty())
            startReply(chosen.first());
    });
    connect(copy, &QPushButton::clicked, this, &ChatPane::copySelection);
    connect(forwardButton, &QPushButton::clicked, this, [this] {
        const QList<Message> chosen = view->selectedMessages();
        view->clearSelection();
        forward(chosen);
    });
    // Unlike reply and forward, this does not clear the selection itself; it only hands the chosen
    // messages to removeMessages.
    connect(remove, &QPushButton::clicked, this, [this] { removeMessages(view->selectedMessages()); });
    selectionBar->hide();
}

// Expects the number of selected messages; 0 hides the bar. The header's geometry is taken over
// again at each change, so the bar fits a header resized since the last one.
void ChatPane::selectionChanged(int count)
{
    if (!selectionBar)
        buildSelectionBar();
    selectionBar->setVisible(count > 0);
    selectionBar->setGeometry(header->geometry());
    selectionBar->raise();
    selectionLabel->setText(QStringLiteral("Выбрано: %1").arg(count));
    // A reply answers a single message, so the button goes once a second one is selected.
    selectionReply->setVisible(count == 1);
}

void ChatPane::copySelection()
{
    const QList<Message> chosen = view->selectedMessages();
    QStringList texts;
    // Messages without text are left out, so they add no blank gaps: "One", a photo and "Two"
    // become "One", an empty line and "Two".
    for (const Message &m : chosen) {
        const QString text = m.plainText();
        if (!text.isEmpty())
            texts.append(text);
    }
    view->clearSelection();
    // Messages of attachments alone have no text: the clipboard keeps what it held.
    if (texts.isEmpty()) {
        Q_EMIT Store::instance()->problem(QStringLiteral("Нечего копировать: в сообщениях нет текста"));
        return;
    }
    QGuiApplication::clipboard()->setText(texts.join(QStringLiteral("\n\n")));
    Q_EMIT Store::instance()->problem(QStringLiteral("Скопировано"));
}
