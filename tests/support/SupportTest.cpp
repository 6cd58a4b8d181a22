// The shared test support itself: the JSON reader, ffprobe's answers against its own flat
// writer, and the tool runner with awkward names and large outputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "Fixture.h"
#include "Json.h"
#include "Probe.h"
#include "Tool.h"

using namespace testsupport;

TEST(Json, ReadsValuesAsWritten)
{
    std::string error;
    const auto doc = Json::Parse(R"( {"a": [1, -2.5e3, "x\"y\\z\n", true, null, {}],
        "b": {"c": "\u00e9\ud83d\ude00", "d": 0}} )", &error);
    ASSERT_TRUE(doc) << error;
    const Json& a = (*doc)["a"];
    ASSERT_EQ(a.Size(), 6u);
    EXPECT_EQ(a[0].Text(), "1");
    EXPECT_EQ(a[1].Text(), "-2.5e3");
    EXPECT_DOUBLE_EQ(a[1].Number(), -2500.0);
    EXPECT_EQ(a[2].Text(), "x\"y\\z\n");
    EXPECT_EQ(a[3].Type(), Json::Kind::Bool);
    EXPECT_TRUE(a[4].IsNull());
    EXPECT_EQ(a[5].Type(), Json::Kind::Object);
    EXPECT_EQ((*doc)["b"]["c"].Text(), "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ((*doc)["b"]["d"].Number(7), 0.0);
    // Missing members and items read as null, never as a crash.
    EXPECT_TRUE((*doc)["nothing"]["deeper"][3].IsNull());
    EXPECT_EQ((*doc)["b"]["c"].Number(-1), -1);
}

TEST(Json, RefusesBrokenText)
{
    const std::string deep(100000, '[');
    for (const std::string& text : {std::string(""), std::string("{\"a\": 1,}"), std::string("[1 2]"),
             std::string("\"open"), std::string("{\"a\" 1}"), std::string("[\"\\q\"]"), std::string("01x"),
             std::string("[\"\\ud800\"]"), std::string("{} {}"), std::string("tru"), std::string("-"), deep}) {
        std::string error;
        EXPECT_FALSE(Json::Parse(text, &error)) << text.substr(0, 20);
        EXPECT_NE(error.find(" at offset "), std::string::npos) << text.substr(0, 20);
    }
}

TEST(Tool, WordsKeepQuotedBlanksTogether)
{
    EXPECT_EQ(Words("  -f lavfi  -metadata title='Probe Clip' -c:v\tmpeg4 ''"),
        (std::vector<std::string>{"-f", "lavfi", "-metadata", "title=Probe Clip", "-c:v", "mpeg4", ""}));
}

class SupportFiles : public FixtureSuite<SupportFiles> {
public:
    static constexpr const char* FolderName = "support";
    static void MakeInputs() {}
};

// Names a shell would split or expand reach the tools unchanged, and answers that fill both
// pipes at once arrive whole.
TEST_F(SupportFiles, ToolsTakeNamesVerbatimAndDeliverWholeOutputs)
{
    const std::string odd = Out("it's a $HOME `clip` \"x\".avi");
    ASSERT_TRUE(MakeMedia(odd, TestClipInputs("160x120", "25", 2) + " -c:v mpeg4 -c:a mp2 -shortest"));
    EXPECT_NEAR(DurationOf(odd), 2.0, 0.1);
    EXPECT_EQ(StreamValue(odd, "v:0", "width"), "160");
    EXPECT_EQ(StreamValue(odd, "a:0", "codec_name"), "mp2");
    EXPECT_EQ(StreamValue(odd, "s:0", "codec_name"), "");

    const ToolRun noisy = Command("ffmpeg").Words("-nostdin -v debug -debug_ts -stream_loop 4 -i").Arg(odd).Words("-f rawvideo -pix_fmt rgb24 -").Run();
    ASSERT_TRUE(noisy.Ok()) << noisy.err.substr(0, 2000);
    EXPECT_EQ(noisy.out.size(), 250u * 160 * 120 * 3);
    EXPECT_GT(noisy.err.size(), 200000u);  // far more than a pipe holds

    EXPECT_EQ(DurationOf(Out("missing.avi")), -1.0);
    std::string error;
    EXPECT_TRUE(ProbeJson(Out("missing.avi"), "-show_format", &error).IsNull());
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    const ToolRun absent = RunTool({"/nonexistent/tool", "-h"});
    EXPECT_FALSE(absent.Ok());
    EXPECT_NE(absent.err.find("cannot start"), std::string::npos);
}

// ProbeFlat names every value as ffprobe's own flat writer does, on files with tags, dispositions,
// programs and unknown values.
TEST_F(SupportFiles, FlatNamesEqualFfprobesFlatWriter)
{
    const std::string ts = Out("programs.ts"), mkv = Out("tagged.mkv"), raw = Out("raw.h264");
    ASSERT_TRUE(MakeMedia(ts, "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -f lavfi -i sine=duration=1 "
        "-map 0 -map 1 -map 1 -c:v mpeg2video -c:a mp2 -metadata service_provider=Clipwright "
        "-program title=Main:program_num=1:st=0:st=1 -program title=Radio:program_num=2:st=2"));
    ASSERT_TRUE(MakeMedia(mkv, "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -f lavfi -i sine=duration=1 "
        "-c:v mpeg4 -c:a mp2 -metadata title='Two words' -metadata:s:a:0 language=ger -disposition:a:0 default"));
    ASSERT_TRUE(MakeMedia(raw, "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -c:v libx264"));
    for (const std::string& file : {ts, mkv, raw}) {
        const std::string options = "-show_format -show_streams -show_programs";
        const ToolRun flat = Ffprobe().Words("-of flat " + options).Arg(file).Run();
        ASSERT_TRUE(flat.Ok()) << flat.err;
        std::map<std::string, std::string> expected;
        std::istringstream lines(flat.out);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t eq = line.find('=');
            std::string value = line.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"')
                value = value.substr(1, value.size() - 2);
            expected[line.substr(0, eq)] = value;
        }
        // The flat writer also counts items of lists ("streams.stream.0.side_data_list"): JSON lists have no such line.
        EXPECT_EQ(ProbeFlat(file, options), expected) << file;
    }
}
