// The shipped format.dat: what it covers, that its defaults are among its own lists, and that
// every encoder and container it names is in the media libraries the program binds, fits its
// container, and opens with the profile's default settings.
#include <gtest/gtest.h>

#include <QSet>
#include <QTemporaryDir>

#include <cmath>

#include "Catalogue.h"
#include "LibraryLoader.h"
#include "MediaApi.h"
#include "ProfileIcons.h"
#include "ProfileRules.h"
#include "Settings.h"
#include "ProfileText.h"

namespace {

// The fixture loads the shipped catalogue through the program's own loader, with settings that
// live in an empty temporary directory. No User.ini exists there, so no saved profile can mix with
// the built-in ones, and the tests may treat catalogue.Formats as the shipped list alone.
class BuiltinCatalogue : public ::testing::Test {
protected:
    // Runs once, ahead of the first test. The ff:: calls in the helpers and tests below go to the
    // media libraries loaded here, so this has to come before any of them.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries)) << TLibraryLoader::Instance().LastError();
    }

    // Each test gets a freshly loaded catalogue. A fatal failure here makes googletest skip the
    // test body, so the tests need no check of their own that loading worked.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(LoadCatalogue(catalogue, FORMAT_DAT_PATH, settings, error)) << error.toStdString();
    }

    // Declared before settings because members are initialised in declaration order and settings
    // takes its path from dir. Swapping the two would read a directory object that is not
    // constructed yet.
    QTemporaryDir dir;
    TSettings settings{TProgramPaths(dir.path(), [](const QString&) { return true; })};
    TProfileCatalogue catalogue;
};

// How a conversion names the encoder of an entry value: the entry's names, then the rules by
// extension. "aac" means today's native AAC encoder (the old libfaac is not in the libraries).
QString VideoEncoderName(const TFormat& p, const QString& name)
{
    // The extension is tested before the name, so for a .rm10 or .rm20 entry the listed name plays
    // no part. Names matter only once no extension rule has returned.
    const QString ext = p.Extension.toLower();
    // Returned exactly as listed, without lower-casing or aliases, so a .wmv profile must list
    // real encoder names such as "wmv2".
    if (ext == ".wmv")
        return name;
    if (ext == ".mkv")
        return "libx264";
    if (ext == ".rm10")
        return "rv10";
    if (ext == ".rm20")
        return "rv20";
    // Here the variant picks the encoder: "mpg1" in any case gives mpeg1video, and every other
    // text, an empty one included, gives mpeg2video.
    if (ext == ".mpg")
        return p.Variant.toLower() == "mpg1" ? "mpeg1video" : "mpeg2video";
    const QString n = name.toLower();
    if (n == "divx")
        return "mpeg4";
    if (n == "xvid")
        return "libxvid";
    if (n == "wmv3")
        return "wmv2";
    if (n == "x264" || n == "h264")
        return "libx264";
    // A name without an alias passes through in lower case, so "libx265" stays as it is. The
    // library compares encoder names case-sensitively, which is why the case is folded first.
    return n;
}

// Works like VideoEncoderName: extension rules first, then aliases, then the lower-cased name. A
// .wma profile that lists "wma7" gets wmav2 from its extension, while "mp2a" in an .mp2 profile
// reaches the alias and becomes mp2.
QString AudioEncoderName(const TFormat& p, const QString& name)
{
    const QString ext = p.Extension.toLower();
    if (ext == ".wmv")
        return name;
    if (ext == ".wma")
        return "wmav2";
    const QString n = name.toLower();
    if (n == "mp3")
        return "libmp3lame";
    if (n == "mp2a")
        return "mp2";
    if (n == "wma7")
        return "wmav2";
    return n;
}

// Finds the muxer for a profile, or null if the library has none. PSP and PS3 profiles are known
// by their name, since their .mp4 extension alone would select the ordinary MP4 muxer. The result
// belongs to the library and must not be freed.
const AVOutputFormat* Container(const TFormat& p)
{
    if (p.Name.contains("PSP") || p.Name.contains("PS3"))
        return ff::av_guess_format("psp", nullptr, nullptr);
    QString ext = p.Extension.toLower();
    // These two extensions exist only to tell the RealVideo versions apart. The library knows the
    // container as .rm, so both are mapped to it before the guess by file name.
    if (ext == ".rm10" || ext == ".rm20")
        ext = ".rm";
    return ff::av_guess_format(nullptr, ("clip" + ext).toUtf8().constData(), nullptr);
}

const AVCodec* Encoder(const QString& name)
{
    return ff::avcodec_find_encoder_by_name(name.toUtf8().constData());
}

// Turns a decimal rate into the exact fraction an encoder expects. For 29.97, ntsc is 29.99997,
// which lies within 0.01 of 30, so the result is 30000/1001 and not 2997/100. For 12.5, ntsc is
// 12.5125, too far from a whole number, and av_d2q gives 25/2.
AVRational FrameRate(double fps)
{
    const double ntsc = fps * 1.001;
    // The first half keeps whole rates out of the NTSC branch. Without it a rate of 5 would give
    // 5.005, pass the 0.01 test and come out as 5000/1001.
    if (std::fabs(fps - std::round(fps)) > 1e-6 && std::fabs(ntsc - std::round(ntsc)) < 0.01)
        return AVRational{int(std::lround(ntsc)) * 1000, 1001};
    return ff::av_d2q(fps, 1000000);
}

TEST_F(BuiltinCatalogue, CoversTodaysTargets)
{
    ASSERT_GE(catalogue.Count(), 40);
    EXPECT_EQ(catalogue.BuiltinCount, catalogue.Count());
    const char* groupNames[] = {"", "Common Video", "Common Audio", "SWF Video"};
    QSet<QString> names;
    int perGroup[4] = {};
    for (const TFormat& p : catalogue.Formats) {
        // Fatal checks, because categoryid indexes perGroup and groupNames just below; a value
        // outside 1 to 3 would read a wrong slot or run past the arrays.
        ASSERT_GE(p.categoryid, 1) << p.Name.toStdString();
        ASSERT_LE(p.categoryid, 3) << p.Name.toStdString();
        ++perGroup[p.categoryid];
        EXPECT_FALSE(names.contains(p.Name)) << "repeated name " << p.Name.toStdString();
        names << p.Name;
        EXPECT_TRUE(IsKnownProfileIcon(p.Icon)) << p.Name.toStdString() << " has no badge for " << p.Icon.toStdString();
        // Descriptions fit the two lines a menu item has room for.
        EXPECT_GE(p.Description.size(), 20) << p.Name.toStdString();
        EXPECT_LE(p.Description.size(), 126) << p.Name.toStdString();
        // Ties the two marks of a sound-only profile together: group 2 must have Width 0, and no
        // other group may. It follows that a profile keeping the source's size must store
        // something other than 0.
        EXPECT_EQ(p.Width == 0, p.categoryid == 2) << p.Name.toStdString() << " in " << groupNames[p.categoryid];
    }
    EXPECT_GE(perGroup[1], 20);
    EXPECT_GE(perGroup[2], 10);
    EXPECT_GE(perGroup[3], 5);

    // What the catalogue must offer: extension, variant, a video or audio encoder in its lists,
    // and a part of the name.
    struct Need {
        const char* ext;
        const char* encoder;
        const char* nameHas;
        int atLeast;
    };
    // The encoder column holds names as the catalogue lists them, such as "divx" or "mp2a", not
    // the library names they are translated to later. An empty encoder accepts any, as in the PSP
    // row, and the last number is how many profiles must match.
    const Need needs[] = {
        {".mp4", "h264", "Original Size", 1}, {".mp4", "h264", "720p", 1}, {".mp4", "libx265", "H.265", 1},
        {".mkv", "h264", "MKV", 1}, {".webm", "libvpx-vp9", "VP9", 1}, {".webm", "libopus", "Opus", 1},
        {".avi", "divx", "DivX", 1}, {".avi", "xvid", "Xvid", 1}, {".avi", "mp3", "MP3", 2},
        {".wmv", "wmv2", "WMV", 1}, {".mov", "h264", "MOV", 1}, {".mpg", "mpeg1video", "MPEG-1", 1},
        {".mpg", "mpeg2video", "DVD", 2}, {".3gp", "h263", "H.263", 1}, {".3gp", "mpeg4", "MPEG-4", 1},
        {".flv", "flv", "FLV", 4}, {".swf", "flv", "SWF", 1}, {".rm10", "rv10", "RV10", 1}, {".rm20", "rv20", "RV20", 1},
        {".mp4", "", "PSP", 1}, {".mp4", "h264", "PS3", 1}, {".mp4", "h264", "Phone", 1}, {".mp4", "h264", "Tablet", 1},
        {".mp3", "mp3", "MP3", 1}, {".aac", "aac", "AAC", 1}, {".m4a", "aac", "M4A", 1}, {".wav", "pcm_s16le", "WAV", 1},
        {".wma", "wma7", "WMA", 1}, {".flac", "flac", "FLAC", 1}, {".ogg", "libvorbis", "Vorbis", 1},
        {".opus", "libopus", "Opus", 1}, {".ac3", "ac3", "AC-3", 1}, {".mp2", "mp2a", "MP2", 1},
    };
    for (const Need& n : needs) {
        int found = 0;
        for (const TFormat& p : catalogue.Formats) {
            // Both lists are joined so that one column can ask for either kind: the .avi row with
            // "mp3" is met by the audio list, the one with "xvid" by the video list.
            const QStringList encoders = SplitListText(p.VideoEnclist) + SplitListText(p.AudioEnclist);
            if (p.Extension == n.ext && p.Name.contains(n.nameHas) && (!*n.encoder || encoders.contains(n.encoder)))
                ++found;
        }
        EXPECT_GE(found, n.atLeast) << n.ext << " " << n.encoder << " " << n.nameHas;
    }
    // The job builder recognises the MPEG variants and the PS3 tag by these exact texts.
    for (const TFormat& p : catalogue.Formats) {
        // Compared with exact case, unlike VideoEncoderName, which lower-cases the variant first.
        // The space at the end of the PS3 variant is part of the expected text too.
        if (p.Extension == ".mpg") {
            EXPECT_TRUE(p.Variant == "mpg1" || p.Variant == "mpg2") << p.Name.toStdString();
        }
        if (p.Name.contains("PS3")) {
            EXPECT_EQ(p.Variant, "PS3 ");
        }
    }
}

// The profile a new user starts with, and one of each modern family, keep the source's picture
// size and frame rate, so nothing is scaled up or retimed; the fixed sizes stay beside them.
TEST_F(BuiltinCatalogue, TheDefaultAndEachModernFamilyKeepTheSourcesSizeAndRate)
{
    // Fatal, since Formats[0] is read below and must exist.
    ASSERT_GT(catalogue.BuiltinCount, 0);
    QStringList keeping;
    for (int i = 0; i < catalogue.BuiltinCount; ++i) {
        const TFormat& p = catalogue.Formats[size_t(i)];
        if (p.Width != KeepOriginal)
            continue;
        EXPECT_EQ(p.Height, KeepOriginal) << p.Name.toStdString();
        EXPECT_EQ(p.Frame_Rate, 0.0) << p.Name.toStdString();
        // The size list must offer the item as well as the default using it; otherwise the box for
        // the size would have no entry to show for this profile.
        EXPECT_EQ(KeepOriginalItem(SplitListText(p.SizeList)), "Keep Original");
        EXPECT_TRUE(SplitListText(p.FrameRateList).contains("Keep Original")) << p.Name.toStdString();
        // The AV1 profiles keep the source's size beside the family's own; the copying profile keeps
        // everything of the source.
        if (p.VideoEncoder != "libsvtav1" && p.VideoEncoder != "copy")
            keeping << p.Extension;
    }
    // Index 0 is the profile chosen when Setup.ini names no default, so the first profile after
    // sorting by group is what a new user gets. Reordering the .mp4 profiles in format.dat can
    // break this.
    EXPECT_EQ(catalogue.Formats[0].Width, KeepOriginal) << catalogue.Formats[0].Name.toStdString();
    EXPECT_EQ(catalogue.Formats[0].Extension, ".mp4");
    // Exactly one, so a second size-keeping profile of the same family fails as surely as a
    // missing one. The AV1 and copying profiles were left out of the count above for this reason.
    for (const char* extension : {".mp4", ".mkv", ".webm"})
        EXPECT_EQ(keeping.count(extension), 1) << extension;
    // A fixed-size profile of each family is still there.
    for (const char* extension : {".mp4", ".mkv", ".webm"}) {
        bool fixed = false;
        for (int i = 0; i < catalogue.BuiltinCount; ++i)
            fixed = fixed || (catalogue.Formats[size_t(i)].Extension == extension && catalogue.Formats[size_t(i)].Width > 0);
        EXPECT_TRUE(fixed) << extension;
    }
}

// Puts each profile into a fresh entry, computes the boxes the user would see, and checks that
// every box has an item to select. A default missing from its list would leave its box with
// nothing selected.
TEST_F(BuiltinCatalogue, DefaultsAreAmongTheirOwnLists)
{
    for (int i = 0; i < catalogue.Count(); ++i) {
        TFormat p = catalogue.Formats[size_t(i)];
        const std::string name = p.Name.toStdString();
        TTree e{};
        // Set so that the source gives no reason to leave out the video boxes; whether they are
        // filled then depends on the profile.
        e.HasVideo = true;
        CopyProfileToEntry(e, p, i);
        const TEntryFill fill = ComputeEntryFill(e, p, false);
        // Select holds candidate texts, and one of them being among Items is enough. A box with no
        // candidates or no items gives false, so an empty box fails the test.
        auto selected = [](const TBoxFill& box) {
            for (const QString& text : box.Select)
                if (box.Items.contains(text))
                    return true;
            return false;
        };
        EXPECT_TRUE(selected(fill.AudioBitrate)) << name;
        EXPECT_TRUE(selected(fill.SampleRate)) << name;
        EXPECT_TRUE(selected(fill.Channels)) << name;
        EXPECT_TRUE(selected(fill.AudioEncoder)) << name;
        for (const QString& item : fill.Channels.Items)
            EXPECT_TRUE(item == "1 Channel Mono" || item == "2 Channels Stereo" || item == "6 Channels") << name;
        // The video boxes are checked only when the fill has them; a sound-only result ends here
        // with its audio boxes already tested.
        if (!fill.Video)
            continue;
        EXPECT_TRUE(selected(fill.Resolution)) << name;
        EXPECT_TRUE(selected(fill.VideoBitrate)) << name;
        EXPECT_TRUE(selected(fill.FrameRate)) << name;
        EXPECT_TRUE(selected(fill.VideoEncoder)) << name;
        for (const QString& item : fill.Resolution.Items) {
            if (item.contains("Keep Original"))
                continue;
            const QStringList wh = item.split('*');
            // Fatal because wh[1] is read next. An item such as "320*240" splits into exactly two
            // parts, and "Keep Original" was skipped above as it holds no numbers.
            ASSERT_EQ(wh.size(), 2) << name << " " << item.toStdString();
            // Every encoder here works on 4:2:0 pictures, which need even sizes.
            EXPECT_EQ(wh[0].toInt() % 2, 0) << name << " " << item.toStdString();
            EXPECT_EQ(wh[1].toInt() % 2, 0) << name << " " << item.toStdString();
        }
    }
}

// Goes through every name a profile lists, not just its default, since a user may pick any of
// them. Each is translated to a library encoder, matched with the container, and, for sound,
// checked against the listed rates and channel counts.
TEST_F(BuiltinCatalogue, EncodersAndContainersExistAndFitTogether)
{
    for (const TFormat& p : catalogue.Formats) {
        const std::string name = p.Name.toStdString();
        if (p.VideoEncoder == "copy")
            continue;  // no encoder: the source's streams, checked on their own below
        const AVOutputFormat* container = Container(p);
        ASSERT_NE(container, nullptr) << name << ": no container for " << p.Extension.toStdString();
        // The flag remembers which list a name came from, as the two kinds need different
        // translation and different checks further down.
        struct Listed {
            QString name;
            bool video;
        };
        std::vector<Listed> listed;
        for (const QString& v : SplitListText(p.VideoEnclist))
            listed.push_back({VideoEncoderName(p, v), true});
        for (const QString& a : SplitListText(p.AudioEnclist))
            listed.push_back({AudioEncoderName(p, a), false});
        ASSERT_FALSE(listed.empty()) << name;
        for (const Listed& l : listed) {
            const AVCodec* codec = Encoder(l.name);
            ASSERT_NE(codec, nullptr) << name << ": no encoder " << l.name.toStdString();
            // The query gives 0 for a codec the container cannot hold and a negative value when
            // the muxer cannot tell. Comparing with 0 therefore rejects only a definite no.
            EXPECT_NE(ff::avformat_query_codec(container, codec->id, FF_COMPLIANCE_NORMAL), 0)
                << name << ": " << container->name << " cannot hold " << codec->name;
            if (l.video) {
                // H.263 codes only these five picture sizes, so each listed size must be one of
                // them, and a "Keep Original" item would fail. The encoder named flv has a codec
                // id of its own and is not held to this.
                if (codec->id == AV_CODEC_ID_H263) {
                    const QStringList sizes{"128*96", "176*144", "352*288", "704*576", "1408*1152"};
                    for (const QString& item : SplitListText(p.SizeList))
                        EXPECT_TRUE(sizes.contains(item)) << name << ": H.263 cannot do " << item.toStdString();
                }
                continue;
            }
            for (const QString& item : SplitListText(p.SampleRateList)) {
                const int rate = CutAtUnit(item).toInt();
                // Flash containers limit the sound rate whatever the encoder supports, so this is
                // checked apart from the encoder's own table below.
                if (p.Extension == ".flv" || p.Extension == ".swf") {
                    EXPECT_TRUE(rate == 11025 || rate == 22050 || rate == 44100) << name << " " << rate;
                }
                // A null table means that the encoder states no limit on rates, so there is
                // nothing to compare. Otherwise the table ends with a 0, which stops the loop.
                if (!codec->supported_samplerates)
                    continue;
                bool ok = false;
                for (const int* r = codec->supported_samplerates; *r; ++r)
                    ok = ok || *r == rate;
                EXPECT_TRUE(ok) << name << ": " << codec->name << " cannot do " << rate << " Hz";
            }
            for (const QString& item : SplitListText(p.ChannelList)) {
                // The count is the first character of the text: "6 Channels" gives 6. This holds
                // only for counts of one digit.
                const int channels = item.left(1).toInt();
                if (!codec->ch_layouts)
                    continue;
                bool ok = false;
                // The list ends with an empty layout, whose channel count is 0. Only counts are
                // compared, so any layout with six channels satisfies "6 Channels".
                for (const AVChannelLayout* c = codec->ch_layouts; c->nb_channels; ++c)
                    ok = ok || c->nb_channels == channels;
                EXPECT_TRUE(ok) << name << ": " << codec->name << " cannot do " << channels << " channels";
            }
        }
    }
}

// One profile keeps the source's own streams: both encoders copy, in a container that holds
// nearly every codec, at the source's size and rate.
TEST_F(BuiltinCatalogue, OneProfileCopiesTheSourcesStreams)
{
    std::vector<const TFormat*> copying;
    // Looks at defaults and lists alike, so a profile that merely offers "copy" beside real
    // encoders is caught too and makes the count below wrong.
    for (const TFormat& p : catalogue.Formats)
        if (p.VideoEncoder == "copy" || p.AudioEncoder == "copy" || SplitListText(p.VideoEnclist).contains("copy") ||
            SplitListText(p.AudioEnclist).contains("copy"))
            copying.push_back(&p);
    ASSERT_EQ(copying.size(), 1u);
    const TFormat& p = *copying[0];
    EXPECT_EQ(p.Name, "Same as source (no re-encoding)");
    EXPECT_EQ(p.categoryid, 1);
    EXPECT_EQ(p.VideoEncoder, "copy");
    EXPECT_EQ(p.AudioEncoder, "copy");
    // "copy" must be the only choice in both lists; the other tests skip this profile by its video
    // encoder alone and would miss a real encoder listed here.
    EXPECT_EQ(SplitListText(p.VideoEnclist), QStringList{"copy"});
    EXPECT_EQ(SplitListText(p.AudioEnclist), QStringList{"copy"});
    EXPECT_EQ(p.Width, KeepOriginal);
    EXPECT_EQ(p.Height, KeepOriginal);
    EXPECT_EQ(p.Frame_Rate, 0.0);
    const AVOutputFormat* container = Container(p);
    ASSERT_NE(container, nullptr);
    EXPECT_STREQ(container->name, "matroska");
}

TEST_F(BuiltinCatalogue, DefaultSettingsOpenTheEncoders)
{
    // The level is global to the library and stays in force for later tests in the same process.
    ff::av_log_set_level(AV_LOG_ERROR);
    for (const TFormat& p : catalogue.Formats) {
        const std::string name = p.Name.toStdString();
        if (p.VideoEncoder == "copy")
            continue;  // opens no encoder
        // Only a fixed size can be opened here. Sound-only profiles have no picture, and those
        // that keep the source's size do not know it before a conversion.
        if (p.Width > 0) {
            const AVCodec* codec = Encoder(VideoEncoderName(p, p.VideoEncoder));
            ASSERT_NE(codec, nullptr) << name;
            AVCodecContext* c = ff::avcodec_alloc_context3(codec);
            c->width = p.Width;
            c->height = p.Height;
            // An encoder refuses a format it does not list, so its own first choice is used, with
            // 4:2:0 for encoders that list none.
            c->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
            // A profile that keeps the source's rate gets it at conversion: a common one here.
            c->framerate = FrameRate(p.Frame_Rate > 0 ? p.Frame_Rate : 25.0);
            // The time base is the inverse of the rate, one tick per frame: 30000/1001 frames a
            // second gives 1001/30000.
            c->time_base = AVRational{c->framerate.den, c->framerate.num};
            c->bit_rate = p.Video_Bitrate;
            char text[256];
            const int result = ff::avcodec_open2(c, codec, nullptr);
            // Not fatal on purpose: the context is still freed below and the remaining profiles
            // are still tried, so one run reports every encoder that fails.
            EXPECT_GE(result, 0) << name << ": " << codec->name << ": " << ff::ErrorText(result, text, sizeof text);
            ff::avcodec_free_context(&c);
        }
        const AVCodec* codec = Encoder(AudioEncoderName(p, p.AudioEncoder));
        ASSERT_NE(codec, nullptr) << name;
        AVCodecContext* c = ff::avcodec_alloc_context3(codec);
        c->sample_rate = int(p.Sample_Rate);
        c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        // Gives the library's usual layout for the count, such as stereo for 2 and 5.1 for 6.
        // Encoders need a full layout, not just a number.
        ff::av_channel_layout_default(&c->ch_layout, p.Channels);
        c->bit_rate = p.Audio_Bitrate;
        c->time_base = AVRational{1, c->sample_rate};
        char text[256];
        const int result = ff::avcodec_open2(c, codec, nullptr);
        EXPECT_GE(result, 0) << name << ": " << codec->name << ": " << ff::ErrorText(result, text, sizeof text);
        ff::avcodec_free_context(&c);
    }
}

}  // namespace

// Profiles that keep the source's size never ask for a fixed bit rate (which may be far above a
// small source's); VP9 and AV1 profiles are quality-driven too.
TEST_F(BuiltinCatalogue, OriginalSizeAndModernProfilesUseQuality)
{
    // Collects the AV1 names met in the loop. Without the comparison at the end, the checks inside
    // the AV1 branch would pass even if no such profile existed.
    QSet<QString> av1;
    for (const TFormat& p : catalogue.Formats) {
        const std::string name = p.Name.toStdString();
        // Chosen by name, so renaming a profile can take it out of these checks without any
        // failure. Fixed-size VP9 profiles are included as well.
        if (p.Name.contains("Original Size") || p.Name.contains("VP9") || p.Name.contains("AV1")) {
            EXPECT_EQ(p.RateMode, TRateMode::Quality) << name;
            EXPECT_GE(p.Quality, 18) << name;
            EXPECT_LE(p.Quality, 30) << name;
        }
        if (p.Name.contains("AV1")) {
            av1 << p.Name;
            EXPECT_EQ(p.VideoEncoder, "libsvtav1") << name;
            EXPECT_EQ(p.AudioEncoder, "libopus") << name;
            EXPECT_EQ(p.Icon, "ICONAV1") << name;
            EXPECT_EQ(p.Width, KeepOriginal) << name;
            EXPECT_EQ(p.Frame_Rate, 0.0) << name;
        }
    }
    // A set comparison, so file order does not matter, but a missing, renamed or additional AV1
    // profile fails.
    EXPECT_EQ(av1, (QSet<QString>{"MP4 AV1/Opus", "MKV AV1/Opus", "WebM AV1/Opus"}));
}
