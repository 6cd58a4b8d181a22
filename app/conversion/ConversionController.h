// Runs a batch from the start button to the after-done action: builds the jobs, shows the progress
// window, turns the engine's progress, preview and end events into window, list and tray updates,
// plays the completion sound, runs the join pass of merged groups and cleans up when the window
// closes. Owns the progress window, the tray icon and the sound; borrows everything else.
//
// Main thread only. The controller is the only code that drives the engine during a batch; the
// progress window and the tray only show and ask. The converter's handlers are installed once, by
// the constructor, while nothing runs, and never reassigned; they reach the controller through a
// link that the destructor cuts, so late deliveries find nobody. Engine events reach it through
// the converter's main-thread delivery; the end event is handed on once more (queued) so that the
// engine never waits for a message box.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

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
    enum class StartResult { Started, NothingToDo, EngineBusy, JobFailed, DataMissing };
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

    // How many of the round's tasks the engine runs at once.
    int RunningAtOnce() const { return atOnce_; }

    ConvertWindow* Window() const { return window_; }
    ConversionTray* Tray() const { return tray_; }
    CompletionSound* Sound() const { return sound_; }
    QTimer* MergeTimer() const { return Timer_merge; }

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
    // A failed write (full disk, too large a file, read-only) is reported by its cause and folder
    // instead of the profile advice; false when the failure is not one of writing.
    bool HandleWriteFailure(int task, const QString& failure, const TTree* record);
    void ShowFinishDisplay();
    void RunAfterDoneAction();
    void JoinTimerTick();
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
    // Starts the engine's tasks, as many at once as the setting or the machine allows; false when
    // the engine cannot start.
    bool StartRound();
    std::vector<int> TaskPercents() const;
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
    QTimer* Timer_merge;
    TSystemDesktopActions systemActions_;
    TDesktopActions* actions_ = &systemActions_;

    TBatchState state_ = TBatchState::Idle;
    bool closing_ = false;
    // The handlers' way back to this controller; cut by the destructor.
    std::shared_ptr<ConversionController*> link_;
    // The engine's tasks of the round that runs: how far each is, and whether it ended.
    struct TTaskView {
        int percent = -1;
        bool ended = false;
    };
    std::vector<TTaskView> tasks_;
    int atOnce_ = 1;
    int afterDone_ = adNoAction;
    int converted_ = 0;  // of this batch, for the end notification
    int failed_ = 0;
    TFullFolders fullFolders_;
    bool inTray_ = false;
    bool windowOpen_ = false;  // shown for a batch and not yet closed (it may be hidden in the tray)
};
