// The stream list read from an open format context.
#include "StreamList.h"

#include "AVProbeReport.h"
#include "MediaApi.h"

// Describes the streams of an opened media file, one entry per stream in container order, and
// words an entry as a line for display. Streams of other kinds are listed too, so an entry's Index
// equals both its place in the list and the library's stream number. The kind is settled first
// because the channel count, picture size and bitmap flag depend on it. The text form leaves out
// details that are missing or zero.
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
        // "und" is the ISO 639 code for an undetermined language; clearing it makes it look like a
        // missing tag, which StreamEntryText words as "unknown language".
        if (s.Language == "und")
            s.Language.clear();
        s.Title = probe_report::Tag(stream.metadata, "title");
        const char* name = ff::avcodec_get_name(parameters.codec_id);
        s.CodecName = name && *name ? name : "unknown";
        if (s.Kind == TStreamKind::Audio)
            s.Channels = parameters.ch_layout.nb_channels;
        // A cover picture was classed as Other above, so it gets no size here.
        if (s.Kind == TStreamKind::Video) {
            s.Width = parameters.width;
            s.Height = parameters.height;
        }
        s.Default = stream.disposition & AV_DISPOSITION_DEFAULT;
        s.Forced = stream.disposition & AV_DISPOSITION_FORCED;
        // The descriptor is null for a codec id the library does not know, and Bitmap then keeps
        // its default. The property separates subtitles stored as pictures from those stored as
        // text.
        if (const AVCodecDescriptor* d = ff::avcodec_descriptor_get(parameters.codec_id))
            s.Bitmap = s.Kind == TStreamKind::Subtitle && (d->props & AV_CODEC_PROP_BITMAP_SUB);
        streams.push_back(std::move(s));
    }
    return streams;
}

// Collects the details first and joins them afterwards, so a skipped one leaves no stray comma. A
// default English AC-3 track at index 1 with six channels reads: #1 Audio: eng, ac3, 6 channels
// (Default).
std::string StreamEntryText(const TStreamEntry& stream)
{
    const char* kind = stream.Kind == TStreamKind::Audio      ? "Audio"
                       : stream.Kind == TStreamKind::Subtitle ? "Subtitle"
                       : stream.Kind == TStreamKind::Video    ? "Video"
                                                              : "Other";
    std::vector<std::string> parts;
    // A picture's language says little; a sound's or a subtitle's tells tracks apart.
    if (stream.Kind == TStreamKind::Audio || stream.Kind == TStreamKind::Subtitle)
        parts.push_back(stream.Language.empty() ? "unknown language" : stream.Language);
    parts.push_back(stream.CodecName);
    if (stream.Kind == TStreamKind::Audio && stream.Channels > 0)
        parts.push_back(stream.Channels == 1 ? "1 channel" : std::to_string(stream.Channels) + " channels");
    if (stream.Kind == TStreamKind::Video && stream.Width > 0 && stream.Height > 0)
        parts.push_back(std::to_string(stream.Width) + "x" + std::to_string(stream.Height));
    if (!stream.Title.empty())
        parts.push_back('"' + stream.Title + '"');
    std::string line = "#" + std::to_string(stream.Index) + " " + kind + ": ";
    for (size_t i = 0; i < parts.size(); ++i)
        line += (i ? ", " : "") + parts[i];
    std::string marks;
    if (stream.Default)
        marks = "Default";
    // The comma depends on whether a mark is already there: both flags give "Default, Forced", one
    // alone stands without it.
    if (stream.Forced)
        marks += marks.empty() ? "Forced" : ", Forced";
    if (!marks.empty())
        line += " (" + marks + ")";
    return line;
}
