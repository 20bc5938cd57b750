#include "calls/screenpicker.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWidget>

namespace ScreenPicker {

void pick(QWidget *near, std::function<void(bool, qint64)> done)
{
    auto *menu = new QMenu(near);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSection(QStringLiteral("Что показать"));
    const auto screens = QGuiApplication::screens();
    auto shared = std::make_shared<std::function<void(bool, qint64)>>(std::move(done));
    auto finish = [shared](bool window, qint64 id) {
        if (*shared) {
            auto fn = std::move(*shared);
            *shared = nullptr;
            fn(window, id);
        }
    };
    for (int i = 0; i < screens.size(); ++i) {
        const QSize size = screens.at(i)->size();
        QAction *a = menu->addAction(QStringLiteral("Экран %1 (%2×%3)").arg(i + 1).arg(size.width()).arg(size.height()));
        QObject::connect(a, &QAction::triggered, menu, [finish, i] { finish(false, i); });
    }
    QObject::connect(menu, &QObject::destroyed, [finish] { finish(false, -1); });
    const QPoint at = near ? near->mapToGlobal(near->rect().center()) : QPoint();
    menu->popup(at);
}

} // namespace ScreenPicker
