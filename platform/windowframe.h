#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWindow;
class QWidget;

// What a point of a frameless window does when pressed: nothing special (client), drag the
// window (caption), or resize it along an edge or corner.
enum class FrameHit { Client, Caption, Top, TopLeft, TopRight, Left, Right, Bottom, BottomLeft, BottomRight };

struct FrameProbe {
    QSize clientSize;        // window size in physical pixels
    QPoint point;            // cursor in physical pixels, window coordinates
    qreal devicePixelRatio = 1.0;
    bool maximised = false;
    bool barVisible = false;
    QRect bar;               // title bar in logical window coordinates
    QRect buttons;           // its caption buttons, logical window coordinates (stay client area)
};

// The bands are physical pixels so that the grab area stays the same on every scale; the caption
// is tested in logical pixels because that is how the bar lays itself out.
constexpr int frameEdgeBand = 5;
constexpr int frameCornerBand = 12;

FrameHit frameHitTest(const FrameProbe &probe);

// The desktop-side half of our own window frame: a frameless top-level window whose edges resize
// and whose caption moves it, through the window system's interactive move and resize.
class WindowFrame : public QObject
{
    Q_OBJECT
public:
    // Makes window frameless and starts handling its edges; bar (may be null) is its caption,
    // whose rightmost buttonsWidth pixels hold buttons that stay ordinary client area.
    static WindowFrame *attach(QWidget *window, QWidget *bar, int buttonsWidth = 0);
    static WindowFrame *of(const QWidget *window);

    // Caption colours and round corners belong to the compositor here: nothing to do.
    static void setColors(QWidget *window, bool dark, unsigned caption, unsigned text, unsigned border);

    FrameHit hitAt(QPoint logicalPos) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowFrame(QWidget *window, QWidget *bar, int buttonsWidth);
    void watchHandle();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_bar;
    int m_buttonsWidth = 0;
    QPointer<QWindow> m_handle;
    bool m_cursorSet = false;
};
