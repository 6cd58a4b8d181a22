// A batch from the start button to the after-done action, with real files: the progress window's
// labels, gauges and clock, pause and resume from the tray and the window, the stop question
// answered both ways, the after-done actions, a merged group joined and cleaned up, the tray's
// pictures and the completion sound.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QAction>

#include <functional>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "Bitmap.h"
#include "CompletionSound.h"
#include "Concurrency.h"
#include "ConversionController.h"
#include "ConversionTray.h"
#include "ConvertWindow.h"
#include "Converter.h"
#include "FileSizeLimit.h"
#include "Fixture.h"
#include "JobBuilder.h"
#include "LibraryLoader.h"
#include "MessageBoxes.h"
#include "PreviewBox.h"
#include "PreferencesWindow.h"
#include "QtDispatcher.h"
#include "Probe.h"
#include "Records.h"
#include "SmallDisk.h"
#include "TaskListModel.h"

#ifndef CLIPWRIGHT_DATA_DIR
#error "CLIPWRIGHT_DATA_DIR names the source data folder"
#endif

// QString lives in the global namespace, and gtest finds a PrintTo by argument-dependent lookup,
// so this overload has to stay outside the anonymous namespace below. Failed comparisons then show
// the quoted text instead of a dump of characters.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Runs the event loop until the condition holds or the time is up. The condition is looked at
// before the clock, so one that already holds returns at once without handling a single event.
// Tests also pass a condition that is false throughout, to let events flow for a fixed time; the
// false result is then expected and ignored.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Each round handles events for at most 20 ms, so a queue that keeps filling cannot keep
        // the condition and the clock from being looked at again. Whatever is queued for the main
        // thread is delivered here; between two waits a test sees only what its own direct calls
        // did.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Records what the batch asked of the desktop instead of doing it.
struct RecordingDesktop : TDesktopActions {
    // The calls of the after-done actions in the order they came, as "open " and the folder,
    // "reboot" or "poweroff".
    QStringList calls;
    QStringList sleep;  // "hold" and "release" in order
    QStringList notes;  // end-of-batch notifications
    void OpenFolder(const QString& folder) override { calls << "open " + folder; }
    // Answering true tells the caller that the request succeeded, so a test can go through the
    // restart and shut-down choices without touching the machine.
    bool Reboot() override { calls << "reboot"; return true; }
    bool PowerOff() override { calls << "poweroff"; return true; }
    // Keeps the list to what matters for pairing: the calls release, hold, release, release leave
    // "hold", "release". A second hold in a row would be recorded, so a batch that holds twice is
    // noticed.
    void HoldSleep(bool hold) override
    {
        // Releasing what is not held is harmless and not worth recording.
        if (hold || (!sleep.isEmpty() && sleep.last() == "hold"))
            sleep << (hold ? "hold" : "release");
    }
    void NotifyBatchEnd(int converted, int failed, const QString& folder, FallbackFunction) override
    {
        // The folder is filled in last, so a percent sign with a digit inside a path is not taken
        // for a place still to be filled. One good and one failed entry read "1 converted, 1
        // failed, " and the folder. The fallback passed in is neither called nor kept.
        notes << QString("%1 converted, %2 failed, %3").arg(converted).arg(failed).arg(folder);
    }
};

// gtest builds a fresh fixture for each test, so folders, settings, list, engine and controller
// are not shared between tests. A test fills the model, calls StartConversion, and then alternates
// between direct calls and WaitUntil, which lets the engine's reports through. Message boxes end
// up in two string lists, desktop requests in RecordingDesktop.
class ConversionBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir root(dir.path());
        root.mkdir("out");
        root.mkdir("Merge");
        root.mkdir("data");
        // The settings' program paths point into the temporary folder, so the film data has to be
        // there: without it StartConversion answers DataMissing. Working on a copy lets a test
        // delete the file without harm to the source data.
        ASSERT_TRUE(QFile::copy(CLIPWRIGHT_DATA_DIR "/oldfilm.dat", dir.filePath("data/oldfilm.dat")));
        context.outputFolder = dir.filePath("out");
        context.mergeFolder = dir.filePath("Merge");
        // Off by default, so that a finished batch plays nothing; the tests about the chime switch
        // it on themselves.
        settings.Setup().Write(SetupKeys::Sound, false);
        // The lambda hands out the context as it is at the moment of the call, so a test may still
        // change the output folder after SetUp and before StartConversion.
        controller = std::make_unique<ConversionController>(converter, model, builder, [this] { return context; },
            settings, &mainWindow);
        controller->SetDesktopActions(&desktop);
        // Stands in for the user at every message box. Boxes named "WarningBox" are noted in
        // warnings and confirmed; all others count as questions and get the reply that the answer
        // member holds at that moment, so a test sets it before the click that asks.
        SetMessageSeam([this](const TMessage& message) {
            if (message.objectName == QLatin1String("WarningBox")) {
                warnings << message.text;
                return QMessageBox::Ok;
            }
            questions << message.text;
            return answer ? QMessageBox::Ok : QMessageBox::Cancel;
        });
        mainWindow.show();
    }

    // Ends whatever the test left running, since several tests finish with the progress window
    // open or the batch alive. The order counts: first the batch is stopped, then the engine gets
    // up to 10 s to wind down, and the message seam goes last, so that a box raised meanwhile is
    // still recorded instead of shown.
    void TearDown() override
    {
        if (controller->Window()->isVisible())
            controller->StopAndClose(true);
        // An engine that is not working or has ended all its tasks is enough. The result is not
        // checked: after 10 s the teardown goes on either way.
        WaitUntil([this] { return !converter.Working() || converter.AllDone(); }, 10000);
        SetMessageSeam(nullptr);
    }

    QString MakeClip(const QString& name, int seconds = 1, const QString& size = "160x120")
    {
        return testsupport::MakeAviClip(dir.filePath(name), seconds, size);
    }

    static TTree Entry(const QString& path) { return testsupport::AviEntry(path); }

    // Lossless 24-bit pictures with sound, so that a conversion to raw video changes only what
    // the effects and the crop change.
    QString MakeRawClip(const QString& name, const QString& size)
    {
        const QString path = dir.filePath(name);
        // 0.4 s at 25 pictures a second gives 10 pictures, few enough to compare byte by byte.
        // EXPECT is used because gtest's ASSERT macros return without a value and so do not
        // compile in a function that returns a string; after a failure the path is still returned.
        EXPECT_TRUE(testsupport::MakeMedia(path.toStdString(),
            testsupport::Ffmpeg()
                .Words("-f lavfi -i testsrc2=size=" + size.toStdString() + ":rate=25:duration=0.4")
                .Words("-f lavfi -i sine=duration=0.4 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -shortest")));
        return path;
    }
    static TTree RawEntry(const QString& path, int width, int height)
    {
        // Source size and output size are set alike, so nothing is scaled and each output pixel
        // can be traced to one input pixel. The crop test sets Width and Height again to the size
        // of its kept area.
        TTree entry = Entry(path);
        entry.Width = entry.SourceWidth = width;
        entry.Height = entry.SourceHeight = height;
        entry.VideoEncoder = "rawvideo";
        entry.AudioEncoder = "mp2a";
        return entry;
    }
    // Every decoded picture as packed RGB, by the ffmpeg tool.
    static std::vector<std::string> Pictures(const QString& file, int width, int height)
    {
        // The tool writes the pictures one after another with no header or separator, so the
        // caller's width and height are the only guide for cutting them apart. Wrong sizes give
        // shifted pictures, not an error, and a tool run without output gives an empty list, which
        // is why callers check for that first.
        const std::string bytes = testsupport::Ffmpeg()
                                      .Words("-i")
                                      .Arg(file.toStdString())
                                      .Words("-f rawvideo -pix_fmt rgb24 -")
                                      .Run()
                                      .out;
        std::vector<std::string> pictures;
        // Three bytes a pixel: 160x120 makes 57600 bytes a picture. Both sizes must be above zero,
        // as the loop below moves on by this amount. An incomplete picture at the end is dropped.
        const size_t size = size_t(width) * height * 3;
        for (size_t at = 0; at + size <= bytes.size(); at += size)
            pictures.push_back(bytes.substr(at, size));
        return pictures;
    }


    template <typename T>
    T* Control(const char* name) const
    {
        // Looks up a control by object name and type among all descendants of the progress window.
        // The result is null when either does not match, and most callers use it unchecked, so
        // renaming a control in the window means changing the names here too.
        return controller->Window()->findChild<T*>(QLatin1String(name));
    }
    // Reads the bar's format string, not its value: the window writes the finished words there,
    // such as "50 %" or "Converting..".
    QString GaugeText(const char* name) const { return Control<QProgressBar>(name)->format(); }
    // The index has to belong to an entry that is still in the model, as the record is used
    // without a null check. Call it before Clear, not after.
    QString StateOf(const QModelIndex& entry) const { return StateText(*model.Record(entry)); }
    // What the pointer shows over the entry's "States" column.
    QString StateTipOf(const QModelIndex& entry) const
    {
        return entry.siblingAtColumn(TaskListModel::StatesColumn).data(Qt::ToolTipRole).toString();
    }
    QStringList TemporaryFiles() const
    {
        // Taken from the builder's plan, which exists once StartConversion has run and lists no
        // temporary files any more after "Finish". Tests that check the clean-up therefore keep a
        // copy of this list first.
        QStringList files;
        for (const std::string& file : builder.Plan.TemporaryFiles())
            files << QString::fromStdString(file);
        return files;
    }
    // The button's caption is the sign that the batch has ended by itself: the window shows
    // "Finish" for TBatchState::Finished and another word for each other state. A cancelled batch
    // does not get there, so do not wait for this after a stop.
    bool Finished() const { return controller->Window()->StartPauseCaption() == "Finish"; }

    // First of the members, because the settings are built from its path. Members are destroyed in
    // reverse order, so the folder and its files are removed after the controller and the engine
    // are gone.
    QTemporaryDir dir;
    TSettings settings{TProgramPaths(dir.path(), [](const QString&) { return true; })};
    JobContext context;
    TaskListModel model;
    TConverter converter;
    JobBuilder builder{model, converter};
    QWidget mainWindow;
    RecordingDesktop desktop;
    // Created in SetUp from the members above it and declared after them, so it is destroyed
    // before the model, the engine and the window it was given.
    std::unique_ptr<ConversionController> controller;
    QStringList warnings;
    QStringList questions;
    // The reply to the next question: false is Cancel, true is OK.
    bool answer = false;
};

}  // namespace

// One batch from start to "Finish": a report made by hand gives exact numbers for labels and
// gauges while nothing else can arrive, then the real conversions run to the end and the files are
// measured.
TEST_F(ConversionBatch, ThreeTasksShowTheirLabelsTotalsAndTheFinish)
{
    QModelIndex entries[3];
    const char* names[] = {"one.avi", "two.avi", "three.avi"};
    for (int i = 0; i < 3; ++i)
        entries[i] = model.AddEntry(Entry(MakeClip(names[i])));
    QSignalSpy closedSpy(controller.get(), &ConversionController::batchClosed);
    // One after another: a report of the second task means the first has ended.
    settings.Setup().Write(SetupKeys::SimultaneousConversions, 1);

    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    ConvertWindow* window = controller->Window();
    EXPECT_TRUE(window->isVisible());
    // The main window is locked for the whole life of the batch, and usable again once "Finish"
    // has closed the progress window.
    EXPECT_FALSE(mainWindow.isEnabled());
    EXPECT_EQ(window->StartPauseCaption(), "Pause");
    EXPECT_TRUE(window->CurrentLabel().startsWith("Current Clip [1/3]: /"));
    EXPECT_TRUE(window->CurrentLabel().endsWith("/one_(new).avi"));

    // The engine waits for the main thread: this report is the only one the window sees now.
    TProgressInfo report;
    // Tasks count from 0 while the label counts from 1, so task 1 reads "[2/3]".
    report.Task = 1;
    report.TimeDone = 1000000;
    report.TimeTotal = 2000000;
    controller->OnProgress(report);
    EXPECT_TRUE(window->CurrentLabel().startsWith("Current Clip [2/3]: /"));
    EXPECT_TRUE(window->CurrentLabel().endsWith("/two_(new).avi"));
    // The checks above want both the start of the path and the file name at its end. With at most
    // 65 characters for the whole label, a long temporary path can only be shortened in between.
    EXPECT_LE(window->CurrentLabel().size(), 65);
    EXPECT_EQ(GaugeText("Gauge"), "50 %");
    // One clip finished and half of the second make 1.5 of 3 equal clips, which is 50 percent for
    // the batch. The current file stands at 1000000 of 2000000, by chance also 50 percent.
    EXPECT_EQ(window->TotalValue(), 50);
    EXPECT_EQ(GaugeText("Main_Gauge"), "50 %");
    EXPECT_EQ(StateOf(entries[1]), "Converting");
    // The pictures run from 0 to 10, one for each ten percent: 50 percent shows picture 5, and the
    // finished batch below shows picture 10.
    EXPECT_EQ(controller->Tray()->Picture(), 5);
    EXPECT_TRUE(controller->Tray()->Hint().endsWith("\n50 % Processed"));

    ASSERT_TRUE(WaitUntil([this] { return Finished(); }));
    for (const QModelIndex& entry : entries)
        EXPECT_EQ(StateOf(entry), "Done");
    EXPECT_EQ(GaugeText("Main_Gauge"), "100 %");
    EXPECT_EQ(window->RemainingTimeText(), "00:00:00");
    EXPECT_FALSE(Control<QPushButton>("Button_cancel")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("Button2")->isEnabled());
    EXPECT_EQ(controller->RunMarker(), TRunMarker::Idle);
    EXPECT_EQ(controller->Tray()->Picture(), 10);
    EXPECT_EQ(controller->Tray()->Hint(), "100 % Processed");
    EXPECT_FALSE(controller->Tray()->PauseItem()->isEnabled());
    EXPECT_TRUE(warnings.isEmpty());
    // The duration may be off by 0.2 s, because encoded sound and pictures end on whole frames and
    // not exactly at the second.
    for (const char* output : {"out/one_(new).avi", "out/two_(new).avi", "out/three_(new).avi"})
        EXPECT_NEAR(testsupport::DurationOf(dir.filePath(output)), 1.0, 0.2) << output;

    // Nothing runs any more, so closing asks no question. The states stay "Done", unlike after a
    // cancel, which puts entries back to "Ready".
    Control<QPushButton>("Button_SP")->click();  // "Finish"
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(mainWindow.isEnabled());
    EXPECT_EQ(closedSpy.count(), 1);
    EXPECT_EQ(StateOf(entries[0]), "Done");
}

// The clock is driven by calling Tick by hand. No events are handled between the start and the
// last of these checks, so neither the window's own timer nor a report from the engine can change
// the numbers in between.
TEST_F(ConversionBatch, TheFirstSecondShowsUnknownRemainingTimeAndAMovingBar)
{
    model.AddEntry(Entry(MakeClip("one.avi")));
    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    ConvertWindow* window = controller->Window();
    EXPECT_EQ(window->ElapsedText(), "00:00:00");
    window->Tick();
    // One tick is one second. With no report yet there is nothing to estimate from, so the
    // remaining time is unknown, and the bars show life instead of progress: each tick adds a dot
    // and moves the bar by one.
    EXPECT_EQ(window->ElapsedText(), "00:00:01");
    EXPECT_EQ(window->RemainingTimeText(), "??:??:??");
    EXPECT_EQ(GaugeText("Gauge"), "Converting.");
    EXPECT_EQ(GaugeText("Main_Gauge"), "Converting.");
    EXPECT_EQ(Control<QProgressBar>("Gauge")->value(), 1);
    window->Tick();
    EXPECT_EQ(GaugeText("Gauge"), "Converting..");
    EXPECT_EQ(Control<QProgressBar>("Gauge")->value(), 2);
    ASSERT_TRUE(WaitUntil([this] { return Finished(); }));
}

// Tray item and window button steer the same batch, so a change made through one has to show in
// the caption of the other, and the window's timer has to follow both.
TEST_F(ConversionBatch, PauseFromTheTrayResumeFromTheWindow)
{
    model.AddEntry(Entry(MakeClip("one.avi", 2)));
    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    ConvertWindow* window = controller->Window();
    auto* timer = window->findChild<QTimer*>("Timer1");
    QAction* trayPause = controller->Tray()->PauseItem();
    EXPECT_TRUE(trayPause->isEnabled());
    EXPECT_EQ(trayPause->text(), "Pause");
    EXPECT_TRUE(timer->isActive());

    trayPause->trigger();
    EXPECT_EQ(window->StartPauseCaption(), "Resume");
    EXPECT_EQ(trayPause->text(), "Resume");
    EXPECT_FALSE(timer->isActive());
    // Read after the pause, so the comparison covers the paused time alone. The wait of 1300 ms is
    // longer than the second one tick adds; a clock still running would show a different text.
    const QString elapsed = window->ElapsedText();
    WaitUntil([] { return false; }, 1300);  // events flow, the paused clock stands
    EXPECT_EQ(window->ElapsedText(), elapsed);
    EXPECT_FALSE(Finished());

    Control<QPushButton>("Button_SP")->click();
    EXPECT_EQ(window->StartPauseCaption(), "Pause");
    EXPECT_EQ(trayPause->text(), "Pause");
    EXPECT_TRUE(timer->isActive());
    ASSERT_TRUE(WaitUntil([this] { return Finished(); }));
    // The full two seconds are in the output: pausing and resuming lost no part of the clip.
    EXPECT_NEAR(testsupport::DurationOf(dir.filePath("out/one_(new).avi")), 2.0, 0.2);
}

// The same button is pressed twice with different replies. Cancel must leave the batch, the window
// and the run marker as they were; OK must stop the run, close the window and put both entries
// back to "Ready".
TEST_F(ConversionBatch, CancelAskedCancelKeepsRunningOkStopsAndResetsStates)
{
    const QModelIndex first = model.AddEntry(Entry(MakeClip("one.avi", 2)));
    const QModelIndex second = model.AddEntry(Entry(MakeClip("two.avi", 2)));
    QSignalSpy closedSpy(controller.get(), &ConversionController::batchClosed);
    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    ConvertWindow* window = controller->Window();
    // Task keeps its default value here, and the check on the first entry shows that the report
    // counts for that one. The report is what turns the entry to "Converting", so that there is a
    // state to reset later.
    TProgressInfo report;
    report.TimeDone = 500000;
    report.TimeTotal = 2000000;
    controller->OnProgress(report);
    ASSERT_EQ(StateOf(first), "Converting");

    answer = false;
    Control<QPushButton>("Button_cancel")->click();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0],
        "Are you sure to stop converting?\nUnfinished-conversion file in some formats cannot be played properly.");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->StartPauseCaption(), "Pause");
    EXPECT_EQ(controller->RunMarker(), TRunMarker::Running);
    EXPECT_TRUE(converter.Working());

    answer = true;
    Control<QPushButton>("Button_cancel")->click();
    EXPECT_EQ(questions.size(), 2);
    // Checked straight after the click with no waiting: the window closes and the states are reset
    // before the click returns, even if the engine needs longer to end.
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(controller->RunMarker(), TRunMarker::Idle);
    EXPECT_EQ(closedSpy.count(), 1);
    EXPECT_EQ(StateOf(first), "Ready");
    EXPECT_EQ(StateOf(second), "Ready");
    EXPECT_TRUE(mainWindow.isEnabled());
    // Late notices of the stopped run change nothing.
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(StateOf(first), "Ready");
    EXPECT_TRUE(warnings.isEmpty());
    // Sleep is allowed again; a cancelled batch sends no notification.
    EXPECT_EQ(desktop.sleep, (QStringList{"hold", "release"}));
    EXPECT_TRUE(desktop.notes.isEmpty());
}

// The progress window goes first and the program follows after the delay. The two are told apart
// by checking that the main window is still visible while the timer is already running.
TEST_F(ConversionBatch, ExitAfterDoneClosesTheWindowAndTheProgramASecondLater)
{
    model.AddEntry(Entry(MakeClip("one.avi")));
    controller->SetAfterDone(adExit);
    // Stands in for the main window's Timer_close.
    QTimer closeTimer;
    closeTimer.setSingleShot(true);
    closeTimer.setInterval(1000);
    // Here a plain widget is closed where the program would end, so the test process lives on. Of
    // QTimer's overloads the one without arguments is connected, which keeps the interval of 1000
    // ms set above.
    QObject::connect(&closeTimer, &QTimer::timeout, &mainWindow, &QWidget::close);
    QObject::connect(controller.get(), &ConversionController::closeTimerRequested, &closeTimer,
        qOverload<>(&QTimer::start));

    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    // Waits for the window to vanish instead of for the "Finish" caption, because with this choice
    // nobody presses the button.
    ASSERT_TRUE(WaitUntil([this] { return !controller->Window()->isVisible(); }));
    EXPECT_TRUE(closeTimer.isActive());
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_TRUE(WaitUntil([this] { return !mainWindow.isVisible(); }, 3000));
    EXPECT_TRUE(questions.isEmpty());
}

// Runs one batch for each choice with the same clip and compares the requests made of the desktop.
// Of these choices, "Exit and Open" is the one that must also ask for the close timer.
TEST_F(ConversionBatch, AfterDoneActionsReachTheDesktop)
{
    const std::pair<int, QStringList> cases[] = {
        {adNoAction, {}},
        {adOpenFolder, {"open " + dir.filePath("out")}},
        {adExitAndOpenFolder, {"open " + dir.filePath("out")}},
        {adRestart, {"reboot"}},
        {adShutDown, {"poweroff"}},
    };
    const QString clip = MakeClip("one.avi");
    for (const auto& [choice, calls] : cases) {
        // List and recorded calls are emptied for each choice, and the spy is made anew inside the
        // loop, so that the counts belong to one batch.
        model.Clear();
        model.AddEntry(Entry(clip));
        desktop.calls.clear();
        controller->SetAfterDone(choice);
        QSignalSpy timerSpy(controller.get(), &ConversionController::closeTimerRequested);
        ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
        ASSERT_TRUE(WaitUntil([this] { return Finished(); })) << choice;
        EXPECT_EQ(desktop.calls, calls) << choice;
        EXPECT_EQ(timerSpy.count(), choice == adExitAndOpenFolder ? 1 : 0) << choice;
        // "Open Destination Folder" leaves the window open; "Exit and Open" closes it.
        EXPECT_EQ(controller->Window()->isVisible(), choice != adExitAndOpenFolder) << choice;
        // A window left open still shows the finished batch. Pressing "Finish" closes it, so the
        // next round starts from an idle controller.
        if (controller->Window()->isVisible())
            controller->Window()->PressStartPause();
    }
}

// The members are converted to temporary files first and then joined. The test follows the group's
// state through the run and checks that the temporary files live until "Finish" and no longer.
TEST_F(ConversionBatch, MergedGroupWaitsIsJoinedAndLeavesNoTemporaryFiles)
{
    // No file of this name exists: the group's path only gives the output its name,
    // out/Holiday_(new).avi. The pictures and sound come from the children.
    TTree group = Entry(dir.filePath("Holiday.avi"));
    group.MergeGroup = true;
    const QModelIndex groupIndex = model.AddEntry(group);
    for (const char* member : {"one.avi", "two.avi"})
        model.AddChild(groupIndex, Entry(MakeClip(member)), false);
    QStringList states;
    // Collects the states the group passes through, one item for each change. The model reports
    // far more often than the state changes, so a state equal to the last one is left out.
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] {
        const QString state = StateOf(groupIndex);
        if (states.isEmpty() || states.last() != state)
            states << state;
    });

    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    const QStringList temporary = TemporaryFiles();
    ASSERT_EQ(temporary.size(), 2);
    EXPECT_TRUE(temporary[0].startsWith(dir.filePath("Merge/Merge_Temp_(new")));
    ASSERT_TRUE(WaitUntil([this] { return Finished(); }));
    EXPECT_TRUE(states.contains("Waiting"));
    // MP2 members under an MP3 profile: converted, done, and the group's tooltip says why.
    const QString note = "Converted: audio codecs differ";
    EXPECT_EQ(StateOf(groupIndex), "Done");
    EXPECT_EQ(StateTipOf(groupIndex), note);
    // The first "Waiting" has to come before the last "Done": the group is complete only after it
    // has waited for its members.
    EXPECT_LT(states.indexOf("Waiting"), states.lastIndexOf("Done"));
    EXPECT_EQ(controller->Window()->LogLine(), model.Record(groupIndex)->ItemText + ": " + note);
    EXPECT_NEAR(testsupport::DurationOf(dir.filePath("out/Holiday_(new).avi")), 2.0, 0.3);
    // Finishing the batch does not yet delete the temporary files. They go with the press of
    // "Finish" below, which also empties the plan's list and sets the builder back to its first
    // pass for the next batch.
    for (const QString& file : temporary)
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    EXPECT_FALSE(Control<QCheckBox>("PREVIEW_CHECK")->isEnabled());  // joined streams are copied

    controller->Window()->PressStartPause();  // "Finish"
    for (const QString& file : temporary)
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
    EXPECT_TRUE(TemporaryFiles().isEmpty());
    EXPECT_EQ(builder.Pass, TBatchPass::First);
    EXPECT_TRUE(Control<QCheckBox>("PREVIEW_CHECK")->isEnabled());
    EXPECT_TRUE(warnings.isEmpty());
}

// When the members already have the codecs of the profile nothing needs encoding, so the plan has
// no temporary files and the group is made in a single copying step.
TEST_F(ConversionBatch, MatchingGroupIsOnlyJoinedByCopyingWithoutPreview)
{
    TTree group = Entry(dir.filePath("Copied.avi"));
    group.MergeGroup = true;
    const QModelIndex groupIndex = model.AddEntry(group);
    for (const char* member : {"m1.avi", "m2.avi"}) {
        const QString path = dir.filePath(member);
        // Video codec, tag, sound codec and sample rate are chosen to match the target. A
        // difference such as the MP2 sound of MakeClip would send the group down the converting
        // path, as in the test before this one.
        ASSERT_TRUE(testsupport::MakeMedia(path.toStdString(),
            testsupport::TestClipInputs("160x120", "25", 1) + " -c:v mpeg4 -vtag DIVX -c:a libmp3lame -ar 44100 -shortest"));
        model.AddChild(groupIndex, Entry(path), false);
    }
    // Switched on beforehand to show that the box is still disabled: copied packets are not
    // decoded, so there are no pictures to preview.
    Control<QCheckBox>("PREVIEW_CHECK")->setChecked(true);

    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    EXPECT_TRUE(TemporaryFiles().isEmpty());
    ASSERT_TRUE(WaitUntil([this] { return Finished(); }));
    const QString note = "Joined without re-encoding";
    EXPECT_EQ(StateOf(groupIndex), "Done");
    EXPECT_EQ(StateTipOf(groupIndex), note);
    EXPECT_EQ(controller->Window()->LogLine(), model.Record(groupIndex)->ItemText + ": " + note);
    EXPECT_FALSE(Control<QCheckBox>("PREVIEW_CHECK")->isEnabled());
    EXPECT_NEAR(testsupport::DurationOf(dir.filePath("out/Copied_(new).avi")), 2.0, 0.2);
    EXPECT_TRUE(warnings.isEmpty());
}

// Cancels at the point where one member is finished and the join is still to come. Neither a join
// task nor the finished member's temporary file may remain.
TEST_F(ConversionBatch, StoppingBeforeTheJoinStartsNoJoin)
{
    TTree group = Entry(dir.filePath("Holiday.avi"));
    group.MergeGroup = true;
    const QModelIndex groupIndex = model.AddEntry(group);
    for (const char* member : {"one.avi", "two.avi"})
        model.AddChild(groupIndex, Entry(MakeClip(member, 2)), false);
    settings.Setup().Write(SetupKeys::SimultaneousConversions, 1);
    // Paused the moment the first member is done: the second has started, the join waits for it.
    QObject::connect(&model, &QAbstractItemModel::dataChanged, controller.get(), [&] {
        // The group reads "Waiting" once its first member is done, which makes the state change a
        // reliable moment to pause at, however fast the machine is.
        if (StateOf(groupIndex) == "Waiting")
            controller->Pause();
    });
    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    const QStringList temporary = TemporaryFiles();
    ASSERT_EQ(temporary.size(), 2);
    ASSERT_TRUE(WaitUntil([this] { return controller->State() == TBatchState::Paused; }));
    // The plan holds the two members as steps 0 and 1 and the join as step 2. The join needs both,
    // so it is still pending while the second member runs.
    EXPECT_EQ(builder.Plan.Steps[0].Status, TStepStatus::Done);
    EXPECT_EQ(builder.Plan.Steps[1].Status, TStepStatus::Running);
    EXPECT_EQ(builder.Plan.Steps[2].Status, TStepStatus::Pending);

    answer = true;
    Control<QPushButton>("Button_cancel")->click();
    // Gives a join started by mistake time to show up. The task count stays at 2 because a join's
    // task is built when the join is due, not at the start of the batch.
    WaitUntil([] { return false; }, 700);
    EXPECT_EQ(converter.NumberOfTasks(), 2);  // no join task was built
    EXPECT_FALSE(QFile::exists(dir.filePath("out/Holiday_(new).avi")));
    for (const QString& file : temporary)
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
    EXPECT_TRUE(Control<QCheckBox>("PREVIEW_CHECK")->isEnabled());
    EXPECT_EQ(StateOf(groupIndex), "Ready");
}

// Side by side, a group is joined as soon as its members are done and a group joined by copying
// needs no first round: both are done while a long entry before them still converts.
TEST_F(ConversionBatch, JoinsRunWhileALongEntryBeforeThemStillConverts)
{
    // 30 s at four times the picture area of the small clips, so that this entry is still busy
    // when both groups are done. Its sizes are set by hand to match the clip.
    TTree longEntry = Entry(MakeClip("long.avi", 30, "320x240"));
    longEntry.Width = longEntry.SourceWidth = 320;
    longEntry.Height = longEntry.SourceHeight = 240;
    const QModelIndex longIndex = model.AddEntry(longEntry);
    TTree converted = Entry(dir.filePath("Converted.avi"));
    converted.MergeGroup = true;
    const QModelIndex convertedIndex = model.AddEntry(converted);
    for (const char* member : {"c1.avi", "c2.avi"})
        model.AddChild(convertedIndex, Entry(MakeClip(member)), false);
    TTree copied = Entry(dir.filePath("Copied.avi"));
    copied.MergeGroup = true;
    const QModelIndex copiedIndex = model.AddEntry(copied);
    for (const char* member : {"m1.avi", "m2.avi"}) {
        const QString path = dir.filePath(member);
        ASSERT_TRUE(testsupport::MakeMedia(path.toStdString(),
            testsupport::TestClipInputs("160x120", "25", 1) + " -c:v mpeg4 -vtag DIVX -c:a libmp3lame -ar 44100 -shortest"));
        model.AddChild(copiedIndex, Entry(path), false);
    }
    // With two slots the long entry holds one from start to end. The other takes the members c1
    // and c2, then their join, then the copied group, so both groups have to pass through it while
    // the long entry runs.
    settings.Setup().Write(SetupKeys::SimultaneousConversions, 2);
    // The long entry's state at the moment each group is done.
    std::map<QString, QString> longWhenDone;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, controller.get(), [&] {
        // Only the first "Done" of a group is noted. Later notices would overwrite the long
        // entry's state with a newer one and spoil the comparison.
        for (const QModelIndex& group : {convertedIndex, copiedIndex})
            if (StateOf(group) == "Done" && !longWhenDone.count(model.Record(group)->ItemText))
                longWhenDone[model.Record(group)->ItemText] = StateOf(longIndex);
    });

    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    EXPECT_EQ(controller->RunningAtOnce(), 2);
    ASSERT_TRUE(WaitUntil([this] { return Finished(); }));
    // A group that never reached "Done" has no entry in the map; the lookup then gives an empty
    // string and the check fails as it should.
    EXPECT_EQ(longWhenDone["Converted.avi"], "Converting");
    EXPECT_EQ(longWhenDone["Copied.avi"], "Converting");
    EXPECT_EQ(StateOf(longIndex), "Done");
    EXPECT_EQ(StateTipOf(convertedIndex), "Converted: audio codecs differ");
    EXPECT_EQ(StateTipOf(copiedIndex), "Joined without re-encoding");
    EXPECT_NEAR(testsupport::DurationOf(dir.filePath("out/Converted_(new).avi")), 2.0, 0.3);
    EXPECT_NEAR(testsupport::DurationOf(dir.filePath("out/Copied_(new).avi")), 2.0, 0.2);
    EXPECT_NEAR(testsupport::DurationOf(dir.filePath("out/long_(new).avi")), 30.0, 0.3);
    EXPECT_EQ(controller->Window()->TotalValue(), 100);
    // The count is by entries of the list and not by steps: one file and two groups make 3,
    // although the plan also converts two members.
    EXPECT_EQ(desktop.notes, QStringList{"3 converted, 0 failed, " + context.outputFolder});
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// Side by side, each running file has its row: percent, speed, its paused state and a Cancel
// that stops it alone (its partial output goes, it reads "Stopped") while the other converts on;
// the chosen row feeds the preview.
TEST_F(ConversionBatch, EachRunningFileHasARowWithItsOwnCancel)
{
    QModelIndex entries[2];
    const char* names[] = {"a.avi", "b.avi"};
    for (int i = 0; i < 2; ++i) {
        // Long clips keep both files running through all the steps of the test. If one ended early
        // its row would disappear and the row checks would be about the wrong file.
        TTree entry = Entry(MakeClip(names[i], 30, "320x240"));
        entry.Width = entry.SourceWidth = 320;
        entry.Height = entry.SourceHeight = 240;
        entries[i] = model.AddEntry(entry);
    }
    settings.Setup().Write(SetupKeys::SimultaneousConversions, 2);
    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    auto* rows = Control<QTreeWidget>("Running_files");
    ASSERT_NE(rows, nullptr);
    // Both run and both have reported: each row has a percent and a speed.
    ASSERT_TRUE(WaitUntil([&] {
        // The speed column stays empty until the first report of that file, so text in it shows
        // that the row has been filled by the engine.
        return rows->topLevelItemCount() == 2 && !rows->topLevelItem(0)->text(2).isEmpty()
            && !rows->topLevelItem(1)->text(2).isEmpty();
    }));
    // Pausing before the rows are read freezes both files: their texts no longer change and
    // neither can finish while the checks go on.
    controller->Pause();
    QTreeWidgetItem* rowA = rows->topLevelItem(0);
    QTreeWidgetItem* rowB = rows->topLevelItem(1);
    EXPECT_EQ(rowA->text(0), "a_(new).avi");
    EXPECT_EQ(rowB->text(0), "b_(new).avi");
    for (QTreeWidgetItem* row : {rowA, rowB}) {
        EXPECT_TRUE(row->text(1).endsWith(" %")) << row->text(1).toStdString();
        // 0x00D7 is the multiplication sign, so a speed reads like a factor: a number followed by
        // that sign.
        EXPECT_TRUE(row->text(2).endsWith(QChar(0x00D7))) << row->text(2).toStdString();
        EXPECT_EQ(row->text(3), "Paused");
    }
    // Column 4 holds a button as a widget instead of text. Its accessible name carries the file
    // name, since several buttons with the same word would be alike to a screen reader.
    auto* cancelA = qobject_cast<QPushButton*>(rows->itemWidget(rowA, 4));
    ASSERT_NE(cancelA, nullptr);
    EXPECT_EQ(cancelA->accessibleName(), "Cancel a_(new).avi");
    EXPECT_EQ(qobject_cast<QPushButton*>(rows->itemWidget(rowB, 4))->accessibleName(), "Cancel b_(new).avi");

    // The chosen row's pictures reach the preview, the other's do not.
    const int taskB = rowB->data(0, Qt::UserRole).toInt();
    // The row stores its task number under Qt::UserRole. Reports and previews name their file by
    // this number, not by the row's position, which shifts when a row above goes.
    const int taskA = rowA->data(0, Qt::UserRole).toInt();
    rows->setCurrentItem(rowB);
    // The two bitmaps differ in size, so the size of the shown picture is enough to tell which
    // file it came from.
    const Bitmap fromA(10, 10), fromB(8, 6);
    controller->OnPreview(TPreviewInfo{taskA, &fromA});
    EXPECT_NE(Control<PreviewBox>("Image_preview")->Picture().size(), QSize(10, 10));
    controller->OnPreview(TPreviewInfo{taskB, &fromB});
    EXPECT_EQ(Control<PreviewBox>("Image_preview")->Picture().size(), QSize(8, 6));

    // The click works while the batch is paused and ends one file alone: its row goes, the
    // controller stays paused, and the other file continues only after Resume.
    cancelA->click();
    ASSERT_TRUE(WaitUntil([&] { return StateOf(entries[0]) == "Stopped"; }));
    EXPECT_EQ(rows->topLevelItemCount(), 1);
    EXPECT_EQ(controller->State(), TBatchState::Paused);  // the other file stays paused
    controller->Resume();
    ASSERT_TRUE(WaitUntil([this] { return Finished(); }));
    EXPECT_EQ(StateOf(entries[0]), "Stopped");
    EXPECT_EQ(StateOf(entries[1]), "Done");
    EXPECT_FALSE(QFile::exists(dir.filePath("out/a_(new).avi")));
    EXPECT_NEAR(testsupport::DurationOf(dir.filePath("out/b_(new).avi")), 30.0, 0.3);
    // No hidden partial file is left either.
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"b_(new).avi"});
    EXPECT_EQ(rows->topLevelItemCount(), 0);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// Cancel while several files convert side by side leaves neither a hidden partial file nor a half
// output under a final name.
TEST_F(ConversionBatch, CancellingAParallelBatchLeavesNoPartOfAnyOutput)
{
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
        TTree entry = Entry(MakeClip(name, 30, "320x240"));
        entry.Width = entry.SourceWidth = 320;
        entry.Height = entry.SourceHeight = 240;
        model.AddEntry(entry);
    }
    // Three entries but two slots: at the cancel two files are half written and the third has not
    // started, so the clean-up has to cover both kinds.
    settings.Setup().Write(SetupKeys::SimultaneousConversions, 2);
    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    auto* rows = Control<QTreeWidget>("Running_files");
    ASSERT_TRUE(WaitUntil([&] {
        return rows->topLevelItemCount() == 2 && !rows->topLevelItem(0)->text(2).isEmpty()
            && !rows->topLevelItem(1)->text(2).isEmpty();
    }));
    const QDir out(dir.filePath("out"));
    // Every output waits under its hidden name from the moment its job is built.
    EXPECT_EQ(out.entryList(QDir::Files | QDir::Hidden).size(), 3) << out.entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();

    answer = true;
    Control<QPushButton>("Button_cancel")->click();
    EXPECT_FALSE(controller->Window()->isVisible());
    // The window closes at once, but the engine may still be ending its tasks. The test waits for
    // it and then 300 ms more for the last notices, before it looks for files left behind.
    WaitUntil([this] { return converter.AllDone(); }, 10000);
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(out.entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// Automatic: one-core encoders run side by side on the machine's cores; x264 takes every core, so
// it runs alone, and the steps after it in the list wait for it instead of passing it.
TEST_F(ConversionBatch, AutomaticPairsOneCoreStepsAndRunsX264Alone)
{
    const QString clip = MakeClip("clip.avi", 2);
    const char* names[] = {"a", "b", "c", "d"};
    for (const char* name : names) {
        TTree entry = Entry(clip);
        // All four entries read the same clip. The name path gives each its own output, and the
        // single letters make the record of who runs when easy to read.
        entry.NamePath = dir.filePath(name);
        if (QString(name) == "b") {
            entry.Extension = ".mp4";
            entry.VideoEncoder = "x264";
            entry.AudioEncoder = "aac";
        }
        model.AddEntry(entry);
    }
    // Every change of the list: the entries converting at that moment.
    std::vector<QString> together;
    // Builds a word from the letters of the entries converting at this moment, such as "a" or
    // "cd", and keeps it when it differs from the last. The row number can serve as index into
    // names because the list holds just these four entries in this order.
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] {
        QString running;
        for (int row = 0; row < model.EntryCount(); ++row)
            if (model.Record(model.index(row, 0))->State == TEntryState::Converting)
                running += names[row];
        if (together.empty() || together.back() != running)
            together.push_back(running);
    });
    settings.Setup().Write(SetupKeys::SimultaneousConversions, SimultaneousAutomatic);
    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    ASSERT_TRUE(WaitUntil([this] { return Finished(); }));
    const int cores = AvailableCores();
    // The limit is the machine's cores but never more than the four steps: 2 cores give 2, 8 cores
    // give 4. The x264 step does not lower it, since it is kept alone by the cores it takes and
    // not by this number.
    EXPECT_EQ(controller->RunningAtOnce(), std::min(cores, 4));

    QStringList seen;
    // An empty word is a moment with nothing converting, as between a and b; the dash makes it
    // visible in the text printed on a failure.
    for (const QString& running : together)
        seen << (running.isEmpty() ? "-" : running);
    const std::string order = seen.join(' ').toStdString();
    for (const QString& running : together) {
        EXPECT_TRUE(!running.contains('b') || running == "b") << order;
        // Nothing passed x264: c and d never ran while a did.
        EXPECT_FALSE(running.contains('a') && (running.contains('c') || running.contains('d'))) << order;
    }
    // Pairing needs two cores. With one core the entries run singly, "cd" never appears, and the
    // rule above about passing x264 still has to hold.
    if (cores >= 2) {
        EXPECT_NE(std::find(together.begin(), together.end(), QString("cd")), together.end()) << order;
    }
    for (const char* name : names)
        EXPECT_TRUE(QFile::exists(dir.filePath(QString("out/%1_(new).%2").arg(name, name == QString("b") ? "mp4" : "avi"))))
            << name;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// The list's "States" column and the tray tip show how far each running file is.
TEST_F(ConversionBatch, RunningEntriesShowTheirPercentInTheListAndTheTray)
{
    QModelIndex entries[2];
    const char* names[] = {"a.avi", "b.avi"};
    for (int i = 0; i < 2; ++i) {
        TTree entry = Entry(MakeClip(names[i], 30, "320x240"));
        entry.Width = entry.SourceWidth = 320;
        entry.Height = entry.SourceHeight = 240;
        entries[i] = model.AddEntry(entry);
    }
    // Reads the column the way a view does, through the display role, so the percent put into the
    // text is checked and not only the record behind it.
    const auto shown = [&](int i) {
        return entries[i].siblingAtColumn(TaskListModel::StatesColumn).data(Qt::DisplayRole).toString();
    };
    // Takes 1 to 100 without a leading zero: "Converting 7 %" fits, "Converting 0 %" and plain
    // "Converting" do not.
    const QRegularExpression percent("^Converting ([1-9][0-9]?|100) %$");
    // As an earlier batch left it: a new run does not start from the old percent.
    model.Record(entries[0])->LastPercent = 77;
    settings.Setup().Write(SetupKeys::SimultaneousConversions, 2);
    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    // Until its first report an entry says only that it converts.
    EXPECT_EQ(shown(0), "Converting");
    // Each is seen with its percent in the list and in the tray tip at some moment of its run
    // (a loaded machine may not show both at the same moment).
    bool listed[2] = {false, false}, tipped[2] = {false, false};
    // The tip has a line for each running file, so a match must begin at the start of the text or
    // after a line break. The dots and brackets of the file names are escaped, as they would
    // otherwise act as pattern signs.
    const QRegularExpression tipLine[2] = {QRegularExpression("(^|\n)a_\\(new\\)\\.avi: \\d+ %"),
        QRegularExpression("(^|\n)b_\\(new\\)\\.avi: \\d+ %")};
    // The condition also does the watching: each round of the wait looks at both places and keeps
    // a hit once seen. It becomes true only when the batch ends, so the whole run is sampled.
    ASSERT_TRUE(WaitUntil([&] {
        const QString tip = controller->Tray()->Hint();
        for (int i = 0; i < 2; ++i) {
            listed[i] = listed[i] || percent.match(shown(i)).hasMatch();
            tipped[i] = tipped[i] || tipLine[i].match(tip).hasMatch();
        }
        return Finished();
    }));
    EXPECT_TRUE(listed[0] && listed[1]);
    EXPECT_TRUE(tipped[0] && tipped[1]);
    EXPECT_EQ(shown(0), "Done");
    EXPECT_EQ(shown(1), "Done");
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// Film data that is absent stops the batch before the window opens, even for an entry with no
// effect set. The user gets one message, and the start button is asked to go disabled, which the
// signal's argument false says.
TEST_F(ConversionBatch, MissingFilmDataStopsTheBatch)
{
    model.AddEntry(Entry(MakeClip("one.avi")));
    QFile::remove(dir.filePath("data/oldfilm.dat"));
    QSignalSpy startSpy(controller.get(), &ConversionController::startButtonEnableRequested);
    EXPECT_EQ(controller->StartConversion(), ConversionController::StartResult::DataMissing);
    EXPECT_EQ(warnings, QStringList{"Can not find required files, please reinstall!"});
    EXPECT_FALSE(controller->Window()->isVisible());
    ASSERT_EQ(startSpy.count(), 1);
    EXPECT_FALSE(startSpy[0][0].toBool());
}

// A batch with one entry that cannot be encoded and one that can. The bad one must give a message
// with its file and reason and must not keep the good one from being converted.
TEST_F(ConversionBatch, AFailedTaskIsReportedAndTheBatchGoesOn)
{
    TTree broken = Entry(MakeClip("one.avi"));
    // H.264 in 4:2:0 needs an even width: the encoder refuses to open when the task starts.
    broken.Extension = ".mkv";
    // Both numbers are odd on purpose. The file itself is fine and opens, so the failure comes
    // when its task starts and not while the jobs are built.
    broken.Width = 161;
    broken.Height = 121;
    broken.AspectRatio = "4:3";
    const QModelIndex bad = model.AddEntry(broken);
    const QModelIndex good = model.AddEntry(Entry(MakeClip("two.avi")));
    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    EXPECT_EQ(desktop.sleep, QStringList{"hold"});
    ASSERT_TRUE(WaitUntil([this] { return Finished(); }));
    EXPECT_EQ(desktop.sleep, (QStringList{"hold", "release"}));
    // A failed entry does not hold back the notification or the release of the sleep lock; it is
    // only counted apart.
    EXPECT_EQ(desktop.notes, QStringList{"1 converted, 1 failed, " + context.outputFolder});
    // The message names the file and the engine's reason; the entry keeps saying why.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(ConversionController::FailedTaskText)) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(dir.filePath("one.avi") + ": ")) << warnings[0].toStdString();
    EXPECT_EQ(StateOf(good), "Done");
    EXPECT_TRUE(StateOf(bad).startsWith("Failed: ")) << StateOf(bad).toStdString();
    // Pressing "Finish" keeps the reason in the list, so the user can still read it after the
    // window has closed.
    controller->Window()->PressStartPause();
    EXPECT_TRUE(StateOf(bad).startsWith("Failed: ")) << StateOf(bad).toStdString();
}

TEST_F(ConversionBatch, AMissingFileIsNamedAndMarkedAndTheOthersConvert)
{
    const QModelIndex first = model.AddEntry(Entry(MakeClip("one.avi")));
    const QString gonePath = MakeClip("gone.avi");
    const QModelIndex gone = model.AddEntry(Entry(gonePath));
    const QModelIndex last = model.AddEntry(Entry(MakeClip("two.avi")));
    // Deleted after the entry was made, so the list holds a file that is gone by the time the
    // batch starts.
    ASSERT_TRUE(QFile::remove(gonePath));

    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    // The warning is there without any wait: files are opened while the jobs are built, inside
    // StartConversion. The batch still counts as started because other entries remain.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], "Error ID=01: " + gonePath + ": No such file or directory");
    EXPECT_EQ(StateOf(gone), "Failed: No such file or directory");
    ASSERT_TRUE(WaitUntil([this] { return Finished(); }));
    EXPECT_EQ(StateOf(first), "Done");
    EXPECT_EQ(StateOf(last), "Done");
    // An entry left out before its task existed is not among the failed ones of the notification;
    // the count covers tasks that ran. Its own state in the list tells of it instead.
    EXPECT_EQ(desktop.notes, QStringList{"2 converted, 0 failed, " + context.outputFolder});
    controller->Window()->PressStartPause();
    EXPECT_EQ(StateOf(gone), "Failed: No such file or directory");
}

TEST_F(ConversionBatch, AnOutputFolderThatCannotBeWrittenIsReportedAtStart)
{
    const QModelIndex entry = model.AddEntry(Entry(MakeClip("one.avi")));
    // Opening for writing creates an empty ordinary file, and the temporary object closes it at
    // the end of the statement. A folder below an ordinary file cannot be made, whatever the
    // user's rights, which gives "Not a directory".
    QFile(dir.filePath("plainfile")).open(QIODevice::WriteOnly);
    context.outputFolder = dir.filePath("plainfile/out");
    EXPECT_EQ(controller->StartConversion(), ConversionController::StartResult::JobFailed);
    EXPECT_EQ(warnings, QStringList{"Error ID=01: " + context.outputFolder + ": Not a directory"});
    // The failure concerns the folder and not the entry, so no task is left in the engine, the
    // window stays closed, and the entry is still "Ready" for another try.
    EXPECT_EQ(converter.NumberOfTasks(), 0);
    EXPECT_FALSE(controller->Window()->isVisible());
    EXPECT_EQ(StateOf(entry), "Ready");
}

TEST_F(ConversionBatch, TheChimePlaysAfterACompletedTaskWhenChosen)
{
    // A chime long enough to still be playing when the batch has finished.
    const QString chime = dir.filePath("chime.wav");
    ASSERT_TRUE(testsupport::MakeMedia(chime.toStdString(), "-f lavfi -i sine=frequency=880:duration=6"));
    const QString clip = MakeClip("one.avi");
    struct Case {
        bool sound;
        QString file;
        bool playing;
    };
    // The chime needs both the switch and a file that exists. The three rows take away the switch,
    // then the file, then neither; a missing file stays silent without a warning.
    const Case cases[] = {{false, chime, false}, {true, dir.filePath("missing.wav"), false}, {true, chime, true}};
    for (const Case& c : cases) {
        settings.Setup().Write(SetupKeys::Sound, c.sound);
        settings.Write(SetupKeys::SoundFile, c.file);
        model.Clear();
        model.AddEntry(Entry(clip));
        ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
        ASSERT_TRUE(WaitUntil([this] { return Finished(); }));
        EXPECT_EQ(controller->Sound()->Playing(), c.playing) << c.sound << " " << c.file.toStdString();
        controller->Window()->PressStartPause();
    }
    EXPECT_TRUE(warnings.isEmpty());
}

// Changes made in the open preferences window count for the next batch without being confirmed,
// and its Cancel button takes them back. The first round runs with the changed values, the second
// with the restored ones.
TEST_F(ConversionBatch, PreferencesReachTheNextBatch)
{
    const QString chime = dir.filePath("chime.wav");
    ASSERT_TRUE(testsupport::MakeMedia(chime.toStdString(), "-f lavfi -i sine=frequency=880:duration=6"));
    settings.Setup().Write(SetupKeys::Sound, true);
    settings.Write(SetupKeys::SoundFile, chime);
    const QString clip = MakeClip("one.avi");
    // Built after the sound settings are written, so these are the values the window starts from
    // and the ones Cancel returns to.
    PreferencesWindow preferences(settings);
    preferences.show();
    preferences.findChild<QAbstractButton*>("Priority1")->click();       // "Lowest"
    preferences.findChild<QAbstractButton*>("Sound_complete")->click();  // no chime
    struct Case {
        TThreadPriority priority;
        bool playing;
    };
    for (const Case& c : {Case{tpLowest, false}, Case{tpNormal, true}}) {
        model.Clear();
        model.AddEntry(Entry(clip));
        ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
        EXPECT_EQ(converter.ThreadPriority, c.priority);
        ASSERT_TRUE(WaitUntil([this] { return Finished(); }));
        EXPECT_EQ(controller->Sound()->Playing(), c.playing);
        controller->Window()->PressStartPause();
        // Undoes both clicks made before the loop: the second round then runs at normal priority
        // and plays the chime again.
        preferences.findChild<QAbstractButton*>("button_cancel")->click();  // back to what it was
    }
}

// Without a tray host "Background" would hide both windows with nothing to bring them back.
TEST_F(ConversionBatch, BackgroundIsOfferedOnlyWithATray)
{
    // The query is replaced so that the result does not depend on the desktop the tests run on.
    controller->Tray()->SetAvailabilityQuery([] { return false; });
    model.AddEntry(Entry(MakeClip("one.avi", 2)));
    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    auto* background = Control<QPushButton>("Button2");
    EXPECT_FALSE(background->isVisible());
    EXPECT_FALSE(background->isEnabled());
    // Called directly, past the disabled button: the controller itself has to refuse, and nothing
    // may be hidden.
    controller->MinimiseToTray();
    EXPECT_FALSE(controller->InTray());
    EXPECT_TRUE(controller->Window()->isVisible());
    EXPECT_FALSE(controller->Tray()->IsShown());

    // A tray host that comes later is offered at the next state the window shows.
    controller->Tray()->SetAvailabilityQuery([] { return true; });
    // Handing the window a state changes only what the window shows; the batch goes on. It is used
    // here because the window asks for the tray again when it is given a state.
    controller->Window()->ShowState(TBatchState::Paused);
    EXPECT_TRUE(background->isVisible());
    EXPECT_TRUE(background->isEnabled());
}

// Exit from the tray menu asks the same stop question. Cancel leaves the batch running and the
// program in the tray; OK stops the batch and, with the windows hidden, ends the program as well.
TEST_F(ConversionBatch, TrayExitAsksAndStopsOrResumes)
{
    controller->Tray()->SetAvailabilityQuery([] { return true; });
    model.AddEntry(Entry(MakeClip("one.avi", 2)));
    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    Control<QPushButton>("Button2")->click();  // "Background"
    EXPECT_TRUE(controller->InTray());
    EXPECT_TRUE(controller->Tray()->IsShown());
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_FALSE(controller->Window()->isVisible());

    answer = false;
    controller->Tray()->ExitItem()->trigger();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(controller->RunMarker(), TRunMarker::Running);

    controller->Tray()->OpenWindowItem()->trigger();
    EXPECT_FALSE(controller->InTray());
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_TRUE(controller->Window()->isVisible());

    // Back into the tray for the second reply. The request to close the program is expected
    // because the windows are hidden at that moment.
    Control<QPushButton>("Button2")->click();
    QSignalSpy programSpy(controller.get(), &ConversionController::closeProgramRequested);
    answer = true;
    controller->Tray()->ExitItem()->trigger();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(controller->RunMarker(), TRunMarker::Idle);
    EXPECT_EQ(programSpy.count(), 1);  // the program sat in the tray: it ends
}

TEST(ConversionTray, ElevenDistinctProgressPictures)
{
    QList<QImage> pictures;
    for (int i = 0; i <= 10; ++i)
        pictures << TrayProgressPicture(i).pixmap(32, 32).toImage();
    // Compares each pair once, 55 pairs for 11 pictures. QImage compares pixels, so two steps
    // drawn alike are caught even though they are separate images.
    for (int i = 0; i <= 10; ++i)
        for (int j = i + 1; j <= 10; ++j)
            EXPECT_NE(pictures[i], pictures[j]) << i << " " << j;
}

// Goes through the four states with a new window for each. In the live ones, Running and Paused,
// closing must ask first; in Idle and Finished the window just closes.
TEST(ConvertWindow, ShowsTheStateItIsGivenAndOnlyAsksToStopALiveBatch)
{
    // The window alone, without an engine: what it shows and what it asks follow the state.
    struct Case {
        TBatchState state;
        const char* caption;
        bool clockRuns;
        bool background;
        bool asksOnClose;
    };
    const Case cases[] = {
        {TBatchState::Idle, "Start", false, false, false},
        {TBatchState::Running, "Pause", true, true, true},
        {TBatchState::Paused, "Resume", false, true, true},
        {TBatchState::Finished, "Finish", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        ConvertWindow window;
        window.SetTrayAvailableQuery([] { return true; });  // a desktop with a tray
        int questions = 0;
        SetMessageSeam([&](const TMessage& message) {
            // The stop question's own box: a warning with OK and Cancel, over the window, not logged.
            EXPECT_EQ(message.objectName, "StopQuestionBox");
            EXPECT_EQ(message.kind, TMessageKind::Warning);
            EXPECT_EQ(message.buttons, QMessageBox::Ok | QMessageBox::Cancel);
            EXPECT_TRUE(message.caption.isEmpty());  // the kind's word, "Warning"
            EXPECT_EQ(message.text, ConvertWindow::StopQuestion);
            EXPECT_EQ(message.parent, &window);
            EXPECT_EQ(message.echo, TMessageEcho::Quiet);
            // The first question is refused and the second accepted, so one round covers both
            // replies.
            return ++questions == 2 ? QMessageBox::Ok : QMessageBox::Cancel;
        });
        QSignalSpy stop(&window, &ConvertWindow::stopConfirmed);
        QSignalSpy closed(&window, &ConvertWindow::closed);
        window.show();
        window.ShowState(c.state);
        EXPECT_EQ(window.StartPauseCaption(), c.caption);
        EXPECT_EQ(window.findChild<QTimer*>("Timer1")->isActive(), c.clockRuns);
        EXPECT_EQ(window.findChild<QPushButton*>("Button2")->isEnabled(), c.background);

        window.close();  // a live batch: the first answer is Cancel and the window stays
        EXPECT_EQ(window.isVisible(), c.asksOnClose);
        EXPECT_EQ(stop.count(), 0);
        if (c.asksOnClose) {
            EXPECT_TRUE(window.findChild<QPushButton*>("Button2")->isEnabled());
            // The accepted close sends stopConfirmed once. A refused one sends nothing, and closed
            // comes once per window in all four states, as a refused close is no close.
            window.close();  // OK: the controller is told to stop before the window goes
            EXPECT_FALSE(window.isVisible());
            EXPECT_EQ(stop.count(), 1);
        }
        EXPECT_EQ(questions, c.asksOnClose ? 2 : 0);
        EXPECT_EQ(closed.count(), 1);
    }
    // The handler refers to variables of the loop's last round, which no longer exist here, so it
    // must not stay installed.
    SetMessageSeam(nullptr);
}

// A path that does not exist and a file that is no wave file both make Play answer false and leave
// nothing playing. A real one plays and comes to its end by itself.
TEST(CompletionSound, PlaysAWaveFileAndNothingForAMissingOne)
{
    CompletionSound sound;
    EXPECT_FALSE(sound.Play(QStringLiteral("/no/such/Complete.wav")));
    EXPECT_FALSE(sound.Playing());
    QTemporaryDir dir;
    const QString text = dir.filePath("not-a-wave.wav");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain text, not a sound");
    // Closed before Play, so that the text has reached the disk and the refusal is about the
    // content and not about an empty file.
    file.close();
    EXPECT_FALSE(sound.Play(text));
    // The dummy driver of the tests plays in real time: the chime is queued, then drains.
    ASSERT_TRUE(sound.Play(QStringLiteral(CLIPWRIGHT_DATA_DIR "/Complete.wav")));
    EXPECT_TRUE(sound.Playing());
    // The limit of 5 s has to be longer than the shipped chime; replacing Complete.wav by a longer
    // sound means raising it.
    EXPECT_TRUE(WaitUntil([&] { return !sound.Playing(); }, 5000));
}

// An own main is needed because the tests use widgets and timers, and QApplication has to exist
// before the first of them. Tests defined further down run as well: each TEST registers itself
// before main begins.
int main(int argc, char** argv)
{
    // Both variables have to be set first: Qt reads its platform when QApplication is built, SDL
    // its driver when sound is opened. With these values no display and no sound card are needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    // Lives until main returns, so the pointer installed on the next line stays valid for all
    // tests.
    QtDispatcher dispatcher;
    Dispatcher::Install(&dispatcher);
    // Stops early with the loader's own message. Without these libraries the tests would fail one
    // by one for a reason hard to see.
    if (!TLibraryLoader::Instance().LoadSet(PlayerLibraries) || !TLibraryLoader::Instance().LoadSet(ProbeLibraries)) {
        std::fprintf(stderr, "media libraries: %s\n", TLibraryLoader::Instance().LastError().c_str());
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Both entries use the same lossless input and output, so pixels can be compared exactly: one with
// an effect limited to a rectangle, one with effects switched on but each value left at 0.
TEST_F(ConversionBatch, AnEffectAreaChangesOnlyItsRectangleAndZeroEffectsNothing)
{
    const QString input = MakeRawClip("pattern.avi", "160x120");
    TTree area = RawEntry(input, 160, 120);
    area.NamePath = dir.filePath("area.avi");
    area.EffectsOn = true;
    // Left, top, right, bottom. The right and bottom edges are not part of the area, as the
    // comparison below shows: columns 40 to 99 and rows 30 to 89, a square of 60 by 60 pixels.
    area.EffectArea = {40, 30, 100, 90};
    area.Brightness = -255;  // white lowered to black: the whole area turns black
    TTree zero = RawEntry(input, 160, 120);
    zero.NamePath = dir.filePath("zero.avi");
    zero.EffectsOn = true;
    zero.EffectWholeFrame = true;
    model.AddEntry(area);
    model.AddEntry(zero);
    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    ASSERT_TRUE(WaitUntil([this] { return Finished(); }));
    EXPECT_TRUE(warnings.isEmpty());

    const auto before = Pictures(input, 160, 120);
    const auto changed = Pictures(dir.filePath("out/area_(new).avi"), 160, 120);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(changed.size(), before.size());
    for (size_t f = 0; f < before.size(); ++f)
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                const bool inside = x >= 40 && x < 100 && y >= 30 && y < 90;
                // Rows follow each other without padding, three bytes a pixel. The area's first
                // pixel, x 40 and y 30, starts at (30 * 160 + 40) * 3 = 14520.
                const size_t at = (size_t(y) * 160 + x) * 3;
                // The bytes are compared as uint8_t, since a plain char may be signed and would
                // print bright values as negative numbers.
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(uint8_t(changed[f][at + c]), inside ? 0 : uint8_t(before[f][at + c]))
                        << "frame " << f << " at " << x << "," << y;
            }
    EXPECT_EQ(Pictures(dir.filePath("out/zero_(new).avi"), 160, 120), before) << "every value 0 changes nothing";
}

TEST_F(ConversionBatch, ACroppedConversionHasTheKeptAreaExactly)
{
    const QString input = MakeRawClip("wide.avi", "160x120");
    TTree entry = RawEntry(input, 160, 120);
    entry.CropOn = true;
    // The kept area runs from column 10 up to but without 150, and from row 8 up to but without
    // 112: 140 by 104 pixels, the frame set below. A different frame size would bring scaling or
    // bars, and the pixels could no longer be compared directly.
    entry.CropLeft = 10, entry.CropRight = 150, entry.CropTop = 8, entry.CropBottom = 112;
    entry.Width = 140;  // the profile's frame is the kept area: no bars
    entry.Height = 104;
    model.AddEntry(entry);
    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    ASSERT_TRUE(WaitUntil([this] { return Finished(); }));

    const QString output = dir.filePath("out/wide_(new).avi");
    EXPECT_EQ(testsupport::Ffprobe()
                  .Words("-select_streams v -show_entries stream=width,height -of csv=p=0")
                  .Arg(output.toStdString())
                  .Run()
                  .out,
        "140,104\n");
    const auto before = Pictures(input, 160, 120);
    const auto cropped = Pictures(output, 140, 104);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(cropped.size(), before.size());
    // Whole rows are compared, 140 * 3 = 420 bytes each. Output row 0 has to equal the input from
    // (8 * 160 + 10) * 3 = 3870 on, that is row 8 from column 10.
    for (size_t f = 0; f < before.size(); ++f)
        for (int y = 0; y < 104; ++y)
            ASSERT_EQ(cropped[f].substr(size_t(y) * 140 * 3, 140 * 3), before[f].substr((size_t(y + 8) * 160 + 10) * 3, 140 * 3))
                << "frame " << f << " row " << y;
}

namespace {

// Every stream's decoded frames, hashed by the ffmpeg tool, without the header lines.
std::string StreamHashes(const QString& file)
{
    // The tool decodes every stream and prints one line a frame with its times, size and MD5, so a
    // shifted time shows as a difference just like a changed pixel. Header lines start with # and
    // are left out, as they describe the file and not its frames. A failed run gives an empty
    // string, which the caller checks for.
    const testsupport::ToolRun run =
        testsupport::Ffmpeg().Words("-i").Arg(file.toStdString()).Words("-map 0 -f framemd5 -").Run();
    std::string hashes;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            hashes += line + '\n';
    return hashes;
}

}  // namespace

// Side by side or one after another, a batch writes the same files: legacy targets, x264, a
// clip, a crop, effects, a group joined by copying and one converted first.
TEST_F(ConversionBatch, OutputsAreTheSameWhateverHowManyRunAtOnce)
{
    const QString clip = MakeClip("clip.avi", 2);
    // Adds an entry for the shared clip under its own name and lets the caller change what makes
    // it special. An empty change leaves the plain profile.
    const auto add = [&](const QString& name, const std::function<void(TTree&)>& change) {
        TTree entry = Entry(clip);
        entry.NamePath = dir.filePath(name);
        change(entry);
        model.AddEntry(entry);
    };
    add("divx.avi", [](TTree&) {});
    add("flash.flv", [](TTree& e) {
        e.Extension = ".flv";
        e.VideoEncoder = e.AudioEncoder = "Default";
    });
    add("x264.mp4", [](TTree& e) {
        e.Extension = ".mp4";
        e.VideoEncoder = "x264";
        e.AudioEncoder = "aac";
    });
    add("clipped.avi", [](TTree& e) {
        // Times are in microseconds: from 0.3 s to 1.3 s, one second out of the clip's two.
        e.ClipOn = true;
        e.ClipStart = 300000;
        e.ClipEnd = 1300000;
    });
    add("cropped.avi", [](TTree& e) {
        e.CropOn = true;
        e.CropLeft = 16;
        e.CropTop = 8;
        e.CropRight = 144;
        e.CropBottom = 112;
    });
    add("effects.avi", [](TTree& e) {
        e.EffectsOn = e.EffectWholeFrame = true;
        e.Brightness = 40;
        e.Mosaic = 4;
    });
    for (const char* name : {"Copied.avi", "Converted.avi"}) {
        TTree group = Entry(dir.filePath(name));
        group.MergeGroup = true;
        const QModelIndex groupIndex = model.AddEntry(group);
        for (int i = 0; i < 2; ++i) {
            const QString member = dir.filePath(QString("%1-%2.avi").arg(name).arg(i));
            // The name decides the path through the plan: the first codec set matches the profile
            // and is joined by copying, the second has MP2 sound and must be converted first.
            const std::string codecs = QString(name) == "Copied.avi"
                ? " -c:v mpeg4 -vtag DIVX -c:a libmp3lame -ar 44100 -shortest"
                : " -c:v mpeg4 -c:a mp2 -shortest";
            ASSERT_TRUE(testsupport::MakeMedia(member.toStdString(), testsupport::TestClipInputs("160x120", "25", 1) + codecs));
            model.AddChild(groupIndex, Entry(member), false);
        }
    }
    const QStringList outputs = {"divx_(new).avi", "flash_(new).flv", "x264_(new).mp4", "clipped_(new).avi",
        "cropped_(new).avi", "effects_(new).avi", "Copied_(new).avi", "Converted_(new).avi"};

    std::map<int, std::vector<std::string>> hashes;
    for (const int atOnce : {1, 2}) {
        settings.Setup().Write(SetupKeys::SimultaneousConversions, atOnce);
        // The first run leaves the entries "Done". Setting them back gives the second run the same
        // starting point, so that the number at once is the only difference.
        for (int row = 0; row < model.EntryCount(); ++row)
            model.Record(model.index(row, 0))->SetState(TEntryState::Ready);
        ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started) << atOnce;
        EXPECT_EQ(controller->RunningAtOnce(), atOnce);
        ASSERT_TRUE(WaitUntil([this] { return Finished(); })) << atOnce;
        controller->Window()->PressStartPause();  // "Finish"
        // Each run's files and hashes stay beside each other, for a look when they differ.
        const QString kept = dir.filePath(QString("run%1").arg(atOnce));
        ASSERT_TRUE(QDir().mkpath(kept));
        for (const QString& name : outputs) {
            const QString file = dir.filePath("out/" + name);
            // Hashes are stored in the order of the outputs list, so one index finds the same file
            // in both runs.
            hashes[atOnce].push_back(StreamHashes(file));
            EXPECT_FALSE(hashes[atOnce].back().empty()) << name.toStdString() << " at " << atOnce;
            QFile hashFile(kept + "/" + name + ".framemd5");
            EXPECT_TRUE(hashFile.open(QIODevice::WriteOnly));
            hashFile.write(hashes[atOnce].back().c_str(), qint64(hashes[atOnce].back().size()));
            // Moving the file away empties the output folder, so the second run can use the same
            // names and its hashes cannot come from a file of the first.
            EXPECT_TRUE(QFile::rename(file, kept + "/" + name)) << name.toStdString();
        }
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }
    for (int i = 0; i < outputs.size(); ++i) {
        const std::string& one = hashes[1][size_t(i)];
        const std::string& two = hashes[2][size_t(i)];
        if (one == two)
            continue;
        // The first frame that differs, and the files kept to look at.
        dir.setAutoRemove(false);
        std::istringstream a(one), b(two);
        std::string lineA, lineB;
        // The body is empty because the condition does the work: it reads both texts in step and
        // stops at the first pair of lines that differ, leaving that pair for the message.
        while (std::getline(a, lineA) && std::getline(b, lineB) && lineA == lineB) {
        }
        ADD_FAILURE() << outputs[i].toStdString() << " differs; first at\n  one at a time: " << lineA
                      << "\n  two at once:    " << lineB << "\nkept in " << dir.path().toStdString()
                      << "/run1 and run2";
    }
}

// A write the file system refuses is reported by its cause and folder, not by the profile advice.
// Without root no small full file system can be made, so a file-size limit on this process
// stands in: the engine meets EFBIG where a full disk gives ENOSPC (the messages of both errnos
// are checked against the engine's texts in WriteFailureTest).
TEST_F(ConversionBatch, AWriteTheDiskRefusesNamesTheCauseAndTheFolder)
{
    const QString clip = MakeClip("one.avi", 4, "320x240");
    const QModelIndex entry = model.AddEntry(Entry(clip));
    {
        // The clip is made before the limit is set, as 8192 bytes would be too little for it too.
        // The block ends the limit's object as soon as the batch has finished, before the results
        // are looked at.
        testsupport::FileSizeLimit limit(8 * 1024);
        ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
        ASSERT_TRUE(WaitUntil([this] { return Finished(); }));
    }
    const QString reason = "The output is larger than a file in " + context.outputFolder + " may be (File too large)";
    EXPECT_EQ(warnings, QStringList{reason + "\n\n" + clip});
    EXPECT_EQ(StateOf(entry), "Failed: " + reason);
    // Hidden files are listed too, because an unfinished output waits under a hidden name and must
    // be gone after the failure.
    EXPECT_EQ(QDir(context.outputFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Once a folder is found full, the entries after it that write there are not started: they fail
// with the same reason, said once. The first failure's partial output is removed, so a small entry
// would now fit: were it started, it would be Done.
TEST_F(ConversionBatch, EntriesIntoAFullFolderAreNotStartedAfterTheFirstFailure)
{
    testsupport::SmallDisk disk(context.outputFolder.toStdString(), 64);
    // A skip and not a failure: without root rights the situation cannot be set up at all.
    if (!disk.Mounted())
        GTEST_SKIP() << "a small file system can be mounted only with root rights";
    const QString large = MakeClip("large.avi", 6, "640x480");
    const QString small = MakeClip("small.avi", 1, "32x32");
    const QModelIndex first = model.AddEntry(Entry(large));
    const QModelIndex second = model.AddEntry(Entry(small));
    // One at a time, so that the first failure is known before the second entry is due. Side by
    // side the small one could have started already.
    settings.Setup().Write(SetupKeys::SimultaneousConversions, 1);
    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    ASSERT_TRUE(WaitUntil([this] { return Finished(); }));
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].startsWith("Not enough space in " + context.outputFolder)) << warnings[0].toStdString();
    const QString reason = StateOf(first);
    EXPECT_TRUE(reason.startsWith("Failed: Not enough space in ")) << reason.toStdString();
    // Exactly the same text as the first entry's, while the list of warnings holds a single
    // message for the two of them.
    EXPECT_EQ(StateOf(second), reason);
    EXPECT_EQ(QDir(context.outputFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

namespace {

// ffprobe's MD5 of each video packet of a file, in file order.
std::vector<std::string> VideoPacketHashes(const QString& file)
{
    // The packets are hashed as stored, without decoding. Equal hashes therefore mean the encoded
    // data was copied; encoding the same pictures again would give other packets.
    const testsupport::ToolRun run = testsupport::Ffprobe()
        .Words("-select_streams v:0 -show_data_hash MD5 -show_entries packet=data_hash -of csv=p=0")
        .Arg(file.toStdString())
        .Run();
    std::vector<std::string> hashes;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            hashes.push_back(line);
    return hashes;
}

}  // namespace

// Through the controller: a keep-original-quality clip in a codec cut at keyframes holds the
// source's packets from the keyframe before its start, and a "Same as source" file into MP4 keeps
// its pictures, leaves out the sound MP4 cannot hold and its entry says so when done.
TEST_F(ConversionBatch, ClipsAndFilesThatKeepTheOriginalPacketsAreCopied)
{
    const QString keys = dir.filePath("keys.mkv");
    // 25 pictures a second for 4 s are 100 packets. A keyframe distance of 25 puts keyframes at 0,
    // 1, 2 and 3 s, that is at packets 0, 25, 50 and 75.
    ASSERT_TRUE(testsupport::MakeMedia(keys.toStdString(),
        testsupport::TestClipInputs("160x120", "25", 4) + " -c:v flv -g 25 -c:a pcm_s16le -shortest"));
    TTree clip = Entry(keys);
    clip.Extension = ".mkv";
    clip.KeepOriginalQuality = true;
    clip.ClipOn = true;
    // 1.5 s lies between two keyframes. A copied stream can only begin at a keyframe, so the cut
    // has to go back to the one at 1 s.
    clip.ClipStart = 1500000;
    clip.ClipEnd = 2500000;
    model.AddEntry(clip);

    const QString pcm = dir.filePath("pcm.avi");
    // PCM sound is chosen because the MP4 output is expected to leave it out, while the MPEG-4
    // pictures can be copied into it as they are.
    ASSERT_TRUE(testsupport::MakeMedia(pcm.toStdString(),
        testsupport::TestClipInputs("160x120", "25", 1) + " -c:v mpeg4 -g 10 -c:a pcm_s16le -shortest"));
    TTree same = Entry(pcm);
    same.Extension = ".mp4";
    same.VideoEncoder = same.AudioEncoder = "copy";
    model.AddEntry(same);

    ASSERT_EQ(controller->StartConversion(), ConversionController::StartResult::Started);
    ASSERT_TRUE(WaitUntil([this] { return Finished(); }));

    const QString cut = dir.filePath("out/keys_(new).mkv");
    EXPECT_EQ(testsupport::StreamValue(cut.toStdString(), "v:0", "codec_name"), "flv1");
    const std::vector<std::string> original = VideoPacketHashes(keys);
    const std::vector<std::string> copied = VideoPacketHashes(cut);
    ASSERT_GE(original.size(), 100u);
    // From the keyframe at 1 s to 2.5 s: about 38 pictures, every one the source's own.
    ASSERT_GE(copied.size(), 36u);
    // 1.5 s at 25 pictures a second is 37.5, and the range of 36 to 40 leaves room for how the end
    // is rounded. It also bounds the loop: the highest index used is 25 + 39 = 64, well within the
    // original's 100 packets.
    ASSERT_LE(copied.size(), 40u);
    for (size_t i = 0; i < copied.size(); ++i)
        ASSERT_EQ(copied[i], original[25 + i]) << "packet " << i;

    const QString whole = dir.filePath("out/pcm_(new).mp4");
    EXPECT_EQ(VideoPacketHashes(whole), VideoPacketHashes(pcm));
    // An empty value means there is no audio stream to ask about.
    EXPECT_EQ(testsupport::StreamValue(whole.toStdString(), "a:0", "codec_name"), "");
    const TTree* done = model.Record(model.index(1, 0));
    ASSERT_NE(done, nullptr);
    // Leaving out a stream does not make the entry fail: it is "Done", and the reason carries the
    // note about what is missing.
    EXPECT_EQ(done->State, TEntryState::Done);
    EXPECT_EQ(done->StateReason.toStdString(),
        "Copied without re-encoding; left out, as mp4 cannot hold it: audio #0.1 (pcm_s16le)");
}
