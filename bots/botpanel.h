#pragma once

#include <QString>
#include <QWidget>

class QGridLayout;
class QPushButton;

// Bot controls of the input plate: the reply keyboard of the bot's newest message above the
// input row, and three buttons that the pane places into the input row (the menu app, the
// commands and the keyboard toggle). Everything stays hidden outside a chat with a bot.
class BotPanel : public QWidget
{
    Q_OBJECT
public:
    // The area lives in plate, the buttons in row.
    BotPanel(QWidget *plate, QWidget *row);

    void setChat(const QString &key);

    QPushButton *menuButton = nullptr;
    QPushButton *commandsButton = nullptr;
    QPushButton *keyboardButton = nullptr;

Q_SIGNALS:
    void sendText(const QString &text);
    void openApp(const QString &botId, const QString &url, const QString &title);

private:
    void rebuildKeyboard();
    QString botId() const;

    QString key;
    QGridLayout *grid = nullptr;
    bool keyboardOpen = true;
};
