#pragma once

// Local pictures and videos of stories: decoding with the picture's own orientation applied, the
// media address policy of stories, and the clean copies that publishing uploads.

#include <QImage>
#include <QString>

namespace story {

// The picture of a local file, turned upright by its EXIF orientation and scaled down so that its
// longer side is at most maxSide (0: no limit). Null when it does not decode.
QImage readPicture(const QString &path, int maxSide = 2560);

// The address the viewer may load for a story's media: a service path becomes the service's
// address; a local file only when it was picked in the composer (preview); anything the media
// policy refuses gives an empty string.
QString playableUrl(const QString &media, bool preview);

// A copy of the picked file for upload, in the private temporary folder under a neutral name,
// without metadata (GPS, camera, names): photos are decoded upright and encoded again, videos
// remuxed without their tags. Empty when the copy cannot be made; *error then says why.
QString cleanCopy(const QString &path, bool isVideo, QString *error = nullptr);

} // namespace story
