// Runs a batch from the start button to the after-done action: builds the jobs, shows the progress
// window, turns the engine's progress, preview and end events into window, list and tray updates,
// plays the completion sound, joins merged groups and cleans up when the window closes. Owns the
// progress window, the tray icon and the sound; borrows everything else.
//
// It schedules the plan itself: the engine's run stays open while the batch runs, and each time a
// step ends the controller starts the next steps that can run (a join once its members are done),
// in start order, up to the number at once; the run is closed when nothing is left to start.
//
// Main thread only. The controller is the only code that drives the engine during a batch; the
// progress window and the tray only show and ask. The converter's handlers are installed once, by
// the constructor, while nothing runs, and never reassigned; they reach the controller through a
// link that the destructor cuts, so late deliveries find nobody. Engine events reach it through
// the converter's main-thread delivery; the end event is handed on once more (queued) so that the
// engine never waits for a message box.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "BatchProgress.h"
#include "Concurrency.h"
#include "DesktopActions.h"
#include "EffectsHook.h"
#include "JobOptions.h"
#include "Settings.h"
#include "TaskEvents.h"
#include "TaskKinds.h"
#include "WriteFailure.h"

class CompletionSound;
class ConversionTray;
class ConvertWindow;
class JobBuilder;
class QTimer;
class QWidget;
class TCustomConverter;
class TaskListModel;
struct TTree;
struct TPreviewInfo;

class ConversionController : public QObject {
    Q_OBJECT
public:
    using ContextProvider = std::function<JobContext()>;

    // mainWindow: disabled while the batch runs, hidden in the tray, parent of the messages.
    ConversionController(TCustomConverter& converter, TaskListModel& model, JobBuilder& jobs, ContextProvider context,
        TSettings settings, QWidget* mainWindow, QObject* parent = nullptr);
    ~ConversionController() override;

    // The start button's command (BuildJobs with its checks and the progress window).
    // Cancelled: the user turned down a question before anything was built.
    enum class StartResult { Started, NothingToDo, EngineBusy, JobFailed, DataMissing, Cancelled };
    StartResult StartConversion();

    // Index 0..5 of the after-done choice (menu and preferences box); not stored.
    void SetAfterDone(int choice) { afterDone_ = choice; }
    int AfterDone() const { return afterDone_; }

    void SetDesktopActions(TDesktopActions* actions) { actions_ = actions; }

    // "Background": the main and the progress window go, the tray icon comes.
    void MinimiseToTray();
    // "Open Window": back from the tray, progress window in front.
    void RestoreFromTray();
    bool InTray() const { return inTray_; }
    // The progress window is up for a batch (perhaps hidden in the tray) and has not closed.
    bool BatchWindowOpen() const { return windowOpen_; }

    // Where the batch stands; the window's button shows it.
    TBatchState State() const { return state_; }
    // Running while a batch runs (paused or not): engine events are acted on only then.
    TRunMarker RunMarker() const;
    void Pause();
    void Resume();
    // Stops the batch without asking (tray "Exit" answered OK, tests) and closes the window.
    void StopAndClose(bool wait);
    // The program is closing: from here on engine events are ignored.
    void PrepareForClose() { closing_ = true; }

    // The most of the round's tasks the engine runs at once.
    int RunningAtOnce() const { return atOnce_; }

    ConvertWindow* Window() const { return window_; }
    ConversionTray* Tray() const { return tray_; }
    CompletionSound* Sound() const { return sound_; }

    // The engine's events; installed on the converter by the constructor (public for tests).
    void OnProgress(const TProgressInfo& info);
    void OnPreview(const TPreviewInfo& info);
    void OnTerminate(const TTerminateInfo& info);

    static inline const char* const FailedTaskText =
        "Current file can not be conversion! Please modify its profile settings.\nTip: If your video does not "
        "contain sound, so the video can not be conversion.";
    static inline const char* const RequiredFilesText = "Can not find required files, please reinstall!";

signals:
    // false when a batch is built; the start button comes back with the list's next update.
    void startButtonEnableRequested(bool enabled);
    // After-done "Exit": start the main window's Timer_close.
    void closeTimerRequested();
    // The progress window closed while the program sat in the tray: the main window closes now.
    void closeProgramRequested();
    // The progress window has closed and the list states are back to "Ready".
    void batchClosed();

private:
    void HandleEnd(const TTerminateInfo& info);
    // Each checked entry whose size target leaves its picture too few bits is offered a smaller
    // picture (Yes sets the entry's size, No keeps it); false when the user cancels the start.
    bool SettleFitFloors();
    // A failed write (full disk, too large a file, read-only) is reported by its cause and folder
    // instead of the profile advice: the entry's reason, and the message when it is said now (once
    // per full folder). Both empty when the failure is not one of writing.
    struct TWriteNote {
        QString reason;
        QString announcement;
    };
    TWriteNote NoteWriteFailure(int task, const QString& failure, const TTree* record);
    void ShowFinishDisplay();
    void RunAfterDoneAction();
    void WindowClosed();
    void TrayExit();
    void SetState(TBatchState state);
    void StartPausePressed();
    void StopBatch(bool wait);
    QString OutputLabel(int task) const;
    void SetEntryState(int task, TEntryState state, const QString& reason = {});
    // The log line names how the task's merged group is joined, and why.
    void ShowJoinNote(int task);
    // The last round has ended: the finish display, the notification and the after-done action.
    void FinishBatch();
    // Opens the engine's run and starts the first steps, as many at once as the setting or the
    // machine allows; false when the engine cannot start.
    bool StartRound();
    // Starts the steps that can run now, in start order, while the setting or the cores allow
    // (MayStart); closes the run when nothing is left to start. Nothing starts while the batch is
    // paused or stopped.
    void Feed();
    // A join or copy-join that could not be set up: its group fails alone.
    void JoinStepFailed(int step);
    // A step whose output goes to a folder found full this batch is not started: it fails with
    // the folder's reason, said once already. Whether it was.
    bool SkipIntoFullFolder(int step);
    // Every step that runs or will run, as the weighted totals see it.
    std::vector<TStepWork> StepWorks() const;
    // The running files' rows of the window, the tray tip and the list's states.
    void ShowRunningFiles();
    // The tray tip's first lines: each running file with its per-cent, or label when one runs.
    QString TrayFilesText(const QString& label) const;
    // A row's Cancel: that file alone stops; its partial output goes.
    void CancelFile(int task);
    // The output a task's row and labels name: a fit's pass shows the entry's file and the pass
    // instead of the hidden file it writes.
    QString ShownFileName(int task, const std::string& engineName) const;
    // Seconds the batch has run, pauses left out.
    double ActiveSeconds() const;
    // The task whose pictures the preview shows; -1 when none runs.
    int PreviewTask() const;
    bool OpenFilmData();
    // A warning box; caption empty: the program's usual one.
    void Warn(const QString& caption, const QString& text);

    TCustomConverter& converter_;
    TaskListModel& model_;
    JobBuilder& jobs_;
    ContextProvider context_;
    TSettings settings_;
    QPointer<QWidget> mainWindow_;
    // The frame hook's side of the effects, with its own reader of the Old Film texture. The
    // engine calls it on the worker threads; the converter's handler shares it, so a frame still
    // on its way never finds it gone.
    std::shared_ptr<TEffectsHook> effectsHook_ = std::make_shared<TEffectsHook>();

    ConvertWindow* window_;
    ConversionTray* tray_;
    CompletionSound* sound_;
    TSystemDesktopActions systemActions_;
    TDesktopActions* actions_ = &systemActions_;

    TBatchState state_ = TBatchState::Idle;
    bool closing_ = false;
    // The handlers' way back to this controller; cut by the destructor.
    std::shared_ptr<ConversionController*> link_;
    // The engine's tasks of the batch, by task: how far each is, and whether it started and ended.
    struct TTaskView {
        int percent = -1;
        bool started = false;
        bool ended = false;
        bool completed = false;
        bool cancelled = false;        // stopped alone by its row's Cancel
        bool passed = false;           // one at a time, a later task reported: this one is over
        double startedAt = 0;          // ActiveSeconds() at its start and end
        double endedAt = 0;
        int64_t timeDone = 0;          // µs of media done, of timeTotal (-1 unknown)
        int64_t timeTotal = -1;
        TStepNeed need;                // what it took of the cores, and its threads
    };
    std::vector<TTaskView> tasks_;
    TTaskView& TaskView(int task);
    // The plan's steps in the order they start (see TBatchPlan::StartOrder).
    std::vector<int> order_;
    int atOnce_ = 1;
    int setting_ = 1;  // "Simultaneous conversions" as the round started
    int cores_ = 1;
    // The batch's running clock: pauses are taken out of it.
    QElapsedTimer clock_;
    qint64 pausedMs_ = 0;
    qint64 pauseStartedMs_ = -1;
    int afterDone_ = adNoAction;
    int converted_ = 0;  // of this batch, for the end notification
    int failed_ = 0;
    TFullFolders fullFolders_;
    bool inTray_ = false;
    bool windowOpen_ = false;  // shown for a batch and not yet closed (it may be hidden in the tray)
};
