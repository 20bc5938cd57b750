#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

class QImage;
class QMenu;
class QPainter;
class Timer;

// One round button of the call window's row, computed afresh from the call's state.
struct CallButton
{
    QString id;
    QString label;
    QRectF rect;
    bool danger = false;
    bool accept = false;
    bool on = false;
};

// The small always-on-top window of a one-to-one call: the peer, the status or duration, the
// remote video and the user's own preview, and the round controls. It only shows Calls and acts
// through it. Its colours are the same in the light and the dark look. Two forms: the full view
// (400 × 640) and a pill-shaped bar (300 × 64).
class CallWindow : public QWidget
{
    Q_OBJECT
public:
    // Connects the one window of the process to Calls; the main window calls it once.
    static void install();
    // The window, once a call has asked for it (tests and pictures).
    static CallWindow *current();
    ~CallWindow() override;

    void setCompact(bool on);
    bool isCompact() const { return compact; }
    QString statusText() const;
    QList<CallButton> buttons() const;
    void press(const QString &id);
    // Paints the whole window into a painter (paintEvent does this; benchmarks call it directly).
    void paintAll(QPainter &painter);
    // The device menu as it opens now (the caller owns it).
    QMenu *deviceMenu();

    bool soundMuted = false;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    CallWindow();
    static void showAsked();
    static void scheduleHide();
    void expand();
    void paintFull(QPainter &p);
    void paintCompact(QPainter &p);
    void paintTopIcons(QPainter &p);
    void paintRow(QPainter &p);
    void paintCompactButtons(QPainter &p);
    void openDeviceMenu();
    void openVolumePopup();
    QRectF zone(const QString &id) const;

    Timer *tickTimer = nullptr;
    bool compact = false;
    QRect savedGeometry;
    QPoint pressPos;
    QPoint dragOffset;
    bool dragging = false;
    QString hoverId;
    QElapsedTimer clock;
    Timer *animTimer = nullptr;
};

// The call's duration: "m:ss" below an hour, "h:mm:ss" from then on.
QString formatDuration(int seconds);
// Draws image so that it covers rect (cut at the sides or top and bottom), mirrored if asked.
void drawCover(QPainter &painter, const QRectF &rect, const QImage &image, bool mirrored);
