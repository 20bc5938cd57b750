#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

// The card in a conversation that has no messages yet: a line of welcome, a sticker to send and
// a ready greeting text. Shown only while a chat is set, its messages are loaded and there are
// none.
class ChatGreeting : public QWidget
{
    Q_OBJECT
public:
    explicit ChatGreeting(QWidget *parent = nullptr);

    void setChat(const QString &key);
    void updateShown();
    QSize sizeForWidth(int width) const;

    // The sticker the card offers.
    static QString greetingSticker() { return QStringLiteral("st1"); }

Q_SIGNALS:
    void shownChanged(bool shown);
    void stickerPicked(const QString &stickerId);
    void textPicked(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QRectF stickerRect() const;
    QRectF textRect() const;

    QString key;
    bool shown = false;
};
