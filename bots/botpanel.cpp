/*
 * Shows a chat's reply keyboard and bot buttons, and turns clicks into the signals sendText and
 * openApp; it sends no message itself. setChat() resets the state, takes the keyboard from the
 * store and requests the bot's details, which applyBotInfo() fills in later. Store changes for the
 * shown chat lead to refreshKeyboard(), which rebuilds the key grid only when the keyboard
 * differs. Visibility is decided in refresh(), so code that changes the state calls it afterwards.
 */
#include "bots/botpanel.h"

#include "core/api.h"
#include "services/restpath.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QApplication>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Twelve divides evenly by 1, 2, 3, 4, 6 and 12, so rows of those lengths fill the full width.
constexpr int gridColumns = 12;

// A missing key or a value of another type gives an empty string, which callers treat as absent.
QString member(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

} // namespace

// Takes its argument by value because replace() edits in place: "A&B" becomes "A&&B" and the
// caller's string is untouched.
QString literalLabel(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

BotPanel::BotPanel(QWidget *parent, QWidget *buttonHost) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 2);
    column->setSpacing(6);
    // The three buttons are children of buttonHost, which therefore owns them, not the panel.
    menuButton = new QPushButton(buttonHost);
    menuButton->setFixedHeight(32);
    menuButton->setIconSize(QSize(16, 16));
    commandsButton = new QPushButton(buttonHost);
    commandsButton->setToolTip(QStringLiteral("Команды бота"));
    keyboardButton = new QPushButton(buttonHost);
    keyboardButton->setToolTip(QStringLiteral("Клавиатура бота"));
    for (QPushButton *b : {commandsButton, keyboardButton}) {
        b->setFixedSize(40, 40);
        b->setFlat(true);
        b->setIconSize(QSize(24, 24));
    }
    for (QPushButton *b : {menuButton, commandsButton, keyboardButton}) {
        b->setCursor(Qt::PointingHandCursor);
        b->hide();
    }
    keyboardGrid = new QWidget(this);
    gridLayout = new QGridLayout(keyboardGrid);
    gridLayout->setContentsMargins(0, 0, 0, 4);
    gridLayout->setSpacing(6);
    // Equal stretch keeps the columns the same width whatever the labels are.
    for (int c = 0; c < gridColumns; ++c)
        gridLayout->setColumnStretch(c, 1);
    column->addWidget(keyboardGrid);

    connect(menuButton, &QPushButton::clicked, this, [this] {
        if (!appUrl.isEmpty())
            Q_EMIT openApp(bot, appUrl, title);
    });
    connect(commandsButton, &QPushButton::clicked, this, &BotPanel::showCommands);
    connect(keyboardButton, &QPushButton::clicked, this, [this] {
        // Hiding is remembered by message id, not as a flag, so a keyboard from a newer message
        // appears even if the previous one was hidden.
        hiddenKeyboardId = hiddenKeyboardId == keyboardMessageId ? QString() : keyboardMessageId;
        refresh();
    });
    connect(Store::instance(), &Store::messagesChanged, this, [this](const QString &changed) {
        if (changed == chatId)
            refreshKeyboard();
    });
    connect(&Theme::instance(), &Theme::changed, this, &BotPanel::applyStyle);
    applyStyle();
    hide();
}

BotPanel::~BotPanel() = default;

void BotPanel::applyStyle()
{
    const Theme &t = Theme::instance();
    // The hover colour is a veil (it has alpha), which a plain colour name would turn opaque:
    // black behind the dark label. Laid over the button's own colour it stays a shade of it.
    const double a = t.hover.alphaF();
    const QColor hovered = QColor::fromRgbF(t.control.redF() * (1 - a) + t.hover.redF() * a,
                                            t.control.greenF() * (1 - a) + t.hover.greenF() * a,
                                            t.control.blueF() * (1 - a) + t.hover.blueF() * a);
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px; padding: 0 12px;"
                                 " font-size: 14px; font-weight: 600; }QPushButton:hover { background: %3; }")
                      .arg(t.control.name(), t.text.name(), hovered.name()));
    // The menu button needs a sheet of its own: the panel's sheet reaches only the panel's
    // descendants, and this button is parented to buttonHost.
    menuButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                                             " padding: 0 14px 0 10px; font-size: 14px; font-weight: 600; }"
                                             "QPushButton:hover { background: %3; }")
                                  .arg(t.accent.name(), t.onAccent.name(), t.accent.lighter(112).name()));
    menuButton->setIcon(tintedIcon(QStringLiteral("apps"), t.onAccent, QColor()));
    commandsButton->setIcon(tintedIcon(QStringLiteral("command"), t.muted, t.subtext));
    keyboardButton->setIcon(tintedIcon(QStringLiteral("keyboard"), t.muted, t.subtext));
}

void BotPanel::setChat(const QString &newChatId)
{
    chatId = newChatId;
    // Each call takes a new number, so an answer to an earlier request is dropped, even when the
    // same chat has been opened again.
    const int request = ++requestCounter;
    bot.clear();
    appUrl.clear();
    botCommands.clear();
    hiddenKeyboardId.clear();
    Store *store = Store::instance();
    const Chat *c = chatId.isEmpty() ? nullptr : store->chat(chatId);
    title = c ? c->title(store->myId()) : QString();
    refreshKeyboard();
    // Needed although refreshKeyboard() may already have done it: that method returns early when
    // the keyboard is unchanged, and the cleared bot fields must still hide their buttons.
    refresh();
    const QString segment = pathSegment(chatId);
    if (!c || !c->isDirect() || !c->members.value(c->peerId).isBot || segment.isEmpty())
        return;
    QPointer<BotPanel> self(this);
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/chats/%1/bot-info").arg(segment),
                          [self, request](const Reply &reply) {
        // self is tested first, as the panel may have been destroyed before the reply came.
        if (!self || self->requestCounter != request || !reply.ok())
            return;
        self->applyBotInfo(reply.body);
    });
}

void BotPanel::applyBotInfo(const QByteArray &body)
{
    // A body that is not a JSON object parses to an empty one and ends at the isBot check.
    const QJsonObject info = QJsonDocument::fromJson(body).object();
    if (!info.value(QLatin1String("isBot")).toBool(false))
        return;
    bot = member(info, "botId");
    // The app address is kept only together with a bot id, because openApp passes both.
    appUrl = bot.isEmpty() ? QString() : member(info, "menuAppUrl");
    appText = member(info, "menuAppText");
    botCommands.clear();
    for (const QJsonValue &v : info.value(QLatin1String("commands")).toArray()) {
        const QJsonObject o = v.toObject();
        QString command = member(o, "command");
        if (command.isEmpty())
            continue;
        // "start" and "/start" are both stored as "/start", the text that is sent when the command
        // is chosen.
        if (!command.startsWith(QLatin1Char('/')))
            command.prepend(QLatin1Char('/'));
        botCommands.append({command, member(o, "description")});
    }
    refresh();
    if (appUrl.isEmpty())
        return;
    for (const QString &arg : QApplication::arguments())
        if (arg.startsWith(QLatin1String("--grab-app=")))
            Q_EMIT openApp(bot, appUrl, title);
}

void BotPanel::refreshKeyboard()
{
    Store *store = Store::instance();
    QString newId;
    QList<QStringList> newRows;
    bool newOneTime = false;
    if (!chatId.isEmpty()) {
        const QList<Message> &messages = store->messages(chatId);
        const QString me = store->myId();
        // Run at every change of the chat, over every message when none has a keyboard: the
        // keyboard fields come first, as they need no string read.
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            if (it->replyKeyboard.isEmpty() && !it->removeKeyboard)
                continue;
            // Keyboards on the user's own messages are passed over, and the search goes on to
            // older ones.
            if (it->senderId == me)
                continue;
            // The id is taken for a removal too: rows then stay empty, and the search stops so
            // that no older keyboard comes back.
            newId = it->id;
            if (!it->removeKeyboard) {
                newRows = it->replyKeyboard;
                newOneTime = it->oneTimeKeyboard;
            }
            break;
        }
    }
    if (newId == keyboardMessageId && newRows == rows)
        return;
    keyboardMessageId = newId;
    rows = newRows;
    oneTimeKeyboard = newOneTime;
    // takeAt() hands over the layout item but not its widget, so both are deleted.
    while (QLayoutItem *item = gridLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int line = 0;
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList &row = rows.at(r);
        const int n = int(row.size());
        // Rows wider than the grid wrap onto further grid lines, one column per button.
        const int span = n > 0 && n <= gridColumns ? gridColumns / n : 1;
        for (int j = 0; j < n; ++j) {
            const QString text = row.at(j);
            auto *b = new QPushButton(literalLabel(text), keyboardGrid);
            // The label has its "&" doubled, so the text to send is kept apart for keyButton() to
            // compare.
            b->setProperty("sends", text);
            b->setCursor(Qt::PointingHandCursor);
            b->setFixedHeight(38);
            connect(b, &QPushButton::clicked, this, [this, text] { pressed(text); });
            gridLayout->addWidget(b, line + (j * span) / gridColumns, (j * span) % gridColumns, 1, span);
        }
        // Rounds up to whole grid lines: 5 buttons take (10 + 11) / 12 = 1, 14 take (14 + 11) / 12
        // = 2, and an empty row takes none.
        line += n > 0 ? (n * span + gridColumns - 1) / gridColumns : 0;
    }
    refresh();
}

bool BotPanel::keyboardShown() const
{
    return !rows.isEmpty() && hiddenKeyboardId != keyboardMessageId;
}

void BotPanel::refresh()
{
    const bool shown = keyboardShown();
    menuButton->setVisible(!appUrl.isEmpty());
    menuButton->setText(literalLabel(appText.isEmpty() ? QStringLiteral("Открыть") : appText));
    commandsButton->setVisible(!botCommands.isEmpty());
    // Depends on rows alone, so the toggle stays available while the keyboard is hidden.
    keyboardButton->setVisible(!rows.isEmpty());
    keyboardButton->setToolTip(shown ? QStringLiteral("Скрыть клавиатуру бота") : QStringLiteral("Показать клавиатуру бота"));
    setVisible(shown);
    updateGeometry();
}

void BotPanel::pressed(const QString &text)
{
    Q_EMIT sendText(text);
    if (oneTimeKeyboard) {
        // Only hides the keyboard: rows are kept, and the toggle can bring it back.
        hiddenKeyboardId = keyboardMessageId;
        refresh();
    }
}

// When several keys send the same text, the first one found is returned.
QPushButton *BotPanel::keyButton(const QString &text) const
{
    for (QPushButton *b : keyboardGrid->findChildren<QPushButton *>())
        if (b->property("sends").toString() == text)
            return b;
    return nullptr;
}

QMenu *BotPanel::commandsMenu()
{
    auto *menu = new QMenu(this);
    for (const BotCommand &c : std::as_const(botCommands)) {
        // QMenu puts the text after a tab in its shortcut column, which sets descriptions apart
        // from commands.
        const QString label = c.description.isEmpty() ? c.command : c.command + QLatin1Char('\t') + c.description;
        // Copied into the handler, since botCommands may be replaced while the menu is open.
        const QString command = c.command;
        connect(menu->addAction(literalLabel(label)), &QAction::triggered, this, [this, command] { Q_EMIT sendText(command); });
    }
    return menu;
}

void BotPanel::showCommands()
{
    QMenu *menu = commandsMenu();
    // popup() returns at once, so the menu has to delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QSize m = menu->sizeHint();
    // Right edges line up, with a gap of 6 above the button: a 200 by 150 menu over the 40 wide
    // button opens at (-160, -156) from its corner.
    menu->popup(commandsButton->mapToGlobal(QPoint(commandsButton->width() - m.width(), -m.height() - 6)));
}
