#pragma once

#include <QMainWindow>
#include <QPointer>

class AccountSession;
class ChatList;
class ChatPane;
class FloatingPlayer;
class FolderBar;
class LoginView;
class MusicView;
class SettingsWindow;
class QLabel;
class QLineEdit;
class QSplitter;
class QStackedWidget;
class SideTop;
class StoriesBar;
class Timer;
class TitleBar;
class TrayIcon;

// The program's one top-level window: the sign-in page, or the chat list beside the open chat
// (or the music page). It owns signing in and out, switching accounts, the toast, the title
// with the unread count and the command-line automation.
class MainWindow : public QMainWindow
{
public:
    MainWindow();
    ~MainWindow() override;

    // Shows the window restored, raised and focused (a second launch, a tray click).
    void bringToFront();

    // For tests and automation.
    LoginView *signInPage() { return ensureLoginView(); }
    QWidget *mainPageWidget() const { return mainPage; }
    bool onMainPage() const;
    ChatList *chatListWidget() const { return chatList; }
    // Made here when asked before the first frame made it; null while the main page was never
    // entered.
    ChatPane *chatPaneWidget();
    // Made here when asked before the window first paints; null while the main page was never
    // entered.
    QLineEdit *searchField() { return mainPage ? ensureSearch() : nullptr; }
    QSplitter *splitterWidget() const { return splitter; }
    QLabel *toastWidget() const { return toastLabel; }
    StoriesBar *storiesBarWidget() const { return storiesBar; }
    QStackedWidget *rightColumn() const { return contentStack; }
    TrayIcon *trayIcon() const { return tray; }
    // The signed-in account's session; null on the sign-in page.
    AccountSession *accountSession() const;
    SideTop *sideTopWidget() const { return sideTop; }

    void toast(const QString &text, int ms);
    void signOut();
    void switchAccount(const QString &userId);
    void addAccount();
    void openDirect(const QString &userId);
    void openUsername(const QString &name);
    void openChat(const QString &chatId);
    void showMainMenu(const QPoint &globalPos);

    // Default geometry on a screen with this available area.
    static QRect defaultGeometry(const QRect &available);
    // Default splitter sizes for a window this wide.
    static QList<int> defaultSplit(int windowWidth);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    void changeEvent(QEvent *event) override;

private:
    // The chat list and the frame of the main page, built the first time they are needed (the
    // first entry to the main page): a start on the sign-in page pays for none of them.
    void ensureMainPage();
    // The sign-in page, made when first needed: a start with a kept session goes straight to the
    // main page and may never show it.
    LoginView *ensureLoginView();
    void buildMainPage();
    void restoreSplit();
    void restoreGeometryOrDefault();
    void enterMainPage();
    // Makes the session of the account the session store holds now, and ties the main page's
    // views to it.
    void beginSession();
    // Ends the signed-in account in one step (its session), then shows the sign-in page or the
    // main page of the account that follows.
    void backToLogin();
    void askJoin(const QString &chatId, const QString &name, bool channel);
    void openWhenListed(const QString &chatId);
    void showProfile(const QString &chatId, const QString &userId);
    void updateTitle();
    void updateFloatingPlayer();
    void quitApp();
    void applyStyle();
    // The settings window's one owner: every way in (the menu, the pack window, the gift
    // dialog, automation) opens it here, wired to the account actions; page 0 is the root page.
    SettingsWindow *openSettings(int page = 0);
    // The chat pane and the music page come after the first frame, or when asked for before it.
    ChatPane *ensureChatPane();
    QLineEdit *ensureSearch();
    // Null when no account is signed in.
    MusicView *makeMusicView();
    void showChats();
    void showMusic();
    void newChat(int kind);
    void startHubAfterFirstFrame();
    void readAutomationFirst();
    void readAutomationSecond();
    void openFromArgument(const QString &text);
    void groupTest(const QString &path);
    void callSelfTest(const QString &path);

    QPointer<AccountSession> session;
    QLabel *toastLabel = nullptr;
    Timer *toastTimer = nullptr;
    TitleBar *titleBar = nullptr;
    bool shownOnce = false;
    QSplitter *splitter = nullptr;
    QStackedWidget *pages = nullptr;
    LoginView *loginView = nullptr;
    QWidget *mainPage = nullptr;
    ChatList *chatList = nullptr;
    FolderBar *folderBar = nullptr;
    QLineEdit *search = nullptr;
    QWidget *searchWrap = nullptr;
    ChatPane *chatPane = nullptr;
    QWidget *noChat = nullptr; // in the chat pane's place until the pane is made
    bool painted = false;      // the window has shown its first frame
    QPointer<MusicView> musicView; // one per account, made after its main page's first frame
    QStackedWidget *contentStack = nullptr;
    TrayIcon *tray = nullptr;
    bool quitting = false;
    FloatingPlayer *floatingPlayer = nullptr;
    bool floatingDismissed = false;
    SideTop *sideTop = nullptr;
    StoriesBar *storiesBar = nullptr;
    QWidget *logoBar = nullptr;
    bool hubWatched = false;
    bool hubAfterFirstFrame = false; // the account's hub opens once the first frame has shown
    bool requiredUpdateShown = false;
};
