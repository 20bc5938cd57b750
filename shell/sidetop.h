#pragma once

#include "core/clock.h"

#include <QWidget>

// The header of the chat list: the user's avatar and name (or the connection state), and the
// music, stories and menu buttons. It only reports clicks; the main window acts on them.
class SideTop : public QWidget
{
    Q_OBJECT
public:
    explicit SideTop(QWidget *parent = nullptr);
    ~SideTop() override;

    QSize sizeHint() const override { return {320, 56}; }

    QRectF musicRect() const;
    QRectF storiesRect() const;
    bool inMenuArea(QPointF pos) const { return pos.x() >= width() - 54; }
    // The text shown beside the avatar and how it is laid out: one or two lines and the size.
    struct NameLayout
    {
        QString line1;
        QString line2;
        int pixelSize = 17;
        bool twoLines = false; // line2 may still be empty: line1 then sits above the centre
    };
    static NameLayout layoutName(const QString &name, int width);
    // Milliseconds from t (epoch) to the music button's next frame: the pulse's 33 ms while it
    // shows or music plays, else the start of the next pulse.
    static int nextPulseFrame(qint64 t, bool playing);
    static constexpr int PulseFrameMs = 33;

Q_SIGNALS:
    void menuAsked(const QPoint &globalPos);
    void settingsAsked();
    void musicAsked(const QPoint &globalPos);
    void storiesAsked(const QPoint &globalPos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void paintMusic(QPainter &p, qint64 t, bool playing, bool pulse);
    void paintStories(QPainter &p);
    void paintText(QPainter &p, const QRect &asked);
    QRect pulseArea() const;

    Timer pulseTimer{this};
    bool pulseOnRing = false; // the next pulse frame comes with the ring clock's tick
    // The text beside the avatar as last laid out, for the column's width then, and how far right
    // it reaches: the pulse's frames, which paint around the music button, neither lay it out
    // again nor draw it.
    struct LaidText
    {
        QString text;
        int width = -1;
        NameLayout layout;
        double right = 0;
    };
    LaidText laid;
};
