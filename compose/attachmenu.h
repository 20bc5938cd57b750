#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

class Timer;

// One row of the attach menu.
struct AttachItem
{
    QString key;
    QString label;
    QString icon;
};

// The popup of the attach button: rows of what can be attached. A child of the pane, shown over
// the plate; it hides itself 350 ms after the pointer left, unless the pointer comes in.
class AttachMenu : public QWidget
{
    Q_OBJECT
public:
    explicit AttachMenu(QWidget *parent = nullptr);

    void setItems(const QList<AttachItem> &items);
    // Bottom edge 6 px above the anchor's top, at its left (parent coordinates).
    void popup(const QRect &anchor);
    // Starts the auto-hide countdown while shown.
    void armHide();
    const QList<AttachItem> &items() const { return rows; }

Q_SIGNALS:
    void picked(const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRect rowRect(int i) const;
    int rowAt(const QPoint &at) const;

    QList<AttachItem> rows;
    int hovered = -1;
    Timer *hideTimer = nullptr;
};
