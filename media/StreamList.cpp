// The stream list read from an open format context.
#include "StreamList.h"

#include "AVProbeReport.h"
#include "MediaApi.h"

std::vector<TStreamEntry> ListStreams(const AVFormatContext& context)
{
    std::vector<TStreamEntry> streams;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream& stream = *context.streams[i];
        const AVCodecParameters& parameters = *stream.codecpar;
        TStreamEntry s;
        s.Index = int(i);
        switch (parameters.codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            // A cover picture is not a video track.
            s.Kind = (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) ? TStreamKind::Other : TStreamKind::Video;
            break;
        case AVMEDIA_TYPE_AUDIO: s.Kind = TStreamKind::Audio; break;
        case AVMEDIA_TYPE_SUBTITLE: s.Kind = TStreamKind::Subtitle; break;
        default: s.Kind = TStreamKind::Other; break;
        }
        s.Language = probe_report::Tag(stream.metadata, "language");
        if (s.Language == "und")
            s.Language.clear();
        s.Title = probe_report::Tag(stream.metadata, "title");
        const char* name = ff::avcodec_get_name(parameters.codec_id);
        s.CodecName = name && *name ? name : "unknown";
        if (s.Kind == TStreamKind::Audio)
            s.Channels = parameters.ch_layout.nb_channels;
        s.Default = stream.disposition & AV_DISPOSITION_DEFAULT;
        s.Forced = stream.disposition & AV_DISPOSITION_FORCED;
        if (const AVCodecDescriptor* d = ff::avcodec_descriptor_get(parameters.codec_id))
            s.Bitmap = s.Kind == TStreamKind::Subtitle && (d->props & AV_CODEC_PROP_BITMAP_SUB);
        streams.push_back(std::move(s));
    }
    return streams;
}
