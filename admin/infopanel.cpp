#include "admin/infopanel.h"

#include "admin/medialist.h"
#include "chat/imageviewer.h"
#include "core/clock.h"
#include "store/store.h"
#include "ui/scrollthumb.h"
#include "ui/theme.h"

#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

InfoPanel::InfoPanel(QWidget *parent)
    : QWidget(parent)
{
    setMinimumWidth(320);
    setMaximumWidth(400);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("profileScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->addWidget(scroll, 1);
    // Bodies come and go inside one holder, so a rebuild never moves a whole tree of widgets
    // from one parent to another (each move re-polishes every widget in it).
    holder = new QWidget;
    holder->setObjectName(QStringLiteral("bodyHolder"));
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->setSpacing(0);
    scroll->setWidget(holder);
    ScrollThumb::attach(scroll);

    // Hub events arrive in bursts (every incoming message replaces the chat list): the body is
    // built once per turn of the event loop, however many of them came.
    rebuildTimer = new Timer(this);
    rebuildTimer->setSingleShot(true);
    rebuildTimer->setInterval(0);
    connect(rebuildTimer, &Timer::timeout, this, &InfoPanel::rebuildNow);
    directTimer = new Timer(this);
    directTimer->setSingleShot(true);
    connect(directTimer, &Timer::timeout, this, [this] {
        disconnect(directWait);
        waitingDirect.clear();
        emit Store::instance()->problem(QStringLiteral("Чат не открылся: сервер не прислал его вовремя"));
    });

    connect(Store::instance(), &Store::chatsChanged, this, &InfoPanel::rebuild);
    connect(&Theme::instance(), &Theme::changed, this, [this] {
        applyStyle();
        rebuild();
    });
    applyStyle();
}

InfoPanel::~InfoPanel()
{
    disconnect(directWait);
}

void InfoPanel::applyStyle()
{
    const Theme &t = Theme::instance();
    static const char *const rules =
        "InfoPanel, #body, #bodyHolder { background: %1; }"
        "QLabel { color: %2; font-size: 14px; }"
        "QLabel#title { font-size: 16px; font-weight: 600; }"
        "QLabel#name { font-size: 20px; font-weight: 700; }"
        "QLabel#muted { color: %3; font-size: 12px; }"
        "QLabel#sub { color: %3; font-size: 13px; }"
        "QLabel#online { color: %7; font-size: 13px; }"
        "QLabel#small { color: %7; font-size: 12px; font-weight: 600; }"
        "QLabel#dangerSmall { color: %6; font-size: 12px; font-weight: 600; }"
        "QLabel#heading { color: %7; font-size: 13px; font-weight: 600; padding: 12px 4px 2px 4px; }"
        "QLabel#role { color: %7; font-size: 12px; }"
        "QPushButton { border: none; border-radius: 10px; padding: 9px 14px; font-size: 14px; text-align: left; color: %2; background: %4; }"
        "QPushButton:hover { background: %5; }"
        "QFrame#hot, QFrame#cold { background: transparent; border-radius: 10px; }"
        "QFrame#hot:hover { background: %5; }"
        "QPushButton#action { background: %4; border-radius: 12px; padding: 0; }"
        "QPushButton#action:hover { background: %5; }"
        "QPushButton#icon { text-align: center; background: transparent; padding: 0; }"
        "QPushButton#icon:hover { background: %5; border-radius: 16px; }"
        "QPushButton#danger { color: %6; background: transparent; }"
        "QPushButton#danger:hover { background: %5; }"
        "QPushButton#member { background: transparent; padding: 4px 6px; border-radius: 10px; }"
        "QPushButton#member:hover { background: %5; }"
        "QFrame#card { background: %4; border-radius: 14px; }";
    setStyleSheet(QString::fromUtf8(rules).arg(t.window.name(), t.text.name(), t.muted.name(), t.panel.name(),
                                               t.control.name(), t.danger.name(), t.accent.name()));
}

void InfoPanel::showChat(const QString &id)
{
    history.clear();
    setTarget(id, QString());
}

void InfoPanel::showUser(const QString &id)
{
    history.clear();
    setTarget(QString(), id);
}

void InfoPanel::setTarget(const QString &newChatId, const QString &newUserId)
{
    userId = newUserId;
    QString candidate = newChatId;
    if (!userId.isEmpty())
        for (const Chat &c : Store::instance()->chats)
            if (c.isDirect() && c.peerId == userId)
                candidate = c.id;
    if (candidate != chatId)
        mediaTab = 0;
    chatId = candidate;
    user = QJsonObject();
    gifts = QJsonArray();
    blocked = false;
    inviteLink.clear();
    ++targetSerial;
    rebuildNow();
    // A new target starts at the top, whatever the rebuild meant to restore.
    keptScroll = 0;
    scroll->verticalScrollBar()->setValue(0);
    loadExtras();
}

void InfoPanel::openMember(const QString &memberId)
{
    history.append({userId.isEmpty() ? chatId : QString(), userId});
    setTarget(QString(), memberId);
}

void InfoPanel::goBack()
{
    if (history.isEmpty())
        return;
    const QPair<QString, QString> entry = history.takeLast();
    setTarget(entry.first, entry.second);
}

void InfoPanel::rebuild()
{
    if (!rebuildTimer->isActive())
        rebuildTimer->start();
}

void InfoPanel::rebuildNow()
{
    rebuildTimer->stop();
    const Chat chat = currentChat();
    if (chat.id.isEmpty() && chat.peerId.isEmpty())
        return;
    const int kept = scroll->verticalScrollBar()->value();

    // The shared-media list survives a rebuild of the same chat with its pages; only a new chat
    // starts a new one.
    if (media && (chat.id.isEmpty() || chat.id != mediaChat)) {
        media->deleteLater();
        media = nullptr;
    }

    QWidget *old = body;
    if (old) {
        holder->layout()->removeWidget(old);
        old->hide();
    }
    auto *fresh = new QWidget(holder);
    fresh->setObjectName(QStringLiteral("body"));
    auto *bodyLayout = new QVBoxLayout(fresh);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    body = fresh;
    buildContent(bodyLayout, chat);
    holder->layout()->addWidget(fresh);
    fresh->show();
    ++rebuildCount;
    retire(old);
    // The new body has its height only after the layout ran: the scroll position of the same
    // target comes back on the next turn.
    keptScroll = kept;
    Timer::singleShot(0, this, [this] { scroll->verticalScrollBar()->setValue(keptScroll); });
}

void InfoPanel::retire(QWidget *old)
{
    if (!old)
        return;
    // The old body may hold the widget whose handler is running right now (a member row that
    // opened the member, the mute button, a menu's owner): it is hidden now and deleted when no
    // handler can be inside it any more.
    old->hide();
    retired.append(old);
    Timer::singleShot(0, this, [this] { sweep(); });
}

void InfoPanel::sweep()
{
    // A menu opened from a row of an old body is still up: the row stays until the menu goes.
    for (QMenu *menu : findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly))
        if (menu->isVisible()) {
            Timer::singleShot(50, this, [this] { sweep(); });
            return;
        }
    const QList<QPointer<QWidget>> dead = std::exchange(retired, {});
    for (const QPointer<QWidget> &w : dead)
        delete w.data();
}

void InfoPanel::openPhotos(const QStringList &urls, int index)
{
    ImageViewer::open(this, urls, index);
}
