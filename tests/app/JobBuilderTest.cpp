// Building engine tasks from the task list: plain entries, skipped entries, the failure path and
// a merged group converted, then joined, with real files checked by ffprobe.
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "Converter.h"
#include "JobBuilder.h"
#include "LibraryLoader.h"
#include "AvSync.h"
#include "Fixture.h"
#include "Probe.h"
#include "Tool.h"
#include "Records.h"
#include "FormatDat.h"
#include "ProfileRules.h"
#include "TaskListModel.h"

namespace {

// Each test fills the model with entries, lets the builder turn the checked ones into engine tasks
// under the context's folders, then reads the task options back from the converter or runs the
// tasks and probes the files they write. A merged group may need two rounds: BuildJobs makes the
// conversions, StartTask runs them, ClearTasks empties the engine and BuildJoinJobs adds the
// joins. Between the rounds the builder must hear how each task ended, which arrives through the
// converter's terminate callback. All files live in a temporary directory that belongs to one
// test.
class JobBuilderTest : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so no test works on an engine whose
    // libraries did not load or in a directory that was not made. The two clips last 2 seconds
    // each, the length behind the expected durations below.
    void SetUp() override
    {
        ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries));
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkdir("out");
        QDir(dir.path()).mkdir("Merge");
        context.outputFolder = dir.filePath("out");
        context.mergeFolder = dir.filePath("Merge");
        for (const char* name : {"one", "two"})
            testsupport::MakeAviClip(dir.filePath(QString(name) + ".avi"), 2);
        // As the conversion controller does: the plan learns how each task ended.
        converter.OnTerminate = [this](TCustomConverter*, const TTerminateInfo& info) {
            // Tests that run tasks get their results into the plan this way. A test that runs none
            // can call RecordEnd itself to play out an ending of its choice.
            if (recording)
                builder.RecordEnd(info);
        };
    }
    // The builder goes before the converter, whose tasks not run yet still end (as stopped).
    void TearDown() override { recording = false; }

    // Joins the name to the test's directory without looking at the disk. Tests use this for files
    // that were never made and for group entries, whose name stands for no clip at all.
    TTree Entry(const QString& file) { return testsupport::AviEntry(dir.filePath(file)); }

    // Declared first and so destroyed last: the directory is removed only after the converter and
    // the builder are gone.
    QTemporaryDir dir;
    JobContext context;
    TaskListModel model;
    TConverter converter;
    // Takes the model and the converter, so it must stay below both: members are constructed in
    // the order they are declared.
    JobBuilder builder{model, converter};
    bool recording = true;  // main thread only
};

}  // namespace

// Four entries go in and one task comes out. Each of the other three has a single reason to be
// passed over: already done, no profile, or unchecked. Passing over an entry is no failure, so the
// result is still Built.
TEST_F(JobBuilderTest, CheckedReadyEntriesBecomeTasks)
{
    model.AddEntry(Entry("one.avi"));
    TTree done = Entry("two.avi");
    done.SetState(TEntryState::Done);
    model.AddEntry(done);
    TTree noProfile = Entry("two.avi");
    // Both the text and the index say that no profile was chosen; the entry is otherwise as usable
    // as the first one.
    noProfile.ProfileText = "---";
    noProfile.ProfileIndex = -1;
    model.AddEntry(noProfile);
    const QModelIndex unchecked = model.AddEntry(Entry("two.avi"));
    // Unchecks through the model's check role, the same path a view takes, so the test also covers
    // that setData reaches what the builder reads.
    model.setData(unchecked, Qt::Unchecked, Qt::CheckStateRole);

    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    ASSERT_EQ(converter.NumberOfTasks(), 1);
    // Entry ids count from 0 in the order of adding, so the first entry has id 0. TaskEntries
    // holds one id for each engine task, in task order.
    EXPECT_EQ(builder.TaskEntries(), std::vector<TEntryId>{0});
    TOutputOptions output;
    converter.ReadOutputOptions(0, 0, output);
    // The output takes the source's base name, adds "_(new)" and the entry's extension, and goes
    // to the output folder: one.avi becomes out/one_(new).avi.
    EXPECT_EQ(QString::fromStdString(output.FileName), dir.filePath("out/one_(new).avi"));
    EXPECT_EQ(output.VideoTag, "DIVX");
    converter.StartTask(0);
    // The options above show what was asked of the engine; this shows that the tag really reached
    // the written file.
    EXPECT_EQ(testsupport::StreamValue(dir.filePath("out/one_(new).avi").toStdString(), "v:0", "codec_tag_string"), "DIVX");
}

// Entries that fail are marked and left out while the rest still build, so one bad file does not
// stop a batch. The two bad entries sit between two good ones, which shows that building goes on
// after a failure.
TEST_F(JobBuilderTest, AnEntryThatCannotBeSetUpIsMarkedFailedAndTheOthersBuild)
{
    model.AddEntry(Entry("one.avi"));
    const QModelIndex gone = model.AddEntry(Entry("gone.avi"));  // never made: deleted on disk
    TTree badOutput = Entry("two.avi");
    // The source is readable here; only the output cannot be set up, as no container goes with
    // this extension.
    badOutput.Extension = ".nosuchformat";
    const QModelIndex unwritable = model.AddEntry(badOutput);
    model.AddEntry(Entry("two.avi"));

    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    EXPECT_EQ(converter.NumberOfTasks(), 2);
    // The failed entries keep ids 1 and 2, so task 1 belongs to entry 3. Task numbers and entry
    // ids part ways as soon as an entry is left out, and results must be matched through this
    // list.
    EXPECT_EQ(builder.TaskEntries(), (std::vector<TEntryId>{0, 3}));
    EXPECT_EQ(StateText(*model.Record(gone)), "Failed: No such file or directory");
    // Only the prefix is compared, as the reason that follows is not fixed by this test; the
    // streamed text shows it on a failure.
    EXPECT_TRUE(StateText(*model.Record(unwritable)).startsWith("Failed: ")) << StateText(*model.Record(unwritable)).toStdString();
    // One warning names each file left out, and why, after the fixed text.
    ASSERT_EQ(builder.Failures.size(), 2);
    const QStringList lines = JobFailureText(builder.Failures).split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "Error ID=01: " + dir.filePath("gone.avi") + ": No such file or directory");
    EXPECT_TRUE(lines[1].startsWith("Error ID=01: ")) << lines[1].toStdString();
    // With no failures to list, the text is the fixed message alone.
    EXPECT_EQ(JobFailureText({}), QString::fromLatin1(JobErrorText));
}

// Under a decimal-comma locale the list's "23.976 fps" is 23.976, not 23976 read with a grouping
// mark, and the engine converts at that rate.
TEST_F(JobBuilderTest, AListFrameRateUnderADecimalCommaLocaleConvertsAtThatRate)
{
    // A default-constructed QLocale holds the default in force, here the one to put back after
    // building. setDefault acts on the whole process, so a German default left behind would reach
    // later tests.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TTree entry = Entry("one.avi");
    TDialogTexts texts;
    texts.VideoEncoder = entry.VideoEncoder;
    texts.AudioEncoder = entry.AudioEncoder;
    texts.AspectRatio = "Auto";
    texts.SampleRate = "44100 Hz";
    texts.Volume = "Keep original volume";
    // Both spellings must give the same number. The entry is overwritten on each pass, so the one
    // that goes on to be built comes from the last text, the spelling with a point that a German
    // locale could read as 23976.
    for (const char* rate : {"23,976 fps", "23.976 fps"}) {
        texts.FrameRate = rate;
        ApplyDialogTexts(entry, texts);
        EXPECT_DOUBLE_EQ(entry.Frame_Rate, 23.976) << rate;
    }
    model.AddEntry(entry);
    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    // Put back only after BuildJobs, so that the number is also turned into the engine's text
    // while the comma locale is in force.
    QLocale::setDefault(before);
    TOutputOptions output;
    converter.ReadOutputOptions(0, 0, output);
    // The engine's option is text with a decimal point whatever the locale; "23,976" here would
    // mean that the locale leaked into it.
    EXPECT_EQ(output.FrameRate, "23.976");
    converter.StartTask(0);
    // The nominal 23.976 ends up as the exact NTSC fraction: 24000 / 1001 is about 23.97602.
    EXPECT_EQ(testsupport::StreamValue(output.FileName, "v:0", "r_frame_rate"), "24000/1001");
}

// The profile a new user starts with keeps a portrait clip portrait and 25 fps at 25 fps.
TEST_F(JobBuilderTest, TheDefaultProfileKeepsTheSourcesSizeAndRate)
{
    QFile data(CLIPWRIGHT_DATA_DIR "/format.dat");
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    std::vector<TFormat> formats;
    QString error;
    ASSERT_TRUE(ParseFormatDat(QString::fromUtf8(data.readAll()), formats, error)) << error.toStdString();
    // Sorting comes before formats[0] is taken below, since the first profile is the first one
    // after the groups are in order, not the first one in the data file.
    SortAndRenumberGroups(formats);
    const QString clip = dir.filePath("portrait.avi");
    ASSERT_TRUE(testsupport::MakeMedia(clip.toStdString(),
        testsupport::TestClipInputs("120x160", "25", 1) + " -c:v mpeg4 -c:a mp2 -shortest"));
    TTree entry = Entry("portrait.avi");
    // The source's size and tracks are set by hand to match the clip just made, 120 wide and 160
    // high. Taller than wide is the point: a fixed or swapped size in the profile would show in
    // the output.
    entry.SourceWidth = 120;
    entry.SourceHeight = 160;
    entry.HasVideo = entry.HasAudio = true;
    CopyProfileToEntry(entry, formats[0], 0);
    model.AddEntry(entry);
    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    TOutputOptions output;
    converter.ReadOutputOptions(0, 0, output);
    // An empty size or rate sets nothing, and the engine then keeps the source's own value. The
    // probes below confirm this with 120, 160 and 25/1.
    EXPECT_EQ(output.FrameSize, "");
    EXPECT_EQ(output.FrameRate, "");
    converter.StartTask(0);
    const std::string file = output.FileName;
    EXPECT_EQ(testsupport::StreamValue(file, "v:0", "width"), "120");
    EXPECT_EQ(testsupport::StreamValue(file, "v:0", "height"), "160");
    EXPECT_EQ(testsupport::StreamValue(file, "v:0", "r_frame_rate"), "25/1");
}

// Needs no model or engine, so it stands outside the fixture. An empty answer means that the
// folder can be used; any other answer is the text of the problem.
TEST(JobFailures, OutputFolderProblems)
{
    QTemporaryDir dir;
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. The cases then try this file as a folder and as the parent of one.
    QFile(dir.filePath("file")).open(QIODevice::WriteOnly);
    const std::pair<QString, QString> cases[] = {
        {dir.path(), ""},
        {dir.filePath("new/nested"), ""},  // made on the way
        {dir.filePath("file"), "Not a directory"},
        {dir.filePath("file/sub"), "Not a directory"},
        {"", "No output folder"},
    };
    for (const auto& [folder, problem] : cases)
        EXPECT_EQ(OutputFolderProblem(folder).toStdString(), problem.toStdString()) << folder.toStdString();
    // The check has a side effect: asking about a folder that does not exist creates it together
    // with its parents, so an empty answer means that the folder is there.
    EXPECT_TRUE(QFileInfo(dir.filePath("new/nested")).isDir());
}

// Every effect gets a value of its own, 1 to 12, so that two fields swapped on the way from the
// entry to the task cannot go unnoticed.
TEST_F(JobBuilderTest, EachTaskGetsACopyOfItsEntrysEffects)
{
    TTree plain = Entry("one.avi");
    TTree withEffects = Entry("two.avi");
    withEffects.EffectsOn = true;
    // Four edges, not a corner and a size: the checks below read them as left 4, top 6, right 100
    // and bottom 80, which is an area 96 wide and 74 high.
    withEffects.EffectArea = {4, 6, 100, 80};
    withEffects.EffectWholeFrame = false;
    withEffects.Brightness = 1, withEffects.Mosaic = 2, withEffects.Contrast = 3, withEffects.Saturation = 4;
    withEffects.Blur = 5, withEffects.Sharpen = 6, withEffects.Emboss = 7, withEffects.Noise = 8;
    withEffects.OldFilm = 9, withEffects.Red = 10, withEffects.Green = 11, withEffects.Blue = 12;
    model.AddEntry(plain);
    const QModelIndex second = model.AddEntry(withEffects);

    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    // There is a record for each task, even one without effects, because the records are found by
    // task number. Leaving out the plain entry's record would shift the second task's effects to
    // the first.
    ASSERT_EQ(builder.EffectJobs.size(), 2u);
    EXPECT_FALSE(builder.EffectJobs[0].On);
    const TEffectJob& job = builder.EffectJobs[1];
    EXPECT_TRUE(job.On);
    EXPECT_FALSE(job.WholeFrame);
    EXPECT_EQ((std::array{job.Left, job.Top, job.Right, job.Bottom}), (std::array{4, 6, 100, 80}));
    EXPECT_EQ(job.Values, (TEffectValues{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    TOutputOptions options;
    converter.ReadOutputOptions(1, 0, options);
    // The engine hands frames over for effects only when this option is set, so a task with
    // effects needs both its record and this flag.
    EXPECT_TRUE(options.HookFrames);

    // The record is a copy: the list may change while the batch runs.
    model.Record(second)->Brightness = 200;
    EXPECT_EQ(builder.EffectJobs[1].Values.Brightness, 1);
}

// Walks a group through both rounds. The members do not match the profile, so each is first
// converted to a temporary file, and the second round joins those files into the group's output.
TEST_F(JobBuilderTest, MergedGroupIsConvertedThenJoined)
{
    TTree group = Entry("Merged");
    group.MergeGroup = true;
    // The group has no clip of its own; these paths only give the output its name, so Joined.avi
    // becomes out/Joined_(new).avi.
    group.FilePath = group.NamePath = dir.filePath("Joined.avi");
    const QModelIndex groupIndex = model.AddEntry(group);
    for (const char* member : {"one.avi", "two.avi"})
        model.AddChild(groupIndex, Entry(member), false);

    // Set on the group after its members were added, and the members' own records stay untouched.
    // The builder must therefore read the effects from the group when it builds.
    model.Record(groupIndex)->EffectsOn = true;
    model.Record(groupIndex)->Mosaic = 4;

    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    ASSERT_EQ(converter.NumberOfTasks(), 2);
    // Every member is converted with the group's effects; the join pass has none.
    ASSERT_EQ(builder.EffectJobs.size(), 2u);
    for (const TEffectJob& job : builder.EffectJobs)
        EXPECT_TRUE(job.On && job.Values == TEffectValues{.Mosaic = 4});
    EXPECT_EQ(builder.Plan.TemporaryFiles().size(), 2u);
    // One call has to run both tasks: the join that follows needs both parts on disk and both
    // results recorded.
    converter.StartTask(0);

    // The finished conversions must leave the engine before the joins are added. Otherwise they
    // would count as tasks of the second round, and task numbers would no longer match the
    // builder's new lists.
    converter.ClearTasks();
    ASSERT_TRUE(builder.BuildJoinJobs());
    EXPECT_EQ(builder.Pass, TBatchPass::Join);
    ASSERT_EQ(converter.NumberOfTasks(), 1);
    ASSERT_EQ(builder.EffectJobs.size(), 1u);
    // The members already carry the effects in their pictures; a second application in the join
    // would double them.
    EXPECT_FALSE(builder.EffectJobs[0].On);
    // The join stands for the whole group, so its single task reports to the group's id and not to
    // a member's.
    EXPECT_EQ(builder.TaskEntries(), std::vector<TEntryId>{model.Record(groupIndex)->EntryId});
    converter.StartTask(0);
    const double joined = testsupport::DurationOf(dir.filePath("out/Joined_(new).avi"));
    // Two members of 2 seconds make 4 seconds. A member lost or joined twice would give about 2 or
    // 6, far outside the tolerance.
    EXPECT_NEAR(joined, 4.0, 0.3);
}

namespace {

// Video frame hashes of a file, in order, as ffmpeg decodes them.
std::vector<std::string> VideoFrameHashes(const QString& path)
{
    // The framemd5 format decodes the video and writes one line for each frame to standard output,
    // which the tool run captures.
    const testsupport::ToolRun run =
        testsupport::Ffmpeg().Words("-i").Arg(path.toStdString()).Words("-map 0:v -f framemd5 -").Run();
    std::vector<std::string> hashes;
    std::istringstream lines(run.out);
    // Lines that start with # are the format's header. In the others the hash is the last field,
    // so everything up to the last comma is cut off. Frame times go with it, which lets a member's
    // frames be compared with the same frames at a later place in the join.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
}

}  // namespace

TEST_F(JobBuilderTest, MatchingGroupIsJoinedByCopyingWithTheSamePictures)
{
    // Members that already are what the AVI profile writes: DivX video, MP3 sound, 160 x 120, 44100 Hz.
    std::vector<std::string> expected;
    TTree group = Entry("Merged");
    group.MergeGroup = true;
    group.FilePath = group.NamePath = dir.filePath("Joined.avi");
    const QModelIndex groupIndex = model.AddEntry(group);
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
        const QString path = dir.filePath(name);
        ASSERT_TRUE(testsupport::MakeMedia(path.toStdString(),
            testsupport::TestClipInputs("160x120", "25", 1) + " -c:v mpeg4 -vtag DIVX -c:a libmp3lame -ar 44100 -shortest"));
        // Hashes are added in member order, so the expected list is a's frames, then b's, then
        // c's, exactly what a join by copying must decode to.
        for (std::string& hash : VideoFrameHashes(path))
            expected.push_back(hash);
        model.AddChild(groupIndex, Entry(name), false);
    }

    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    const TEntryId id = model.Record(groupIndex)->EntryId;
    EXPECT_EQ(builder.Plan.JoinNotes.value(id), "Joined without re-encoding");
    EXPECT_EQ(converter.NumberOfTasks(), 0);   // nothing to convert first
    EXPECT_TRUE(builder.Plan.TemporaryFiles().empty());  // and no temporary files
    ASSERT_TRUE(builder.Plan.HasJoinRound());
    ASSERT_TRUE(builder.BuildJoinJobs());
    ASSERT_EQ(converter.NumberOfTasks(), 1);
    EXPECT_EQ(builder.TaskEntries(), std::vector<TEntryId>{id});
    converter.StartTask(0);
    const QString joined = dir.filePath("out/Joined_(new).avi");
    // Equality of the whole list covers several things at once: no picture was encoded again, none
    // was lost or repeated at a seam, and the members kept their order.
    EXPECT_EQ(VideoFrameHashes(joined), expected);
    EXPECT_EQ(testsupport::StreamValue(joined.toStdString(), "a:0", "codec_name"), "mp3");
    EXPECT_NEAR(testsupport::DurationOf(joined), 3.0, 0.15);
}

TEST_F(JobBuilderTest, GroupThatDiffersFromItsProfileIsConvertedAndSaysWhy)
{
    // "one" and "two" carry MP2 sound; a third member of another size decides first.
    testsupport::MakeAviClip(dir.filePath("big.avi"), 1, "320x240");
    // Each case names the members of a group and the one reason its note must give. The members
    // are built in place, in the order listed.
    const struct {
        std::vector<const char*> members;
        const char* note;
    } cases[] = {
        {{"one.avi", "two.avi"}, "Converted: audio codecs differ"},
        {{"one.avi", "big.avi"}, "Converted: sizes differ"},
        {{"one.avi", "missing.avi"}, "Converted: a member cannot be read"},
    };
    for (const auto& c : cases) {
        // The same model and builder serve all cases. Clearing the list removes the previous
        // group, and the next BuildJobs makes a new plan from what is there.
        model.Clear();
        TTree group = Entry("Merged");
        group.MergeGroup = true;
        const QModelIndex groupIndex = model.AddEntry(group);
        for (const char* name : c.members)
            model.AddChild(groupIndex, Entry(name), false);
        // Holds for the unreadable member too: its absence decides how the group is joined and
        // what the note says, but it does not make the whole build fail.
        ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built) << c.note;
        EXPECT_EQ(builder.Plan.JoinNotes.value(model.Record(groupIndex)->EntryId), c.note);
        EXPECT_FALSE(builder.Plan.TemporaryFiles().empty()) << c.note;  // converted first, joined after
    }
}

// The merge folder is made by the first group converted before its join, and only then; such a
// group keeping its source's size takes its first member's, so that the parts can be joined.
TEST_F(JobBuilderTest, MergeFolderIsMadeOnlyForAGroupThatIsConverted)
{
    // Replaces the folder made during set-up with one that does not exist, since only then can the
    // test tell who creates it.
    context.mergeFolder = dir.filePath("Merge later");
    model.AddEntry(Entry("one.avi"));
    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    EXPECT_FALSE(QFileInfo::exists(context.mergeFolder));

    testsupport::MakeAviClip(dir.filePath("big.avi"), 1, "320x240");
    TTree group = Entry("Merged");
    group.MergeGroup = true;
    // With no fixed size each member would keep its own, 320x240 for the first and another for the
    // second, and the converted parts could not be joined.
    group.Width = group.Height = KeepOriginal;
    const QModelIndex groupIndex = model.AddEntry(group);
    TTree big = Entry("big.avi");
    // The group's size comes from its first member, so the member's record has to carry the source
    // size; it is set here to what the clip was made with.
    big.SourceWidth = 320;
    big.SourceHeight = 240;
    model.AddChild(groupIndex, big, false);
    model.AddChild(groupIndex, Entry("one.avi"), false);
    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    EXPECT_TRUE(QFileInfo(context.mergeFolder).isDir());
    EXPECT_EQ(builder.Plan.JoinNotes.value(model.Record(groupIndex)->EntryId), "Converted: sizes differ");
    // The plain entry is still in the list, so this build gives it a task again: 1 + 2 members =
    // 3. A fourth task would mean that the earlier build's task had been left in the engine.
    ASSERT_EQ(converter.NumberOfTasks(), 3);
    TOutputOptions second;
    // Task 0 is the plain entry and task 1 the big member, so task 2 is the smaller member, the
    // one that has to be scaled to the first member's size.
    converter.ReadOutputOptions(2, 0, second);
    EXPECT_EQ(second.FrameSize, "320x240");
}

TEST_F(JobBuilderTest, ConvertedGroupOfThreeKeepsSoundWithPicturesAtEverySeam)
{
    // An MP4 profile (MPEG-4 and AAC): the PCM AVI members are converted, then the three joined.
    TTree group = Entry("Merged");
    group.MergeGroup = true;
    group.FilePath = group.NamePath = dir.filePath("Seams.mp4");
    group.Extension = ".mp4";
    group.VideoEncoder = group.AudioEncoder = "Default";
    const QModelIndex groupIndex = model.AddEntry(group);
    // The middle member is longer, so a join that took one member's length for all would miss the
    // expected total of 3 + 4 + 3 = 10 seconds.
    const double lengths[] = {3, 4, 3};
    for (int i = 0; i < 3; ++i) {
        testsupport::SyncClip clip;
        clip.seconds = lengths[i];
        // Half a second in keeps the events evenly spaced across the seams. The first member's
        // last event is at 2.5 s, and the second member starts at 3 s with its first event at 3.5
        // s, so the gap is 1 second there as well.
        clip.firstEvent = 0.5;
        const QString name = QString("sync%1.avi").arg(i);
        ASSERT_TRUE(testsupport::MakeSyncClip(dir.filePath(name).toStdString(), clip));
        model.AddChild(groupIndex, Entry(name), false);
    }
    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    EXPECT_EQ(builder.Plan.JoinNotes.value(model.Record(groupIndex)->EntryId), "Converted: containers differ");
    ASSERT_EQ(converter.NumberOfTasks(), 3);
    converter.StartTask(0);
    converter.ClearTasks();
    ASSERT_TRUE(builder.BuildJoinJobs());
    converter.StartTask(0);

    const std::string joined = dir.filePath("out/Seams_(new).mp4").toStdString();
    EXPECT_NEAR(testsupport::DurationOf(joined), 10.0, 0.15);
    const testsupport::SyncMeasurement sync = testsupport::MeasureSync(joined);
    ASSERT_TRUE(sync.error.empty()) << sync.error;
    // One event every second of each member: 3 + 4 + 3, including those just after each seam.
    ASSERT_EQ(sync.events.size(), 10u) << sync.Describe();
    for (size_t i = 1; i < sync.events.size(); ++i)
        EXPECT_NEAR(sync.events[i].flash - sync.events[i - 1].flash, 1.0, 0.06) << i << "\n" << sync.Describe();
    // Against the sources' own offset (the measurement's picture and sound onsets differ a little).
    const testsupport::SyncMeasurement source = testsupport::MeasureSync(dir.filePath("sync0.avi").toStdString());
    ASSERT_FALSE(source.events.empty()) << source.error;
    for (const testsupport::SyncEvent& event : sync.events)
        EXPECT_NEAR(event.offsetMs, source.events[0].offsetMs, 20.0) << sync.Describe() << source.Describe();
}

// The same clip is converted in both seek modes and measured against a cut made by the ffmpeg
// tool. The clip is 6 seconds long, so the part wanted ends well before the file does, and a
// missing end limit would show.
TEST_F(JobBuilderTest, ClippedEntryConvertsToTheClipsLengthInBothModes)
{
    testsupport::MakeAviClip(dir.filePath("long.avi"), 6);
    const std::string cut = dir.filePath("reference.avi").toStdString();
    // Here -ss and -t come after the input, so ffmpeg decodes from the beginning and drops what
    // comes before 1.5 s. That makes the cut exact to the frame and fit to measure both modes
    // against.
    ASSERT_TRUE(testsupport::MakeMedia(cut, testsupport::Ffmpeg()
                                                .Words("-i")
                                                .Arg(dir.filePath("long.avi").toStdString())
                                                .Words("-ss 1.5 -t 2.5 -c:v mpeg4 -c:a libmp3lame -ar 44100 -b:a 128k")));
    // Frames are turned into seconds at 25 pictures a second: 63 frames, for example, would be
    // 2.52 s.
    const double reference = std::stod(testsupport::StreamValue(cut, "v:0", "nb_frames")) / 25.0;
    const struct {
        bool accuracy;
        double tolerance;  // seconds: one frame, or a keyframe's distance when seeking the input
    } modes[] = {{true, 0.04}, {false, 0.5}};
    for (const auto& mode : modes) {
        model.Clear();
        TTree entry = Entry("long.avi");
        entry.ClipOn = true;
        // Clip times are in microseconds: 1500000 to 4000000 is 1.5 s to 4 s, the same 2.5 seconds
        // the reference was cut to.
        entry.ClipStart = 1500000;
        entry.ClipEnd = 4000000;
        model.AddEntry(entry);
        context.clipAccuracy = mode.accuracy;
        ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
        // Speed opens the input at the start: a seek to the keyframe before it, not a decode up to it.
        EXPECT_EQ(BuildInputOptions(entry, context).SeekTime, mode.accuracy ? NoTimeValue : 1500000);
        TOutputOptions output;
        converter.ReadOutputOptions(0, 0, output);
        converter.StartTask(0);
        const QString file = QString::fromStdString(output.FileName);
        const std::string frames = testsupport::StreamValue(file.toStdString(), "v:0", "nb_frames");
        // The ffmpeg tool cutting the same part with the same codecs is the yardstick: with MP3 sound
        // in AVI it also writes a frame and a half past 2.5 s.
        EXPECT_NEAR(std::stod(frames) / 25.0, reference, mode.tolerance) << mode.accuracy;
        EXPECT_NEAR(testsupport::DurationOf(file), reference, mode.tolerance) << mode.accuracy;
        // Guards the yardstick itself. Without it, a reference of the wrong length would let an
        // equally wrong conversion pass.
        EXPECT_NEAR(reference, 2.5, 0.08);
    }
}

// One list with every kind of entry becomes one plan: a plain entry, a group converted then joined
// and a group joined by copying. A member that fails keeps its group from being joined; the other
// group still joins.
TEST_F(JobBuilderTest, OneListBecomesOnePlanAndAFailedMemberSkipsItsJoin)
{
    // Ids are kept rather than indexes or positions, because the plan's steps, notes and tasks all
    // refer to entries by id.
    const TEntryId plain = model.Record(model.AddEntry(Entry("one.avi")))->EntryId;
    TTree converted = Entry("Converted");
    converted.MergeGroup = true;
    const QModelIndex convertedIndex = model.AddEntry(converted);
    for (const char* member : {"one.avi", "two.avi"})
        model.AddChild(convertedIndex, Entry(member), false);
    TTree copied = Entry("Copied");
    copied.MergeGroup = true;
    const QModelIndex copiedIndex = model.AddEntry(copied);
    for (const char* name : {"a.avi", "b.avi"}) {
        ASSERT_TRUE(testsupport::MakeMedia(dir.filePath(name).toStdString(),
            testsupport::TestClipInputs("160x120", "25", 1) + " -c:v mpeg4 -vtag DIVX -c:a libmp3lame -ar 44100 -shortest"));
        model.AddChild(copiedIndex, Entry(name), false);
    }
    const TEntryId group = model.Record(convertedIndex)->EntryId;
    const TEntryId copyGroup = model.Record(copiedIndex)->EntryId;

    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    // The steps come in list order, and a converted group's member steps stand before its join.
    // The plan is a single list for both rounds: the first round takes the steps that wait for
    // nothing and are no joins.
    const std::vector<TPlanStep>& steps = builder.Plan.Steps;
    ASSERT_EQ(steps.size(), 5u);
    const struct {
        TStepRole role;
        TEntryId entry;
        // Positions in the plan's step list, not entry ids: the join at position 3 waits for the
        // steps at 1 and 2. The copying join waits for nothing, as it reads the members' own
        // files.
        std::vector<int> waitsFor;
        size_t inputs;
    } expected[] = {
        {TStepRole::Convert, plain, {}, 1},
        {TStepRole::GroupMember, group, {}, 1},
        {TStepRole::GroupMember, group, {}, 1},
        {TStepRole::Join, group, {1, 2}, 2},
        {TStepRole::CopyJoin, copyGroup, {}, 2},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].Role, expected[i].role) << i;
        EXPECT_EQ(steps[i].EntryId, expected[i].entry) << i;
        EXPECT_EQ(steps[i].WaitsFor, expected[i].waitsFor) << i;
        EXPECT_EQ(steps[i].Inputs.size(), expected[i].inputs) << i;
    }
    // The join reads what its members write, and those files are the plan's temporary ones.
    EXPECT_EQ(steps[3].Inputs[0].FileName, steps[1].Output.FileName);
    EXPECT_EQ(steps[3].Inputs[1].FileName, steps[2].Output.FileName);
    EXPECT_EQ(builder.Plan.TemporaryFiles(), (std::vector<std::string>{steps[1].Output.FileName, steps[2].Output.FileName}));
    // Every output of the plan has a name of its own.
    std::set<std::string> outputs;
    // The insertion reports false for a name already in the set, which catches two steps that
    // would overwrite each other's file, temporary or final.
    for (const TPlanStep& step : steps)
        EXPECT_TRUE(outputs.insert(step.Output.FileName).second) << step.Output.FileName;
    // The first round is in the engine: the entry and both members.
    EXPECT_EQ(builder.TaskEntries(), (std::vector<TEntryId>{plain, group, group}));

    // The engine reports the second member failed, the others done.
    builder.RecordEnd({0, true, false, {}});
    // The first field is the task's number in the current round. For this plan task and step
    // numbers agree, as the first round is steps 0 to 2. No task is run in this test; the endings
    // are simply told to the builder.
    builder.RecordEnd({1, true, false, {}});
    builder.RecordEnd({2, false, true, "two.avi: Invalid data found when processing input"});
    converter.ClearTasks();
    // Still true with one join dropped, because the copying group has something to do. The join at
    // step 3 is skipped since step 2, one of the two it waits for, failed.
    ASSERT_TRUE(builder.BuildJoinJobs());
    EXPECT_EQ(builder.Plan.Steps[3].Status, TStepStatus::Skipped);
    EXPECT_EQ(builder.TaskEntries(), std::vector<TEntryId>{copyGroup});
    EXPECT_EQ(builder.Pass, TBatchPass::Join);
}

namespace {

// ffprobe's MD5 of each video packet of path, in file order, keyframes marked with a "K ".
std::vector<std::string> VideoPacketHashes(const QString& path)
{
    // Hashes the packets as stored, without decoding, so equal lists mean equal compressed data
    // and not just pictures that look the same.
    const testsupport::ToolRun run = testsupport::Ffprobe()
        .Words("-select_streams v:0 -show_data_hash MD5 -show_entries packet=data_hash,flags -of csv=p=0")
        .Arg(path.toStdString())
        .Run();
    std::vector<std::string> hashes;
    std::istringstream lines(run.out);
    std::string line;
    // A line starts with the packet's flags, K first for a keyframe, and holds the hash after
    // "MD5:". Other packets get two spaces instead of "K ", so a keyframe that lost its flag no
    // longer compares equal. Each non-empty line must contain "MD5:".
    while (std::getline(lines, line))
        if (!line.empty())
            hashes.push_back((line[0] == 'K' ? "K " : "  ") + line.substr(line.find("MD5:")));
    return hashes;
}

}  // namespace

// A clip that keeps the original quality in a codec cut at keyframes only: the output holds the
// source's own packets from the keyframe at or before the start, byte for byte.
TEST_F(JobBuilderTest, KeepOriginalQualityClipCopiesThePacketsFromTheKeyframeBeforeTheStart)
{
    const QString source = dir.filePath("keys.mkv");
    // 6 seconds at 25 pictures a second give 150 packets, and -g 25 puts a keyframe at every 25th:
    // packets 0, 25, 50 and so on, one at each full second.
    ASSERT_TRUE(testsupport::MakeMedia(source.toStdString(),
        testsupport::TestClipInputs("160x120", "25", 6) + " -c:v flv -g 25 -c:a pcm_s16le -shortest"));
    TTree entry = Entry("keys.mkv");
    entry.Extension = ".mkv";
    entry.VideoEncoder = "h264";  // the profile's encoders are not used
    entry.AudioEncoder = "aac";
    entry.KeepOriginalQuality = true;
    entry.ClipOn = true;
    // The start falls between the keyframes at 1 s and 2 s, so the output cannot begin exactly
    // there. With a start on a keyframe the test could not tell "at or before" from "nearest".
    entry.ClipStart = 1500000;
    entry.ClipEnd = 3500000;
    model.AddEntry(entry);
    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    ASSERT_EQ(builder.Plan.Steps.size(), 1u);
    // The smartcut option belongs to clips whose edges can be encoded again; a clip cut at
    // keyframes only must go without it.
    EXPECT_EQ(builder.Plan.Steps[0].Output.ExtraOptions.find("smartcut"), std::string::npos);
    TOutputOptions output;
    converter.ReadOutputOptions(0, 0, output);
    converter.StartTask(0);
    const QString file = QString::fromStdString(output.FileName);
    ASSERT_TRUE(QFileInfo::exists(file)) << output.FileName;

    const testsupport::ProbedFile probed = testsupport::Probe(file.toStdString());
    // These are the source's codecs and not the h264 and aac set on the entry, so both tracks were
    // copied.
    EXPECT_EQ(probed.Stream("video").at("codec_name"), "flv1");
    EXPECT_EQ(probed.Stream("audio").at("codec_name"), "pcm_s16le");
    // The keyframe at 1 s starts it: 25 pictures a second up to 3.5 s, none re-encoded.
    const std::vector<std::string> copied = VideoPacketHashes(file);
    const std::vector<std::string> original = VideoPacketHashes(source);
    ASSERT_GE(original.size(), 150u);
    // From 1 s to 3.5 s is 2.5 s, or 62.5 pictures. The range of 60 to 64 leaves room for how the
    // end is rounded, while a copy starting at 2 s would have only about 37.
    ASSERT_GE(copied.size(), 60u);
    EXPECT_LE(copied.size(), 64u);
    EXPECT_EQ(copied.front(), original[25]);
    EXPECT_EQ(copied.front().substr(0, 1), "K");
    // Fatal on the first difference: once one packet is off, all those after it would be reported
    // as well. Packet i of the copy is packet 25 + i of the source.
    for (size_t i = 0; i < copied.size(); ++i)
        ASSERT_EQ(copied[i], original[25 + i]) << "packet " << i;
}

// A file with more than one sound track (or subtitles) cannot be cut with its own packets: the
// clip is converted, and the entry's note says why. Converting it never fails halfway.
TEST_F(JobBuilderTest, KeepOriginalQualityClipOfAFileWithMoreTracksIsConvertedAndSaysWhy)
{
    const QString source = dir.filePath("two_sounds.mkv");
    // Mapping the same sound input twice gives the file two sound tracks, which is all this case
    // needs; what they contain does not matter.
    ASSERT_TRUE(testsupport::MakeMedia(source.toStdString(),
        testsupport::TestClipInputs("160x120", "25", 4)
            + " -map 0:v -map 1:a -map 1:a -c:v libx264 -bf 2 -g 25 -c:a aac -shortest"));
    // Two separate reasons, one on each pass: a second sound track inside the file, then a file
    // with a single sound track but a subtitle file attached to the entry. Both must lead to the
    // same note.
    for (const bool withSubtitleFile : {false, true}) {
        model.Clear();
        TTree entry = Entry(withSubtitleFile ? "keys.mkv" : "two_sounds.mkv");
        if (withSubtitleFile) {
            ASSERT_TRUE(testsupport::MakeMedia(dir.filePath("keys.mkv").toStdString(),
                testsupport::TestClipInputs("160x120", "25", 4) + " -c:v libx264 -g 25 -c:a aac -shortest"));
            entry.SubtitleFiles = {dir.filePath("keys.srt")};
        }
        entry.Extension = ".mp4";
        entry.VideoEncoder = "h264";
        entry.AudioEncoder = "aac";
        entry.KeepOriginalQuality = true;
        entry.ClipOn = true;
        entry.ClipStart = 1500000;
        entry.ClipEnd = 3000000;
        model.AddEntry(entry);
        ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built) << withSubtitleFile;
        ASSERT_EQ(builder.Plan.Steps.size(), 1u);
        // The source is H.264 and so is the profile, so the codec name alone could not tell a copy
        // from a conversion. The option must name an encoder.
        EXPECT_NE(builder.Plan.Steps[0].Output.VideoCodec, "copy") << withSubtitleFile;
        EXPECT_EQ(builder.Plan.Steps[0].Output.ExtraOptions.find("smartcut"), std::string::npos);
        // JoinNotes also holds notes for plain entries, found by entry id. It is not kept for
        // groups alone.
        EXPECT_EQ(builder.Plan.JoinNotes.value(model.Record(model.index(0, 0))->EntryId).toStdString(),
            "Converted: a clip keeps the original quality only for a file with one picture, at most one sound "
            "track and no subtitles")
            << withSubtitleFile;
    }
}

// The "Same as source" profile into a container that cannot hold the sound: the pictures are
// copied, the sound is left out and the entry's note says so.
TEST_F(JobBuilderTest, SameAsSourceLeavesOutWhatTheContainerCannotHoldAndSaysSo)
{
    const QString source = dir.filePath("pcm.avi");
    ASSERT_TRUE(testsupport::MakeMedia(source.toStdString(),
        testsupport::TestClipInputs("160x120", "25", 2) + " -c:v mpeg4 -g 10 -c:a pcm_s16le -shortest"));
    TTree entry = Entry("pcm.avi");
    entry.Extension = ".mp4";
    // "copy" as the encoder asks for the source's own packets, for picture and sound alike. The
    // picture can go into MP4 that way, while the PCM sound is what the note reports as left out.
    entry.VideoEncoder = entry.AudioEncoder = "copy";
    model.AddEntry(entry);
    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    const TEntryId id = model.Record(model.index(0, 0))->EntryId;
    EXPECT_EQ(builder.Plan.JoinNotes.value(id).toStdString(),
        "Copied without re-encoding; left out, as mp4 cannot hold it: audio #0.1 (pcm_s16le)");
    TOutputOptions output;
    converter.ReadOutputOptions(0, 0, output);
    converter.StartTask(0);
    const QString file = QString::fromStdString(output.FileName);
    const testsupport::ProbedFile probed = testsupport::Probe(file.toStdString());
    EXPECT_EQ(probed.Stream("video").at("codec_name"), "mpeg4");
    // An empty answer means that the file has no such stream: the sound was dropped, not converted
    // to something MP4 can hold.
    EXPECT_TRUE(probed.Stream("audio").empty());
    // Covers the whole file, as there is no clip: every video packet is there, in order, with its
    // keyframe flag.
    EXPECT_EQ(VideoPacketHashes(file), VideoPacketHashes(source));
}

// Subtitles belong to the member that names them and are drawn during its conversion. The join
// only puts the finished pictures together, so burning there would draw the text twice or over the
// wrong member.
TEST_F(JobBuilderTest, MergedMembersBurnTheirOwnSubtitleAndTheJoinBurnsNothing)
{
    TTree group = Entry("Merged");
    group.MergeGroup = true;
    group.FilePath = group.NamePath = dir.filePath("Burned.avi");
    const QModelIndex groupIndex = model.AddEntry(group);
    // The first member burns a Windows-1252 file, the second none.
    const QString subtitle = dir.filePath("one.srt");
    QFile file(subtitle);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes C9 and E9 are É and é in Windows-1252 but do not form valid UTF-8 here, so the
    // file has to be converted before a reader of UTF-8 can use it.
    file.write("1\n00:00:00,000 --> 00:00:02,000\n\xC9t\xE9\n");
    // Closing writes out the buffered text; the builder reads the file from disk during BuildJobs.
    file.close();
    TTree one = Entry("one.avi");
    one.BurnSubtitle = subtitle;
    model.AddChild(groupIndex, one, false);
    model.AddChild(groupIndex, Entry("two.avi"), false);

    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    ASSERT_EQ(converter.NumberOfTasks(), 2);
    TOutputOptions first, second;
    converter.ReadOutputOptions(0, 0, first);
    converter.ReadOutputOptions(1, 0, second);
    EXPECT_EQ(second.BurnSubtitles, "");
    ASSERT_FALSE(first.BurnSubtitles.empty());
    // The engine reads the UTF-8 copy, which goes with the batch's other temporary files.
    QFile copy(QString::fromStdString(first.BurnSubtitles));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The same word in UTF-8, where É is C3 89 and é is C3 A9. Finding it shows that the text was
    // converted and not just copied byte for byte.
    EXPECT_TRUE(copy.readAll().contains("\xC3\x89t\xC3\xA9"));
    const std::vector<std::string> temporaries = builder.Plan.TemporaryFiles();
    // Being in this list is what gets the copy removed with the batch's other temporary files; the
    // user's own subtitle file is not what the engine was given.
    EXPECT_NE(std::find(temporaries.begin(), temporaries.end(), first.BurnSubtitles), temporaries.end());
    converter.StartTask(0);
    EXPECT_TRUE(testsupport::DurationOf(QString::fromStdString(first.FileName).toStdString()) > 1.5);

    converter.ClearTasks();
    ASSERT_TRUE(builder.BuildJoinJobs());
    ASSERT_EQ(converter.NumberOfTasks(), 1);
    TOutputOptions join;
    converter.ReadOutputOptions(0, 0, join);
    EXPECT_EQ(join.BurnSubtitles, "");
}

// Burning changes the picture, and a copied picture cannot be changed. One such member is enough
// to turn the whole group from copying to converting.
TEST_F(JobBuilderTest, GroupThatWouldBeCopiedIsConvertedWhenAMemberBurnsSubtitles)
{
    // Members the AVI profile could join by copying, but one of them burns a subtitle file.
    const QString subtitle = dir.filePath("b.srt");
    QFile file(subtitle);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1\n00:00:00,000 --> 00:00:01,000\nText\n");
    file.close();
    TTree group = Entry("Merged");
    group.MergeGroup = true;
    group.FilePath = group.NamePath = dir.filePath("Joined.avi");
    const QModelIndex groupIndex = model.AddEntry(group);
    for (const char* name : {"a.avi", "b.avi"}) {
        const QString path = dir.filePath(name);
        ASSERT_TRUE(testsupport::MakeMedia(path.toStdString(),
            testsupport::TestClipInputs("160x120", "25", 1) + " -c:v mpeg4 -vtag DIVX -c:a libmp3lame -ar 44100 -shortest"));
        TTree member = Entry(name);
        // Only the second member names the subtitle file, so the first would still qualify for
        // copying on its own.
        if (std::string(name) == "b.avi")
            member.BurnSubtitle = subtitle;
        model.AddChild(groupIndex, member, false);
    }
    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    EXPECT_EQ(builder.Plan.JoinNotes.value(model.Record(groupIndex)->EntryId),
        "Converted: subtitles are burned into a member's picture");
    // The same kind of members without subtitles needs no task before the join. Here both are
    // converted, even a.avi, which burns nothing.
    EXPECT_EQ(converter.NumberOfTasks(), 2);
}

// When one member alone is off, only that one is converted to match the first, and the join then
// copies everything. Each case makes the middle member differ in one way, so it has a seam on both
// sides.
TEST_F(JobBuilderTest, SmartJoinReencodesOnlyTheDifferingMemberAndCopiesTheRest)
{
    // Three members of two seconds with a flash and a beep on their first picture and a second
    // later; what the AVI profile writes is DivX and MP3 at 160 x 120, 25 pictures a second.
    const std::string matching = "-c:v mpeg4 -vtag DIVX -q:v 3 -c:a libmp3lame -ar 44100";
    const struct {
        const char* name;
        testsupport::SyncClip odd;  // the middle member
        // How many tasks the first round must have: none when all members match, one for the odd
        // member otherwise.
        size_t reencoded;
        const char* why;
    } cases[] = {
        {"all matching", {.seconds = 2, .firstEvent = 0, .codecs = matching}, 0, ""},
        {"size", {.seconds = 2, .firstEvent = 0, .size = "320x240", .codecs = matching}, 1, "size differs"},
        {"frame rate", {.rate = "30", .seconds = 2, .firstEvent = 0, .codecs = matching}, 1, "frame rate differs"},
        {"codec", {.seconds = 2, .firstEvent = 0, .codecs = "-c:v mjpeg -q:v 3 -c:a libmp3lame -ar 44100"}, 1,
            "video codec differs"},
    };
    // An MP3 frame is 1152 samples, so at 44100 Hz it lasts about 26.1 ms. Copied sound can only
    // be placed in whole frames, which makes this the finest agreement that can be asked of a
    // seam.
    const double audioFrameMs = 1152.0 / 44100 * 1000;
    for (const auto& c : cases) {
        model.Clear();
        // Tasks of the previous case must go before the next build, and the join's task from that
        // case is still in the engine here.
        converter.ClearTasks();
        TTree group = Entry("Merged");
        group.MergeGroup = true;
        group.FilePath = group.NamePath = dir.filePath(QString("Smart %1.avi").arg(c.name));
        const QModelIndex groupIndex = model.AddEntry(group);
        std::vector<QString> members;
        std::vector<double> ownOffsets;  // A−V of each member's events, as made
        for (int i = 0; i < 3; ++i) {
            members.push_back(dir.filePath(QString("%1 %2.avi").arg(c.name).arg(i)));
            testsupport::SyncClip clip{.seconds = 2, .firstEvent = 0, .codecs = matching};
            ASSERT_TRUE(testsupport::MakeSyncClip(members.back().toStdString(), i == 1 ? c.odd : clip)) << c.name;
            model.AddChild(groupIndex, Entry(QFileInfo(members.back()).fileName()), false);
            // Offsets are measured on each member before the join, as picture and sound onsets are
            // not exactly together even in the sources. The join is then held to these values and
            // not to zero.
            for (const testsupport::SyncEvent& event : testsupport::MeasureSync(members.back().toStdString()).events)
                ownOffsets.push_back(event.offsetMs);
        }

        ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built) << c.name;
        const QString note = builder.Plan.JoinNotes.value(model.Record(groupIndex)->EntryId);
        // A group that matches in full gives no task here, which is why the first StartTask below
        // depends on the count.
        EXPECT_EQ(converter.NumberOfTasks(), int(c.reencoded)) << c.name;
        if (c.reencoded)
            EXPECT_EQ(note, QString("Re-encoded to match %1 0.avi: %1 1.avi (%2); joined without re-encoding")
                                .arg(c.name, c.why)) << c.name;
        else
            EXPECT_EQ(note, "Joined without re-encoding") << c.name;
        if (c.reencoded)
            converter.StartTask(0);
        converter.ClearTasks();
        ASSERT_TRUE(builder.BuildJoinJobs()) << c.name;
        ASSERT_EQ(converter.NumberOfTasks(), 1) << c.name;
        converter.StartTask(0);

        const std::string joined = QString(dir.filePath(QString("out/Smart %1_(new).avi").arg(c.name))).toStdString();
        const testsupport::ProbedFile probed = testsupport::Probe(joined, true);
        const auto video = probed.Stream("video");
        ASSERT_FALSE(video.empty()) << c.name;
        EXPECT_EQ(video.at("codec_name"), "mpeg4") << c.name;
        EXPECT_EQ(video.at("width") + "x" + video.at("height"), "160x120") << c.name;
        // Three members of 2 seconds at 25 pictures a second make 150. This holds for the 30 fps
        // case too: its 60 pictures become 50 when it is converted to the first member's rate.
        EXPECT_NEAR(std::stoi(video.at("nb_read_frames")), 150, 1) << c.name;
        // Decodes the whole file and throws the result away. At this log level ffmpeg writes only
        // warnings and errors, so any text at all points to damaged packets or timestamps at a
        // seam.
        const testsupport::ToolRun decode = testsupport::Command("ffmpeg")
                                                .Words("-nostdin -hide_banner -v warning -i")
                                                .Arg(joined)
                                                .Words("-f null -")
                                                .Run();
        EXPECT_TRUE(decode.Ok() && decode.err.empty()) << c.name << ": " << decode.err;
        // A flash and a beep on each member's first picture: every seam carries an event.
        const testsupport::SyncMeasurement m = testsupport::MeasureSync(joined);
        ASSERT_EQ(m.error, "") << c.name;
        // Each member has events at 0 s and 1 s, so three members give six. The counts must agree
        // before the loop compares the two lists by position.
        ASSERT_EQ(m.events.size(), ownOffsets.size()) << c.name << "\n" << m.Describe();
        for (size_t i = 0; i < m.events.size(); ++i) {
            EXPECT_NEAR(m.events[i].offsetMs, ownOffsets[i], audioFrameMs) << c.name << " event " << i << "\n" << m.Describe();
            // Each seam starts on the next member's first picture, a picture's time after the last.
            if (i % 2 == 0 && i > 0)
                EXPECT_NEAR(m.events[i].flash - m.events[i - 1].flash, 1.0, 0.09) << c.name << "\n" << m.Describe();
        }
    }
}

TEST_F(JobBuilderTest, MembersOfOneTrackLayoutKeepEveryTrackThroughACopyJoin)
{
    // Two Matroska members with two sound tracks (English, German) and a French subtitle each, as
    // the profile writes them: H.264 and MP3 at 160 x 120, 44100 Hz.
    const std::string cues = dir.filePath("cues.srt").toStdString();
    ASSERT_TRUE(testsupport::WriteFile(cues, "1\n00:00:00,500 --> 00:00:01,000\nBonjour\n\n"));
    // The numbers in the mappings follow the order of the inputs: 0 is the picture, 1 the first
    // sound, 2 the added sine tone and 3 the subtitle file. The tone is always an input, but it
    // becomes a track only when a second sound is asked for.
    const auto makeMember = [&](const QString& name, bool secondSound, const char* size = "160x120") {
        testsupport::Command ffmpeg = testsupport::Ffmpeg();
        ffmpeg.Words(testsupport::TestClipInputs(size, "25", 2))
            .Words("-f lavfi -i sine=frequency=880:duration=2:sample_rate=44100 -i")
            .Arg(cues)
            .Words("-map 0:v -map 1:a")
            .Words(secondSound ? "-map 2:a" : "")
            .Words("-map 3:s -c:v libx264 -pix_fmt yuv420p -c:a libmp3lame -ar 44100 -c:s srt -metadata:s:a:0 language=eng")
            .Words(secondSound ? "-metadata:s:a:1 language=deu" : "")
            .Words("-metadata:s:s:0 language=fra -t 2");
        return testsupport::MakeMedia(dir.filePath(name).toStdString(), ffmpeg);
    };
    const struct {
        const char* name;
        bool secondSoundInSecondMember;
        const char* secondSize;
        const char* note;
    } cases[] = {
        {"same layout", true, "160x120", "Joined without re-encoding"},
        {"same layout, another size", true, "320x240",
            "Re-encoded to match first.mkv: second.mkv (size differs); joined without re-encoding"},
        {"missing track", false, "160x120", "Converted: track layouts differ (second.mkv has no audio track 2)"},
    };
    for (const auto& c : cases) {
        // Both files are written again for each case under the same names, so the notes can name
        // first.mkv and second.mkv every time.
        ASSERT_TRUE(makeMember("first.mkv", true));
        ASSERT_TRUE(makeMember("second.mkv", c.secondSoundInSecondMember, c.secondSize));
        model.Clear();
        converter.ClearTasks();
        TTree group = Entry("Merged");
        group.MergeGroup = true;
        group.Extension = ".mkv";
        group.VideoEncoder.clear();  // Matroska's own: H.264
        group.FilePath = group.NamePath = dir.filePath(QString("Tracks %1.mkv").arg(c.name));
        const QModelIndex groupIndex = model.AddEntry(group);
        for (const char* name : {"first.mkv", "second.mkv"}) {
            TTree member = Entry(name);
            member.Extension = ".mkv";
            model.AddChild(groupIndex, member, false);
        }
        ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built) << c.name;
        EXPECT_EQ(builder.Plan.JoinNotes.value(model.Record(groupIndex)->EntryId), c.note) << c.name;
        // Nothing has to be converted when layout and size agree, and then the engine is empty and
        // there is nothing to start.
        if (converter.NumberOfTasks() > 0)
            converter.StartTask(0);
        converter.ClearTasks();
        ASSERT_TRUE(builder.BuildJoinJobs()) << c.name;
        // Gathers the reasons recorded on the plan's steps, so that a missing join task says why
        // in the test's output.
        std::string failures;
        for (const TPlanStep& step : builder.Plan.Steps)
            failures += step.Failure + "\n";
        ASSERT_EQ(converter.NumberOfTasks(), 1) << c.name << "\n" << failures;
        converter.StartTask(0);

        const std::string joined = dir.filePath(QString("out/Tracks %1_(new).mkv").arg(c.name)).toStdString();
        const testsupport::Json streams = testsupport::ProbeJson(joined, "-show_streams");
        std::vector<std::string> kinds;
        // Gives entries such as "audio:eng". The picture has no language tag, which leaves nothing
        // after the colon: "video:". The list follows stream order, so it checks the order of the
        // tracks as well as their number.
        for (const testsupport::Json& stream : streams["streams"].Items())
            kinds.push_back(stream["codec_type"].Text() + ":" + stream["tags"]["language"].Text());
        if (c.secondSoundInSecondMember)
            EXPECT_EQ(kinds, (std::vector<std::string>{"video:", "audio:eng", "audio:deu", "subtitle:fra"})) << c.name;
        else  // converted as before: the first sound track of each member
            EXPECT_EQ(kinds, (std::vector<std::string>{"video:", "audio:eng"})) << c.name;
        EXPECT_NEAR(testsupport::DurationOf(joined), 4.0, 0.2) << c.name;
    }
}
