#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "core/model.h"

// The 46 px strip of a group's topics under the header, painted: one rounded chip per topic (the
// group's general conversation among them) with its icon, name and unread counter. The wheel
// scrolls it sideways; a press on a chip other than the selected one asks for that topic.
// Hidden while the group has no topics in the store.
class TopicBar : public QWidget
{
    Q_OBJECT
public:
    explicit TopicBar(QWidget *parent = nullptr);
    ~TopicBar() override;

    // The group whose topics to show; empty hides the strip. Clears the selection and scroll.
    void setGroup(const QString &groupId);
    // Takes the store's topics again.
    void reload();
    // Marks the chip of the conversation shown and scrolls it into view.
    void select(const QString &topicId);

    // One rectangle per topic, in the store's order, at the current scroll.
    QList<QRectF> chipRects() const;
    double scrollOffset() const { return scroll; }
    QSize sizeHint() const override { return QSize(400, 46); }

Q_SIGNALS:
    void picked(const QString &chatId);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString groupId;
    QString current;
    QList<Chat> topics;
    double scroll = 0;
    QPointF hover{-1, -1};
};
