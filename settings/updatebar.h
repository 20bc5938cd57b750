#pragma once

#include <QWidget>

// The slim "update ready" bar at the bottom of the chat list; hidden while there is nothing to say.
class UpdateBar : public QWidget
{
    Q_OBJECT
public:
    explicit UpdateBar(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void sync();
};
