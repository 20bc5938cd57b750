#pragma once

#include <QWidget>

class QLabel;
class Timer;

// The window of a one-to-one call: who, the call's state and the hang-up button.
class CallWindow : public QWidget
{
    Q_OBJECT
public:
    // Creates the window once, shows it when a call needs it and hides it after the call.
    static void install();

private:
    CallWindow();
    void sync();
    void applyStyle();

    QLabel *name = nullptr;
    QLabel *status = nullptr;
    Timer *ticker = nullptr;
};
