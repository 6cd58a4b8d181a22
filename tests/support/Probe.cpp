// ffprobe and ffmpeg run on outputs, their answers turned into values.
#include "Probe.h"

#include "Tool.h"

namespace testsupport {

// Runs ffprobe and ffmpeg and turns what they print into values. ProbeJson makes the ffprobe run
// and the parse; the other ffprobe readers give it options and pick from the Json it returns. A
// failed run or parse comes back as a null Json, and lookups in that give null again, so those
// readers end in empty maps, empty text or a fallback number without a check of their own.
Json ProbeJson(const std::string& path, std::string_view options, std::string* error)
{
    const ToolRun run = Ffprobe().Words("-of json -show_optional_fields always").Words(options).Arg(path).Run();
    if (!run.Ok()) {
        if (error)
            *error = "ffprobe failed on " + path + ": " + run.err;
        return Json();
    }
    std::string why;
    std::optional<Json> answer = Json::Parse(run.out, &why);
    if (!answer) {
        if (error)
            *error = "ffprobe's answer on " + path + " does not parse: " + why;
        return Json();
    }
    return std::move(*answer);
}

std::map<std::string, std::string> ProbeFlat(const std::string& path, std::string_view options)
{
    return ProbeJson(path, options).Flatten();
}

std::map<std::string, std::string> ProbedFile::Stream(const std::string& kind) const
{
    for (const auto& s : streams) {
        const auto type = s.find("codec_type");
        if (type != s.end() && type->second == kind)
            return s;
    }
    return {};
}

ProbedFile Probe(const std::string& path, bool countFrames)
{
    const Json answer = ProbeJson(path, countFrames ? "-count_frames -count_packets -show_streams -show_format"
                                                    : "-show_streams -show_format");
    ProbedFile probed;
    // Flattening starts below "format", so names come out as "duration", not "format.duration";
    // streams likewise.
    probed.format = answer["format"].Flatten();
    for (const Json& stream : answer["streams"].Items())
        probed.streams.push_back(stream.Flatten());
    return probed;
}

std::string StreamValue(const std::string& path, const std::string& select, const std::string& entry)
{
    const Json answer = ProbeJson(path, "-select_streams " + select + " -show_entries stream=" + entry);
    // The selection leaves the wanted stream at index 0. With no match the lookups stay null and
    // the text is empty.
    return answer["streams"][0][entry].Text();
}

double DurationOf(const std::string& path)
{
    return ProbeJson(path, "-show_entries format=duration")["format"]["duration"].Number(-1.0);
}

std::vector<double> PacketTimes(const std::string& path, const std::string& kind)
{
    const Json answer = ProbeJson(path,
        std::string("-select_streams ") + (kind == "video" ? "v:0" : "a:0") + " -show_entries packet=dts_time");
    std::vector<double> times;
    // A packet without a dts is left out; Number() would turn its "N/A" into a false time of 0.0.
    for (const Json& packet : answer["packets"].Items())
        if (packet["dts_time"].Text() != "N/A")
            times.push_back(packet["dts_time"].Number());
    return times;
}

std::string DecodeRaw(const std::string& path, std::string_view options)
{
    return Ffmpeg().Words("-i").Arg(path).Words(options).Arg("-").Run().out;
}

}  // namespace testsupport
