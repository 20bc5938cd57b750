#pragma once

#include "ui/modalcard.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The update card over the main window: the version change, what is new, progress, the state
// and the two actions (download, hide, cancel, retry, postpone, install).
class UpdateWindow : public ModalCard
{
    Q_OBJECT
public:
    static UpdateWindow *open(QWidget *w);
    ~UpdateWindow() override;

    void refresh();

    QLabel *plateLabel = nullptr;
    QLabel *notesLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QPushButton *primaryButton = nullptr;
    QPushButton *secondaryButton = nullptr;

private:
    explicit UpdateWindow(QWidget *parent);
    void primary();
    void secondary();
};

// The settings page's "Проверить обновления": opens the window, or says the program is current,
// or shows why the check failed. Every call gets exactly one answer.
void checkForUpdates(QWidget *w);
