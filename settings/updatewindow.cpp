#include "settings/updatewindow.h"

#include "settings/updater.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace UpdateWindow {

void open(QWidget *parent)
{
    Updater *updater = Updater::instance();
    const QString text = updater->state == Updater::Available
                             ? QStringLiteral("Доступна версия %1.").arg(updater->version)
                             : (updater->statusText.isEmpty()
                                    ? QStringLiteral("Установлена последняя версия %1").arg(QCoreApplication::applicationVersion())
                                    : updater->statusText);
    QMessageBox::information(parent, QStringLiteral("Обновление"), text);
}

} // namespace UpdateWindow
