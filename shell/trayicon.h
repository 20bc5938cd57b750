#pragma once

#include "core/model.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class AccountSession;
class QMenu;
class QSystemTrayIcon;
class QWidget;
class Timer;

// The tray icon of the main window and the desktop notifications it carries: a balloon with the
// sender's avatar for every incoming message the notification settings let through, and the
// taskbar alert (on Linux the window's urgency hint). Messages that come within a fifth of a
// second of the last balloon wait: at the end of each fifth of a second the next chat's newest
// message shows, direct messages and mentions first, checked again against mute and the settings.
// A notice belongs to the account it came for: when that account ends, what waits is dropped and
// a click on its balloon only brings the window forward.
//
// How the main window uses it:
//   tray = new TrayIcon(this);                       // at construction; the icon docks once the
//                                                    // window has painted (at once if it stays hidden)
//   tray->shownChat = [this] { return chatPane->currentChatId(); };
//   connect(tray, &TrayIcon::showAsked, this, &MainWindow::bringToFront);
//   connect(tray, &TrayIcon::quitAsked, this, &MainWindow::quitApp);
//   connect(tray, &TrayIcon::openAsked, this, <open the chat: ChatList::setCurrent, ChatPane::openChat>);
//   connect(Store::instance(), &Store::incoming, tray, &TrayIcon::notifyIncoming);
//   in updateTitle: tray->setToolTip(...);
//   in closeEvent: hide to the tray only when tray->available().
//   "--notify=": tray->showNotice(chat, title, body, avatar, name, colorKey, ring).
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    // The notification switches of the settings, all on by default.
    struct Settings {
        bool notify = true;    // chats that are not muted
        bool mentions = true;  // a mention notifies even in a muted chat or with notify off
        bool preview = true;   // off: the balloon says only "Новое сообщение"
        bool flash = true;     // taskbar alert with every balloon
        static Settings read();
    };

    struct Notice {
        QString chatId;
        QString title;
        QString body;
        QString avatarUrl;
        QString name;
        QString colorKey;
        QString ring;
    };

    explicit TrayIcon(QWidget *window);
    ~TrayIcon() override;

    // Both are made on first use (the icon docks after the window's first paint).
    QSystemTrayIcon *icon();
    QMenu *menu();
    // The icon's tool tip, kept for an icon not yet made.
    void setToolTip(const QString &text);
    // The desktop has a tray and the icon is in it: only then may closing the window hide it.
    bool available() const;
    QString noticeChatId() const { return m_noticeChatId; }

    // Which chat the window's pane shows (empty: none); set by the main window.
    std::function<QString()> shownChat;

    // What a message raises, or nothing: the rule of the notification settings, mute and mention.
    // It does not look at whether the chat is open in an active window (notifyIncoming does).
    static std::optional<Notice> compose(const Chat &chat, const Message &message,
                                         const Person &me, const Settings &settings);
    // The balloon text as handed to the desktop.
    static QString balloonText(const QString &body);
    // The 96 x 96 balloon icon: the avatar picture when it is cached, else the initials.
    static QImage noticeIcon(const Notice &notice);

    void notifyIncoming(const Chat &chat, const Message &message);
    void showNotice(const Chat &chat, const QString &title, const QString &body,
                    const QString &avatarUrl, const QString &name, const QString &colorKey,
                    const QString &ring);

Q_SIGNALS:
    void showAsked();                     // bring the window to the front
    void quitAsked();                     // end the program
    void openAsked(const QString &chatId); // after showAsked: the chat of the clicked balloon
    // Emitted each time a balloon is handed to the desktop (tests and automation listen).
    void balloonShown(const QString &title, const QString &text, const QImage &icon);
    void alertRaised(); // the taskbar entry was asked to flash

private:
    struct Waiting {
        Chat chat;
        Message message;
        bool important = false; // a direct message or a mention
    };

    void present(const Notice &notice);
    void showPending();
    void forgetAccount();
    // The account the notice came for is still the one signed in (none: a program notice).
    bool stillCurrent(const QPointer<AccountSession> &session, bool forSession) const;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void dock();

    QWidget *m_window = nullptr;
    QSystemTrayIcon *m_icon = nullptr;
    QMenu *m_menu = nullptr;
    QString m_toolTip = QStringLiteral("ВорнАрдис");
    QString m_noticeChatId;
    QPointer<AccountSession> m_noticeSession; // whose balloon is shown
    bool m_noticeForSession = false;
    // Messages coming faster than a balloon can be read: one entry per chat (its newest message,
    // unless an earlier one was a mention), shown one an interval.
    Timer *m_gather = nullptr; // runs from a balloon to the end of its interval
    QList<Waiting> m_waiting;
};
