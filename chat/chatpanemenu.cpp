// The chat's menu from the header: profile, search, sound, pin and removal of the chat.

#include "chat/chatpane.h"

#include "chat/searchbar.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QCursor>
#include <QMenu>
#include <QMessageBox>

void ChatPane::chatMenu()
{
    Store *store = Store::instance();
    const Chat *c = store->chat(chatId);
    if (!c)
        return;
    const QString id = c->id;
    const bool muted = c->isMuted;
    const bool pinned = c->isPinned;
    const bool direct = c->isDirect();
    const bool owner = c->myRole == QLatin1String("Owner");
    const Theme &t = Theme::instance();
    QMenu menu(this);
    connect(menu.addAction(tintedIcon(QStringLiteral("info"), t.subtext), QStringLiteral("Информация")), &QAction::triggered,
            this, &ChatPane::infoAsked);
    connect(menu.addAction(tintedIcon(QStringLiteral("search"), t.subtext), QStringLiteral("Поиск")), &QAction::triggered,
            this, [this] {
        if (!currentKey.isEmpty())
            searchBar->open(currentKey);
    });
    connect(menu.addAction(tintedIcon(muted ? QStringLiteral("unmute") : QStringLiteral("mute"), t.subtext),
                           muted ? QStringLiteral("Включить звук") : QStringLiteral("Без звука")),
            &QAction::triggered, this, [id, muted] { Store::instance()->setMuted(id, !muted); });
    connect(menu.addAction(tintedIcon(QStringLiteral("pin"), t.subtext), pinned ? QStringLiteral("Открепить") : QStringLiteral("Закрепить")),
            &QAction::triggered, this, [id, pinned] { Store::instance()->setPinned(id, !pinned); });
    menu.addSeparator();
    const QString removal = direct || owner ? QStringLiteral("Удалить чат") : QStringLiteral("Покинуть");
    QAction *remove = menu.addAction(tintedIcon(QStringLiteral("delete"), t.danger), removal);
    connect(remove, &QAction::triggered, this, [this, id, direct, owner, removal] {
        if (QMessageBox::question(this, removal, removal == QStringLiteral("Покинуть") ? QStringLiteral("Покинуть этот чат?")
                                                                                     : QStringLiteral("Удалить этот чат?"),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
            != QMessageBox::Yes)
            return;
        if (direct || owner)
            Store::instance()->deleteChat(id);
        else
            Store::instance()->leave(id);
        openChat(QString());
        Q_EMIT closedByEsc();
    });
    menu.exec(QCursor::pos());
}
