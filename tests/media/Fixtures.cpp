// Fixture catalogue of the media tests.
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <sstream>

#include "Fixture.h"
#include "LibraryLoader.h"

namespace fs = std::filesystem;

namespace fixtures {

// Makes the media files the tests read by running the ffmpeg tool the first time a file is asked
// for, and returns their paths. The catalogue functions hand a name and options to Make, which
// looks only at whether that name exists in Folder; changed options therefore show only under a
// new name or once the old file is deleted. MakePatched instead alters the bytes of a file made
// before. ProbeDump and Microseconds turn ffprobe's text into values to compare with.
std::string Folder()
{
    static const std::string folder = [] {
        fs::path path = fs::path(MEDIA_FIXTURE_DIR);
        fs::create_directories(path);
        return path.string();
    }();
    return folder;
}

std::string Make(const std::string& name, const testsupport::Command& ffmpeg)
{
    const fs::path target = fs::path(Folder()) / name;
    if (!fs::exists(target))
        testsupport::MakeMedia(target.string(), ffmpeg);
    return target.string();
}

std::string Make(const std::string& name, const std::string& options)
{
    return Make(name, testsupport::Ffmpeg().Words(options));
}

std::vector<std::string> ProbeDump(const std::string& path)
{
    std::vector<std::string> result;
    // ffprobe prints its description of a file on the error stream, so that is what is split into
    // lines.
    std::istringstream lines(testsupport::RunTool({"ffprobe", "-hide_banner", path}).err);
    std::string line;
    while (std::getline(lines, line))
        result.push_back(line);
    return result;
}

// Works without floating point, so results can be compared for equality: "-1.5" gives whole 1 and
// fraction "500000", together 1500000, which is then negated. An empty text or "N/A" gives
// LLONG_MIN.
long long Microseconds(const std::string& seconds)
{
    if (seconds.empty() || seconds == "N/A")
        return LLONG_MIN;
    // ffprobe prints six decimals: read them as an exact integer count.
    const bool negative = seconds.front() == '-';
    // The sign is taken off first, since the "-0" of "-0.5" reads as 0 and would lose it.
    const std::string digits = negative ? seconds.substr(1) : seconds;
    const size_t point = digits.find('.');
    long long whole = std::stoll(digits.substr(0, point));
    std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
    // Padding and then cutting gives exactly six digits: "04" becomes "040000", and further digits
    // are dropped, not rounded.
    fraction = (fraction + "000000").substr(0, 6);
    const long long value = whole * 1000000 + std::stoll(fraction);
    return negative ? -value : value;
}

void LoadLibraries()
{
    ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ProbeLibraries)) << TLibraryLoader::Instance().LastError();
}

namespace {
const std::string kVideo = "-f lavfi -i testsrc2=size=160x120:rate=25 ";
const std::string kSine = "-f lavfi -i sine=frequency=440:sample_rate=44100 ";

// Replaces every occurrence of from by to in a copy of source.
std::string PatchAll(std::string bytes, const std::string& from, const std::string& to)
{
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
        bytes.replace(at, from.size(), to);
    return bytes;
}

std::string MakePatched(const std::string& name, const std::string& source, const std::string& from,
    const std::string& to)
{
    const fs::path target = fs::path(Folder()) / name;
    if (!fs::exists(target)) {
        WriteFile(target.string(), PatchAll(ReadFile(source), from, to));
    }
    return target.string();
}
}  // namespace

std::string Mp4()
{
    return Make("clip.mp4", kVideo + kSine + "-t 1 -c:v libx264 -g 5 -c:a aac -metadata title='Probe Clip' "
        "-metadata creation_time=2010-07-01T12:00:00Z");
}

std::string Turned(int degrees)
{
    // Encoded once and then copied for each angle, so the files differ in the rotation tag and not
    // in their pictures.
    const std::string plain = Make("turn_plain.mp4", kVideo + "-t 0.4 -c:v libx264 -pix_fmt yuv420p");
    return Make("turn" + std::to_string(degrees) + ".mp4", testsupport::Ffmpeg().Words("-i").Arg(plain)
        .Words("-c copy -metadata:s:v:0 rotate=" + std::to_string(degrees)));
}

std::string Mkv()
{
    const std::string subtitles = (fs::path(Folder()) / "subtitles.srt").string();
    if (!fs::exists(subtitles))
        WriteFile(subtitles, "1\n00:00:00,000 --> 00:00:00,500\nHello\n\n2\n00:00:00,500 --> 00:00:01,000\nWorld\n");
    // The maps fix the stream order: 0 the large video, 1 the sound, 2 the subtitles, 3 the 80x60
    // video, which c:v:1 encodes as mpeg4.
    return Make("clip.mkv", testsupport::Ffmpeg().Words(kVideo + "-f lavfi -i sine=sample_rate=48000 -i").Arg(subtitles)
        .Words("-f lavfi -i testsrc2=size=80x60:rate=10 -t 1 -map 0 -map 1 -map 2 -map 3 -c:v:0 libx264 -c:v:1 mpeg4 "
               "-c:a aac -c:s srt -metadata title='Matroska Title' -metadata comment='Two videos' "
               "-metadata:s:a:0 language=ger -metadata:s:v:0 language=eng"));
}

std::string Avi()
{
    return Make("clip.avi", kVideo + kSine + "-t 1 -c:v mpeg4 -c:a pcm_s16le");
}

std::string Flv()
{
    return Make("clip.flv", kVideo + kSine + "-t 1 -c:v flv -c:a libmp3lame -ar 22050");
}

std::string Ts()
{
    // Input 1 is mapped twice, giving streams 1 and 2 the same sound: program 1 holds streams 0
    // and 1, program 2 only stream 2.
    return Make("clip.ts", "-f lavfi -i testsrc2=size=160x120:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 "
        "-t 1 -map 0 -map 1 -map 1 -c:v mpeg2video -c:a mp2 -metadata service_provider=Clipwright "
        "-program title=Main:program_num=1:st=0:st=1 -program title=Radio:program_num=2:st=2");
}

std::string Mp3()
{
    return Make("song.mp3", kSine + "-t 1 -c:a libmp3lame -id3v2_version 3 -metadata title=Song "
        "-metadata artist=Band -metadata album=Record -metadata date=2009 -metadata track=3/12 -metadata genre=Rock "
        "-metadata language=eng");
}

std::string Wav()
{
    return Make("tone.wav", "-f lavfi -i sine=sample_rate=8000 -t 1 -c:a pcm_s16le");
}

std::string Jpeg()
{
    return Make("still.jpg", kVideo + "-frames:v 1");
}

std::string RawH264()
{
    return Make("raw.h264", kVideo + "-t 1 -c:v libx264 -f h264");
}

std::string NegativeStartMkv()
{
    // The offset moves the start to -0.5 s; with avoid_negative_ts left on, the muxer could shift
    // it back to zero.
    return Make("negative.mkv", "-f lavfi -i sine=sample_rate=8000 -t 1 -c:a pcm_s16le -output_ts_offset -0.5 "
        "-avoid_negative_ts disabled");
}

std::string UnknownVideoAvi()
{
    const std::string source = Make("fmp4.avi", kVideo + "-t 1 -c:v mpeg4");
    // The new tag is as long as the one it replaces, so the sizes and offsets in the file stay
    // right.
    return MakePatched("unknown.avi", source, "FMP4", "ZZZZ");
}

std::string UnknownVideoWithAudioAvi()
{
    const std::string source = Make("fmp4_pcm.avi", kVideo + kSine + "-t 1 -c:v mpeg4 -c:a pcm_s16le");
    return MakePatched("unknown_pcm.avi", source, "FMP4", "ZZZZ");
}

}  // namespace fixtures
