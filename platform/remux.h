#pragma once

// A copy of a video that keeps every picture and sound stream without re-encoding and carries
// none of its metadata: no container or stream tags (GPS, device, creation time, titles), no
// chapters, no attachments, no data or subtitle tracks. The container is chosen by the streams it
// has to hold: WebM when all of them are WebM's (VP8, VP9, AV1, Opus, Vorbis), else MP4 when MP4
// holds them all (H.264, HEVC, AAC, MP3 …), else QuickTime (the PCM sound of camera files, with the
// picture's rotation kept), else Matroska, which holds nearly anything else (Theora, FLAC). A
// file with a stream none of them can hold is refused, never copied with that stream left out.
//
// Synchronous; copying costs about as much as reading the file once. Safe to use on any thread
// (one object on one thread at a time). The work is done by the codec module, opened on first use.

#include <QString>

#include <atomic>
#include <memory>

class RemuxJob;

class Remux
{
public:
    // Opens the input (as MP4, QuickTime, Matroska or WebM only, and only as a local file) and
    // chooses the container; error() says why when that fails. A file without a picture stream
    // is refused. cancel (may be null; it must outlive the object) stops the opening and the
    // copy as soon as it is set.
    explicit Remux(const QString &input, const std::atomic_bool *cancel = nullptr);
    ~Remux();
    Remux(const Remux &) = delete;
    Remux &operator=(const Remux &) = delete;

    bool isValid() const { return !suffix_.isEmpty(); }
    // The chosen container's file suffix ("webm", "mp4", "mov", "mkv") and MIME type; empty when invalid.
    QString suffix() const { return suffix_; }
    QString mimeType() const { return mimeType_; }
    // A short Russian reason after a failure.
    QString error() const { return error_; }

    // Writes the copy into output (an existing file is overwritten); false, with error(), when
    // the input cannot be read or the output written. Runs once per object.
    bool write(const QString &output);

private:
    bool fail(const QString &why);

    std::unique_ptr<RemuxJob> job;
    QString suffix_;
    QString mimeType_;
    QString error_;
};
