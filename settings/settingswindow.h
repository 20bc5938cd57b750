#pragma once

#include "ui/modalcard.h"

#include <QJsonObject>

class QStackedWidget;
class QVBoxLayout;

// Reads the "notify" setting (default on).
bool notificationsEnabled();
// Writes or removes the autostart entry (the program hidden in the tray at session start).
void setAutostart(bool on);
// "512 КБ", "1.0 МБ", "1.50 ГБ".
QString sizeText(qint64 bytes);
// The local date ("d MMMM yyyy") until which the account of this "/users/me" object has VIP;
// empty when it has none.
QString vipExpiryText(const QJsonObject &me);
// The system's name for the version line and the feedback form.
QString deviceText();
// The root page's subtitle of "Темы и чаты".
QString themeSummary();
// A session row of the devices page: its status line ("в сети · Россия · 1.2.3.4") and its icon.
QString sessionStatus(const QJsonObject &session);
QString sessionIcon(const QString &deviceName);
// The product's web site (a build setting; the root page shows its host name).
QString siteAddress();

// The settings overlay of the main window: a stack of pages over a rounded card, the root page
// (profile header, accounts, the menu of pages, sign-out, version line) at the bottom. Pages
// are built on every visit and deleted on the way back.
class SettingsWindow : public ModalCard
{
    Q_OBJECT
public:
    ~SettingsWindow() override;

    // 1 account, 2 notifications, 3 privacy, 4 devices, 5 theme, 6 VIP, 7 account with the
    // birthday picker, 8 data, 9 interface, 10 coins, 11 business, 12 questions, 13 about,
    // 14 policy; any other number does nothing.
    void openPage(int page);
    void push(QWidget *page);
    void back();
    void loadMe();

    QStackedWidget *stack = nullptr;
    QJsonObject me;

    QWidget *rootPage();
    QWidget *accountPage();
    QWidget *notificationsPage();
    QWidget *interfacePage();
    QWidget *dataPage();
    QWidget *themePage();
    QWidget *aboutPage();
    QWidget *devicesPage();
    // Asks for the sessions and rebuilds list from the answer.
    void loadDevices(QVBoxLayout *list);
    QWidget *privacyPage();
    QWidget *vipPage();
    QWidget *awayPage();
    QWidget *businessPage();
    QWidget *coinsPage();
    QWidget *faqPage();
    QWidget *policyPage();
    // Asks for a free text under that topic and sends it with a description of this device.
    void feedback(const QString &topic);
    // The buying buttons: closes the window, then asks for the chat with the shop bot.
    void openShopBot();
    // headedPage with this window's back.
    QWidget *headedPage(const QString &title, QVBoxLayout **body);

Q_SIGNALS:
    void signOut();
    void switchAccount(const QString &userId);
    void addAccount();
    void openUser(const QString &username);

private:
    // The one way in is the main window's openSettings, which wires the account's actions to
    // the window; the tests' door (tests/settings/settingsdoor.h) opens it over a plain host.
    friend class MainWindow;
    friend struct SettingsDoor;
    // Raises the window already over parent's top-level window, or builds and shows one.
    static SettingsWindow *open(QWidget *parent);

    explicit SettingsWindow(QWidget *parent);
    void applyStyle();
    void pickAvatar();
    void uploadAvatar(const QString &file);
};

// Photo requests of the profile header; replies are dropped once the window is gone.
void setMainPhoto(SettingsWindow *window, const QString &url);
void deletePhoto(SettingsWindow *window, const QString &url);
