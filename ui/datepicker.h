#pragma once

#include "ui/modalcard.h"

#include <QDate>
#include <QPointF>
#include <QRectF>

#include <functional>

// The date chooser: a month calendar that switches to a page of twenty years, with "Отмена" and
// "Готово". Opened through pick; done runs at most once, with the chosen date.
class DatePicker : public ModalCard
{
    Q_OBJECT
public:
    class Grid;

    static void pick(QWidget *parent, const QString &title, QDate initial, QDate max, std::function<void(QDate)> done);
    // The same, returning the picker (for tests and callers that want to drive it).
    static DatePicker *open(QWidget *parent, const QString &title, QDate initial, QDate max,
                            std::function<void(QDate)> done);
    ~DatePicker() override;

    static QString monthTitle(QDate date);

    Grid *grid = nullptr;
    std::function<void(QDate)> done;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DatePicker(QWidget *parent, const QString &title, QDate initial, QDate max);
    void confirm();
};

class DatePicker::Grid : public QWidget
{
    Q_OBJECT
public:
    explicit Grid(QWidget *parent = nullptr);
    ~Grid() override;

    QRectF titleRect() const;
    QRectF backRect() const;
    QRectF forwardRect() const;
    QRectF dayRect(int i) const;
    QRectF yearRect(int i) const;
    QDate firstShown() const; // the Monday on or before the first of the shown month
    bool canPrev() const;
    bool canNext() const;
    void step(int dir);

    std::function<void()> picked;
    QDate max;
    QDate selected;
    QDate month;
    bool yearMode = false;
    int yearBase = 1990;
    QPointF hover{-1, -1};

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void press(QPointF p);

    bool lastPressOnYearPage = false;
    int wheelRemainder = 0;
};
