#pragma once

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

struct Chat;

// The 60 px bar above the messages, painted whole: avatar, title with the peer's marks, a second
// line (typing, presence, away status, members or subscribers) and the call, search and "more"
// buttons. In a comment thread it becomes a back arrow with "Комментарии" and the chat's name.
// A press anywhere else asks for the chat's profile.
class ChatHeader : public QWidget
{
    Q_OBJECT
public:
    explicit ChatHeader(QWidget *parent = nullptr);
    ~ChatHeader() override;

    // A chat or a comments key ("c:chat:post").
    void setChat(const QString &chatId);
    QString key() const { return chatId; }
    // The call button shows: a group, or a direct chat with someone who is not a bot.
    bool canCall() const;

    struct Line
    {
        QString text;
        QColor colour;
    };
    // The second line as it stands now (normal mode).
    Line secondLine() const;
    QString subtitle() const { return secondLine().text; }
    // "5 участников", "21 подписчик": the count in full digits and the word that fits it.
    static QString countText(int n, bool channel);

    QSize sizeHint() const override { return QSize(400, 60); }

    // Hit rectangles, in widget coordinates.
    QRectF backRect() const { return QRectF(12, 12, 36, 36); }
    QRectF callRect() const { return QRectF(width() - 134, 12, 36, 36); }
    QRectF searchRect() const { return QRectF(width() - 92, 12, 36, 36); }
    QRectF moreRect() const { return QRectF(width() - 50, 12, 36, 36); }

Q_SIGNALS:
    void clicked();
    void searchAsked();
    void callAsked(const QPoint &at);
    void menuAsked(const QPoint &at);
    void backAsked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool inComments(QString *parent = nullptr) const;
    void paintButton(QPainter *p, const QRectF &r, const QString &icon) const;
    // What the header shows, as one number: a change of the chats repaints only when it moved.
    size_t shownKey() const;

    QString chatId;
    QString awayLine;
    QPointF hover{-1, -1};
    QString tip;
    size_t paintedKey = 0;
};
