/*
 * Turns interleaved PCM into an M4A file through FFmpeg. write() collects bytes into whole input
 * frames, the resampler converts them to the encoder's format, a queue cuts the result into
 * encoder-sized frames, and the packets go to the muxer. finish() empties these stages in the same
 * order before it writes the trailer. All of them share one State, and a failure at any stage
 * stores its message and closes everything, so a recording cannot go on after an error.
 */
#include "platform/codecs/ffmpegaac.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

// Voice in mono: 64 kbit/s AAC-LC is transparent for speech and keeps a minute under 500 kB.
constexpr int64_t bitRate = 64000;

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// These are the packed variants, with channels interleaved in one plane, which is why convert()
// passes a single input pointer.
AVSampleFormat inputFormat(FfmpegAac::Sample sample)
{
    switch (sample) {
    case FfmpegAac::Sample::UInt8: return AV_SAMPLE_FMT_U8;
    case FfmpegAac::Sample::Int16: return AV_SAMPLE_FMT_S16;
    case FfmpegAac::Sample::Int32: return AV_SAMPLE_FMT_S32;
    case FfmpegAac::Sample::Float: return AV_SAMPLE_FMT_FLT;
    }
    return AV_SAMPLE_FMT_NONE;
}

} // namespace

struct FfmpegAac::State
{
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    SwrContext *resampler = nullptr;
    AVAudioFifo *fifo = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    int inputRate = 0;
    int frameBytes = 0;
    AVSampleFormat inFormat = AV_SAMPLE_FMT_NONE;
    QByteArray partial; // bytes of an input frame not yet complete
    QByteArray converted;
    // Counts input frames at the capture rate, while pts counts output samples at 48 kHz: a second
    // of 16 kHz sound adds 16000 here and about 48000 there.
    qint64 frames = 0;
    int64_t pts = 0;
    QString error;

    ~State() { close(); }

    // Works on a half-built state too, so open() can fail at any step. The error, frame count and
    // input rate stay, so they can still be read after finish() or a failure.
    void close()
    {
        // The file handle must be closed first, since freeing the format context does not close
        // it. The stream belongs to that context and is only set to null.
        if (format && format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
        format = nullptr;
        stream = nullptr;
        avcodec_free_context(&codec);
        swr_free(&resampler);
        if (fifo)
            av_audio_fifo_free(fifo);
        fifo = nullptr;
        av_frame_free(&frame);
        av_packet_free(&packet);
        partial.clear();
        converted.clear();
    }

    // Always returns false, so callers can return its result directly. The code, if not zero, adds
    // FFmpeg's own text in brackets.
    bool fail(const QString &what, int code = 0)
    {
        error = code ? what + QStringLiteral(" (") + avError(code) + QLatin1Char(')') : what;
        close();
        return false;
    }

    // Sends one frame (or the end, when frame is null) and writes out every packet it yields.
    bool send(AVFrame *input)
    {
        int rc = avcodec_send_frame(codec, input);
        if (rc < 0)
            return fail(QStringLiteral("сжатие звука не удалось"), rc);
        for (;;) {
            rc = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more input before it gives another packet; EOF comes
            // once the end has been sent and all packets are out. Both are normal ends of the
            // loop.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return fail(QStringLiteral("сжатие звука не удалось"), rc);
            // The muxer may change the stream's time base when the header is written, so times
            // counted in 1/48000 s are converted for each packet.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            rc = av_interleaved_write_frame(format, packet);
            if (rc < 0)
                return fail(QStringLiteral("файл записи не пишется"), rc);
        }
    }

    // Encodes whole encoder frames from the queue; with all set, also the short remainder.
    bool drainFifo(bool all)
    {
        // The fallback must equal the one in open(), where the frame's buffer is allocated; a
        // larger size here would overrun it. With 2500 samples queued and a size of 1024, two
        // frames go out and 452 samples wait, until all is set and they leave as a short last
        // frame.
        const int size = codec->frame_size > 0 ? codec->frame_size : 1024;
        while (av_audio_fifo_size(fifo) >= size || (all && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(size, av_audio_fifo_size(fifo));
            // The encoder may still hold a reference to the previous frame's buffer, so it must
            // not be overwritten in place.
            int rc = av_frame_make_writable(frame);
            if (rc < 0)
                return fail(QStringLiteral("сжатие звука не удалось"), rc);
            frame->nb_samples = n;
            if (av_audio_fifo_read(fifo, reinterpret_cast<void **>(frame->data), n) < n)
                return fail(QStringLiteral("сжатие звука не удалось"));
            frame->pts = pts;
            pts += n;
            if (!send(frame))
                return false;
        }
        return true;
    }

    // Runs input frames (or, with input null, the resampler's tail) through the resampler into
    // the queue.
    bool convert(const uint8_t *input, int count)
    {
        // An upper bound that includes samples the resampler holds back; the real number is what
        // swr_convert returns. Zero means there is nothing to fetch, which is fine when flushing.
        const int room = swr_get_out_samples(resampler, count);
        if (room < 0)
            return fail(QStringLiteral("сжатие звука не удалось"), room);
        if (room == 0)
            return true;
        // Mono output: planar or not, every sample format has exactly one plane.
        converted.resize(qsizetype(room) * av_get_bytes_per_sample(codec->sample_fmt));
        uint8_t *out[1] = {reinterpret_cast<uint8_t *>(converted.data())};
        const uint8_t *in[1] = {input};
        const int made = swr_convert(resampler, out, room, input ? in : nullptr, input ? count : 0);
        if (made < 0)
            return fail(QStringLiteral("сжатие звука не удалось"), made);
        if (made > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void **>(out), made) < made)
            return fail(QStringLiteral("нет памяти для записи"));
        return true;
    }
};

FfmpegAac::FfmpegAac() : d(std::make_unique<State>()) {}

FfmpegAac::~FfmpegAac() = default;

bool FfmpegAac::open(const QString &path, int inputRate, int inputChannels, Sample sample)
{
    // The encoder's statistics and teardown notes are no use to the user; errors still show.
    if (av_log_get_level() == AV_LOG_INFO)
        av_log_set_level(AV_LOG_ERROR);
    d->close();
    d->error.clear();
    d->frames = 0;
    d->pts = 0;
    d->inputRate = inputRate;
    d->inFormat = inputFormat(sample);
    if (inputRate <= 0 || inputChannels <= 0 || inputChannels > 16 || d->inFormat == AV_SAMPLE_FMT_NONE)
        return d->fail(QStringLiteral("неподдерживаемый формат звука"));
    d->frameBytes = inputChannels * av_get_bytes_per_sample(d->inFormat);

    const QByteArray file = QFile::encodeName(path);
    // "ipod" is the MPEG-4 muxer flavour whose files announce themselves as M4A audio.
    int rc = avformat_alloc_output_context2(&d->format, nullptr, "ipod", file.constData());
    if (rc < 0 || !d->format)
        return d->fail(QStringLiteral("формат M4A недоступен"), rc);

    const AVCodec *aac = avcodec_find_encoder_by_name("aac");
    if (!aac)
        aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac || !aac->sample_fmts)
        return d->fail(QStringLiteral("кодек AAC недоступен"));
    d->stream = avformat_new_stream(d->format, nullptr);
    d->codec = avcodec_alloc_context3(aac);
    if (!d->stream || !d->codec)
        return d->fail(QStringLiteral("нет памяти для записи"));
    // The encoder's first listed format is used, and the resampler and queue are set to the same
    // one, so the samples need no further conversion.
    d->codec->sample_fmt = aac->sample_fmts[0];
    d->codec->sample_rate = outputRate;
    av_channel_layout_default(&d->codec->ch_layout, outputChannels);
    d->codec->bit_rate = bitRate;
    d->codec->time_base = AVRational{1, outputRate};
    // Such a container keeps the codec's setup data in its header instead of in the packets. The
    // flag has to be set before avcodec_open2, which produces that data for the stream parameters
    // copied below.
    if (d->format->oformat->flags & AVFMT_GLOBALHEADER)
        d->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(d->codec, aac, nullptr);
    if (rc < 0)
        return d->fail(QStringLiteral("кодек AAC не открылся"), rc);
    rc = avcodec_parameters_from_context(d->stream->codecpar, d->codec);
    if (rc < 0)
        return d->fail(QStringLiteral("кодек AAC не открылся"), rc);
    d->stream->time_base = d->codec->time_base;

    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, inputChannels);
    // One resampler does the mixing to mono, the rate change and the sample format change.
    rc = swr_alloc_set_opts2(&d->resampler, &d->codec->ch_layout, d->codec->sample_fmt, outputRate,
                             &inLayout, d->inFormat, inputRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (rc < 0 || (rc = swr_init(d->resampler)) < 0)
        return d->fail(QStringLiteral("преобразование звука недоступно"), rc);

    d->fifo = av_audio_fifo_alloc(d->codec->sample_fmt, outputChannels, 4096);
    d->frame = av_frame_alloc();
    d->packet = av_packet_alloc();
    if (!d->fifo || !d->frame || !d->packet)
        return d->fail(QStringLiteral("нет памяти для записи"));
    d->frame->format = d->codec->sample_fmt;
    d->frame->sample_rate = outputRate;
    d->frame->nb_samples = d->codec->frame_size > 0 ? d->codec->frame_size : 1024;
    rc = av_channel_layout_copy(&d->frame->ch_layout, &d->codec->ch_layout);
    if (rc < 0 || (rc = av_frame_get_buffer(d->frame, 0)) < 0)
        return d->fail(QStringLiteral("нет памяти для записи"), rc);

    // The file is created only after the encoder, resampler and buffers are ready, so a failure
    // before this point leaves no new file behind.
    rc = avio_open(&d->format->pb, file.constData(), AVIO_FLAG_WRITE);
    if (rc < 0)
        return d->fail(QStringLiteral("файл записи не создаётся"), rc);
    rc = avformat_write_header(d->format, nullptr);
    if (rc < 0)
        return d->fail(QStringLiteral("файл записи не пишется"), rc);
    return true;
}

bool FfmpegAac::isOpen() const
{
    return d->format != nullptr;
}

bool FfmpegAac::write(const char *data, qint64 bytes)
{
    if (!isOpen())
        return false;
    if (bytes <= 0)
        return true;
    d->partial.append(data, bytes);
    // Only whole frames are taken. With 16-bit stereo a frame is 4 bytes, so 10 bytes give 2
    // frames and the last 2 bytes wait for the next call.
    const qint64 count = d->partial.size() / d->frameBytes;
    if (count == 0)
        return true;
    // Large blocks go through in pieces so the resampler's scratch stays small.
    constexpr qint64 piece = 8192;
    // 20000 frames pass as 8192, 8192 and 3616. The queue is drained after each piece, so less
    // than one encoder frame stays in it.
    for (qint64 done = 0; done < count;) {
        const int n = int(std::min(piece, count - done));
        const auto *in = reinterpret_cast<const uint8_t *>(d->partial.constData()) + done * d->frameBytes;
        if (!d->convert(in, n) || !d->drainFifo(false))
            return false;
        done += n;
    }
    d->partial.remove(0, count * d->frameBytes);
    d->frames += count;
    return true;
}

bool FfmpegAac::finish()
{
    if (!isOpen())
        return false;
    // The order matters: the resampler's tail goes into the queue, the queue's remainder into the
    // encoder, and only then does the null frame make the encoder give up its last packets.
    if (!d->convert(nullptr, 0) || !d->drainFifo(true) || !d->send(nullptr))
        return false;
    const int rc = av_write_trailer(d->format);
    if (rc < 0)
        return d->fail(QStringLiteral("файл записи не пишется"), rc);
    // Closed here and not in close(), which ignores the result: buffered data may reach the disk
    // only now, and a failure then has to be reported.
    const int closed = avio_closep(&d->format->pb);
    d->close();
    if (closed < 0) {
        d->error = QStringLiteral("файл записи не пишется (") + avError(closed) + QLatin1Char(')');
        return false;
    }
    return true;
}

// No trailer is written, so the file stays incomplete.
void FfmpegAac::abort()
{
    d->close();
}

qint64 FfmpegAac::framesWritten() const
{
    return d->frames;
}

qint64 FfmpegAac::durationMs() const
{
    // At 44100 Hz, 66150 frames give 1500 ms. The rate is zero before the first open().
    return d->inputRate > 0 ? d->frames * 1000 / d->inputRate : 0;
}

int FfmpegAac::inputFrameBytes() const
{
    return d->frameBytes;
}

QString FfmpegAac::errorString() const
{
    return d->error;
}
