#pragma once

#include <QWidget>

// The slim bar above the right column while a track is current.
class MiniPlayer : public QWidget
{
    Q_OBJECT
public:
    explicit MiniPlayer(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {400, 44}; }

Q_SIGNALS:
    void openComposer(const QString &composerId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void sync();
};
