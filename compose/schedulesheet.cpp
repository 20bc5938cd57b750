#include "compose/schedulesheet.h"

#include "core/clock.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace ScheduleSheet {

void open(QWidget *from, std::function<void(const QDateTime &when, bool silent)> done)
{
    auto *sheet = new QDialog(from ? from->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(QStringLiteral("Отложенная отправка"));
    auto *box = new QVBoxLayout(sheet);
    auto *when = new QDateTimeEdit(sheet);
    const QDateTime now = Clock::instance().now();
    when->setDisplayFormat(QStringLiteral("d MMMM yyyy, HH:mm"));
    when->setMinimumDateTime(now);
    when->setMaximumDateTime(now.addDays(365));
    when->setDateTime(now.addSecs(3600));
    when->setCalendarPopup(true);
    box->addWidget(when);
    auto *silent = new QCheckBox(QStringLiteral("Придёт без звука"), sheet);
    box->addWidget(silent);
    auto *buttons = new QDialogButtonBox(sheet);
    buttons->addButton(QStringLiteral("Отправить"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    box->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, sheet, [sheet, when, silent, done] {
        QDateTime chosen = when->dateTime();
        const QDateTime current = Clock::instance().now();
        if (chosen < current)
            chosen = current;
        const bool quiet = silent->isChecked();
        sheet->close();
        if (done)
            done(chosen, quiet);
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::close);
    sheet->open();
}

} // namespace ScheduleSheet
