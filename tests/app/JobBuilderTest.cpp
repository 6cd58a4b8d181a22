// Building engine tasks from the task list: plain entries, skipped entries, the failure path and
// a merged group converted, then joined, with real files checked by ffprobe.
#include <QTemporaryDir>

#include <array>

#include <gtest/gtest.h>

#include "Converter.h"
#include "JobBuilder.h"
#include "LibraryLoader.h"
#include "Probe.h"
#include "Records.h"
#include "TaskListModel.h"

namespace {

class JobBuilderTest : public ::testing::Test {
protected:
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
    }

    TTree Entry(const QString& file) { return testsupport::AviEntry(dir.filePath(file)); }

    QTemporaryDir dir;
    JobContext context;
    TaskListModel model;
    TConverter converter;
    JobBuilder builder{model, converter};
};

}  // namespace

TEST_F(JobBuilderTest, CheckedReadyEntriesBecomeTasks)
{
    model.AddEntry(Entry("one.avi"));
    TTree done = Entry("two.avi");
    done.StateText = "Done";
    model.AddEntry(done);
    TTree noProfile = Entry("two.avi");
    noProfile.ProfileText = "---";
    model.AddEntry(noProfile);
    const QModelIndex unchecked = model.AddEntry(Entry("two.avi"));
    model.setData(unchecked, Qt::Unchecked, Qt::CheckStateRole);

    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    ASSERT_EQ(converter.NumberOfTasks(), 1);
    EXPECT_EQ(builder.JobList, QStringList{"0"});
    TOutputOptions output;
    converter.ReadOutputOptions(0, 0, output);
    EXPECT_EQ(QString::fromStdString(output.FileName), dir.filePath("out/one_(new).avi"));
    EXPECT_EQ(output.VideoTag, "DIVX");
    converter.StartTask(0);
    EXPECT_EQ(testsupport::StreamValue(dir.filePath("out/one_(new).avi").toStdString(), "v:0", "codec_tag_string"), "DIVX");
}

TEST_F(JobBuilderTest, AnUnwritableOutputFolderFailsTheBuild)
{
    model.AddEntry(Entry("one.avi"));
    context.outputFolder = dir.filePath("no/such/folder");
    EXPECT_EQ(builder.BuildJobs(context), JobBuilder::Result::JobFailed);
    EXPECT_EQ(converter.NumberOfTasks(), 0);
    // The warning names the output and says why, under the fixed text.
    const QString text = JobFailureText(builder.Failure);
    EXPECT_TRUE(text.startsWith(QString::fromLatin1(JobErrorText))) << text.toStdString();
    EXPECT_TRUE(text.contains(dir.filePath("no/such/folder"))) << text.toStdString();
    EXPECT_TRUE(text.contains("No such file or directory")) << text.toStdString();
}

TEST_F(JobBuilderTest, EachTaskGetsACopyOfItsEntrysEffects)
{
    TTree plain = Entry("one.avi");
    TTree withEffects = Entry("two.avi");
    withEffects.EffectsOn = true;
    withEffects.EffectArea = {4, 6, 100, 80};
    withEffects.EffectWholeFrame = false;
    withEffects.Brightness = 1, withEffects.Mosaic = 2, withEffects.Contrast = 3, withEffects.Saturation = 4;
    withEffects.Blur = 5, withEffects.Sharpen = 6, withEffects.Emboss = 7, withEffects.Noise = 8;
    withEffects.OldFilm = 9, withEffects.Red = 10, withEffects.Green = 11, withEffects.Blue = 12;
    model.AddEntry(plain);
    const QModelIndex second = model.AddEntry(withEffects);

    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    ASSERT_EQ(builder.EffectJobs.size(), 2u);
    EXPECT_FALSE(builder.EffectJobs[0].On);
    const TEffectJob& job = builder.EffectJobs[1];
    EXPECT_TRUE(job.On);
    EXPECT_FALSE(job.WholeFrame);
    EXPECT_EQ((std::array{job.Left, job.Top, job.Right, job.Bottom}), (std::array{4, 6, 100, 80}));
    EXPECT_EQ(job.Values, (TEffectValues{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    TOutputOptions options;
    converter.ReadOutputOptions(1, 0, options);
    EXPECT_TRUE(options.HookFrames);

    // The record is a copy: the list may change while the batch runs.
    model.Record(second)->Brightness = 200;
    EXPECT_EQ(builder.EffectJobs[1].Values.Brightness, 1);
}

TEST_F(JobBuilderTest, MergedGroupIsConvertedThenJoined)
{
    TTree group = Entry("Merged");
    group.MergeGroup = true;
    group.FilePath = group.NamePath = dir.filePath("Joined.avi");
    const QModelIndex groupIndex = model.AddEntry(group);
    for (const char* member : {"one.avi", "two.avi"})
        model.AddChild(groupIndex, Entry(member), false);

    model.Record(groupIndex)->EffectsOn = true;
    model.Record(groupIndex)->Mosaic = 4;

    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    ASSERT_EQ(converter.NumberOfTasks(), 2);
    // Every member is converted with the group's effects; the join pass has none.
    ASSERT_EQ(builder.EffectJobs.size(), 2u);
    for (const TEffectJob& job : builder.EffectJobs)
        EXPECT_TRUE(job.On && job.Values == TEffectValues{.Mosaic = 4});
    EXPECT_EQ(builder.MergeTemp.size(), 3);
    EXPECT_EQ(builder.MergeTemp.last(), " ");
    converter.StartTask(0);

    converter.ClearTasks();
    ASSERT_TRUE(builder.BuildJoinJobs(context));
    EXPECT_EQ(builder.Pass, TBatchPass::Join);
    ASSERT_EQ(converter.NumberOfTasks(), 1);
    ASSERT_EQ(builder.EffectJobs.size(), 1u);
    EXPECT_FALSE(builder.EffectJobs[0].On);
    EXPECT_EQ(builder.JobList, QStringList{QString::number(model.Record(groupIndex)->EntryId)});
    converter.StartTask(0);
    const double joined = testsupport::DurationOf(dir.filePath("out/Joined_(new).avi"));
    EXPECT_NEAR(joined, 4.0, 0.3);
}
