#pragma once

#include <QString>
#include <QWidget>

// The 48 px strip under the header with one of the conversation's pinned messages: a segment per
// pin (the one shown in full accent), "Закреплённое %1 из %2" and a one-line preview. A press
// jumps to the message shown and moves on to the next pin, round the list. Hidden while the
// conversation has none. The pins are read from the store at every paint and press.
class PinnedBar : public QWidget
{
    Q_OBJECT
public:
    explicit PinnedBar(QWidget *parent = nullptr);
    ~PinnedBar() override;

    // Starts again at the first pin.
    void setChat(const QString &chatId);
    // Follows the store (pins come and go): shown exactly while there are any.
    void refresh();
    int shownIndex() const { return index; }
    QString title() const;

    QSize sizeHint() const override { return QSize(400, 48); }

Q_SIGNALS:
    void go(const QString &messageId);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString chatId;
    int index = 0;
};
