#include "compose/sendmenu.h"

#include "ui/icons.h"
#include "ui/theme.h"

SendMenu::SendMenu(QWidget *parent) : QMenu(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

SendMenu *SendMenu::open(QWidget *from, const QRect &anchor, const QString &preview, bool effects, bool vip,
                         const QList<Item> &items)
{
    Q_UNUSED(effects);
    Q_UNUSED(vip);
    auto *menu = new SendMenu(from);
    menu->preview = preview;
    const Theme &t = Theme::instance();
    for (const Item &item : items) {
        QAction *a = menu->addAction(tintedIcon(item.icon, t.subtext, t.accent), item.label);
        const std::function<void()> run = item.run;
        connect(a, &QAction::triggered, menu, [run] {
            if (run)
                run();
        });
    }
    menu->addSeparator();
    QAction *send = menu->addAction(tintedIcon(QStringLiteral("send"), t.accent, t.accent), QStringLiteral("Отправить"));
    connect(send, &QAction::triggered, menu, [menu] {
        if (menu->onSend)
            menu->onSend(QString());
    });
    const QSize hint = menu->sizeHint();
    menu->popup(QPoint(anchor.right() - hint.width(), anchor.top() - hint.height() - 6));
    return menu;
}
