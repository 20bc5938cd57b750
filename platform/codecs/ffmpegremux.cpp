#include "platform/codecs/ffmpegremux.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <QByteArray>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

struct Container
{
    const char *muxer;
    const char *suffix;
    const char *mimeType;
};

// In the order they are tried: the first that holds every stream wins. QuickTime before
// Matroska: it holds PCM sound too and, unlike Matroska, keeps the picture's rotation.
constexpr Container containers[] = {
    {"webm", "webm", "video/webm"},
    {"mp4", "mp4", "video/mp4"},
    {"mov", "mov", "video/quicktime"},
    {"matroska", "mkv", "video/x-matroska"},
};

// The only readers a picked file is opened with (each demuxer answers to any of its names), and
// only as a local file: FFmpeg would otherwise probe every format it has, the concat list among
// them, which copies in the other files a text file names whatever the file is called.
constexpr char readableFormats[] = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm";

int interrupted(void *cancel)
{
    return cancel && static_cast<const std::atomic_bool *>(cancel)->load() ? 1 : 0;
}

// Picture and sound streams: what a story plays. Cover pictures, data tracks (GPS in some
// phones' files), subtitles and attachments stay behind.
bool kept(const AVStream *stream)
{
    const AVMediaType type = stream->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO)
        return true;
    return type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

QString codecName(AVCodecID id)
{
    const char *name = avcodec_get_name(id);
    return name ? QString::fromUtf8(name) : QStringLiteral("?");
}

} // namespace

FfmpegRemux::FfmpegRemux(const QString &input, const std::atomic_bool *cancel) : cancel(cancel)
{
    const QByteArray in = input.toUtf8();
    reader = avformat_alloc_context();
    if (!reader) {
        fail(QStringLiteral("нет памяти для копии"));
        return;
    }
    reader->interrupt_callback.callback = &interrupted;
    reader->interrupt_callback.opaque = const_cast<std::atomic_bool *>(cancel);
    AVDictionary *options = nullptr;
    av_dict_set(&options, "format_whitelist", readableFormats, 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&reader, in.constData(), nullptr, &options); // frees reader on failure
    av_dict_free(&options);
    if (opened < 0 || avformat_find_stream_info(reader, nullptr) < 0) {
        fail(cancelled() ? cancelledText() : QStringLiteral("файл не читается как видео"));
        return;
    }
    std::vector<AVCodecID> codecs;
    bool picture = false;
    for (unsigned i = 0; i < reader->nb_streams; ++i) {
        const AVStream *stream = reader->streams[i];
        if (!kept(stream))
            continue;
        if (stream->codecpar->codec_id == AV_CODEC_ID_NONE) {
            fail(QStringLiteral("в файле поток неизвестного формата"));
            return;
        }
        picture = picture || stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        codecs.push_back(stream->codecpar->codec_id);
    }
    // Sound alone is no video: its viewers would wait for a picture that never comes.
    if (!picture) {
        fail(QStringLiteral("в файле нет видео"));
        return;
    }
    for (const Container &c : containers) {
        const AVOutputFormat *format = av_guess_format(c.muxer, nullptr, nullptr);
        if (!format)
            continue;
        bool holds = true;
        for (AVCodecID id : codecs)
            holds = holds && avformat_query_codec(format, id, FF_COMPLIANCE_NORMAL) == 1;
        if (holds) {
            muxer = c.muxer;
            suffix_ = QString::fromLatin1(c.suffix);
            mimeType_ = QString::fromLatin1(c.mimeType);
            return;
        }
    }
    // Name the stream that no container takes, so the user knows what to convert.
    const AVOutputFormat *last = av_guess_format(containers[std::size(containers) - 1].muxer, nullptr, nullptr);
    for (AVCodecID id : codecs)
        if (!last || avformat_query_codec(last, id, FF_COMPLIANCE_NORMAL) != 1) {
            fail(QStringLiteral("формат %1 не переносится без перекодирования").arg(codecName(id)));
            return;
        }
    fail(QStringLiteral("нет подходящего контейнера"));
}

FfmpegRemux::~FfmpegRemux()
{
    if (reader)
        avformat_close_input(&reader);
}

bool FfmpegRemux::cancelled() const
{
    return cancel && cancel->load();
}

QString FfmpegRemux::cancelledText()
{
    return QStringLiteral("копирование отменено");
}

bool FfmpegRemux::fail(const QString &why)
{
    error_ = why;
    suffix_.clear();
    mimeType_.clear();
    return false;
}

bool FfmpegRemux::write(const QString &output)
{
    if (!isValid() || !reader)
        return false;
    const QByteArray out = output.toUtf8();
    AVFormatContext *writer = nullptr;
    AVPacket *packet = nullptr;
    const auto failWrite = [&](const QString &why) {
        av_packet_free(&packet);
        if (writer) {
            if (writer->pb)
                avio_closep(&writer->pb);
            avformat_free_context(writer);
        }
        avformat_close_input(&reader);
        return fail(why);
    };
    const QString unwritable = QStringLiteral("копия не записывается");
    if (avformat_alloc_output_context2(&writer, nullptr, muxer, out.constData()) < 0 || !writer)
        return failWrite(unwritable);

    std::vector<int> map(reader->nb_streams, -1);
    for (unsigned i = 0; i < reader->nb_streams; ++i) {
        const AVStream *source = reader->streams[i];
        if (!kept(source))
            continue;
        AVStream *stream = avformat_new_stream(writer, nullptr);
        if (!stream || avcodec_parameters_copy(stream->codecpar, source->codecpar) < 0)
            return failWrite(QStringLiteral("поток не копируется"));
        stream->codecpar->codec_tag = 0;
        stream->time_base = source->time_base;
        // Rotation is display information, not a tag: keep it so the video stays upright.
        for (int s = 0; s < source->nb_side_data; ++s) {
            const AVPacketSideData &side = source->side_data[s];
            if (side.type != AV_PKT_DATA_DISPLAYMATRIX)
                continue;
            if (uint8_t *copy = av_stream_new_side_data(stream, side.type, side.size))
                std::memcpy(copy, side.data, side.size);
        }
        map[i] = stream->index;
    }
    av_dict_set(&writer->metadata, nullptr, nullptr, 0);
    if (!(writer->oformat->flags & AVFMT_NOFILE) && avio_open(&writer->pb, out.constData(), AVIO_FLAG_WRITE) < 0)
        return failWrite(unwritable);
    // The muxer would otherwise write its own "encoder" tag; an empty tag table stays empty.
    writer->flags |= AVFMT_FLAG_BITEXACT;
    if (avformat_write_header(writer, nullptr) < 0)
        return failWrite(unwritable);

    packet = av_packet_alloc();
    if (!packet)
        return failWrite(unwritable);
    int rc;
    while ((rc = av_read_frame(reader, packet)) >= 0) {
        if (cancelled())
            return failWrite(cancelledText());
        const int target = packet->stream_index < int(map.size()) ? map[packet->stream_index] : -1;
        if (target < 0) {
            av_packet_unref(packet);
            continue;
        }
        av_packet_rescale_ts(packet, reader->streams[packet->stream_index]->time_base, writer->streams[target]->time_base);
        packet->stream_index = target;
        packet->pos = -1;
        if (av_interleaved_write_frame(writer, packet) < 0)
            return failWrite(unwritable);
    }
    // Damaged data at the end (a camera that lost power) ends the copy like the end of the file
    // does; a failing read of the file itself does not pass for a complete copy.
    if (cancelled())
        return failWrite(cancelledText());
    if (rc != AVERROR_EOF && rc != AVERROR_INVALIDDATA)
        return failWrite(QStringLiteral("файл читается не до конца"));
    if (av_write_trailer(writer) < 0)
        return failWrite(unwritable);
    av_packet_free(&packet);
    avio_closep(&writer->pb);
    avformat_free_context(writer);
    avformat_close_input(&reader);
    return true;
}
