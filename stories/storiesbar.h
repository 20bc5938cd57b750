#pragma once

#include <QWidget>

// The row of story circles above the chat list: "your story" first, then every author.
class StoriesBar : public QWidget
{
    Q_OBJECT
public:
    explicit StoriesBar(QWidget *parent = nullptr);

Q_SIGNALS:
    void openUser(const QString &userId);
    void compose();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    int slotAt(int x) const;
    int offset = 0;
};
