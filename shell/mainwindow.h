#pragma once

#include <QMainWindow>

class QStackedWidget;

// The program's one top-level window: the sign-in page, then the chat list beside the open chat.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // Shows the window restored, raised and focused (a second launch, a tray click, a notification).
    void bringToFront();

private:
    QStackedWidget *m_pages = nullptr;
};
