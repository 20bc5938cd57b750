#pragma once

#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QWidget>

#include <functional>

// Picking the moment of a scheduled message over the blurred window: a day within a year, an
// hour and a minute on three wheels (never a moment before now), and the "Придёт без звука"
// switch. Only the send button reports, once, after the sheet has closed.
class ScheduleSheet : public QWidget
{
public:
    enum Wheel { Day = 0, Hour = 1, Minute = 2 };

    // Calls done(local date-time, silent) when the user confirms; nothing when the sheet is closed.
    // The sheet belongs to the account signed in now and closes with it.
    static ScheduleSheet *open(QWidget *from, std::function<void(const QDateTime &when, bool silent)> done);

    ~ScheduleSheet() override;

    // Rounds wheel i, keeps the day within the year and today's time not before now.
    void settle(int wheel);
    // The moment the wheels show, or now when that has passed.
    QDateTime chosenTime() const;
    // "Отправить сегодня в 14:05"
    QString buttonText() const;
    QRectF cardRect() const;
    QRectF wheelRect(int wheel) const;
    // A row's label on a wheel.
    static QString rowLabel(int wheel, int row, const QDate &today);

    std::function<void(const QDateTime &when, bool silent)> done;
    QImage backdrop;
    double wheels[3] = {0, 0, 0};
    bool silent = false;
    int dragWheel = -1;
    double dragY = 0;
    QRectF muteRect;
    QRectF sendRect;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    explicit ScheduleSheet(QWidget *window);
    void placeButtons();
    int wheelAt(QPointF at) const;
};
