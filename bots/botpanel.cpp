#include "bots/botpanel.h"

#include "store/store.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QGridLayout>
#include <QMenu>
#include <QPushButton>

BotPanel::BotPanel(QWidget *plate, QWidget *row) : QWidget(plate)
{
    grid = new QGridLayout(this);
    grid->setContentsMargins(10, 8, 10, 0);
    grid->setSpacing(6);
    hide();
    const Theme &t = Theme::instance();
    menuButton = new QPushButton(QStringLiteral("Меню"), row);
    menuButton->setFixedHeight(32);
    menuButton->setIconSize(QSize(16, 16));
    commandsButton = new QPushButton(row);
    commandsButton->setToolTip(QStringLiteral("Команды бота"));
    keyboardButton = new QPushButton(row);
    keyboardButton->setToolTip(QStringLiteral("Клавиатура бота"));
    for (QPushButton *b : {commandsButton, keyboardButton}) {
        b->setFlat(true);
        b->setFixedSize(40, 40);
        b->setIconSize(QSize(24, 24));
    }
    commandsButton->setIcon(tintedIcon(QStringLiteral("command"), t.muted, t.subtext));
    keyboardButton->setIcon(tintedIcon(QStringLiteral("keyboard"), t.muted, t.subtext));
    for (QPushButton *b : {menuButton, commandsButton, keyboardButton}) {
        b->setCursor(Qt::PointingHandCursor);
        b->hide();
    }
    connect(commandsButton, &QPushButton::clicked, this, [this] {
        QMenu menu(this);
        for (const QString &command : {QStringLiteral("/start"), QStringLiteral("/help")})
            connect(menu.addAction(command), &QAction::triggered, this, [this, command] { Q_EMIT sendText(command); });
        menu.exec(commandsButton->mapToGlobal(QPoint(0, -menu.sizeHint().height())));
    });
    connect(keyboardButton, &QPushButton::clicked, this, [this] {
        keyboardOpen = !keyboardOpen;
        rebuildKeyboard();
    });
    connect(Store::instance(), &Store::messagesChanged, this, [this](const QString &changed) {
        if (changed == key)
            rebuildKeyboard();
    });
}

QString BotPanel::botId() const
{
    const Chat *c = key.isEmpty() ? nullptr : Store::instance()->chat(key);
    if (!c || !c->isDirect())
        return {};
    const Person peer = c->members.value(c->peerId);
    return peer.isBot ? peer.id : QString();
}

void BotPanel::setChat(const QString &newKey)
{
    key = newKey;
    keyboardOpen = true;
    const bool bot = !botId().isEmpty();
    commandsButton->setVisible(bot);
    menuButton->hide();
    rebuildKeyboard();
}

void BotPanel::rebuildKeyboard()
{
    while (QLayoutItem *item = grid->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    QList<QStringList> rows;
    if (!botId().isEmpty()) {
        const QList<Message> &messages = Store::instance()->messages(key);
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            if (it->senderId == Store::instance()->myId())
                continue;
            if (!it->removeKeyboard)
                rows = it->replyKeyboard;
            break;
        }
    }
    keyboardButton->setVisible(!rows.isEmpty());
    const Theme &t = Theme::instance();
    for (int r = 0; keyboardOpen && r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size(); ++c) {
            const QString text = rows.at(r).at(c);
            auto *b = new QPushButton(text, this);
            b->setCursor(Qt::PointingHandCursor);
            b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 10px; font-size: 14px;"
                                            " padding: 6px; }")
                                 .arg(t.control.name(), t.text.name()));
            connect(b, &QPushButton::clicked, this, [this, text] { Q_EMIT sendText(text); });
            grid->addWidget(b, r, c);
        }
    }
    setVisible(keyboardOpen && !rows.isEmpty());
}
