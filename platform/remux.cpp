#include "platform/remux.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <QByteArray>

#include <vector>

namespace {

QString avText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

} // namespace

bool remuxWithoutMetadata(const QString &input, const QString &output, QString *error)
{
    const QByteArray in = input.toUtf8();
    const QByteArray out = output.toUtf8();
    AVFormatContext *reader = nullptr;
    AVFormatContext *writer = nullptr;
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        if (writer) {
            if (writer->pb)
                avio_closep(&writer->pb);
            avformat_free_context(writer);
        }
        if (reader)
            avformat_close_input(&reader);
        return false;
    };

    int rc = avformat_open_input(&reader, in.constData(), nullptr, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("не читается: %1").arg(avText(rc)));
    if ((rc = avformat_find_stream_info(reader, nullptr)) < 0)
        return fail(QStringLiteral("не читается: %1").arg(avText(rc)));
    if ((rc = avformat_alloc_output_context2(&writer, nullptr, "mp4", out.constData())) < 0 || !writer)
        return fail(QStringLiteral("нет формата: %1").arg(avText(rc)));

    std::vector<int> map(reader->nb_streams, -1);
    for (unsigned i = 0; i < reader->nb_streams; ++i) {
        const AVCodecParameters *par = reader->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue; // data tracks (GPS in some phones' files), subtitles, attachments stay behind
        if (avformat_query_codec(writer->oformat, par->codec_id, FF_COMPLIANCE_NORMAL) != 1)
            continue;
        AVStream *stream = avformat_new_stream(writer, nullptr);
        if (!stream || avcodec_parameters_copy(stream->codecpar, par) < 0)
            return fail(QStringLiteral("поток не копируется"));
        stream->codecpar->codec_tag = 0;
        stream->time_base = reader->streams[i]->time_base;
        // Rotation is display information, not a tag: keep it so the video stays upright.
        for (int s = 0; s < reader->streams[i]->nb_side_data; ++s) {
            const AVPacketSideData &side = reader->streams[i]->side_data[s];
            if (side.type != AV_PKT_DATA_DISPLAYMATRIX)
                continue;
            uint8_t *copy = av_stream_new_side_data(stream, side.type, side.size);
            if (copy)
                memcpy(copy, side.data, side.size);
        }
        map[i] = stream->index;
    }
    if (writer->nb_streams == 0)
        return fail(QStringLiteral("нет видео или звука"));
    av_dict_set(&writer->metadata, nullptr, nullptr, 0);
    if (!(writer->oformat->flags & AVFMT_NOFILE) && (rc = avio_open(&writer->pb, out.constData(), AVIO_FLAG_WRITE)) < 0)
        return fail(QStringLiteral("не записывается: %1").arg(avText(rc)));
    // The muxer would otherwise write its own "encoder" tag; an empty tag table stays empty.
    writer->flags |= AVFMT_FLAG_BITEXACT;
    if ((rc = avformat_write_header(writer, nullptr)) < 0)
        return fail(QStringLiteral("не записывается: %1").arg(avText(rc)));

    AVPacket *packet = av_packet_alloc();
    while ((rc = av_read_frame(reader, packet)) >= 0) {
        const int target = packet->stream_index < int(map.size()) ? map[packet->stream_index] : -1;
        if (target < 0) {
            av_packet_unref(packet);
            continue;
        }
        av_packet_rescale_ts(packet, reader->streams[packet->stream_index]->time_base, writer->streams[target]->time_base);
        packet->stream_index = target;
        packet->pos = -1;
        if ((rc = av_interleaved_write_frame(writer, packet)) < 0) {
            av_packet_free(&packet);
            return fail(QStringLiteral("не записывается: %1").arg(avText(rc)));
        }
    }
    av_packet_free(&packet);
    if ((rc = av_write_trailer(writer)) < 0)
        return fail(QStringLiteral("не записывается: %1").arg(avText(rc)));
    avio_closep(&writer->pb);
    avformat_free_context(writer);
    avformat_close_input(&reader);
    return true;
}
