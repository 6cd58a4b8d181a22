// Entry-to-option rules: encoder names, extension rules, crop, letterbox, clip times, output names.
#include "JobOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ClipRules.h"
#include "Keyframes.h"

namespace {

// QString holds UTF-16 and the engine's options hold std::string. toStdString gives UTF-8, so
// paths and names with accents survive the change.
std::string Std(const QString& text)
{
    return text.toStdString();
}

// Adds the slash only when it is missing, so "/out" and "/out/" lead to the same file name.
QString WithSeparator(const QString& folder)
{
    return folder.endsWith('/') ? folder : folder + '/';
}

// Integer division by two, twice, each truncating toward zero.
int HalvedTwice(int value)
{
    return value / 2 / 2;
}

// nearbyint follows the current rounding mode, by default halves to the even neighbour: 2.5 gives
// 2 and 3.5 gives 4.
int RoundHalfEven(double value)
{
    return int(std::nearbyint(value));
}

// Compares the text exactly as EncodedOutputOptions writes it, "WxH" without spaces. An empty size
// matches none of the five, so a job with no size set counts as not fitting H.263.
bool IsH263Size(const std::string& size)
{
    for (const char* known : {"128x96", "176x144", "352x288", "704x576", "1408x1152"})
        if (size == known)
            return true;
    return false;
}

// Two steps whose order matters. A size H.263 cannot hold first moves the job to MPEG-4 with AAC;
// what is still not MPEG-4 after that is held to narrow-band speech sound. A 640x480 job ends as
// mpeg4 and aac at 44100 Hz, while a 176x144 job keeps its codec and gets mono at 8000 Hz.
void Apply3gpRule(TOutputOptions& o)
{
    if (o.VideoCodec != "mpeg4" && !IsH263Size(o.FrameSize)) {
        o.VideoCodec = "mpeg4";
        o.AudioCodec = "aac";
        o.AudioBitrate = 128000;
        o.SampleRate = 44100;
    }
    // Tests the codec again on purpose: the step above may just have changed it to mpeg4, and its
    // 44100 Hz sound must not be cut down here. A lower bit rate than 12200 is left as it is.
    if (o.VideoCodec != "mpeg4") {
        o.Channels = 1;
        o.SampleRate = 8000;
        if (o.AudioBitrate > 12200)
            o.AudioBitrate = 12200;
    }
}

// The rules by output extension; the first that matches applies. May change the extension.
void ApplyExtensionRules(const TTree& entry, TOutputOptions& o, QString& ext)
{
    // Flash sound knows only these three rates. Anything else, such as 48000 or a rate that was
    // never set, becomes 22050.
    if (ext == ".flv" || ext == ".swf") {
        if (o.SampleRate != 11025 && o.SampleRate != 22050 && o.SampleRate != 44100)
            o.SampleRate = 22050;
    } else if (ext == ".ogg") {
    } else if (entry.ProfileText.contains("PSP") || entry.ProfileText.contains("PS3")) {
        // This branch stands before the .mp4, .mkv and later ones, so a PSP or PS3 profile gets
        // the forced format and none of the rules further down.
        o.ForcedFormat = "psp";
    } else if (ext == ".mp4" && entry.VideoEncoder.isEmpty()) {
        if (entry.Variant == "PS3 ")
            o.ForcedFormat = "psp";
    } else if (ext == ".rm10") {
        // The marker extension picks the RealVideo version and is then replaced. The new text goes
        // behind the unique part of the name, so "film" becomes "film_(new)_rv10.rm".
        o.VideoCodec = "rv10";
        ext = "_rv10.rm";
    } else if (ext == ".rm20") {
        o.VideoCodec = "rv20";
        ext = "_rv20.rm";
    } else if (ext == ".mp4" && entry.AudioEncoder.isEmpty()) {
        o.AudioCodec = "aac";
    } else if (ext == ".wmv") {
        o.VideoCodec = entry.VideoEncoder.isEmpty() ? "wmv2" : Std(entry.VideoEncoder);
        o.AudioCodec = entry.AudioEncoder.isEmpty() ? "wmav2" : Std(entry.AudioEncoder);
    } else if (ext == ".mkv") {
        // Matroska means H.264 unless the profile names a newer encoder of its own.
        if (o.VideoCodec != "libsvtav1" && o.VideoCodec != "libx265" && o.VideoCodec != "libvpx-vp9") {
            o.VideoCodec = "libx264";
            o.VideoPreset = "libx264-default";
        }
    } else if (ext == ".wma") {
        // A .wma holds sound only, so the picture is dropped whatever the profile says, and
        // ApplyRateControl then skips the video half.
        o.NoVideo = true;
        o.AudioCodec = "wmav2";
    } else if (ext == ".asf") {
    } else if (ext == ".3gp" || ext == ".3g2") {
        Apply3gpRule(o);
    } else if (ext == ".mpg") {
        if (entry.Variant.compare("mpg1", Qt::CaseInsensitive) == 0)
            o.VideoCodec = "mpeg1video";
        else if (entry.Variant.compare("mpg2", Qt::CaseInsensitive) == 0)
            o.VideoCodec = "mpeg2video";
    }
}

int Clamp(long value, int low, int high)
{
    return int(std::clamp<long>(value, low, high));
}

// The nearest of a table of (bit rate, level) pairs, for variable-rate audio levels.
template <size_t N>
int NearestLevel(const std::pair<int, int> (&table)[N], int bitrate)
{
    // A distance of -1 means no row has been looked at yet. The comparison is strict, so on a tie
    // the earlier row wins: 170000 lies equally far from LAME's 175000 and 165000 and gives level
    // 3.
    int best = table[0].second;
    long bestDistance = -1;
    for (const auto& [rate, level] : table) {
        const long distance = std::labs(long(rate) - bitrate);
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = level;
        }
    }
    return best;
}

// Exact comparison with encoder names as the mapping functions and extension rules write them, in
// lower case. An encoder missing here gets no qscale line and so keeps its bit rate in quality
// mode.
bool IsQscaleEncoder(const std::string& codec)
{
    for (const char* name : {"mpeg4", "libxvid", "mpeg1video", "mpeg2video", "mjpeg", "msmpeg4", "msmpeg4v2",
                             "msmpeg4v3", "wmv1", "wmv2", "flv", "flv1", "h263", "h263p", "rv10", "rv20"})
        if (codec == name)
            return true;
    return false;
}

// Quality and size modes: the rate options of the encoders the job ends up with.
void ApplyRateControl(const TTree& entry, const QString& ext, TOutputOptions& o)
{
    // SVT-AV1's default preset is far too slow for a desktop batch; 8 keeps most of its quality.
    if (!o.NoVideo && o.VideoCodec == "libsvtav1")
        o.ExtraOptions += "preset=8\r\n";
    // The other modes keep the bit rates taken from the entry. The SVT-AV1 preset above is set
    // before this return because it applies in each mode.
    if (entry.RateMode != TRateMode::Quality)
        return;
    std::string lines;
    if (!o.NoVideo) {
        // With no encoder named, the container's default decides which quality scale fits. If that
        // is unknown too, no line is made and the bit rate stays in force.
        const std::string codec = o.VideoCodec.empty() ? DefaultVideoCodec(ext) : o.VideoCodec;
        bool keepBitrate = false;
        const std::string video = VideoQualityLines(codec, entry.Quality, &keepBitrate);
        if (!video.empty()) {
            lines += video;
            if (!keepBitrate)
                o.VideoBitrate = -1;
        }
    }
    // The sound's bit rate is read here to find the matching quality level and only cleared
    // afterwards. Clearing it first would give every job the level of the 128000 fallback.
    const std::string audioCodec = o.AudioCodec.empty() ? DefaultAudioCodec(ext) : o.AudioCodec;
    bool keepAudioBitrate = false;
    const std::string audio = AudioQualityLines(audioCodec, o.AudioBitrate, &keepAudioBitrate);
    if (!audio.empty()) {
        lines += audio;
        if (!keepAudioBitrate)
            o.AudioBitrate = -1;
    }
    // Appended, not assigned, so that the SVT-AV1 preset put there earlier stays. Each option is
    // one "name=value" line ending in CR LF.
    o.ExtraOptions += lines;
}

}  // namespace

// Names the encoder a container is expected to use when the job names none, so that quality lines
// can be written for it. The answer has to agree with what the engine opens: a crf line is of no
// use to an MPEG-4 encoder. Empty means unknown, and callers then leave the bit rate alone.
std::string DefaultVideoCodec(const QString& extension)
{
    const QString ext = extension.toLower();
    if (ext == ".mp4" || ext == ".m4v" || ext == ".mov" || ext == ".mkv")
        return "libx264";
    if (ext == ".webm")
        return "libvpx-vp9";
    if (ext == ".avi")
        return "mpeg4";
    if (ext == ".flv")
        return "flv1";
    if (ext == ".mpg" || ext == ".mpeg")
        return "mpeg1video";
    if (ext == ".vob" || ext == ".ts" || ext == ".m2ts")
        return "mpeg2video";
    if (ext == ".3gp" || ext == ".3g2")
        return "h263";
    if (ext == ".wmv" || ext == ".asf")
        return "msmpeg4v3";
    return {};
}

// The counterpart for sound. Containers absent here, .mp4 among them, give an empty name, so their
// sound keeps its bit rate unless the job names an encoder.
std::string DefaultAudioCodec(const QString& extension)
{
    const QString ext = extension.toLower();
    if (ext == ".mp3" || ext == ".avi")
        return "libmp3lame";
    if (ext == ".ogg" || ext == ".oga" || ext == ".mkv")
        return "libvorbis";
    if (ext == ".webm" || ext == ".opus")
        return "libopus";
    return {};
}

// Turns one RF value, on x264's scale of 0 (best) to 51, into the option lines of the given
// encoder. Empty means the encoder has no known quality scale and the caller must keep the bit
// rate. keepBitrate is written on each call and must not be null; true means the bit rate is still
// needed beside the quality line.
std::string VideoQualityLines(const std::string& codec, int rf, bool* keepBitrate)
{
    *keepBitrate = false;
    // Clamped before any conversion, so each formula below starts from a value in range: an RF of
    // 60 is treated as 51, which is 63 on the wide scale after its own clamp.
    rf = std::clamp(rf, 0, 51);
    // VP9's and AV1's scales run to 63: RF 23 lands on about 32, their usual middle.
    const int wideScale = Clamp(std::lround(rf * 1.4), 0, 63);
    if (codec == "libx264" || codec == "libx264rgb")
        return "crf=" + std::to_string(rf) + "\r\n";
    // x265 reaches x264's look a couple of steps higher on its own scale.
    if (codec == "libx265")
        return "crf=" + std::to_string(std::min(rf + 2, 51)) + "\r\n";
    // Without "b=0" libvpx-vp9 treats the bit rate as a cap (constrained quality).
    if (codec == "libvpx-vp9")
        return "crf=" + std::to_string(wideScale) + "\r\nb=0\r\n";
    // VP8 has only constrained quality: the profile's bit rate stays as the ceiling.
    if (codec == "libvpx") {
        *keepBitrate = true;
        // VP8's crf starts at 4, so an RF of 0 to 3 ends at that lower bound.
        return "crf=" + std::to_string(Clamp(wideScale, 4, 63)) + "\r\n";
    }
    if (codec == "libsvtav1")
        return "crf=" + std::to_string(Clamp(wideScale, 1, 63)) + "\r\n";
    if (codec == "libaom-av1")
        return "crf=" + std::to_string(wideScale) + "\r\nb=0\r\n";
    // The MPEG family's quantiser, 1 best .. 31: RF 18 -> 2, RF 23 -> 4, RF 30 -> 6.
    if (IsQscaleEncoder(codec))
        return "qscale=" + std::to_string(Clamp(std::lround((rf - 12) / 3.0), 1, 31)) + "\r\n";
    // Theora's quality runs the other way, 0 .. 10 best.
    if (codec == "libtheora")
        return "qscale=" + std::to_string(Clamp(std::lround(10 - (rf - 14) / 2.5), 0, 10)) + "\r\n";
    return {};
}

// Finds the variable-rate level that comes nearest to a wanted bit rate, so a profile written in
// bits per second still says how good the sound should be. 128000 gives level 5 for LAME and 4 for
// Vorbis. Empty means no such scale is known, as for aac, and the bit rate stays.
std::string AudioQualityLines(const std::string& codec, int bitrate, bool* keepBitrate)
{
    *keepBitrate = false;
    // Zero and negative rates mean none was set; both count as 128000.
    const int rate = bitrate > 0 ? bitrate : 128000;
    // LAME's V levels (0 best .. 9) by their typical bit rates.
    static const std::pair<int, int> lame[] = {{245000, 0}, {225000, 1}, {190000, 2}, {175000, 3}, {165000, 4},
                                               {130000, 5}, {115000, 6}, {100000, 7}, {85000, 8}, {65000, 9}};
    // Vorbis's quality levels (-1 .. 10 best) by their nominal bit rates.
    static const std::pair<int, int> vorbis[] = {{48000, -1}, {64000, 0}, {80000, 1}, {96000, 2}, {112000, 3},
                                                 {128000, 4}, {160000, 5}, {192000, 6}, {224000, 7}, {256000, 8},
                                                 {320000, 9}, {500000, 10}};
    if (codec == "libmp3lame")
        return "aq=" + std::to_string(NearestLevel(lame, rate)) + "\r\n";
    if (codec == "libvorbis")
        return "aq=" + std::to_string(NearestLevel(vorbis, rate)) + "\r\n";
    // Opus is variable-rate around its bit rate.
    if (codec == "libopus") {
        *keepBitrate = true;
        // The rate must stay set here, since it is what Opus varies around; without keepBitrate
        // the caller would clear it.
        return "vbr=on\r\n";
    }
    return {};
}

// Gives the size to use instead of the profile's when the profile would enlarge the source. Empty
// means leave the profile's size alone: it is no larger than the source on either side, or one of
// the sizes is not known.
std::string NoUpscaleSize(int width, int height, int sourceWidth, int sourceHeight)
{
    if (width <= 0 || height <= 0 || sourceWidth <= 1 || sourceHeight <= 1)
        return {};
    if (width <= sourceWidth && height <= sourceHeight)
        return {};
    // The profile's box shrunk until the source fits it, keeping the source's own shape.
    const double scale = std::min({double(width) / sourceWidth, double(height) / sourceHeight, 1.0});
    // Clearing the lowest bit makes each side even. A 1000x800 source in a 1280x720 box has a
    // scale of 0.9 and gives 900x720; a 640x480 source in 1920x1080 stays 640x480 because the
    // scale stops at 1.
    const int w = int(sourceWidth * scale) & ~1;
    const int h = int(sourceHeight * scale) & ~1;
    // At least 2 on each side, so a very long and narrow source cannot round down to a side of 0.
    return std::to_string(std::max(w, 2)) + "x" + std::to_string(std::max(h, 2));
}

bool IsAudioOnlyInput(const QString& filePath)
{
    const QString suffix = QFileInfo(filePath).suffix().toLower();
    // The empty suffix has to be ruled out first: contains() is true for an empty string, and a
    // file without an extension would count as sound only.
    return !suffix.isEmpty() && QString("aac ac3 mp2 mp3 wav wma mka au aiff flac").contains(suffix);
}

// Translates the list's encoder names into the libraries' own, with the tag and preset that go
// with them. An empty codec means nothing was chosen and the container's default applies. Names
// not listed pass through in lower case, so a profile can name an encoder directly.
EncoderChoice MapVideoEncoder(const QString& entryValue)
{
    const QString name = entryValue.toLower();
    if (name.isEmpty() || name == "default")
        return {};
    if (name == "divx")
        return {"mpeg4", "DIVX", ""};
    if (name == "xvid")
        return {"libxvid", "", ""};
    if (name == "wmv3")
        return {"wmv2", "", ""};
    if (name == "x264" || name == "h264")
        return {"libx264", "", "libx264-default"};
    return {Std(name), "", ""};
}

// Same contract as MapVideoEncoder: empty leaves the choice to the container, and an unlisted name
// passes through in lower case.
std::string MapAudioEncoder(const QString& entryValue)
{
    const QString name = entryValue.toLower();
    if (name.isEmpty() || name == "default")
        return {};
    // The old external AAC encoder's place is taken by the libraries' own.
    if (name == "aac")
        return "aac";
    if (name == "mp3")
        return "libmp3lame";
    if (name == "mp2a")
        return "mp2";
    if (name == "wma7")
        return "wmav2";
    return Std(name);
}

std::string ShortestDecimal(double value)
{
    // Always with a dot: the C library's printf follows the user's locale, the engine does not.
    char text[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double:
    // 25.0 gives "25" and 29.97 gives "29.97". It adds no terminating zero, which is why the
    // string is built from the two pointers.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Fits the source into the profile's frame in its own shape and fills the rest with bands on two
// sides. The returned width and height are the picture without the bands; picture and bands
// together make up the given frame. All four sizes must be above zero, because the ratios divide
// by them; the caller checks that.
Letterbox ComputeLetterbox(int width, int height, int sourceWidth, int sourceHeight)
{
    Letterbox box;
    box.aspect = ShortestDecimal(double(width) / double(height));
    const double ratio = double(sourceWidth) / double(sourceHeight);
    bool bandsTopBottom;
    int q;
    if (sourceWidth > sourceHeight) {
        // The height the source would have at the full frame width. 1920x1080 into 640x480 gives
        // 360, which fits, so the bands go above and below. 640x480 into 1280x720 gives 960, too
        // high, so the bands go left and right.
        const int h = RoundHalfEven(width / ratio);
        bandsTopBottom = h <= height;
        q = bandsTopBottom ? HalvedTwice(height - h) : HalvedTwice(width - RoundHalfEven(height * ratio));
    } else {
        // For upright and square sources the same question is asked from the other side: the width
        // at full frame height. 1080x1920 into 640x480 gives 270, so the bands go left and right.
        const int w = RoundHalfEven(height * ratio);
        bandsTopBottom = w > width;
        q = bandsTopBottom ? HalvedTwice(height - RoundHalfEven(width / ratio)) : HalvedTwice(width - w);
    }
    box.width = width;
    box.height = height;
    if (bandsTopBottom) {
        // q is a quarter of the gap, rounded toward zero, so each band of 2q is even and the
        // picture loses a multiple of 4. A gap of 120 gives q 30 and bands of 60. A gap of 370
        // gives q 92 and bands of 184, and the two pixels left over go to the picture: 272 wide
        // instead of 270.
        box.padTop = box.padBottom = 2 * q;
        box.height -= 4 * q;
    } else {
        box.padLeft = box.padRight = 2 * q;
        box.width -= 4 * q;
    }
    return box;
}

// Tries "film_(new).mp4", then "film_(new_1).mp4", "film_(new_2).mp4" and so on until the given
// test says the name is free. It only picks a name and creates no file, so the test must also know
// names already promised to other jobs if those are to be avoided.
QString UniqueOutputName(const QString& folder, const QString& base, const QString& extension,
    const std::function<bool(const QString&)>& exists)
{
    const QString stem = WithSeparator(folder) + base;
    QString name = stem + "_(new)" + extension;
    for (int n = 1; exists(name); ++n)
        name = stem + QString("_(new_%1)").arg(n) + extension;
    return name;
}

namespace {

bool IsCopyEncoder(const QString& encoder)
{
    return encoder.compare(QLatin1String(CopyEncoder), Qt::CaseInsensitive) == 0;
}

bool SameAsSourceProfile(const TTree& entry)
{
    // Both encoders must be set to copy. With only one of them copied the entry goes through the
    // normal encoding path.
    return IsCopyEncoder(entry.VideoEncoder) && IsCopyEncoder(entry.AudioEncoder);
}

}  // namespace

namespace {

// A clip's copied packets carry one picture and at most one sound track, and no subtitles.
bool CutLayoutFits(const TTree& entry, const JobContext& context)
{
    // A whole file is copied as it is, so the layout limits matter only for clips.
    if (!entry.ClipOn)
        return true;
    // When the context brings no layout test, the file is taken to fit.
    return entry.SubtitleFiles.isEmpty() && (!context.cutKeepsPackets || context.cutKeepsPackets(entry.FilePath));
}

}  // namespace

// The one decision whether an entry's packets are copied or encoded anew. The seek in
// BuildInputOptions and the codecs, clip start and frame hook in BuildOutputOptions all follow it,
// so it must give the same answer each time it is asked for one job. Merged groups and the join
// pass get false here.
bool KeepsOriginalPackets(const TTree& entry, const JobContext& context)
{
    if (entry.MergeGroup || context.joinPass || !clip::KeepQualityBlocker(entry).isEmpty())
        return false;
    if (!CutLayoutFits(entry, context))
        return false;
    // Two ways lead to copying: the keep-quality choice on a clip, or a profile with both encoders
    // set to copy. The keep-quality choice on an entry without a clip does not count by itself.
    return (entry.KeepOriginalQuality && entry.ClipOn) || SameAsSourceProfile(entry);
}

// Explains a conversion the user did not ask for. The text appears only if keeping the quality was
// wanted and the clip's layout is the sole obstacle; any other blocker gives an empty note. The
// conditions mirror KeepsOriginalPackets and have to change along with it.
QString KeepQualityConvertedNote(const TTree& entry, const JobContext& context)
{
    if (!entry.KeepOriginalQuality || !entry.ClipOn || entry.MergeGroup || context.joinPass
        || !clip::KeepQualityBlocker(entry).isEmpty() || CutLayoutFits(entry, context))
        return {};
    return QStringLiteral("Converted: a clip keeps the original quality only for a file with one picture, at most "
                          "one sound track and no subtitles");
}

// Describes the source file to the engine. A clip's start goes either here as a seek or into the
// output's RecordStart, never into both, or it would be applied twice. BuildOutputOptions tests
// the exact opposite condition.
TInputOptions BuildInputOptions(const TTree& entry, const JobContext& context)
{
    TInputOptions options;
    options.FileName = Std(entry.FilePath);
    // Sound files can carry a cover picture, which the libraries report as a video stream; vn=1
    // keeps it out of the job.
    if (IsAudioOnlyInput(entry.FilePath))
        options.ExtraOptions = "vn=1";
    // Copied packets start at the keyframe at or before the seek point (or are re-encoded up to
    // the next one): the input is sought, never decoded up to the start.
    if (entry.ClipOn && (!context.clipAccuracy || KeepsOriginalPackets(entry, context)))
        options.SeekTime = entry.ClipStart;
    return options;
}

namespace {

// The encoders, picture and sound settings of a converted entry; the extension rules may change ext.
void EncodedOutputOptions(TTree& entry, TOutputOptions& o, QString& ext)
{
    // The options start from their defaults, and only values the entry really sets replace them. A
    // norm outside 0 to 2 means no choice.
    if (entry.Norm >= 0 && entry.Norm <= 2)
        o.TargetNorm = entry.Norm;
    if (entry.Channels > 0)
        o.Channels = entry.Channels;
    // Only -1 means unset. Zero is a real volume and must get through, unlike the settings around
    // it that test for values above zero.
    if (entry.Volume != -1)
        o.Volume = entry.Volume;
    if (entry.Sample_Rate > 0)
        o.SampleRate = int(entry.Sample_Rate);
    if (entry.Width > 0 && entry.Height > 0)
        o.FrameSize = std::to_string(entry.Width) + "x" + std::to_string(entry.Height);
    if (entry.Frame_Rate > 0)
        o.FrameRate = ShortestDecimal(entry.Frame_Rate);
    if (!entry.AspectRatio.isEmpty() && entry.AspectRatio != "Auto")
        o.Aspect = Std(entry.AspectRatio);
    if (entry.Video_Bitrate > 0)
        o.VideoBitrate = int(entry.Video_Bitrate);
    if (entry.Audio_Bitrate > 0)
        o.AudioBitrate = int(entry.Audio_Bitrate);

    // Writes the cleaned names back into the entry itself. This must come before the extension
    // rules, which take an empty name to mean that the profile leaves the encoder open.
    for (QString* encoder : {&entry.VideoEncoder, &entry.AudioEncoder}) {
        if (encoder->compare("Default", Qt::CaseInsensitive) == 0)
            encoder->clear();
        *encoder = encoder->toLower();
    }
    const EncoderChoice video = MapVideoEncoder(entry.VideoEncoder);
    if (!video.codec.empty()) {
        o.VideoCodec = video.codec;
        o.VideoTag = video.tag;
        o.VideoPreset = video.preset;
    }
    o.AudioCodec = MapAudioEncoder(entry.AudioEncoder);
    // The order is fixed: the rules may replace the encoders and the extension, and the rate
    // control then picks its quality scale by the encoder that is left. The other way round, an
    // .mkv could get a qscale line for an encoder it no longer uses.
    ApplyExtensionRules(entry, o, ext);
    ApplyRateControl(entry, ext, o);

    int sourceWidth = entry.SourceWidth, sourceHeight = entry.SourceHeight;
    if (entry.CropOn) {
        // The crop edges are positions in the source, while the options want the amount cut from
        // each side. For a 1920 wide source, CropLeft 100 and CropRight 1800 give cropleft=100 and
        // cropright=120.
        o.ExtraOptions += "croptop=" + std::to_string(entry.CropTop) + "\r\ncropbottom=" +
            std::to_string(entry.SourceHeight - entry.CropBottom) + "\r\ncropleft=" + std::to_string(entry.CropLeft) +
            "\r\ncropright=" + std::to_string(entry.SourceWidth - entry.CropRight) + "\r\n";
        // From here on the cropped picture counts as the source, so the size and band rules below
        // work with the shape that is really encoded.
        sourceWidth = entry.CropRight - entry.CropLeft;
        sourceHeight = entry.CropBottom - entry.CropTop;
    }

    // Only quality mode avoids enlarging; in the other modes the profile's size is used even for a
    // smaller source.
    const std::string noUpscale = entry.RateMode == TRateMode::Quality
        ? NoUpscaleSize(entry.Width, entry.Height, sourceWidth, sourceHeight)
        : std::string();
    // Width and height of zero mark a sound-only profile, while negative values stand for the
    // source's own size. This test comes first so that no later branch gives a size to a job
    // without a picture.
    if (entry.Width + entry.Height == 0) {
        o.NoVideo = true;
    } else if (!noUpscale.empty()) {
        // This size already has the source's shape, so the branch replaces the one that would add
        // bands.
        o.FrameSize = noUpscale;
    } else if ((entry.Width < 0 || entry.Height < 0) && (sourceWidth % 2 != 0 || sourceHeight % 2 != 0) &&
               sourceWidth > 1 && sourceHeight > 1) {
        // The source's own size, made even: the encoders' 4:2:0 pictures need even sides.
        o.FrameSize = std::to_string(sourceWidth & ~1) + "x" + std::to_string(sourceHeight & ~1);
    } else if ((entry.AspectRatio.isEmpty() || entry.AspectRatio == "Auto") && sourceWidth > 0 && sourceHeight > 0 &&
               entry.Width > 0 && entry.Height > 0) {
        const Letterbox box = ComputeLetterbox(entry.Width, entry.Height, sourceWidth, sourceHeight);
        // The aspect is that of the whole frame, bands included.
        o.Aspect = box.aspect;
        o.PadTop = box.padTop;
        o.PadBottom = box.padBottom;
        o.PadLeft = box.padLeft;
        o.PadRight = box.padRight;
        o.PadColor = 0;
        // The frame size is set to the picture inside the bands, because the padding comes on top
        // of it: 640x480 for a 1920x1080 source becomes 640x360 with 60 above and 60 below.
        if (box.width > 0 && box.height > 0)
            o.FrameSize = std::to_string(box.width) + "x" + std::to_string(box.height);
    }
}

}  // namespace

// Builds everything the engine needs to write one entry: first the copy or encode decision, then
// the codec settings, the output name, the clip, the tracks and the frame hook. The entry may be
// changed on the way, since EncodedOutputOptions tidies its encoder names. The name is chosen
// after the extension rules because they can change the extension.
TOutputOptions BuildOutputOptions(TTree& entry, const JobContext& context)
{
    TOutputOptions o;
    o.JoinInputs = context.joinPass;
    o.UserTag = entry.EntryId;
    QString ext = entry.Extension.toLower();
    // Asked once and used for all choices below, so codecs, clip start and frame hook agree with
    // each other.
    const bool keep = KeepsOriginalPackets(entry, context);
    if (keep) {
        // The source's packets into the entry's container: no picture or sound setting applies,
        // and the engine re-encodes around the cuts only where the codec allows it.
        o.VideoCodec = o.AudioCodec = CopyEncoder;
        // The source's codec is looked up only for a clip: a whole file has no cuts to encode
        // around. Without a lookup the codec stays empty.
        const std::string codec = entry.ClipOn && context.videoCodecOf ? context.videoCodecOf(entry.FilePath) : std::string();
        if (SmartCutCodec(codec))
            o.ExtraOptions += "smartcut\r\n";
    } else {
        // "Same as source" on pictures that must change, or on a merged group's members (joined
        // after converting): the format's own encoders for this job, while the entry keeps its
        // profile for when the crop or effects are gone.
        if (!context.joinPass && SameAsSourceProfile(entry)) {
            // Works on a copy because clearing the encoders in the entry itself would lose its
            // "same as source" profile. Both are cleared so that the container's defaults and the
            // extension rules choose.
            TTree encoded = entry;
            encoded.VideoEncoder = encoded.AudioEncoder = QString();
            EncodedOutputOptions(encoded, o, ext);
        } else {
            EncodedOutputOptions(entry, o, ext);
        }
    }

    o.CallerNote = Std(ext);
    // Falls back to looking on the disk when the caller brings no test of its own.
    const auto exists = context.exists ? context.exists : [](const QString& path) { return QFileInfo::exists(path); };
    if (entry.MergeGroup)
        o.FileName = Std(UniqueOutputName(context.mergeFolder, "Merge_Temp", ext, exists));
    else
        o.FileName = Std(UniqueOutputName(context.outputFolder, QFileInfo(entry.NamePath).completeBaseName(), ext, exists));

    if (entry.ClipOn) {
        // The exact start: the input is read from its beginning and recording starts at this time.
        // It is the counterpart of the seek in BuildInputOptions, so a clip gets one or the other.
        if (context.clipAccuracy && !keep)
            o.RecordStart = entry.ClipStart;
        // A length, not an end time, so it holds for both ways of starting: a clip from 10 s to 25
        // s records 15 s.
        o.RecordLength = entry.ClipEnd - entry.ClipStart;
    }
    if (entry.MergeGroup || context.joinPass) {
        // Members join one audio track each, without subtitles.
        o.NoSubtitles = true;
    } else {
        o.Tracks = entry.TrackChoice.isEmpty() ? std::string("all") : Std(entry.TrackChoice);
    }
    // Burned once, when the picture is made: a join pass only joins what its members drew.
    if (!context.joinPass)
        o.BurnSubtitles = Std(entry.BurnSubtitle);
    if (context.joinPass) {
        if (entry.Width > 0 && entry.Height > 0)
            o.Aspect = ShortestDecimal(double(entry.Width) / double(entry.Height));
    } else {
        // The hook draws on decoded frames, and copied packets are not decoded, so effects are
        // left off for them.
        o.HookFrames = entry.EffectsOn && !keep;
    }
    return o;
}

// An entry without effects still gets a job, with On false, so that a list of these jobs can
// follow the engine's tasks index by index.
TEffectJob BuildEffectJob(const TTree& entry)
{
    TEffectJob job;
    job.On = entry.EffectsOn;
    job.WholeFrame = entry.EffectWholeFrame;
    job.Left = entry.EffectArea.Left;
    job.Top = entry.EffectArea.Top;
    job.Right = entry.EffectArea.Right;
    job.Bottom = entry.EffectArea.Bottom;
    TEffectValues& v = job.Values;
    v.Brightness = entry.Brightness;
    v.Mosaic = entry.Mosaic;
    v.Contrast = entry.Contrast;
    v.Saturation = entry.Saturation;
    v.Blur = entry.Blur;
    v.Sharpen = entry.Sharpen;
    v.Emboss = entry.Emboss;
    v.Noise = entry.Noise;
    v.OldFilm = entry.OldFilm;
    v.Red = entry.Red;
    v.Green = entry.Green;
    v.Blue = entry.Blue;
    return job;
}

namespace {

const char* const kSubtitleSuffixes[] = {"srt", "ass", "ssa", "vtt"};

bool IsSubtitleSuffix(const QString& suffix)
{
    for (const char* known : kSubtitleSuffixes)
        if (suffix.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The longest line a subtitle file may have: a cue's text is a few lines of a screen's width.
constexpr qsizetype kLongestLine = 64 * 1024;
// Bigger files are no subtitles (a film's are a few hundred kilobytes).
constexpr qint64 kLargestFile = 20 * 1024 * 1024;

// Windows-1252: Latin-1 but for 0x80-0x9F, where it has typographic signs (0 where it has none).
QString FromWindows1252(const QByteArray& bytes)
{
    static const char16_t kHigh[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
        0x0160, 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC,
        0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        // char may be signed, and then bytes from 0x80 up would be negative and miss the range
        // test below.
        const unsigned char c = static_cast<unsigned char>(byte);
        const char16_t high = c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : 0;
        text += QChar(high ? high : char16_t(c));
    }
    return text;
}

}  // namespace

// Finds the subtitle files that belong to a video by name. For film.mkv these are film.srt and
// film.en.srt, but not film.notes.srt, as "notes" is no language code. The result is in name
// order.
QStringList SubtitleFilesBeside(const QString& videoPath)
{
    const QFileInfo video(videoPath);
    const QString base = video.completeBaseName();
    QStringList found;
    const QDir folder = video.absoluteDir();
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files, QDir::Name)) {
        if (!IsSubtitleSuffix(file.suffix()))
            continue;
        const QString stem = file.completeBaseName();
        if (stem == base || (stem.startsWith(base + '.') && !SubtitleLanguageOf(videoPath, file.filePath()).isEmpty()))
            found << file.filePath();
    }
    return found;
}

// Reads the language from the part between the video's name and the suffix: film.en.srt gives
// "eng" and film.ger.srt gives "ger". Empty means the name carries no code.
QString SubtitleLanguageOf(const QString& videoPath, const QString& subtitlePath)
{
    const QString base = QFileInfo(videoPath).completeBaseName();
    const QString stem = QFileInfo(subtitlePath).completeBaseName();
    // The dot belongs to the test, so film2.srt is not taken for a file of film.mkv.
    if (!stem.startsWith(base + '.'))
        return {};
    const QString middle = stem.mid(base.size() + 1).toLower();
    static const QRegularExpression code(QStringLiteral("^[a-z]{2,3}$"));
    if (!code.match(middle).hasMatch())
        return {};
    // Containers store three-letter codes.
    static const char* const kTwoToThree[][2] = {{"en", "eng"}, {"de", "ger"}, {"fr", "fre"}, {"es", "spa"},
        {"it", "ita"}, {"pt", "por"}, {"nl", "dut"}, {"sv", "swe"}, {"no", "nor"}, {"da", "dan"}, {"fi", "fin"},
        {"pl", "pol"}, {"cs", "cze"}, {"sk", "slo"}, {"ru", "rus"}, {"uk", "ukr"}, {"ja", "jpn"}, {"zh", "chi"},
        {"ko", "kor"}, {"ar", "ara"}, {"tr", "tur"}, {"el", "gre"}, {"he", "heb"}, {"hu", "hun"}, {"ro", "rum"},
        {"hi", "hin"}, {"hr", "hrv"}, {"sr", "srp"}, {"bg", "bul"}, {"sl", "slv"}, {"et", "est"}, {"lv", "lav"},
        {"lt", "lit"}, {"is", "ice"}, {"ca", "cat"}, {"th", "tha"}, {"vi", "vie"}, {"id", "ind"}, {"fa", "per"}};
    for (const auto& [two, three] : kTwoToThree)
        if (middle == QLatin1String(two))
            return QString::fromLatin1(three);
    // Three-letter codes, and two-letter ones the table lacks, are passed on as they were written.
    return middle;
}

// Reads a subtitle file in whichever common encoding it has and returns it as UTF-8. An empty
// result means the file was refused, since blank text is refused too, so callers need no other
// sign. problem may be null and is written only on refusal.
QByteArray SubtitleTextAsUtf8(const QString& path, QString* problem)
{
    const QString name = QFileInfo(path).fileName();
    auto refuse = [&](const QString& why) {
        if (problem)
            *problem = QStringLiteral("Subtitle file \u201c%1\u201d left out: %2").arg(name, why);
        return QByteArray();
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    // Checked before reading, so a film renamed to .srt is not loaded into memory.
    if (file.size() > kLargestFile)
        return refuse(QStringLiteral("it is too big for a subtitle file"));
    const QByteArray bytes = file.readAll();
    QString text;
    // Two leading bytes mark UTF-16 and its byte order. They are skipped before decoding, and a
    // decoding error here refuses the file, because the mark leaves no doubt about the encoding.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decode(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        text = decode(bytes.mid(2));
        if (decode.hasError())
            return refuse(QStringLiteral("its UTF-16 text is damaged"));
    } else {
        // UTF-8 is tried first since its rules are strict: accented text in a one-byte encoding
        // nearly always breaks them. Windows-1252 accepts any byte and so can only be the last
        // resort. It starts again from the whole file.
        QStringDecoder utf8(QStringDecoder::Utf8);
        text = utf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
        if (utf8.hasError())
            text = FromWindows1252(bytes);
    }
    if (text.trimmed().isEmpty())
        return refuse(QStringLiteral("it is empty"));
    // As Windows-1252 accepts anything, binary data can get this far. Control characters and
    // endless lines give it away. Lengths are counted from the character after the last line feed.
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '\n') {
            lineStart = i + 1;
        } else if (c.unicode() < 0x20 && c != '\r' && c != '\t') {
            return refuse(QStringLiteral("it is not text"));
        } else if (i - lineStart > kLongestLine) {
            return refuse(QStringLiteral("it has a line too long for a subtitle"));
        }
    }
    return text.toUtf8();
}

// Makes one extra engine input for each subtitle file to be kept beside the picture, pointing to a
// UTF-8 copy in folder. A file that cannot be used is reported in problems, if given, and skipped;
// the others still go in.
std::vector<TInputOptions> BuildSubtitleInputs(const TTree& entry, const QString& folder, QStringList* problems)
{
    std::vector<TInputOptions> inputs;
    int n = 0;
    for (const QString& path : entry.SubtitleFiles) {
        if (path == entry.BurnSubtitle)
            continue;  // in the picture: not kept beside it too
        QString problem;
        const QByteArray text = SubtitleTextAsUtf8(path, &problem);
        if (text.isEmpty()) {
            if (problems)
                *problems << problem;
            continue;
        }
        QDir().mkpath(folder);
        // One name per entry and file: two entries of one batch never share a copy.
        const QString copy = QDir(folder).filePath(
            QStringLiteral("%1-%2.%3").arg(entry.EntryId).arg(n++).arg(QFileInfo(path).suffix().toLower()));
        QFile out(copy);
        // A short write counts as a failure as well, so a copy cut off by a full disk is not
        // passed on.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size()) {
            if (problems)
                *problems << QStringLiteral("Subtitle file \u201c%1\u201d left out: %2")
                                 .arg(QFileInfo(path).fileName(), out.errorString());
            continue;
        }
        TInputOptions input;
        input.FileName = Std(copy);
        // The language is taken from the original path, as the copy's name, such as "7-0.srt", no
        // longer tells it.
        const QString language = SubtitleLanguageOf(entry.FilePath, path);
        if (!language.isEmpty())
            input.ExtraOptions = "ilang=" + Std(language);
        inputs.push_back(input);
    }
    return inputs;
}

// Tells a stream number from a file path, as both come in the same text: "2" is a stream,
// "/a/film.srt" is not. toInt also reads "+2" and "-0" as numbers, so signs are turned away
// separately.
bool BurnsSourceStream(const QString& burn)
{
    bool number = false;
    const int stream = burn.toInt(&number);
    return number && stream >= 0 && !burn.startsWith('+') && !burn.startsWith('-');
}

// Gets the text to be drawn into the picture ready for the engine. On success the output points to
// a UTF-8 copy and its path is returned. An empty result means no copy was made: there was nothing
// to convert, or the text was unusable, in which case burning is switched off and problem, if
// given, says why.
QString PrepareBurnedSubtitle(TOutputOptions& output, const TTree& entry, const QString& folder, QString* problem)
{
    const QString burn = QString::fromStdString(output.BurnSubtitles);
    if (burn.isEmpty() || BurnsSourceStream(burn) || !IsSubtitleSuffix(QFileInfo(burn).suffix()))
        return {};  // a stream of the source, or picture subtitles the engine reads as they are
    QString why;
    const QByteArray text = SubtitleTextAsUtf8(burn, &why);
    QFile out;
    if (!text.isEmpty()) {
        QDir().mkpath(folder);
        // Its own name beside the kept files' copies ("<id>-<n>.srt"): never one of theirs.
        out.setFileName(QDir(folder).filePath(
            QStringLiteral("%1-burn.%2").arg(entry.EntryId).arg(QFileInfo(burn).suffix().toLower())));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(text) == text.size()) {
            // Closed before the name is handed on, so the buffered text is in the file when the
            // engine opens it.
            out.close();
            output.BurnSubtitles = Std(out.fileName());
            return out.fileName();
        }
        out.remove();
        why = QStringLiteral("Subtitle file \u201c%1\u201d left out: %2").arg(QFileInfo(burn).fileName(), out.errorString());
    }
    // The video still converts, without the text.
    output.BurnSubtitles.clear();
    if (problem)
        *problem = why;
    return {};
}

// The size of the encoded picture as far as it is known beforehand: the profile's size, else the
// cropped or whole source with even sides. A crop 641 wide counts as 640. A pair of zeros means
// unknown.
std::pair<int, int> OutputPictureSize(const TTree& entry)
{
    if (entry.Width > 0 && entry.Height > 0)
        return {entry.Width, entry.Height};
    int width = entry.SourceWidth, height = entry.SourceHeight;
    if (entry.CropOn && entry.CropRight > entry.CropLeft && entry.CropBottom > entry.CropTop) {
        width = entry.CropRight - entry.CropLeft;
        height = entry.CropBottom - entry.CropTop;
    }
    return width > 0 && height > 0 ? std::pair{width & ~1, height & ~1} : std::pair{0, 0};
}

namespace {

// What the output lasts: its clip, else the whole file; 0 unknown.
int64_t OutputDurationUs(const TTree& entry)
{
    if (entry.ClipOn && entry.ClipEnd > entry.ClipStart)
        return entry.ClipEnd - entry.ClipStart;
    // A negative duration counts as unknown, like zero.
    return std::max<int64_t>(0, entry.Duration);
}

}  // namespace

// Collects what the fit-to-size passes need from the entry and the options already built for it.
// Where both have a value the options win, because the extension rules may have changed it.
TFitJob BuildFitJob(const TTree& entry, const TOutputOptions& output, const std::string& format, bool allowBelowFloor)
{
    TFitJob job;
    job.outputFile = output.FileName;
    job.output = output;
    // A format forced by the extension rules, such as "psp", stays; the given one only fills the
    // gap.
    job.output.ForcedFormat = output.ForcedFormat.empty() ? format : output.ForcedFormat;
    job.targetBytes = entry.TargetBytes;
    job.durationUs = OutputDurationUs(entry);
    job.audioBitrate = output.AudioBitrate > 0 ? output.AudioBitrate : entry.Audio_Bitrate;
    job.hasAudio = entry.HasAudio && !output.NoAudio;
    const auto [width, height] = OutputPictureSize(entry);
    job.width = width;
    job.height = height;
    job.frameRate = entry.Frame_Rate;
    // With no encoder named, the one the container would use is filled in, so the bit budget is
    // reckoned for a real codec.
    job.videoCodec = output.VideoCodec.empty() ? DefaultVideoCodec(entry.Extension) : output.VideoCodec;
    job.extension = Std(entry.Extension.toLower());
    job.allowBelowFloor = allowBelowFloor;
    return job;
}

// Tells before a batch starts whether the target size leaves the picture too few bits, and if so
// which smaller size would suit. Width and height in the result are the picture as planned now.
TFitFloorCheck CheckFitFloor(const TTree& entry)
{
    TFitFloorCheck check;
    const int64_t duration = OutputDurationUs(entry);
    // Nothing to check outside size mode, without a target or a known duration, or for a
    // sound-only profile. The result then goes back as it was created.
    if (entry.RateMode != TRateMode::Size || entry.TargetBytes <= 0 || duration <= 0 || entry.Width + entry.Height == 0)
        return check;
    const auto [width, height] = OutputPictureSize(entry);
    check.width = width;
    check.height = height;
    // The budget wants seconds while durations are held in microseconds: 90000000 becomes 90.
    const TFitBudget budget = PlanFitBudget(entry.TargetBytes, double(duration) / 1e6, entry.Audio_Bitrate,
        entry.HasAudio, width, height, entry.Frame_Rate, Std(entry.Extension.toLower()));
    check.belowFloor = budget.belowFloor;
    if (check.belowFloor) {
        // The suggestion is worked out from the bits left for the picture in this budget, not from
        // the whole target.
        const auto [w, h] = SizeForRate(width, height, entry.Frame_Rate, budget.videoBitrate);
        check.suggestedWidth = w;
        check.suggestedHeight = h;
    }
    return check;
}
