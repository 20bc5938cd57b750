#pragma once

#include <QJsonValue>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>

namespace attach {

// One entry of the service's gift catalogue, as this user sees it.
struct Gift
{
    QString id;
    QString imageUrl;
    QString title;
    int price = 0;
    int maxCount = 0;      // times one user may give it; 0 or less: no limit
    int userSentCount = 0; // times this user gave it

    bool soldOut() const { return maxCount > 0 && userSentCount >= maxCount; }
    static Gift read(const QJsonValue &value);
};

// The gift dialog's three-column grid with the balance line above it; no scroll bar, the wheel
// scrolls it. Sold-out gifts are dimmed and take no clicks.
class GiftGrid : public QWidget
{
public:
    GiftGrid(QWidget *parent, std::function<void(const Gift &)> onPick);
    ~GiftGrid() override;

    double cellWidth() const;
    QRectF cellRect(int i) const;
    double maxScroll() const;
    QString headerText() const;

    QList<Gift> gifts;
    int balance = -1;
    QString status;
    std::function<void(const Gift &)> onPick;
    double scroll = 0;
    QPointF hover{-1, -1};

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace attach
