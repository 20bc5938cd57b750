#pragma once

#include <QDateTime>

#include <functional>

class QWidget;

// Picking the moment of a scheduled message: day, hour and minute (never before now) and the
// "Придёт без звука" switch.
namespace ScheduleSheet {

// Calls done(local date-time, silent) when the user confirms; nothing when the sheet is closed.
void open(QWidget *from, std::function<void(const QDateTime &when, bool silent)> done);

} // namespace ScheduleSheet
