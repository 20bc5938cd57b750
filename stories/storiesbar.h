#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class FrameGate;

// The row of story circles above the chat list: the user's own circle first, then one per
// author of the feed, each ringed with one arc per story (coloured while unviewed).
class StoriesBar : public QWidget
{
    Q_OBJECT
public:
    explicit StoriesBar(QWidget *parent = nullptr);

    struct Item
    {
        QString userId;
        QString name;
        QString avatarUrl;
        QString ring;
        bool hasStory = false;
        bool vip = false;
        QList<bool> unviewedRuns;

        bool operator==(const Item &o) const
        {
            return userId == o.userId && name == o.name && avatarUrl == o.avatarUrl && ring == o.ring
                   && hasStory == o.hasStory && vip == o.vip && unviewedRuns == o.unviewedRuns;
        }
    };

    QList<Item> items;
    double scroll = 0;
    int hover = -1;
    bool plusHover = false;

    QSize sizeHint() const override;
    void rebuild();

Q_SIGNALS:
    void openUser(const QString &userId);
    void compose();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double maxScroll() const;
    // The chat list changes with every arriving message, the rings it lends the circles seldom:
    // its changes are looked at once a frame.
    FrameGate *chatsGate = nullptr;
    int indexAt(double x) const;
    bool badgeHit(double x, double y, int index) const;
};
