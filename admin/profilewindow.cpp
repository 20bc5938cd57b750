/*
 * Shows one InfoPanel as a card over a top-level window and reuses that card for later requests.
 * showChat and showUser both go through ensure, which finds or makes the window's card, and then
 * hand the id to the panel. The panel's signals come back through the constructor's connections:
 * choosing a chat or a message is passed on first and closes the card afterwards.
 */
#include "admin/profilewindow.h"
#include "core/accountsession.h"

#include "admin/infopanel.h"

#include <QEvent>
#include <QFrame>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

ProfileWindow::ProfileWindow(QWidget *parent)
    : ModalCard(parent, 0.34, true)
{
    setObjectName(QStringLiteral("profileWindow"));
    panel = new InfoPanel(static_cast<QWidget *>(card));
    panel->setMaximumWidth(16777215);
    layout->addWidget(panel);
    // The panel fills the card edge to edge; its corners are the card's round ones.
    panel->installEventFilter(this);
    connect(panel, &InfoPanel::closeAsked, this, &QWidget::close);
    connect(panel, &InfoPanel::openChat, this, [this](const QString &id) {
        emit openChat(id);
        close();
    });
    connect(panel, &InfoPanel::goToMessage, this, [this](const QString &id, const QString &messageId) {
        emit goToMessage(id, messageId);
        close();
    });
}

ProfileWindow::~ProfileWindow() = default;

bool ProfileWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == panel && event->type() == QEvent::Resize) {
        QPainterPath path;
        path.addRoundedRect(QRectF(panel->rect()), 16, 16);
        // A mask is a fixed region that does not follow the widget's size, so it is cut again at
        // each resize.
        panel->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    return ModalCard::eventFilter(watched, event);
}

ProfileWindow *ProfileWindow::ensure(QWidget *anchor)
{
    QWidget *top = anchor ? anchor->window() : nullptr;
    // Without an anchor there is no window to cover; showChat and showUser then return null too.
    if (!top)
        return nullptr;
    ProfileWindow *w = top->findChild<ProfileWindow *>(QString(), Qt::FindDirectChildrenOnly);
    if (!w) {
        w = new ProfileWindow(top);
        AccountSession::adopt(w);
        w->show();
    }
    w->raise();
    w->setFocus(Qt::OtherFocusReason);
    return w;
}

ProfileWindow *ProfileWindow::showChat(QWidget *anchor, const QString &chatId)
{
    ProfileWindow *w = ensure(anchor);
    if (w)
        w->panel->showChat(chatId);
    return w;
}

ProfileWindow *ProfileWindow::showUser(QWidget *anchor, const QString &userId)
{
    ProfileWindow *w = ensure(anchor);
    if (w)
        w->panel->showUser(userId);
    return w;
}

QString ProfileWindow::shownChatId() const
{
    return panel->chatId;
}

QString ProfileWindow::shownUserId() const
{
    return panel->userId;
}
