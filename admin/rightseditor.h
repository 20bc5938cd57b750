#pragma once

// The two rights masks of a group or channel and their editors' tables: what one administrator
// may do, and what every ordinary member of a group may do. Bits an editor does not show (admin
// bit 0x8, member bits above 0x80) belong to the service; a save keeps them as they were.

#include <QList>
#include <QString>

namespace rights {

struct Row
{
    int bit;
    QString text;
};

// One check box per row, in this order.
const QList<Row> &adminRightRows();
const QList<Row> &memberPermissionRows();
// The slow-mode choices: text and interval in seconds.
const QList<Row> &slowModeChoices();

// The bits an editor with these rows shows.
int shownBits(const QList<Row> &rows);
// The mask to save: the shown bits as the boxes are checked, every other bit of old unchanged.
int savedMask(int old, int shown, int checked);

} // namespace rights
