#pragma once

// Pictures and videos opened from a profile (its photos, its shared media): a plain window over
// the profile that pages through pictures with the arrow keys or clicks, or plays one video.

#include "core/model.h"

#include <QStringList>

class QWidget;

namespace profile {

// Shows urls starting at index (clamped); nothing for an empty list.
void openImages(QWidget *anchor, const QStringList &urls, int index);
// Plays the attachment's video when its address may be played.
void openVideo(QWidget *anchor, const Attachment &attachment);

} // namespace profile
