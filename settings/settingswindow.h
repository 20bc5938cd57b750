#pragma once

#include "ui/modalcard.h"

class QFrame;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

// Reads the "notify" setting (default on).
bool notificationsEnabled();

// The settings card over the main window: account, notifications, look, about.
class SettingsWindow : public ModalCard
{
    Q_OBJECT
public:
    // Raises the open card, or builds and shows one.
    static SettingsWindow *open(QWidget *parent);

    // 1 account, 2 notifications, 3 privacy, 4 devices, 5 theme, 6 VIP, 7 account with the
    // birthday picker, 8 data, 9 interface, 10 coins, 11 business, 12 questions, 13 about,
    // 14 policy; any other number does nothing.
    void openPage(int page);
    int currentPage() const { return page; }
    // The card itself (without the shade), for pictures of it.
    QFrame *cardFrame() const { return card; }

Q_SIGNALS:
    void signOut();
    void switchAccount(const QString &userId);
    void addAccount();
    void openUser(const QString &username);

private:
    explicit SettingsWindow(QWidget *parent);
    void build();
    QWidget *rootPage();
    QWidget *accountPage();
    QWidget *notificationsPage();
    QWidget *themePage();
    QWidget *aboutPage();
    QWidget *laterPage(const QString &title);
    void applyStyle();

    QWidget *content = nullptr;
    QLabel *heading = nullptr;
    QStackedWidget *pages = nullptr;
    int page = 0;
};
