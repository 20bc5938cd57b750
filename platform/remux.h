#pragma once

// Copies a video's streams into a new MP4 (or the input's own container when MP4 cannot hold
// them) without re-encoding and without any of its metadata: no container or stream tags (GPS,
// device, creation time, titles), no chapters, no attachments. Runs synchronously; copying
// costs about as much as reading the file once.

#include <QString>

// False, with a short reason in *error, when the input cannot be read or the output written.
bool remuxWithoutMetadata(const QString &input, const QString &output, QString *error = nullptr);
