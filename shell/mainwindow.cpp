#include "shell/mainwindow.h"

#include <QStackedWidget>

MainWindow::MainWindow()
    : QMainWindow(nullptr)
{
    setWindowTitle(QStringLiteral("VornArdis"));
    setMinimumSize(800, 560);
    resize(1100, 720);
    m_pages = new QStackedWidget(this);
    setCentralWidget(m_pages);
}

MainWindow::~MainWindow() = default;

void MainWindow::bringToFront()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}
