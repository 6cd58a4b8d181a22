// Building engine tasks from the task list: plain entries, skipped entries, the failure path and
// a merged group converted, then joined, with real files checked by ffprobe.
#include <QTemporaryDir>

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
}

TEST_F(JobBuilderTest, MergedGroupIsConvertedThenJoined)
{
    TTree group = Entry("Merged");
    group.MergeGroup = true;
    group.FilePath = group.NamePath = dir.filePath("Joined.avi");
    const QModelIndex groupIndex = model.AddEntry(group);
    for (const char* member : {"one.avi", "two.avi"})
        model.AddChild(groupIndex, Entry(member), false);

    ASSERT_EQ(builder.BuildJobs(context), JobBuilder::Result::Built);
    ASSERT_EQ(converter.NumberOfTasks(), 2);
    EXPECT_EQ(builder.MergeTemp.size(), 3);
    EXPECT_EQ(builder.MergeTemp.last(), " ");
    converter.StartTask(0);

    converter.ClearTasks();
    ASSERT_TRUE(builder.BuildJoinJobs(context));
    EXPECT_EQ(builder.Pass, TBatchPass::Join);
    ASSERT_EQ(converter.NumberOfTasks(), 1);
    EXPECT_EQ(builder.JobList, QStringList{QString::number(model.Record(groupIndex)->EntryId)});
    converter.StartTask(0);
    const double joined = testsupport::DurationOf(dir.filePath("out/Joined_(new).avi"));
    EXPECT_NEAR(joined, 4.0, 0.3);
}
