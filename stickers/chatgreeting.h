#pragma once

// The card an empty chat shows in the middle of its message area: for the saved-messages chat
// what it is for, for a person a waving sticker sent with one click, for a bot the bot's own
// description. Groups and channels get none. Shown only while the chat's messages are loaded
// and there are none.

#include <QSize>
#include <QString>
#include <QWidget>

class ChatGreeting : public QWidget
{
    Q_OBJECT
public:
    enum Kind { None = 0, User = 1, Saved = 2, Bot = 3 };

    explicit ChatGreeting(QWidget *parent = nullptr);
    ~ChatGreeting() override;

    void setChat(const QString &chatId);
    void updateShown();
    // The pick of this chat's card did not reach the chat: the card takes another.
    void pickFailed(const QString &chatId);
    QSize sizeForWidth(int width) const;
    // Where the sticker sits, in the card's coordinates.
    QRectF stickerArea() const;

    // The greeting emoji.
    static QString wave() { return QStringLiteral("👋"); }

    QString chatId;
    Kind kind = None;
    QString botDescription;
    QString stickerId;
    QString stickerUrl;
    bool stickerHover = false;
    // The card takes one pick per showing: a double click must not greet twice.
    bool picked = false;

Q_SIGNALS:
    void stickerPicked(const QString &stickerId);
    void textPicked(const QString &text);
    void shownChanged(bool shown);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString bodyText() const;
    void pickSticker();
};
