#pragma once

// Writes raw microphone samples as AAC in an MPEG-4 audio file (".m4a"), always 48 kHz mono
// whatever the capture device delivers: the samples are converted (mixed down, resampled) on
// the way in. Everything happens synchronously on the caller's thread; a voice message costs
// the encoder a few milliseconds per second of audio. The encoding is done by the codec module,
// opened by the first open().

#include <QString>

#include <memory>

class AacEncoder
{
public:
    enum class Sample { UInt8, Int16, Int32, Float };

    static constexpr int outputRate = 48000;
    static constexpr int outputChannels = 1;

    AacEncoder();
    ~AacEncoder();
    AacEncoder(const AacEncoder &) = delete;
    AacEncoder &operator=(const AacEncoder &) = delete;

    // Creates the file and prepares the encoder for interleaved input of this shape; false (with
    // errorString) when the file or the encoder cannot be set up. An open encoder is closed first.
    bool open(const QString &path, int inputRate, int inputChannels, Sample sample);
    bool isOpen() const;
    // Feeds whole input frames (a trailing partial frame is kept for the next call); false when
    // encoding or writing failed, after which the encoder is closed and the file incomplete.
    bool write(const char *data, qint64 bytes);
    // Encodes what is still buffered and completes the file; false when that fails.
    bool finish();
    // Closes without completing the file (the caller removes it).
    void abort();

    // Input frames accepted so far, and the same as milliseconds of audio.
    qint64 framesWritten() const;
    qint64 durationMs() const;
    int inputFrameBytes() const;
    QString errorString() const;

private:
    struct State;
    std::unique_ptr<State> d;
};
