#pragma once

#include <QObject>
#include <QPointer>

// Where a window below the main window asks the shell to take the user: the settings window at a
// page. The shell owns the one navigator and opens (and wires) the settings window itself, so it is
// the same window whoever asks. Without a shell (the sign-in page, tests) asking does nothing.
class Navigator : public QObject
{
    Q_OBJECT
public:
    // The settings pages a window elsewhere may ask for, by the settings window's own numbers.
    enum SettingsPage { RootPage = 0, VipPage = 6, CoinsPage = 10 };

    explicit Navigator(QObject *parent = nullptr);
    ~Navigator() override;

    // The shell's navigator, or null while there is none.
    static Navigator *instance();

    static void openSettings(SettingsPage page);

Q_SIGNALS:
    void settingsAsked(int page);
};
