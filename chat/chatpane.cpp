#include "chat/chatpane.h"
#include "calls/calls.h"
#include "groupcall/callbar.h"
#include "groupcall/groupcall.h"

#include "core/markup.h"
#include "store/store.h"
#include "ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

ChatPane::ChatPane(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("chatPane"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack = new QStackedWidget(this);
    outer->addWidget(stack);

    greeting = new QLabel(QStringLiteral("Выберите чат, чтобы начать общение"), stack);
    greeting->setObjectName(QStringLiteral("paneGreeting"));
    greeting->setAlignment(Qt::AlignCenter);
    stack->addWidget(greeting);

    conversation = new QWidget(stack);
    auto *box = new QVBoxLayout(conversation);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto *header = new QWidget(conversation);
    header->setObjectName(QStringLiteral("paneHeader"));
    header->setCursor(Qt::PointingHandCursor);
    header->installEventFilter(this);
    auto *hbox = new QVBoxLayout(header);
    hbox->setContentsMargins(18, 8, 18, 8);
    hbox->setSpacing(0);
    title = new QLabel(header);
    title->setObjectName(QStringLiteral("paneTitle"));
    subtitle = new QLabel(header);
    subtitle->setObjectName(QStringLiteral("paneSubtitle"));
    hbox->addWidget(title);
    hbox->addWidget(subtitle);
    box->addWidget(header);

    // The topics of a group with topics, one chip each ("Общее" first), under the header.
    auto *topicScroll = new QScrollArea(conversation);
    topicScroll->setObjectName(QStringLiteral("paneTopics"));
    topicScroll->setFrameShape(QFrame::NoFrame);
    topicScroll->setWidgetResizable(true);
    topicScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    topicScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    topicScroll->setFixedHeight(46);
    topicStrip = topicScroll;
    auto *chips = new QWidget(topicScroll);
    chips->setObjectName(QStringLiteral("paneTopicChips"));
    topicRow = new QHBoxLayout(chips);
    topicRow->setContentsMargins(12, 7, 12, 7);
    topicRow->setSpacing(6);
    topicRow->addStretch(1);
    topicScroll->setWidget(chips);
    topicScroll->hide();
    box->addWidget(topicScroll);

    // A group call or live stream running in the open chat, above the messages.
    callBar = new CallBar(conversation);
    box->addWidget(callBar);
    connect(callBar, &CallBar::joinAsked, this, [this](bool live) {
        const Chat *chat = Store::instance()->chat(chatId);
        const QString name = chat ? chat->title(Store::instance()->myId()) : QString();
        GroupCall *call = GroupCall::instance();
        if (call->start(chatId, name, live ? GroupCall::Mode::LiveWatch : GroupCall::Mode::Call))
            return;
        const QString why = Calls::instance()->phase != Calls::Idle ? QStringLiteral("Сначала завершите текущий звонок")
                                                                     : call->notice;
        if (!why.isEmpty())
            QToolTip::showText(callBar->mapToGlobal(QPoint(38, callBar->height())), why, callBar);
    });

    list = new QListWidget(conversation);
    list->setObjectName(QStringLiteral("paneMessages"));
    list->setWordWrap(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    box->addWidget(list, 1);

    barLabel = new QLabel(conversation);
    barLabel->setObjectName(QStringLiteral("paneBar"));
    barLabel->hide();
    box->addWidget(barLabel);

    auto *inputRow = new QWidget(conversation);
    inputRow->setObjectName(QStringLiteral("paneInputRow"));
    auto *ibox = new QHBoxLayout(inputRow);
    ibox->setContentsMargins(12, 8, 12, 10);
    input = new QLineEdit(inputRow);
    input->setPlaceholderText(QStringLiteral("Сообщение"));
    sendButton = new QPushButton(QStringLiteral("Отправить"), inputRow);
    sendButton->setObjectName(QStringLiteral("paneSend"));
    sendButton->setCursor(Qt::PointingHandCursor);
    ibox->addWidget(input, 1);
    ibox->addWidget(sendButton);
    box->addWidget(inputRow);
    stack->addWidget(conversation);

    connect(input, &QLineEdit::returnPressed, this, &ChatPane::submit);
    connect(sendButton, &QPushButton::clicked, this, &ChatPane::submit);
    connect(Store::instance(), &Store::messagesChanged, this, [this](const QString &key) {
        if (key != currentKey || key.isEmpty())
            return;
        rebuild();
        // What the user has in front of them counts as read, also when it arrives while open.
        if (isVisible() && window()->isActiveWindow())
            Store::instance()->markRead(key);
    });
    connect(Store::instance(), &Store::chatsChanged, this, [this] {
        refreshHeader();
        rebuildTopics();
    });
    connect(Store::instance(), &Store::topicsChanged, this, [this](const QString &groupId) {
        if (groupId == chatId)
            rebuildTopics();
    });
    connect(&Theme::instance(), &Theme::changed, this, &ChatPane::applyStyle);
    applyStyle();
}

void ChatPane::openChat(const QString &id)
{
    QString target = id;
    if (const Chat *c = Store::instance()->chat(id); c && c->isTopic())
        target = c->parentChatId;
    chatId = target;
    callBar->setChat(chatId);
    currentKey.clear();
    replyToId.clear();
    editingId.clear();
    barLabel->hide();
    if (chatId.isEmpty()) {
        topicStrip->hide();
        stack->setCurrentWidget(greeting);
        return;
    }
    stack->setCurrentWidget(conversation);
    refreshHeader();
    const Chat *group = Store::instance()->chat(chatId);
    if (group && group->hasTopics)
        Store::instance()->loadTopics(chatId);
    // A topic opened directly (a notification, a search hit) is shown itself.
    showConversation(id.isEmpty() ? chatId : id);
    input->setFocus(Qt::OtherFocusReason);
}

void ChatPane::showConversation(const QString &key)
{
    currentKey = key;
    replyToId.clear();
    editingId.clear();
    barLabel->hide();
    // Always from the service: what the hub delivered before the chat was first opened is
    // only its newest messages, not its history.
    Store::instance()->loadMessages(key);
    Store::instance()->markRead(key);
    rebuildTopics();
    rebuild();
}

void ChatPane::rebuildTopics()
{
    const Chat *group = chatId.isEmpty() ? nullptr : Store::instance()->chat(chatId);
    const QList<Chat> topics = group && group->hasTopics ? Store::instance()->topics.value(chatId) : QList<Chat>();
    // Later, not now: the chip being clicked is among them, still inside its clicked signal.
    while (topicRow->count() > 1) {
        QLayoutItem *item = topicRow->takeAt(0);
        if (QWidget *old = item->widget()) {
            old->hide();
            old->setObjectName(QString());
            old->deleteLater();
        }
        delete item;
    }
    topicStrip->setVisible(!topics.isEmpty());
    int at = 0;
    for (const Chat &topic : topics) {
        QString text = topic.name;
        if (!topic.topicIcon.isEmpty())
            text = topic.topicIcon + QLatin1Char(' ') + text;
        if (topic.unreadCount > 0)
            text += QStringLiteral("  %1").arg(topic.unreadCount);
        auto *chip = new QPushButton(text, topicRow->parentWidget());
        chip->setObjectName(QStringLiteral("paneTopic"));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setCheckable(true);
        chip->setChecked(topic.id == currentKey);
        chip->setFocusPolicy(Qt::NoFocus);
        const QString id = topic.id;
        connect(chip, &QPushButton::clicked, this, [this, id] {
            if (id != currentKey)
                showConversation(id);
            else
                rebuildTopics(); // keep the chip checked
        });
        topicRow->insertWidget(at++, chip);
    }
}

void ChatPane::openMessage(const QString &id, const QString &messageId)
{
    if (id != currentKey)
        openChat(id);
    pendingMessageId = messageId;
    rebuild();
}

void ChatPane::refreshHeader()
{
    if (chatId.isEmpty())
        return;
    const Store *store = Store::instance();
    const Chat *c = store->chat(chatId);
    if (!c) {
        title->setText(QStringLiteral("Чат"));
        subtitle->clear();
        return;
    }
    title->setText(c->title(store->myId()));
    if (c->isDirect()) {
        subtitle->setText(c->members.value(c->peerId).presence());
    } else {
        const int n = std::max(c->memberCount, int(c->members.size()));
        subtitle->setText(c->isChannel() ? QStringLiteral("подписчиков: %1").arg(n) : QStringLiteral("участников: %1").arg(n));
    }
}

void ChatPane::rebuild()
{
    const Store *store = Store::instance();
    const QList<Message> &messages = store->messages(currentKey);
    list->clear();
    const QString me = store->myId();
    QListWidgetItem *target = nullptr;
    for (const Message &m : messages) {
        QString who;
        if (m.isSystem)
            who.clear();
        else if (m.senderId == me)
            who = QStringLiteral("Вы");
        else if (const Chat *c = store->chat(chatId); c && c->members.contains(m.senderId))
            who = c->members.value(m.senderId).displayName;
        else
            who = m.senderName;
        QString line = m.plainText();
        if (line.isEmpty())
            line = previewText(m.content, 200);
        const QString time = m.time.toLocalTime().toString(QStringLiteral("HH:mm"));
        auto *item = new QListWidgetItem(who.isEmpty() ? line : QStringLiteral("%1 · %2\n%3").arg(who, time, line));
        item->setData(Qt::UserRole, m.id);
        item->setData(Qt::UserRole + 1, m.senderId);
        if (m.pending)
            item->setForeground(Theme::instance().muted);
        list->addItem(item);
        if (m.id == pendingMessageId)
            target = item;
    }
    if (target) {
        list->scrollToItem(target, QAbstractItemView::PositionAtCenter);
        pendingMessageId.clear();
    } else {
        list->scrollToBottom();
    }
}

void ChatPane::submit()
{
    const QString text = input->text().trimmed();
    if (currentKey.isEmpty() || text.isEmpty())
        return;
    if (!editingId.isEmpty()) {
        Store::instance()->editMessage(currentKey, editingId, text);
    } else {
        Store::instance()->send(currentKey, text, false, QString());
    }
    input->clear();
    editingId.clear();
    replyToId.clear();
    barLabel->hide();
}

void ChatPane::startReply(const Message &message)
{
    editingId.clear();
    replyToId = message.id;
    barLabel->setText(QStringLiteral("Ответ: %1").arg(message.senderName));
    barLabel->show();
    input->setFocus(Qt::OtherFocusReason);
}

void ChatPane::startEdit(const Message &message)
{
    replyToId.clear();
    editingId = message.id;
    barLabel->setText(QStringLiteral("Редактирование"));
    barLabel->show();
    input->setText(message.plainText());
    input->setFocus(Qt::OtherFocusReason);
}

void ChatPane::removeMessage(const Message &message)
{
    if (QMessageBox::question(this, QStringLiteral("Удалить сообщение?"), QStringLiteral("Удалить это сообщение?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    Store::instance()->deleteMessage(message.chatId.isEmpty() ? currentKey : message.chatId, message.id, true);
}

void ChatPane::forwardMessages(const QList<Message> &messages)
{
    QMessageBox::information(this, QStringLiteral("Переслать"),
                             QStringLiteral("Выбрано сообщений: %1. Пересылка откроется здесь.").arg(messages.size()));
}

void ChatPane::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && !chatId.isEmpty()) {
        if (!editingId.isEmpty() || !replyToId.isEmpty()) {
            editingId.clear();
            replyToId.clear();
            barLabel->hide();
            return;
        }
        openChat(QString());
        emit closedByEsc();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ChatPane::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == QLatin1String("paneHeader")) {
        emit infoAsked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ChatPane::applyStyle()
{
    const Theme &t = Theme::instance();
    setStyleSheet(QStringLiteral(
        "#chatPane { background: %1; }#paneGreeting { color: %3; font-size: 15px; }"
        "#paneHeader { background: %2; border-bottom: 1px solid %4; }"
        "#paneTitle { color: %5; font-size: 16px; font-weight: 600; }#paneSubtitle { color: %3; font-size: 13px; }"
        "QListWidget#paneMessages { background: %1; color: %5; border: none; font-size: 14px; padding: 8px; }"
        "QListWidget#paneMessages::item { padding: 6px 10px; }"
        "#paneBar { background: %2; color: %6; padding: 6px 16px; font-size: 13px; }"
        "#paneInputRow { background: %2; border-top: 1px solid %4; }"
        "#paneSend { background: %6; color: %7; border: none; border-radius: 10px; padding: 8px 14px; font-size: 14px; }"
        "QScrollArea#paneTopics, #paneTopicChips { background: %2; border: none; border-bottom: 1px solid %4; }"
        "QPushButton#paneTopic { background: transparent; color: %5; border: none; border-radius: 14px;"
        " padding: 6px 14px; font-size: 13px; font-weight: 600; }"
        "QPushButton#paneTopic:hover { background: %8; }"
        "QPushButton#paneTopic:checked { background: %6; color: %7; }")
                      .arg(t.chatBackground.name(), t.panel.name(), t.muted.name(), t.border.name(), t.text.name(),
                           t.accent.name(), t.onAccent.name(), t.hover.name()));
    if (!chatId.isEmpty())
        rebuild();
}
