#pragma once

#include "core/model.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

// The painted message list of one conversation (a chat, a topic or a comment thread), showing the
// store's loaded messages of that key. The chat pane hosts it and reacts to its signals.
class MessageView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit MessageView(QWidget *parent = nullptr);
    ~MessageView() override;

    // Resets modes, selection and caches and shows that conversation, scrolled to the bottom.
    void setChat(const QString &key);
    QString chatKey() const { return key; }
    // Scrolls to the message and highlights it; pages older messages in (30 pages at most) while
    // it is not loaded yet.
    void jumpTo(const QString &messageId);
    // Empty space kept below the last row (the floating input plate stands there).
    void setBottomInset(int pixels);
    void scrollToBottom();
    // Global centre of that message's bubble when it is on screen, else the bottom centre 80 px up.
    QPoint messageCenter(const QString &messageId) const;

    QList<Message> selectedMessages() const;
    void clearSelection();
    void selectLast(int n);
    void dissolveLast(int n);

    // While true an empty conversation does not draw "Сообщений пока нет" (the greeting shows).
    bool greetingShown = false;

Q_SIGNALS:
    void reply(const Message &message);
    void quote(const Message &message, const QString &selectedText);
    void edit(const Message &message);
    void remove(const Message &message);
    void forward(const Message &message);
    void selectionChanged(int count);
    void openFile(const Attachment &attachment);
    void openImage(const QString &url);
    void openImages(const QStringList &urls, int index);
    void openVideo(const Attachment &attachment);
    void openProfile(const QString &userId);
    void openComments(const QString &postId);
    void botKey(const Message &message, const BotButton &button);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void rebuild();

    QString key;
    int bottomInset = 0;
    QStringList selectedIds;
    // Plain first-form rows: one text line per message, oldest first.
    QList<Message> rows;
};
