#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QGridLayout;
class QPushButton;

// One command of a bot: "/name" and what it does (may be empty).
struct BotCommand
{
    QString command;
    QString description;
};

// Bot controls of a conversation: the reply keyboard of the other side's newest keyboard message
// above the input plate, and three buttons that the pane places into its input row (the menu app,
// the commands and the keyboard toggle). The bot's commands and menu app come from the service
// (GET "/chats/:id/bot-info") once per shown chat. Everything stays hidden outside a bot chat
// except a reply keyboard, which any peer may send.
class BotPanel : public QWidget
{
    Q_OBJECT
public:
    // The panel lives in parent, the buttons in buttonHost.
    BotPanel(QWidget *parent, QWidget *buttonHost);
    ~BotPanel() override;

    void setChat(const QString &chatId);

    QPushButton *menuButton = nullptr;
    QPushButton *commandsButton = nullptr;
    QPushButton *keyboardButton = nullptr;

    // What the panel shows now; for the pane and the program's own checks.
    QString botId() const { return bot; }
    QString menuAppUrl() const { return appUrl; }
    const QList<BotCommand> &commands() const { return botCommands; }
    const QList<QStringList> &keyboardRows() const { return rows; }
    bool keyboardShown() const;
    QWidget *keyboardGrid = nullptr;
    // The keyboard button whose label is text (as sent), or null.
    QPushButton *keyButton(const QString &text) const;
    // Builds the commands menu (what the commands button pops up).
    class QMenu *commandsMenu();

Q_SIGNALS:
    void sendText(const QString &text);
    void openApp(const QString &botId, const QString &url, const QString &title);

private:
    void applyStyle();
    void applyBotInfo(const QByteArray &body);
    void refreshKeyboard();
    void refresh();
    void showCommands();
    void pressed(const QString &text);

    QString chatId;
    int requestCounter = 0;
    QString bot;
    QString appUrl;
    QString appText;
    QString title;
    QList<BotCommand> botCommands;
    QString keyboardMessageId;
    QList<QStringList> rows;
    bool oneTimeKeyboard = false;
    QString hiddenKeyboardId;
    QGridLayout *gridLayout = nullptr;
};

// A label as a button shows it: "&" stays a character, not a mnemonic.
QString literalLabel(QString text);
