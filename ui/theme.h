#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QString>
#include <QTime>

class Timer;

// One row of the colour-set table. "classic" carries only an accent: it stands for the built-in
// palette, so its light and dark colours stay invalid.
struct ColorSet {
    QString key;
    QString title;
    QColor accent;
    struct Light {
        QColor window, panel, border, bubbleIn, bubbleOut, chatBackground;
    } light;
    struct Dark {
        QColor window, panel, bubbleIn, bubbleOut, chatBackground;
    } dark;
};

// The process-wide appearance: the look (light or dark), the palette every self-painting widget
// reads, sizes and fonts. Widgets read the public members on every paint and repaint on changed.
class Theme : public QObject
{
    Q_OBJECT
public:
    static Theme &instance();
    // The program uses instance(); a separate Theme reads the settings afresh (tests do this to
    // check start-up decisions).
    explicit Theme(QObject *parent = nullptr);
    ~Theme() override;
    static const QList<ColorSet> &colorSets();
    static QString emojiFamily();

    QFont font(int pixelSize, int weight) const;
    QString choice() const;

    void setColorSet(const QString &key);
    void setSize(const QString &key, int value);
    void setChoice(const QString &choice);
    void setNightSchedule(bool on, QTime from, QTime to);
    void setWallpaper(const QString &key);
    void refresh();
    void build(bool dark);

    // Whether the night window [from, to) holds now; a window whose end is before its start wraps
    // midnight, equal ends give a window that is never dark.
    static bool inNightWindow(QTime now, QTime from, QTime to);

    QColor window, panel, control, popup, border, hover, selection, text, subtext, muted, accent,
        onAccent, bubbleIn, bubbleOut, bubbleOutText, online, danger, badge, badgeMuted, chatBackground;
    bool dark = true;
    QString colorSet = QStringLiteral("classic");
    QString wallpaper = QStringLiteral("SUMERKI");
    int textPx = 15;
    int bubbleRadius = 16;
    int rowHeight = 72;
    int avatarSize = 52;
    bool nightSchedule = false;
    QTime nightFrom{22, 0};
    QTime nightTo{7, 0};
    Timer *clock = nullptr;

Q_SIGNALS:
    void changed();

private:
    bool systemIsDark() const;
    void storeLook();

    bool storing = false; // the look waits to be stored on the event loop's next turn
};
