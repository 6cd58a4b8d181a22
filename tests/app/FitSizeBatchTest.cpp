// Fit to size through the program's batch: entries in Size mode run an analysis pass and encodes
// planned by the fit, the file lands within its target with the clip and crop applied, the
// passes' files and logs go, and a target too small for the picture asks first.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "ConversionController.h"
#include "ConvertWindow.h"
#include "Converter.h"
#include "Fixture.h"
#include "JobBuilder.h"
#include "LibraryLoader.h"
#include "MessageBoxes.h"
#include "OutputFiles.h"
#include "Probe.h"
#include "QtDispatcher.h"
#include "Records.h"
#include "TaskListModel.h"

#ifndef CLIPWRIGHT_DATA_DIR
#error "CLIPWRIGHT_DATA_DIR names the source data folder"
#endif

namespace {

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct QuietDesktop : TDesktopActions {
    void OpenFolder(const QString&) override {}
    bool Reboot() override { return true; }
    bool PowerOff() override { return true; }
    void HoldSleep(bool) override {}
    void NotifyBatchEnd(int, int, const QString&, FallbackFunction) override {}
};

// Files in a folder, hidden ones too.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

class FitSizeBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir root(dir.path());
        root.mkdir("out");
        root.mkdir("Merge");
        root.mkdir("data");
        ASSERT_TRUE(QFile::copy(CLIPWRIGHT_DATA_DIR "/oldfilm.dat", dir.filePath("data/oldfilm.dat")));
        // The passes' logs go to the system's temporary folder: this test's own, to look into.
        ASSERT_TRUE(root.mkdir("tmp"));
        qputenv("TMPDIR", dir.filePath("tmp").toLocal8Bit());
        context.outputFolder = dir.filePath("out");
        context.mergeFolder = dir.filePath("Merge");
        settings.Setup().Write(SetupKeys::Sound, false);
        controller = std::make_unique<ConversionController>(converter, model, builder, [this] { return context; },
            settings, &mainWindow);
        controller->SetDesktopActions(&desktop);
        SetMessageSeam([this](const TMessage& message) {
            if (message.objectName == QLatin1String("FitFloorBox")) {
                floorQuestions << message.text;
                return floorAnswer;
            }
            warnings << message.text;
            return QMessageBox::Ok;
        });
        mainWindow.show();
    }

    void TearDown() override
    {
        if (controller->Window()->isVisible())
            controller->StopAndClose(true);
        WaitUntil([this] { return !converter.Working() || converter.AllDone(); }, 10000);
        SetMessageSeam(nullptr);
        qunsetenv("TMPDIR");
    }

    // A busy picture (noise over the test pattern) with sound: an encoder cannot squeeze it far
    // below a rate, so a size error shows.
    QString MakeClip(const QString& name, const std::string& size, double seconds)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(testsupport::MakeMedia(path.toStdString(),
            testsupport::Ffmpeg()
                .Words(testsupport::TestClipInputs(size, "25", seconds))
                .Words("-vf noise=alls=30:allf=t -c:v mpeg4 -q:v 2 -c:a pcm_s16le -shortest")));
        return path;
    }

    TTree SizeEntry(const QString& path, const QString& extension, const QString& videoEncoder, qint64 target)
    {
        TTree entry = testsupport::AviEntry(path);
        entry.NamePath = dir.filePath(QFileInfo(path).completeBaseName() + extension);
        entry.Extension = extension;
        entry.VideoEncoder = videoEncoder;
        entry.AudioEncoder = "mp2a";
        entry.Audio_Bitrate = 64000;
        entry.HasAudio = entry.HasVideo = true;
        entry.Duration = qint64(testsupport::DurationOf(path) * 1e6);
        entry.RateMode = TRateMode::Size;
        entry.TargetBytes = target;
        return entry;
    }

    bool Finished() const { return controller->Window()->StartPauseCaption() == "Finish"; }
    QString StateOf(const QModelIndex& entry) const { return StateText(*model.Record(entry)); }

    QTemporaryDir dir;
    TSettings settings{TProgramPaths(dir.path(), [](const QString&) { return true; })};
    JobContext context;
    TaskListModel model;
    TConverter converter;
    JobBuilder builder{model, converter};
    QWidget mainWindow;
    QuietDesktop desktop;
    std::unique_ptr<ConversionController> controller;
    QStringList warnings;
    QStringList floorQuestions;
    QMessageBox::StandardButton floorAnswer = QMessageBox::Cancel;
};

TEST_F(FitSizeBatch, ClippedAndCroppedEntriesLandWithinTheirTargetsAndLeaveNoPassFiles)
{
    struct Case {
        const char* name;
        const char* extension;
        const char* encoder;  // as the entry names it
        qint64 target;
        bool crop;
    };
    // Targets that leave the video 200-400 kbit/s for 3 s of 320x240: far below what the
    // source takes, so an encoder left to itself would overshoot.
    const Case cases[] = {
        {"x264", ".mp4", "x264", 150000, false},
        {"mpeg4", ".avi", "divx", 180000, true},
    };
    const QString input = MakeClip("busy.avi", "320x240", 4);
    std::vector<QModelIndex> entries;
    for (const Case& c : cases) {
        QFile::link(input, dir.filePath(QString("%1.avi").arg(c.name)));
        TTree entry = SizeEntry(dir.filePath(QString("%1.avi").arg(c.name)), c.extension, c.encoder, c.target);
        entry.Width = entry.SourceWidth = 320;
        entry.Height = entry.SourceHeight = 240;
        entry.ClipOn = true;
        entry.ClipStart = 500000;
        entry.ClipEnd = 3500000;
        if (c.crop) {
            entry.CropOn = true;
            entry.CropLeft = 40;
            entry.CropRight = 280;
            entry.CropTop = 30;
            entry.CropBottom = 210;
            entry.Width = 240;
            entry.Height = 180;
        }
        entries.push_back(model.AddEntry(entry));
    }
    settings.Setup().Write(SetupKeys::SimultaneousConversions, 1);

    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    // The analysis runs first and says so, under the output's name rather than a hidden one.
    EXPECT_TRUE(controller->Window()->CurrentLabel().contains("x264_(new).mp4 (analysis)"))
        << controller->Window()->CurrentLabel().toStdString();
    ASSERT_TRUE(WaitUntil([this] { return Finished(); }, 240000));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_TRUE(floorQuestions.isEmpty());

    // Every pass ran as a step of its own: an analysis, then at least one encode, all done.
    int analyses = 0, encodes = 0;
    for (const TPlanStep& step : builder.Plan.Steps) {
        EXPECT_EQ(step.Status, TStepStatus::Done) << int(step.Role) << " " << step.Output.FileName << " " << step.Failure;
        analyses += step.Role == TStepRole::Pass1;
        encodes += step.Role == TStepRole::Pass2;
    }
    EXPECT_EQ(analyses, 2);
    EXPECT_GE(encodes, 2);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StateOf(entries[i]), "Done");
        const QString output = dir.filePath(QString("out/%1_(new)%2").arg(c.name, c.extension));
        ASSERT_TRUE(QFile::exists(output));
        const qint64 bytes = QFileInfo(output).size();
        EXPECT_LE(bytes, c.target);
        // Near the target, not merely under it: the rate was aimed, not guessed low.
        EXPECT_GE(bytes, c.target * 80 / 100);
        const testsupport::ProbedFile probe = testsupport::Probe(output.toStdString());
        EXPECT_NEAR(std::stod(probe.format.at("duration")), 3.0, 0.25);
        EXPECT_EQ(probe.Stream("video")["width"], c.crop ? "240" : "320");
        EXPECT_FALSE(probe.Stream("audio").empty());
    }
    // The outputs only: no hidden pass file beside them, no pass log left in the temporary folder.
    EXPECT_EQ(FilesIn(dir.filePath("out")), QStringList({"mpeg4_(new).avi", "x264_(new).mp4"}));
    EXPECT_TRUE(QDir(dir.filePath("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << QDir(dir.filePath("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
               .join(' ').toStdString();
    controller->StopAndClose(true);
}

TEST_F(FitSizeBatch, AMergedGroupIsFittedMemberByMemberAndJoinedWithinItsTarget)
{
    TTree group = SizeEntry(dir.filePath("Joined.mp4"), ".mp4", "x264", 160000);
    group.MergeGroup = true;
    group.Width = 320;
    group.Height = 240;
    const QModelIndex groupIndex = model.AddEntry(group);
    // Members of different lengths: each gets the share of its length.
    for (const auto& [name, seconds] : {std::pair{"one.avi", 1.0}, std::pair{"two.avi", 3.0}}) {
        TTree member = SizeEntry(MakeClip(name, "320x240", seconds), ".mp4", "x264", 0);
        member.RateMode = TRateMode::Bitrate;
        model.AddChild(groupIndex, member, false);
    }

    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    ASSERT_TRUE(WaitUntil([this] { return Finished(); }, 240000));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_EQ(StateOf(groupIndex), "Done");
    const QString output = dir.filePath("out/Joined_(new).mp4");
    ASSERT_TRUE(QFile::exists(output));
    EXPECT_LE(QFileInfo(output).size(), 160000);
    EXPECT_GE(QFileInfo(output).size(), 160000 * 80 / 100);
    EXPECT_NEAR(testsupport::DurationOf(output.toStdString()), 4.0, 0.3);
    // The members' parts only (removed when the window closes), no pass file beside them.
    EXPECT_EQ(FilesIn(dir.filePath("Merge")).size(), 2) << FilesIn(dir.filePath("Merge")).join(' ').toStdString();
    controller->StopAndClose(true);
    EXPECT_TRUE(FilesIn(dir.filePath("Merge")).isEmpty());
}

TEST_F(FitSizeBatch, ATargetTooSmallForThePictureOffersASmallerOne)
{
    struct Case {
        QMessageBox::StandardButton answer;
        ConversionController::StartResult result;
        bool smaller;  // the entry's size was set to the one offered
    };
    const Case cases[] = {
        {QMessageBox::Cancel, ConversionController::StartResult::Cancelled, false},
        {QMessageBox::Yes, ConversionController::StartResult::Started, true},
    };
    const QString input = MakeClip("big.avi", "640x480", 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answer));
        model.Clear();
        floorQuestions.clear();
        floorAnswer = c.answer;
        // 40 kB for 2 s: about 0.013 bit per pixel at 640x480 and 25 fps, under the floor.
        TTree entry = SizeEntry(input, ".mp4", "x264", 40000);
        entry.Frame_Rate = 25;
        entry.Width = entry.SourceWidth = 640;
        entry.Height = entry.SourceHeight = 480;
        const QModelIndex index = model.AddEntry(entry);
        ASSERT_EQ(controller->StartConversion(), c.result);
        ASSERT_EQ(floorQuestions.size(), 1);
        EXPECT_TRUE(floorQuestions[0].contains("640x480")) << floorQuestions[0].toStdString();
        const TTree& after = *model.Record(index);
        if (!c.smaller) {
            EXPECT_EQ(after.Width, 640);
            EXPECT_FALSE(controller->Window()->isVisible());
            EXPECT_TRUE(FilesIn(dir.filePath("out")).isEmpty());
            continue;
        }
        // The offer is named in the question and is what the entry now has: smaller, same shape.
        EXPECT_LT(after.Width, 640);
        EXPECT_NEAR(double(after.Width) / after.Height, 4.0 / 3.0, 0.02);
        EXPECT_TRUE(floorQuestions[0].contains(QString("%1x%2").arg(after.Width).arg(after.Height)));
        ASSERT_TRUE(WaitUntil([this] { return Finished(); }, 240000));
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
        const QString output = dir.filePath("out/big_(new).mp4");
        ASSERT_TRUE(QFile::exists(output));
        EXPECT_LE(QFileInfo(output).size(), 40000);
        EXPECT_EQ(testsupport::StreamValue(output.toStdString(), "v:0", "width"), std::to_string(after.Width));
        controller->StopAndClose(true);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    QtDispatcher dispatcher;
    Dispatcher::Install(&dispatcher);
    if (!TLibraryLoader::Instance().LoadSet(PlayerLibraries) || !TLibraryLoader::Instance().LoadSet(ProbeLibraries)) {
        std::fprintf(stderr, "media libraries: %s\n", TLibraryLoader::Instance().LastError().c_str());
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
