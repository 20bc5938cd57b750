#pragma once

#include <QAbstractButton>

class Timer;

// The on/off toggle: a pill track with a knob that slides between the ends.
class Switch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit Switch(QWidget *parent = nullptr);
    ~Switch() override;

    QSize sizeHint() const override;

    double position = 0;
    Timer *animation = nullptr;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void step();
};
