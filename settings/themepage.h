#pragma once

#include <QList>
#include <QPair>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

// The appearance page's pieces: a live preview of a short conversation, and grids of picture
// tiles (colour sets, wallpapers, looks) with a caption under each.
class ChatSample : public QWidget
{
    Q_OBJECT
public:
    explicit ChatSample(QWidget *parent);
    ~ChatSample() override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class Tiles : public QWidget
{
    Q_OBJECT
public:
    Tiles(const QList<QPair<QString, QString>> &entries, int columns, int tileHeight, QWidget *parent);
    ~Tiles() override;

    QRectF tileRect(int index) const;

    std::function<QString()> current;
    std::function<void(QPainter &, const QRectF &, const QString &)> paintTile;
    std::function<void(const QString &)> picked;
    QList<QPair<QString, QString>> entries;
    int columns = 1;
    int tileHeight = 0;
    QPointF hover{-1, -1};

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// One labelled slider bound to a Theme size key.
QWidget *sliderRow(QWidget *parent, const QString &title, const QString &key, int value, int min, int max,
                   const QString &suffix);
void paintColorSetTile(QPainter &painter, const QRectF &rect, const QString &key);
void paintLookTile(QPainter &painter, const QRectF &rect, const QString &key);
