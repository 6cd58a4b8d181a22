// Option handling: value checks and their messages, conversions of values, presets and targets
// as far as they show in the option state.
#include <gtest/gtest.h>

#include <fstream>

#include "EngineException.h"
#include "EngineTestSupport.h"
#include "LibraryLoader.h"
#include "OptionTable.h"

using namespace enginetest;

namespace {

// Every test starts with a fresh task, but the calls inside one test all work on that same task.
// Values accepted earlier therefore stay in force, and several checks below depend on their order.
class OptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The libraries must be loaded before anything applies an option, since names outside the
        // engine's table are handed on to them. The fatal assertion ends the setup here if that
        // fails.
        ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries));
        task = std::make_unique<TCustomTask>();
        TakeLogLines();
        Convert({});  // installs the log collector
    }
    // Applies one option to the shared task and turns the outcome into text: an empty string when
    // the value was taken, the exception's message when it was refused. Other exception types pass
    // through and fail the test. An accepted value changes the task's state, so a call made for
    // its result still has a lasting effect.
    std::string Refusal(const std::string& name, const std::string& value)
    {
        try {
            task->ApplyOption(name, value);
        } catch (const EngineException& e) {
            return e.what();
        }
        return "";
    }
    std::unique_ptr<TCustomTask> task;
};

// An empty message means that the value is expected to be accepted, as the result of Refusal is
// empty then.
struct RefusalCase {
    const char* name;
    const char* value;
    const char* message;
};

// The rows run in this order on one task. The crop rows come while no frame size is set, so even 1
// is out of range; with a size of 176x144 the same croptop of 10 is accepted further down. The
// matrix has 63 numbers, one short of 64, and the message names the last one read, counted from
// zero: 62. Other rows sit just past a limit: qscale 0 and 256, stream index 20, tags of three,
// five and no characters.
const RefusalCase kRefusals[] = {
    {"croptop", "10", "Vertical crop dimensions are outside the range of the original image.\n"
                      "Remember to crop first and scale second."},
    {"cropleft", "1", "Horizontal crop dimensions are outside the range of the original image.\n"
                      "Remember to crop first and scale second."},
    {"intra_matrix", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,"
                     "33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63",
        "Syntax error in matrix \"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,"
        "31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63\" at "
        "coeff 62"},
    {"qscale", "0", "qscale must be > 0.0 and <= 255"},
    {"qscale", "256", "qscale must be > 0.0 and <= 255"},
    {"vtag", "DIV", "video tag parameter must be 4 chars"},
    {"atag", "abcde", "audio tag parameter must be 4 chars"},
    {"stag", "", "subtitle tag parameter must be 4 chars"},
    {"pass", "3", "pass number can be only 1 or 2"},
    {"itsscale", "20:2", "stream index over MAX_STREAMS(20)"},
    {"metadata", "title", "Missing ="},
    {"t", "abc", "Invalid duration for t: abc"},
    {"ss", "1:xx", "Invalid duration for ss: 1:xx"},
    {"timestamp", "yesterday", "Invalid date for timestamp: yesterday"},
    {"r", "fast", "Incorrect frame rate"},
    {"s", "640x", "Incorrect frame size"},
    {"aspect", "0", "Incorrect aspect ratio"},
    {"pix_fmt", "yuv999", "Unknown pixel format requested: yuv999"},
    {"vbsf", "no_such_filter=1", "Unknown bitstream filter no_such_filter"},
    {"target", "pal-laserdisc", "Unknown target type"},
    {"vpre", "/nonexistent/clip.ffpreset", "Preset \"/nonexistent/clip.ffpreset\" not found"},
    {"fpre", "libx264-default", "Preset \"libx264-default\" not found"},
    {"newvideo", "1", "At least one output file must be specified"},
};

}  // namespace

TEST_F(OptionTest, RefusedValuesRaiseTheirMessages)
{
    for (const RefusalCase& c : kRefusals)
        EXPECT_EQ(Refusal(c.name, c.value), c.message) << c.name << "=" << c.value;
}

TEST_F(OptionTest, TableNamesAreTheEnginesAndOtherNamesGoToTheLibraries)
{
    // Every row applies itself: even a value it cannot read never sends its name on to the
    // libraries, which would refuse it as unknown. Each row has a text for the help.
    for (const TOptionRow& row : TEngineOptions::Rows()) {
        // A new task for each row keeps a value that one row accepts from influencing the next.
        TCustomTask fresh;
        TakeLogLines();
        try {
            // Whether the value is taken or refused does not matter here, so the exception is
            // swallowed. The verdict comes from the log, where a name passed on to the libraries
            // would have left its line.
            fresh.ApplyOption(row.name, "x!");
        } catch (const EngineException&) {
        }
        EXPECT_FALSE(LogContains(TakeLogLines(), "not known to the media libraries")) << row.name;
        EXPECT_NE(*row.help, '\0') << row.name;
        // Holds in both directions: a switch must have an empty value name, and a row that takes
        // an argument must name it for the help.
        EXPECT_EQ(row.argument == TOptionArgument::Switch, *row.valueName == '\0') << row.name;
    }
    // Outside the table: a library's name is taken, a value the library refuses is refused, and a
    // name no library knows is ignored (names are case-sensitive).
    const RefusalCase others[] = {
        {"g", "12", ""},
        {"bf", "2", ""},
        {"no_such_option", "1", ""},
        {"Vcodec", "mpeg4", ""},
        {"no_such_option", "", ""},
    };
    for (const RefusalCase& c : others) {
        // Shows first that the name really is outside the table; otherwise an empty refusal could
        // come from an engine option and prove nothing about the route to the libraries.
        EXPECT_EQ(TEngineOptions::Find(c.name), nullptr) << c.name;
        EXPECT_EQ(Refusal(c.name, c.value), c.message) << c.name << "=" << c.value;
    }
    // The log says which name went unused.
    TakeLogLines();
    // The log was emptied just before, so the line looked for can only stem from this call. The
    // known name g then serves as the counter-check.
    ASSERT_EQ(Refusal("no_such_option", "1"), "");
    EXPECT_TRUE(LogContains(TakeLogLines(), "Option 'no_such_option' is not known to the media libraries: ignored"));
    ASSERT_EQ(Refusal("g", "12"), "");
    EXPECT_FALSE(LogContains(TakeLogLines(), "not known to the media libraries"));
}

TEST_F(OptionTest, LogLevelIsTheTasksOwn)
{
    // Taken before any option is applied and compared at the end: the task's level may change
    // while that of the process-wide logger stays put.
    const TLogLevel process = TEngineLogger::Instance().LogLevel();
    EXPECT_FALSE(task->Options().logLevel.has_value());
    // Level names are matched without regard to case, and a number works too: 16 is the libraries'
    // value for errors.
    const std::pair<const char*, TLogLevel> levels[] = {{"quiet", llQuiet}, {"Verbose", llVerbose}, {"16", llError}};
    for (const auto& [name, level] : levels) {
        ASSERT_EQ(Refusal("loglevel", name), "") << name;
        EXPECT_EQ(task->Options().logLevel, level) << name;
    }
    EXPECT_EQ(Refusal("loglevel", "loud"), "Invalid loglevel \"loud\"");
    // The refused word leaves the level set by the last accepted value, 16, in place.
    EXPECT_EQ(task->Options().logLevel, llError);
    // The libraries' debug flags show at the task's debug level.
    ASSERT_EQ(Refusal("debug", "qp"), "");
    EXPECT_EQ(task->Options().logLevel, llDebug);
    EXPECT_EQ(TEngineLogger::Instance().LogLevel(), process);
}

// The frame size has to come first: the crop is checked against it and then taken off it, 144 - 10
// = 134 lines.
TEST_F(OptionTest, AcceptedValuesChangeTheState)
{
    EXPECT_EQ(Refusal("s", "qcif"), "");
    EXPECT_EQ(task->Options().frameWidth, 176);
    EXPECT_EQ(task->Options().frameHeight, 144);
    EXPECT_EQ(Refusal("croptop", "10"), "");   // now inside the 144 lines
    EXPECT_EQ(task->Options().frameHeight, 134);
    EXPECT_EQ(Refusal("r", "29,97"), "");      // comma as decimal separator
    EXPECT_NEAR(av_q2d(task->Options().frameRate), 29.97, 0.001);
    EXPECT_EQ(Refusal("aspect", "16:9"), "");
    EXPECT_NEAR(task->Options().frameAspect, 16.0 / 9.0, 1e-9);
    EXPECT_EQ(Refusal("vtag", "DIVX"), "");
    // The first character goes into the lowest byte, so DIVX becomes 0x58564944.
    EXPECT_EQ(task->Options().video.codecTag, uint32_t('D' | 'I' << 8 | 'V' << 16 | 'X' << 24));
    EXPECT_EQ(Refusal("t", "00:00:03.5"), "");
    // Durations are kept in microseconds: 3.5 s is 3500000.
    EXPECT_EQ(task->Options().recordingTime, 3500000);
    EXPECT_EQ(Refusal("vcodec", "copy"), "");
    EXPECT_TRUE(task->Options().video.copy);
    EXPECT_EQ(Refusal("threads", "4"), "");   // today a thread count, no longer a failure
    EXPECT_EQ(task->Options().threadCount, 4);
    EXPECT_EQ(Refusal("vbsf", "h264_mp4toannexb"), "");
}

// The colour is a decimal number with red in its lowest byte: 255 is pure red, 65280 (0xFF00) pure
// green, 16777215 white. The result uses the full range from 0 to 255, so white has a luma of 255,
// not 235. For red the luma is 0.299 * 255, rounded to 76.
TEST_F(OptionTest, PadColourBecomesYuv)
{
    struct {
        const char* color;
        int y, u, v;
    } cases[] = {{"255", 76, 85, 255}, {"0", 0, 128, 128}, {"16777215", 255, 128, 128}, {"65280", 150, 43, 21}};
    for (const auto& c : cases) {
        ASSERT_EQ(Refusal("padcolor", c.color), "");
        EXPECT_EQ(task->Options().padColor[0], c.y) << c.color;
        EXPECT_EQ(task->Options().padColor[1], c.u) << c.color;
        EXPECT_EQ(task->Options().padColor[2], c.v) << c.color;
    }
}

// A low value is still accepted, hence the empty refusals; the warning is the sole sign. Taking
// the lines empties the log, so the check after 300000 cannot see the warning left by 300.
TEST_F(OptionTest, LowBitrateWarnsAboutBitsPerSecond)
{
    const std::string warning = "WARNING: The bitrate parameter is set too low";
    TakeLogLines();
    ASSERT_EQ(Refusal("b", "300"), "");
    EXPECT_TRUE(LogContains(TakeLogLines(), warning));
    ASSERT_EQ(Refusal("b", "300000"), "");
    EXPECT_FALSE(LogContains(TakeLogLines(), warning));
    ASSERT_EQ(Refusal("ab", "64"), "");
    EXPECT_TRUE(LogContains(TakeLogLines(), warning));
}

TEST_F(OptionTest, DoNothingNamesAndTimelimitOnlyLog)
{
    TakeLogLines();
    for (const char* name : {"y", "benchmark", "formats"})
        EXPECT_EQ(Refusal(name, "1"), "");
    EXPECT_EQ(Refusal("timelimit", "10"), "");
    // Taken once and kept, because a second call would no longer find the lines that both checks
    // need.
    const auto lines = TakeLogLines();
    EXPECT_TRUE(LogContains(lines, "Do nothing: option - benchmark"));
    EXPECT_TRUE(LogContains(lines, "Warning: -timelimit not implemented on Windows"));
}

TEST_F(OptionTest, PresetLookupAndSyntax)
{
    const std::string folder = TempFolder("presets");
    // Built-in by full name, then by codec prefix.
    EXPECT_EQ(Refusal("vpre", "libx264-hq"), "");
    // No video codec is chosen yet, so there is no prefix to complete the short name with. After
    // vcodec is set to libx264, the same name is found.
    EXPECT_EQ(Refusal("vpre", "default"), "Preset \"default\" not found");
    ASSERT_EQ(Refusal("vcodec", "libx264"), "");
    EXPECT_EQ(Refusal("vpre", "default"), "");
    // The full name is found in capitals as well.
    EXPECT_EQ(Refusal("vpre", "LIBX264-MAIN"), "");

    const std::string good = folder + "/good.ffpreset", bad = folder + "/bad.ffpreset",
                      unknown = folder + "/unknown.ffpreset";
    // Leading blanks, an empty line and CRLF endings must all be tolerated. Each stream is a
    // temporary that closes at the end of its statement, so the text is on disk before the preset
    // is read.
    std::ofstream(good) << "  g=12\r\n\r\nvcodec=mpeg4\r\n";
    std::ofstream(bad) << "g=12\nbroken line\n";
    std::ofstream(unknown) << "no_such_thing=1\n";
    EXPECT_EQ(Refusal("fpre", good), "");
    // The file's codec replaces the libx264 set above, and the name carries no trailing carriage
    // return.
    EXPECT_EQ(task->Options().video.codecName, "mpeg4");
    EXPECT_EQ(Refusal("fpre", bad), bad + ": Invalid syntax: \"broken line\"");
    // Inside a preset file an unknown name is an error, whereas the same kind of name given
    // directly as an option is merely logged and ignored.
    EXPECT_EQ(Refusal("fpre", unknown),
        unknown + ": Invalid option or argument: \"no_such_thing=1\", parsed as \"no_such_thing\" = \"1\"");
}

TEST_F(OptionTest, TargetPresetsSetSizeRateAndCodecs)
{
    ASSERT_EQ(Refusal("target", "pal-dvd"), "");
    // A reference into the task, so it shows the state as the target left it.
    const TOptionState& o = task->Options();
    EXPECT_EQ(o.frameWidth, 720);
    EXPECT_EQ(o.frameHeight, 576);
    EXPECT_EQ(o.frameRate.num, 25);
    EXPECT_EQ(o.frameRate.den, 1);
    EXPECT_EQ(o.video.codecName, "mpeg2video");
    EXPECT_EQ(o.audio.codecName, "ac3");
    EXPECT_EQ(o.audioSampleRate, 48000);
    EXPECT_NEAR(o.frameAspect, 16.0 / 9.0, 1e-9);

    // Further targets get tasks of their own, so that no setting left by the DVD target can stand
    // in for one that these should make.
    TCustomTask ntsc;
    ntsc.ApplyOption("target", "ntsc-vcd");
    EXPECT_EQ(ntsc.Options().frameHeight, 240);
    // The NTSC rate is the fraction 30000/1001, so the numerator tells it from a rounded 30 or
    // 29.97.
    EXPECT_EQ(ntsc.Options().frameRate.num, 30000);
    EXPECT_DOUBLE_EQ(ntsc.Options().muxPreload, 0.44);

    TCustomTask dv;
    dv.ApplyOption("target", "pal-dv50");
    EXPECT_EQ(dv.Options().pixelFormat, AV_PIX_FMT_YUV422P);
}
