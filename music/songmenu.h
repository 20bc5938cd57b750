#pragma once

// The track's context menu (details, download, favourite, the composer, edit and delete for its
// own composer, complaints for everyone else) and the download of a track into the music folder.

#include "music/song.h"

#include <QPoint>
#include <QString>

#include <functional>

class QWidget;

namespace musicui {

// Runs the menu modally at pos (global). onEdited gets the track with its new like state,
// onChanged runs after the track was deleted or edited, onComposer gets the composer's id.
void songMenu(QWidget *parent, const music::Song &song, const QPoint &pos,
              std::function<void(const music::Song &)> onEdited, std::function<void()> onChanged,
              std::function<void(const QString &)> onComposer);
// Asks for the quality at the mouse cursor, then startDownload.
void download(QWidget *parent, const music::Song &song);
// Has the service prepare the file in that quality ("low" or "high") and stores it in musicDir().
// Every outcome ends in one notice through the store's problem signal.
void startDownload(const music::Song &song, const QString &quality);
// The system's music folder followed by "/ВорнАрдис".
QString musicDir();

} // namespace musicui
