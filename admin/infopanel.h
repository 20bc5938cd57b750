#pragma once

// The profile of a user, a direct chat, a group, a channel or a topic: a scrollable panel with
// a photo header, action buttons, information rows, gifts, shared media and members. The body
// is built afresh whenever the target or the data behind it changes; inside it the user can walk
// from a group to a member and back.
//
// Split by concern: infopanel.cpp (target, history, rebuild frame), infopanelcontent.cpp (the
// body), infopanelextras.cpp (what is fetched besides the store), infopanelactions.cpp (member
// menu, leave, block, report, open a direct chat).

#include "core/model.h"
#include "services/away.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <functional>

class MediaList;
class QScrollArea;
class QVBoxLayout;
class Timer;

class InfoPanel : public QWidget
{
    Q_OBJECT
public:
    explicit InfoPanel(QWidget *parent);
    ~InfoPanel() override;

    QSize sizeHint() const override { return {340, 600}; }

    void showChat(const QString &chatId);
    void showUser(const QString &userId);
    void setTarget(const QString &chatId, const QString &userId);
    // Asks for a rebuild on the next turn of the event loop; many requests in one turn give one.
    void rebuild();
    // Builds the body now.
    void rebuildNow();
    void applyStyle();

    // The chat the panel describes; for a user without a direct chat, one composed for them.
    Chat currentChat() const;
    void loadExtras();

    // How long "Написать" waits for a newly created direct chat to show up in the chat list.
    static constexpr int directWaitMs = 15000;

    QString chatId;
    QString userId;
    QList<QPair<QString, QString>> history; // (chat id, user id), newest last
    QJsonObject user;
    QJsonArray gifts;
    bool blocked = false;
    away::Public away;
    bool showWeek = false;
    QString inviteLink;
    int mediaTab = 0;
    QScrollArea *scroll = nullptr;
    QWidget *body = nullptr;
    QWidget *holder = nullptr; // the scroll area's widget; the current body is its only shown child
    MediaList *media = nullptr;

    // Bumped by every setTarget: answers carry the serial they were asked under, so a late answer
    // about an earlier person (two people without a direct chat share the empty chat id) is dropped.
    quint64 targetSerial = 0;
    int rebuildCount = 0;             // bodies built so far (for tests and the benchmark)
    QString waitingDirect;            // user whose new direct chat "Написать" waits for

    void memberMenu(const Person &member);
    void openDirect(const QString &userId);
    void leaveChat(const QString &chatId, const QString &title, bool channel);
    void toggleBlock(const QString &userId, const QString &title);
    // Sends what toggleBlock decided (asked first when blocking).
    void setBlocked(const QString &segment, const QString &userId, bool block);
    void report(const QString &userId, const QString &chatId);
    void moreMenu(QWidget *anchor, const QString &userId, const QString &title, const QString &chatId);
    // Shows the member's profile with the current target on the back history.
    void openMember(const QString &memberId);
    void goBack();

Q_SIGNALS:
    void closeAsked();
    void openChat(const QString &chatId);
    void goToMessage(const QString &chatId, const QString &messageId);

private:
    void buildContent(QVBoxLayout *bodyLayout, const Chat &chat);
    void retire(QWidget *oldBody);
    void sweep();
    void openPhotos(const QStringList &urls, int index);

    Timer *rebuildTimer = nullptr;
    Timer *directTimer = nullptr;
    QMetaObject::Connection directWait;
    QList<QPointer<QWidget>> retired;
    QString mediaChat; // the chat `media` lists
    int keptScroll = 0;
};
