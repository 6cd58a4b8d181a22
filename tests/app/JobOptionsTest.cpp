// Entry -> engine option records: encoder names, rules by extension, letterbox, naming, clips.
#include <gtest/gtest.h>

#include <QSet>

#include "JobOptions.h"

namespace {

// Baseline entry that the tests adjust. Its source is 640x480, so a 4:3 target such as 320x240
// needs no bars, while 1280x720 does. FilePath and NamePath share one path, and its base name "a"
// is what the expected output names start with.
TTree VideoEntry(const char* extension, int width, int height)
{
    // Value-initialisation matters: fields not assigned below, such as the clip, crop and merge
    // switches, must start off or empty, or a test would trigger rules it does not mean to.
    TTree entry{};
    entry.FilePath = entry.NamePath = "/videos/a.avi";
    entry.EntryId = 7;
    entry.Extension = extension;
    entry.Width = width;
    entry.Height = height;
    entry.SourceWidth = 640;
    entry.SourceHeight = 480;
    entry.Volume = -1;
    entry.ProfileText = "Profile";
    entry.Sample_Rate = 44100;
    return entry;
}

// Replaces the file system with a set of paths, so name collisions can be tested without files.
// Accurate clipping is left at its default, which the clip test relies on when it passes a plain
// Context().
JobContext Context(QSet<QString> existing = {})
{
    JobContext context;
    context.outputFolder = "/out";
    context.mergeFolder = "/program/Merge/";
    // The set is captured by value. A path inserted into the caller's set later is not seen, so a
    // fresh Context has to be built after each change.
    context.exists = [existing](const QString& path) { return existing.contains(path); };
    return context;
}

}  // namespace

// Lookup ignores case: "DivX" and "divx" reach the same entry, as "AC3" reaches ac3. A result
// carries a codec and, where needed, a tag or preset.
TEST(JobOptions, EncoderNames)
{
    EXPECT_EQ(MapVideoEncoder("DivX").codec, "mpeg4");
    EXPECT_EQ(MapVideoEncoder("divx").tag, "DIVX");
    EXPECT_EQ(MapVideoEncoder("x264").preset, "libx264-default");
    EXPECT_EQ(MapVideoEncoder("h264").codec, "libx264");
    EXPECT_EQ(MapVideoEncoder("xvid").codec, "libxvid");
    EXPECT_EQ(MapVideoEncoder("wmv3").codec, "wmv2");
    // "Default" gives an empty codec name, not an error, which leaves room for the rules by
    // extension to fill one in.
    EXPECT_EQ(MapVideoEncoder("Default").codec, "");
    EXPECT_EQ(MapVideoEncoder("flv").codec, "flv");
    // Pairs of entry name and expected codec. Several names differ from their codec, such as mp2a
    // to mp2 and wma7 to wmav2; both the empty name and "Default" mean no choice.
    const std::pair<const char*, const char*> audio[] = {{"aac", "aac"}, {"AC3", "ac3"}, {"flac", "flac"},
        {"mp3", "libmp3lame"}, {"mp2a", "mp2"}, {"wma7", "wmav2"}, {"vorbis", "vorbis"}, {"", ""}, {"Default", ""}};
    for (auto [entry, codec] : audio)
        EXPECT_EQ(MapAudioEncoder(entry), codec) << entry;
}

// The picture is scaled to fit the target and the rest is split evenly into bars. For a 640x480
// source in 640x360 the height limits: the width becomes 360 * 4/3 = 480, and (640 - 480) / 2 = 80
// goes on each side.
TEST(JobOptions, LetterboxKeepsTheSourceShape)
{
    // The target and source sizes come first, then the expected result. One top and one left value
    // are enough because opposite bars must be equal.
    struct Case {
        int width, height, sourceWidth, sourceHeight;
        int top, left, pictureWidth, pictureHeight;
    };
    const Case cases[] = {
        {640, 360, 640, 480, 0, 80, 480, 360},    // 4:3 into 16:9: side bars
        {320, 240, 1280, 720, 30, 0, 320, 180},   // 16:9 into 4:3: top and bottom bars
        {320, 240, 480, 640, 0, 70, 180, 240},    // portrait: side bars
        {320, 240, 640, 480, 0, 0, 320, 240},     // same shape: no bars
    };
    for (const Case& c : cases) {
        const Letterbox box = ComputeLetterbox(c.width, c.height, c.sourceWidth, c.sourceHeight);
        EXPECT_EQ(box.padTop, c.top);
        EXPECT_EQ(box.padBottom, c.top);
        EXPECT_EQ(box.padLeft, c.left);
        EXPECT_EQ(box.padRight, c.left);
        EXPECT_EQ(box.width, c.pictureWidth);
        EXPECT_EQ(box.height, c.pictureHeight);
    }
    // The aspect is that of the whole target frame, bars included, not of the source: 640/360
    // gives 1.777..., although the source is 4:3.
    EXPECT_EQ(ComputeLetterbox(640, 360, 640, 480).aspect, "1.7777777777777777");
    EXPECT_EQ(ComputeLetterbox(320, 240, 640, 480).aspect, "1.3333333333333333");
}

TEST(JobOptions, ExplicitAspectAddsNoBars)
{
    // This size would get 80-pixel side bars from the 4:3 source if no aspect were given. With
    // one, the picture is stretched over the full frame and the pads stay at -1, meaning unset.
    TTree entry = VideoEntry(".avi", 640, 360);
    entry.AspectRatio = "16:9";
    const TOutputOptions o = BuildOutputOptions(entry, Context());
    EXPECT_EQ(o.Aspect, "16:9");
    EXPECT_EQ(o.PadLeft, -1);
    EXPECT_EQ(o.FrameSize, "640x360");
}

TEST(JobOptions, OutputNamesNeverOverwrite)
{
    TTree flv = VideoEntry(".flv", 320, 240);
    TTree avi = flv;
    // Two entries with different sources but the same base name and output extension compete for
    // one output name.
    avi.FilePath = avi.NamePath = "/videos/a.flv";
    QSet<QString> existing{"/out/a_(new).flv"};
    const TOutputOptions first = BuildOutputOptions(flv, Context(existing));
    EXPECT_EQ(first.FileName, "/out/a_(new_1).flv");
    // The chosen name has to be reported as existing before the next entry is built; here that is
    // done by adding it to the set. The next free number is then 2.
    existing.insert(QString::fromStdString(first.FileName));
    EXPECT_EQ(BuildOutputOptions(avi, Context(existing)).FileName, "/out/a_(new_2).flv");

    // A merge group ignores the output folder and the source name: it gets a fixed base name in
    // mergeFolder, which already ends in a slash.
    TTree group = flv;
    group.MergeGroup = true;
    EXPECT_EQ(BuildOutputOptions(group, Context()).FileName, "/program/Merge/Merge_Temp_(new).flv");
}

TEST(JobOptions, FlashSampleRates)
{
    // Rates of 44100 and 11025 pass through unchanged, while 48000 and an unset 0 both fall back
    // to 22050.
    const std::pair<int, int> cases[] = {{48000, 22050}, {44100, 44100}, {11025, 11025}, {0, 22050}};
    for (auto [given, expected] : cases) {
        TTree entry = VideoEntry(".flv", 320, 240);
        entry.Sample_Rate = given;
        EXPECT_EQ(BuildOutputOptions(entry, Context()).SampleRate, expected) << given;
    }
}

TEST(JobOptions, PlayStationProfiles)
{
    // The profile text alone selects the psp format here; Variant is not set.
    TTree psp = VideoEntry(".mp4", 320, 240);
    psp.ProfileText = "PSP MPEG-4";
    TOutputOptions o = BuildOutputOptions(psp, Context());
    EXPECT_EQ(o.ForcedFormat, "psp");
    EXPECT_EQ(o.AudioCodec, "");  // the rule list stopped before the AAC default

    TTree ps3 = VideoEntry(".mp4", 1280, 720);
    // The variant selects the psp format too, even with a general profile text. The value is given
    // with a trailing space, so matching must cope with it.
    ps3.Variant = "PS3 ";
    EXPECT_EQ(BuildOutputOptions(ps3, Context()).ForcedFormat, "psp");

    // With neither marker the rules run on to the AAC default, and the named video encoder is
    // mapped as usual.
    TTree plain = VideoEntry(".mp4", 1280, 720);
    plain.VideoEncoder = "x264";
    o = BuildOutputOptions(plain, Context());
    EXPECT_EQ(o.ForcedFormat, "");
    EXPECT_EQ(o.AudioCodec, "aac");
    EXPECT_EQ(o.VideoCodec, "libx264");
}

TEST(JobOptions, ThreeGpRule)
{
    // At 176x144 the h263 choice is kept, and the audio is forced to mono, 8000 Hz and 12200 bits
    // per second, overriding the 64000 and 44100 in the entry.
    TTree small = VideoEntry(".3gp", 176, 144);
    small.SourceWidth = 176;
    small.SourceHeight = 144;
    small.VideoEncoder = "h263";
    small.Audio_Bitrate = 64000;
    TOutputOptions o = BuildOutputOptions(small, Context());
    EXPECT_EQ(o.VideoCodec, "h263");
    EXPECT_EQ(o.Channels, 1);
    EXPECT_EQ(o.SampleRate, 8000);
    EXPECT_EQ(o.AudioBitrate, 12200);

    // The copy still asks for h263 and 64000, so the changed results come from the frame size
    // alone: 320x240 switches to mpeg4 with aac at 128000, and the entry's own sample rate
    // survives.
    TTree large = small;
    large.Width = 320;
    large.Height = 240;
    large.SourceWidth = 320;
    large.SourceHeight = 240;
    o = BuildOutputOptions(large, Context());
    EXPECT_EQ(o.VideoCodec, "mpeg4");
    EXPECT_EQ(o.AudioCodec, "aac");
    EXPECT_EQ(o.AudioBitrate, 128000);
    EXPECT_EQ(o.SampleRate, 44100);
}

TEST(JobOptions, ExtensionRules)
{
    // The extension ".rm10" names a codec variant and is not used for the file: the name ends in
    // "_rv10.rm", and CallerNote hands that same suffix to the caller.
    TTree rm = VideoEntry(".rm10", 320, 240);
    TOutputOptions o = BuildOutputOptions(rm, Context());
    EXPECT_EQ(o.VideoCodec, "rv10");
    EXPECT_EQ(o.CallerNote, "_rv10.rm");
    EXPECT_EQ(o.FileName, "/out/a_(new)_rv10.rm");

    TTree wmv = VideoEntry(".wmv", 320, 240);
    o = BuildOutputOptions(wmv, Context());
    EXPECT_EQ(o.VideoCodec, "wmv2");
    EXPECT_EQ(o.AudioCodec, "wmav2");

    // The upper-case extension must match the same rule as ".mkv".
    TTree mkv = VideoEntry(".MKV", 320, 240);
    o = BuildOutputOptions(mkv, Context());
    EXPECT_EQ(o.VideoPreset, "libx264-default");

    TTree mpg = VideoEntry(".mpg", 720, 576);
    mpg.Variant = "MPG2";
    EXPECT_EQ(BuildOutputOptions(mpg, Context()).VideoCodec, "mpeg2video");

    TTree audio = VideoEntry(".mp3", 0, 0);
    audio.AudioEncoder = "Default";
    o = BuildOutputOptions(audio, Context());
    EXPECT_TRUE(o.NoVideo);
    EXPECT_EQ(o.FrameSize, "");
    // BuildOutputOptions writes to the entry it is given: "Default" has been replaced by the empty
    // name. Callers that need the original value must keep a copy.
    EXPECT_EQ(audio.AudioEncoder, "");
}

TEST(JobOptions, ClipCropAndInputs)
{
    TTree entry = VideoEntry(".avi", 320, 240);
    entry.ClipOn = true;
    entry.ClipStart = 10000000;
    entry.ClipEnd = 25000000;
    JobContext speed = Context();
    // The clip start goes to one of two places. With accuracy off it is the input's SeekTime; with
    // accuracy on it is the output's RecordStart, and the other stays NoTimeValue. Setting both
    // would apply the start twice.
    speed.clipAccuracy = false;
    EXPECT_EQ(BuildInputOptions(entry, speed).SeekTime, 10000000);
    TOutputOptions o = BuildOutputOptions(entry, speed);
    EXPECT_EQ(o.RecordStart, NoTimeValue);
    // RecordLength is a duration, not an end position: 25000000 - 10000000.
    EXPECT_EQ(o.RecordLength, 15000000);
    EXPECT_EQ(BuildInputOptions(entry, Context()).SeekTime, NoTimeValue);
    EXPECT_EQ(BuildOutputOptions(entry, Context()).RecordStart, 10000000);

    entry.ClipOn = false;
    entry.CropOn = true;
    entry.CropLeft = 10;
    entry.CropTop = 20;
    // The right and bottom crop values are edge positions in the source, not margins. The options
    // need margins: 640 - 630 = 10 and 480 - 400 = 80.
    entry.CropRight = 630;
    entry.CropBottom = 400;
    o = BuildOutputOptions(entry, Context());
    EXPECT_EQ(o.ExtraOptions, "croptop=20\r\ncropbottom=80\r\ncropleft=10\r\ncropright=10\r\n");
    // The crop travels only in ExtraOptions; the separate crop fields stay unset.
    EXPECT_EQ(o.CropTop, -1);
    // The cropped picture decides the bars: h = round(320 / (620 / 380)) = 196, q = 11.
    EXPECT_EQ(o.PadTop, 22);
    // FrameSize is the picture without its bars: 196 + 2 * 22 = 240, the requested height.
    EXPECT_EQ(o.FrameSize, "320x196");
    // Margins are taken from the entry's own source size, not a fixed one: 720 - 710 = 10 and 576
    // - 568 = 8.
    TTree pal = VideoEntry(".avi", 320, 240);
    pal.SourceWidth = 720;
    pal.SourceHeight = 576;
    pal.CropOn = true;
    pal.CropLeft = 10, pal.CropRight = 710, pal.CropTop = 8, pal.CropBottom = 568;
    EXPECT_EQ(BuildOutputOptions(pal, Context()).ExtraOptions,
        "croptop=8\r\ncropbottom=8\r\ncropleft=10\r\ncropright=10\r\n");

    // Only FilePath is set, so the input rule must read the extension from the path, ignoring
    // case. For an audio file vn=1 turns video off; an .avi path adds nothing.
    TTree song{};
    song.FilePath = "/music/song.MP3";
    EXPECT_EQ(BuildInputOptions(song, Context()).ExtraOptions, "vn=1");
    song.FilePath = "/videos/movie.avi";
    EXPECT_EQ(BuildInputOptions(song, Context()).ExtraOptions, "");

    TTree effects = VideoEntry(".avi", 320, 240);
    effects.EffectsOn = true;
    EXPECT_TRUE(BuildOutputOptions(effects, Context()).HookFrames);
    // The same entry in a join pass: effects are still switched on, but frames are no longer
    // hooked. UserTag carries the EntryId, 7.
    JobContext join = Context();
    join.joinPass = true;
    o = BuildOutputOptions(effects, join);
    EXPECT_FALSE(o.HookFrames);
    EXPECT_TRUE(o.JoinInputs);
    EXPECT_EQ(o.UserTag, 7);
    EXPECT_TRUE(o.NoSubtitles);
}

// "Keep original quality" clips and the "Same as source" profile: the source's packets are copied,
// cut at the input, and re-encoded up to the next keyframe only where the codec allows it.
TEST(JobOptions, ClipsThatKeepTheOriginalPackets)
{
    enum Profile { H264, SameAsSource };
    // The one alteration a row applies to the entry; each of them except None rules out copying.
    enum Change { None, Crop, Effects, Burn, Merge };
    const struct {
        const char* name;
        const char* sourceCodec;
        Profile profile;
        bool keep, clip;
        Change change;
        bool copies, smartCut;
    } cases[] = {
        {"h264", "h264", H264, true, true, None, true, true},
        {"hevc", "hevc", H264, true, true, None, true, true},
        {"mpeg-4 part 2", "mpeg4", H264, true, true, None, true, true},
        {"mpeg-2", "mpeg2video", H264, true, true, None, true, true},
        {"vp8", "vp8", H264, true, true, None, true, true},
        {"vp9", "vp9", H264, true, true, None, true, true},
        // Cut at keyframes only.
        {"flv1", "flv1", H264, true, true, None, true, false},
        {"mjpeg", "mjpeg", H264, true, true, None, true, false},
        {"av1", "av1", H264, true, true, None, true, false},
        {"unknown codec", "", H264, true, true, None, true, false},
        // The mode belongs to a clip: without one the profile converts as always.
        {"mode without clip", "h264", H264, true, false, None, false, false},
        {"clip without mode", "h264", H264, false, true, None, false, false},
        // Changed pictures cannot be copied: the clip is converted.
        {"crop", "h264", H264, true, true, Crop, false, false},
        {"effects", "h264", H264, true, true, Effects, false, false},
        {"burned subtitles", "h264", H264, true, true, Burn, false, false},
        {"merged group", "h264", H264, true, true, Merge, false, false},
        // The profile copies whole files too; a clip of it cuts as the mode does.
        {"same as source", "h264", SameAsSource, false, false, None, true, false},
        {"same as source clip", "vp9", SameAsSource, false, true, None, true, true},
        {"same as source clip flv1", "flv1", SameAsSource, false, true, None, true, false},
        {"same as source cropped", "h264", SameAsSource, false, false, Crop, false, false},
        {"same as source merged group", "h264", SameAsSource, false, false, Merge, false, false},
    };
    // Copied rows must give the same result with either setting, since their cut is made at the
    // input regardless. Converted clips move the start with it.
    for (const bool accuracy : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (accuracy ? " (accurate seek)" : " (fast seek)"));
            // The 1280x720 target differs in shape from the 640x480 source, so a conversion would
            // set a frame size and bars. That makes their absence in copied rows meaningful.
            TTree entry = VideoEntry(".mp4", 1280, 720);
            entry.Video_Bitrate = 2000000;
            entry.Audio_Bitrate = 128000;
            entry.RateMode = TRateMode::Quality;
            entry.Quality = 20;
            entry.VideoEncoder = c.profile == SameAsSource ? "copy" : "h264";
            entry.AudioEncoder = c.profile == SameAsSource ? "copy" : "aac";
            entry.KeepOriginalQuality = c.keep;
            entry.ClipOn = c.clip;
            entry.ClipStart = 2500000;
            entry.ClipEnd = 7500000;
            entry.CropOn = c.change == Crop;
            // The crop rectangle is filled in for every row; CropOn alone decides whether it
            // counts.
            entry.CropLeft = 0, entry.CropTop = 0, entry.CropRight = 640, entry.CropBottom = 400;
            entry.EffectsOn = c.change == Effects;
            entry.BurnSubtitle = c.change == Burn ? "1" : "";
            entry.MergeGroup = c.change == Merge;
            JobContext context = Context();
            context.clipAccuracy = accuracy;
            // Records each request for the source codec, so the test can show that entries which
            // are converted do not trigger one.
            QStringList asked;
            context.videoCodecOf = [&asked, &c](const QString& path) {
                asked << path;
                return std::string(c.sourceCodec);
            };
            const TInputOptions in = BuildInputOptions(entry, context);
            const TOutputOptions o = BuildOutputOptions(entry, context);
            EXPECT_EQ(KeepsOriginalPackets(entry, context), c.copies);
            EXPECT_EQ(o.ExtraOptions.find("smartcut") != std::string::npos, c.smartCut) << o.ExtraOptions;
            if (c.copies) {
                EXPECT_EQ(o.VideoCodec, "copy");
                EXPECT_EQ(o.AudioCodec, "copy");
                // Nothing that needs decoded pictures or sound.
                EXPECT_EQ(o.ExtraOptions, c.smartCut ? "smartcut\r\n" : "");
                EXPECT_EQ(o.FrameSize, "");
                EXPECT_EQ(o.FrameRate, "");
                EXPECT_EQ(o.VideoBitrate, -1);
                EXPECT_EQ(o.AudioBitrate, -1);
                EXPECT_EQ(o.SampleRate, -1);
                EXPECT_EQ(o.PadTop, -1);
                EXPECT_EQ(o.Aspect, "");
                EXPECT_FALSE(o.HookFrames);
                // The cut: sought at the input, so that it starts at a keyframe.
                EXPECT_EQ(in.SeekTime, c.clip ? 2500000 : NoTimeValue);
                EXPECT_EQ(o.RecordStart, NoTimeValue);
                // 7500000 - 2500000; without a clip there is no length limit.
                EXPECT_EQ(o.RecordLength, c.clip ? 5000000 : NoTimeValue);
                EXPECT_EQ(o.FileName, "/out/a_(new).mp4");
                EXPECT_EQ(o.Tracks, "all");
                // Copying is decided in the output options only. The entry keeps its h264 choice,
                // so turning the mode off later converts as before.
                EXPECT_EQ(entry.VideoEncoder, c.profile == SameAsSource ? "copy" : "h264");
            } else {
                EXPECT_NE(o.VideoCodec, "copy");
                EXPECT_NE(o.AudioCodec, "copy");
                EXPECT_EQ(asked.size(), 0);
                // Merged clips are left out, so this test sets no expectation for where their cut
                // is placed.
                if (c.clip && c.change != Merge) {
                    EXPECT_EQ(in.SeekTime, accuracy ? NoTimeValue : 2500000);
                    EXPECT_EQ(o.RecordStart, accuracy ? 2500000 : NoTimeValue);
                }
                EXPECT_EQ(o.HookFrames, c.change == Effects);
                // The entry keeps its profile for when the crop is gone.
                if (c.profile == SameAsSource)
                    EXPECT_EQ(entry.VideoEncoder, "copy");
            }
        }
    }
    // A join of copied parts copies as before, with nothing to cut.
    TTree joined = VideoEntry(".mp4", 1280, 720);
    joined.VideoEncoder = joined.AudioEncoder = "copy";
    joined.KeepOriginalQuality = true;
    JobContext join = Context();
    join.joinPass = true;
    // h264 permits a smart cut in the rows above, so its absence here is not due to the codec.
    join.videoCodecOf = [](const QString&) { return std::string("h264"); };
    const TOutputOptions o = BuildOutputOptions(joined, join);
    // False although the codec below is "copy": this function does not answer whether a join pass
    // copies, so VideoCodec has to be read for that.
    EXPECT_FALSE(KeepsOriginalPackets(joined, join));
    EXPECT_EQ(o.VideoCodec, "copy");
    EXPECT_EQ(o.ExtraOptions.find("smartcut"), std::string::npos);
    EXPECT_TRUE(o.JoinInputs);
}
