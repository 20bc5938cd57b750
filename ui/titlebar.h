#pragma once

#include <QRect>
#include <QWidget>

// The main window's own caption: fills with the popup colour and carries minimise,
// maximise/restore and close. Dragging and double-click maximising come from the window frame.
class TitleBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int barHeight = 30;
    static constexpr int buttonWidth = 46;
    static constexpr int buttonsWidth = 3 * buttonWidth;

    explicit TitleBar(QWidget *parent = nullptr);
    ~TitleBar() override;

    QSize sizeHint() const override;
    // Button i (0 minimise, 1 maximise/restore, 2 close) for a bar of the given width.
    static QRect buttonRect(int index, int barWidth);
    // The button under pos, or -1.
    int buttonAt(QPoint pos) const;

    int hovered = -1;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
};
