// Builds the probe's text report. Other windows read it by its labels ("File Name: ",
// "Duration: ", "File Size: ", "Bit Rate: ", "Video: ", "Audio: "), so the file-level lines come
// first and every label and number format stays as it is.
#include "AVProbeReport.h"

#include <utility>
#include <vector>

#include "FileNames.h"
#include "MediaApi.h"
#include "PictureTurn.h"
#include "ProbeText.h"
#include "TextFormat.h"

namespace probe_report {


namespace {

probe_text::TagList Tags(const AVDictionary* tags)
{
    probe_text::TagList list;
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with the suffix flag matches each entry, and passing the last one found
    // continues behind it. The loop ends when the library returns null.
    while ((entry = ff::av_dict_get(tags, "", entry, AV_DICT_IGNORE_SUFFIX)))
        list.emplace_back(entry->key, entry->value ? entry->value : "");
    return list;
}

void AddTagBlock(std::vector<std::string>& lines, const probe_text::TagList& tags, const std::string& indent)
{
    // The lines are moved out of a temporary list that lives until the loop ends, so no text is
    // copied.
    for (std::string& line : probe_text::TagBlockLines(tags, indent))
        lines.push_back(std::move(line));
}

void AddTagBlock(std::vector<std::string>& lines, const AVDictionary* tags, const std::string& indent)
{
    AddTagBlock(lines, Tags(tags), indent);
}

// A stream's tags, with the turn its display matrix asks for as the "rotate" tag that containers
// once carried (today's libraries give it as side data).
void AddStreamTags(std::vector<std::string>& lines, const AVStream& stream)
{
    probe_text::TagList tags = Tags(stream.metadata);
    const PictureTurn turn = PictureTurn::OfStream(stream);
    // A container may still carry its own "rotate" tag. The turn from the side data is then not
    // added, which keeps the tag from appearing twice.
    if (turn.degrees != 0 && Tag(stream.metadata, "rotate").empty())
        tags.emplace_back("rotate", std::to_string(turn.degrees));
    AddTagBlock(lines, tags, "  ");
}

// The library's one-line codec description, made from the stream parameters, with the picture
// size as shown.
std::string CodecDescription(const AVStream& stream, const PictureTurn& turn)
{
    // Starts as an empty string, which is what remains when the parameters cannot be copied.
    char buffer[256] = "";
    // This context is never opened. It exists to hold the parameters in the form avcodec_string
    // reads, and is freed before returning.
    AVCodecContext* codec = ff::avcodec_alloc_context3(nullptr);
    if (!codec)
        return "";
    if (ff::avcodec_parameters_to_context(codec, stream.codecpar) >= 0) {
        // The turned picture swaps its sides, so its pixel aspect has to be inverted too: 4:3
        // becomes 3:4. An unknown aspect of 0/1 is left alone, since inverting it would give 1/0.
        if (turn.transpose) {
            std::swap(codec->width, codec->height);
            std::swap(codec->coded_width, codec->coded_height);
            if (codec->sample_aspect_ratio.num > 0)
                codec->sample_aspect_ratio = av_inv_q(codec->sample_aspect_ratio);
        }
        ff::avcodec_string(buffer, sizeof buffer, codec, 0);
    }
    ff::avcodec_free_context(&codec);
    return buffer;
}

// Gives the time base in lowest terms with its leading comma, so 2/50 becomes ", 1/25". The
// divisor of 0/0 is 0 and is replaced by 1 to avoid dividing by zero.
std::string ReducedTimeBase(AVRational timeBase)
{
    std::int64_t divisor = ff::av_gcd(timeBase.num, timeBase.den);
    if (divisor == 0)
        divisor = 1;
    return Printf(", %lld/%lld", static_cast<long long>(timeBase.num / divisor),
        static_cast<long long>(timeBase.den / divisor));
}

void AddRate(std::string& line, AVRational rate, const char* label)
{
    // A zero on either side means the rate is unknown. Leaving it out also keeps a division by
    // zero from av_q2d.
    if (rate.num != 0 && rate.den != 0)
        line += probe_text::RateText(av_q2d(rate), label);
}

}  // namespace

std::string Tag(const AVDictionary* tags, const char* key)
{
    // Without flags the whole key has to match, though upper and lower case are treated alike.
    const AVDictionaryEntry* entry = ff::av_dict_get(tags, key, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

// The library reads the date text into microseconds since 1970, and the fraction of a second is
// cut off: 1700000000500000 gives 1700000000. A date at or before the start of 1970 counts as
// none.
std::int64_t CreationTime(const AVFormatContext& context)
{
    const std::string text = Tag(context.metadata, "creation_time");
    std::int64_t microseconds = 0;
    if (text.empty() || ff::av_parse_time(&microseconds, text.c_str(), 0) < 0 || microseconds <= 0)
        return 0;
    return microseconds / 1000000;
}

std::string StreamCodecName(const AVStream& stream)
{
    const AVCodecParameters& parameters = *stream.codecpar;
    // The decoder may be missing for a codec this build of the libraries lacks. Null names are
    // then passed on, with the container's tag as a further source for the name.
    const AVCodec* decoder = ff::avcodec_find_decoder(parameters.codec_id);
    // Streams carry no free-form codec name any more; the tag is what the container stored.
    return probe_text::CodecNameText(decoder ? decoder->name : nullptr, decoder ? decoder->long_name : nullptr,
        parameters.codec_id == AV_CODEC_ID_MPEG2TS, "", parameters.codec_tag);
}

// Joins the parts in a fixed order: number, id, language, time base, codec, aspect, rates, start
// and duration. Parts that are unknown are left out, except the duration. The index must be valid.
std::string StreamLine(const AVFormatContext& context, int index, const CodecTimeBaseFn& codecTimeBase)
{
    const AVStream& stream = *context.streams[index];
    const AVCodecParameters& parameters = *stream.codecpar;
    std::string line = Printf("Stream #%d", index);
    // The id is shown for formats whose demuxer asks for it. An id of 257 appears as [0x101].
    if (context.iformat && (context.iformat->flags & AVFMT_SHOW_IDS))
        line += Printf("[0x%x]", stream.id);
    const std::string language = Tag(stream.metadata, "language");
    if (!language.empty())
        line += "(" + probe_text::OneLine(language) + ")";
    line += ReducedTimeBase(stream.time_base);
    const PictureTurn turn = PictureTurn::OfStream(stream);
    line += ": " + CodecDescription(stream, turn);

    const AVRational par = stream.sample_aspect_ratio;
    // The codec description already contains the aspect stored with the codec. The container's own
    // is added when it is known and differs from that one.
    if (par.num != 0 && av_cmp_q(par, parameters.sample_aspect_ratio) != 0) {
        int darNum = 0;
        int darDen = 0;
        const AVRational shownPar = turn.transpose ? av_inv_q(par) : par;
        // The shown picture aspect is size times pixel aspect, reduced: 720x576 with 16:15 gives
        // 11520:8640, that is 4:3. The products are formed in 64 bits because large sizes could
        // overflow an int.
        ff::av_reduce(&darNum, &darDen,
            std::int64_t(turn.UprightWidth(parameters.width, parameters.height)) * shownPar.num,
            std::int64_t(turn.UprightHeight(parameters.width, parameters.height)) * shownPar.den, 1024 * 1024);
        line = Printf("%s, PAR %d:%d DAR %d:%d", line.c_str(), shownPar.num, shownPar.den, darNum, darDen);
    }

    if (parameters.codec_type == AVMEDIA_TYPE_VIDEO) {
        AddRate(line, stream.avg_frame_rate, "fps");
        AddRate(line, stream.r_frame_rate, "tbr");
        // The time base is inverted to read as ticks per second, so 1/90000 is passed on as 90000.
        AddRate(line, av_inv_q(stream.time_base), "tbn");
        // The callback may be empty, or return 0/0 when no decoder is open. Both stay 0/0 after
        // inversion, and AddRate drops them.
        AddRate(line, av_inv_q(codecTimeBase ? codecTimeBase(index) : AVRational{0, 0}), "tbc");
    }

    const AVRational microsecond{1, AV_TIME_BASE};
    if (stream.start_time != AV_NOPTS_VALUE)
        line += ", StartTime: " + probe_text::StartTimeText(ff::av_rescale_q(stream.start_time, stream.time_base, microsecond));
    // AV_NOPTS_VALUE is a mark and not a time, so it is passed on unscaled for DurationText to
    // handle.
    const std::int64_t duration =
        stream.duration == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : ff::av_rescale_q(stream.duration, stream.time_base, microsecond);
    line += ", Duration: " + probe_text::DurationText(duration);
    return line;
}

std::string InfoReport(const AVFormatContext& context, std::int64_t fileSize, const CodecTimeBaseFn& codecTimeBase)
{
    std::vector<std::string> lines;
    lines.push_back("File Name: " + DisplayName(context.url ? context.url : ""));
    lines.push_back(Printf("Format Name: %s", context.iformat ? context.iformat->name : ""));
    lines.push_back(Printf("Format Long Name: %s",
        context.iformat && context.iformat->long_name ? context.iformat->long_name : ""));
    lines.push_back("File Size: " + probe_text::FileSizeText(fileSize));
    lines.push_back("Duration: " + probe_text::DurationText(context.duration));
    // A missing or negative start time leaves this line out, whereas an unknown bit rate keeps its
    // line and shows N/A.
    if (context.start_time != AV_NOPTS_VALUE && context.start_time >= 0)
        lines.push_back("StartTime: " + probe_text::StartTimeText(context.start_time));
    if (context.bit_rate < 1)
        lines.push_back("Bit Rate: N/A");
    else
        lines.push_back(Printf("Bit Rate: %lld kb/s", static_cast<long long>(context.bit_rate / 1000)));
    const std::int64_t created = CreationTime(context);
    if (created > 0)
        lines.push_back("Time Stamp: " + probe_text::TimeStampText(created, probe_text::StandardUtcOffset()));
    AddTagBlock(lines, context.metadata, "");

    // Remembers which streams appeared below a program, so that the last loop adds just those that
    // belong to none. A stream shared by two programs is listed under both.
    std::vector<bool> printed(context.nb_streams, false);
    for (unsigned p = 0; p < context.nb_programs; ++p) {
        const AVProgram& program = *context.programs[p];
        // Transport-stream demuxers of today call these tags service_provider and service_name.
        std::string provider = Tag(program.metadata, "provider_name");
        if (provider.empty())
            provider = Tag(program.metadata, "service_provider");
        std::string name = Tag(program.metadata, "name");
        if (name.empty())
            name = Tag(program.metadata, "service_name");
        // The temporary strings behind these c_str calls live until the whole statement ends,
        // which is long enough for Printf to read them.
        lines.push_back(Printf("Program %d %s@%s", program.id,
            provider.empty() ? "N/A" : probe_text::OneLine(provider).c_str(),
            name.empty() ? "N/A" : probe_text::OneLine(name).c_str()));
        AddTagBlock(lines, program.metadata, "  ");
        for (unsigned s = 0; s < program.nb_stream_indexes; ++s) {
            const unsigned index = program.stream_index[s];
            // A program may name a stream the context does not have. Skipping it protects both the
            // stream array and the printed list from an index out of range.
            if (index >= context.nb_streams)
                continue;
            lines.push_back(StreamLine(context, int(index), codecTimeBase));
            AddStreamTags(lines, *context.streams[index]);
            printed[index] = true;
        }
    }
    for (unsigned index = 0; index < context.nb_streams; ++index) {
        if (printed[index])
            continue;
        lines.push_back(StreamLine(context, int(index), codecTimeBase));
        AddStreamTags(lines, *context.streams[index]);
    }

    std::string report;
    // The line break goes between lines, so the report does not end with one.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            report += "\r\n";
        report += lines[i];
    }
    return report;
}

}  // namespace probe_report
