#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>

// The slim strip under the chat list while a newer version is offered: what the updater is
// doing in two lines, an action pill, a close button and, while downloading, a progress line.
class UpdateBar : public QWidget
{
    Q_OBJECT
public:
    explicit UpdateBar(QWidget *parent = nullptr);
    ~UpdateBar() override;

    void syncVisibility();
    QRectF actionRect() const;
    QRectF closeRect() const;
    QString titleText() const;
    QString subtitleText() const;
    QString actionText() const;

    QString dismissed;
    int hoverPart = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// Shared texts of the bar and the window.
int downloadPercent();
QString megabytesText(qint64 bytes);
QString versionArrow();
