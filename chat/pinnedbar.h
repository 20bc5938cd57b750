#pragma once

#include <QString>
#include <QWidget>

// The strip of the conversation's pinned messages under the header: the newest pinned message's
// preview; a click brings it into view. Hidden while the chat has none.
class PinnedBar : public QWidget
{
    Q_OBJECT
public:
    explicit PinnedBar(QWidget *parent = nullptr);

    void setChat(const QString &key);
    // Follows the store's chat (pins come and go).
    void refresh();

Q_SIGNALS:
    void go(const QString &messageId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString key;
    QString messageId;
    QString preview;
    int count = 0;
};
