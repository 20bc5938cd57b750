/*
 * Opens the media library on the first call and answers later calls from the result kept then, a
 * failure included.
 */
#include "platform/mediamodule.h"

#include "platform/mediabackend.h"
#include "platform/ownmodule.h"

const MediaEntry *MediaModule::entry(QString *error)
{
    static const ownmodule::Opened opened =
        ownmodule::open({"libvornmedia.so", VORN_MEDIA_ENTRY, "звука и видео", "Звук и видео"});
    if (!opened.table && error)
        *error = opened.error;
    return static_cast<const MediaEntry *>(opened.table);
}
