// ConversionController: the batch's flow between the job builder, the engine, the progress
// window, the task list, the tray and the after-done action.
#include "ConversionController.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "CompletionSound.h"
#include "Concurrency.h"
#include "ConversionTray.h"
#include "ConvertWindow.h"
#include "Converter.h"
#include "JobBuilder.h"
#include "MessageBoxes.h"
#include "ProgressRules.h"
#include "TaskListModel.h"

ConversionController::ConversionController(TCustomConverter& converter, TaskListModel& model, JobBuilder& jobs,
    ContextProvider context, TSettings settings, QWidget* mainWindow, QObject* parent)
    : QObject(parent),
      converter_(converter),
      model_(model),
      jobs_(jobs),
      context_(std::move(context)),
      settings_(std::move(settings)),
      mainWindow_(mainWindow)
{
    // No parent: a disabled main window would disable its child windows too.
    window_ = new ConvertWindow();
    window_->SetInTrayQuery([this] { return inTray_; });
    tray_ = new ConversionTray(this);
    window_->SetTrayAvailableQuery([this] { return tray_->Available(); });
    sound_ = new CompletionSound(this);

    Timer_merge = new QTimer(this);
    Timer_merge->setObjectName(QStringLiteral("Timer_merge"));
    Timer_merge->setInterval(500);
    connect(Timer_merge, &QTimer::timeout, this, &ConversionController::JoinTimerTick);

    connect(window_, &ConvertWindow::startPauseRequested, this, &ConversionController::StartPausePressed);
    connect(window_, &ConvertWindow::previewToggled, this, [this](bool shown) { converter_.SetPreviewBitmap(shown); });
    connect(window_, &ConvertWindow::backgroundRequested, this, &ConversionController::MinimiseToTray);
    connect(window_, &ConvertWindow::stopConfirmed, this, [this] { StopBatch(true); });
    connect(window_, &ConvertWindow::closed, this, &ConversionController::WindowClosed);

    connect(tray_, &ConversionTray::openWindowRequested, this, &ConversionController::RestoreFromTray);
    connect(tray_, &ConversionTray::pauseRequested, this, &ConversionController::Pause);
    connect(tray_, &ConversionTray::resumeRequested, this, &ConversionController::Resume);
    connect(tray_, &ConversionTray::exitRequested, this, &ConversionController::TrayExit);
    connect(tray_, &ConversionTray::foregroundRequested, this, [this] {
        if (mainWindow_ && mainWindow_->isVisible()) {
            mainWindow_->raise();
            mainWindow_->activateWindow();
        }
    });

    // The window starts with "Show Preview" checked: frames are delivered.
    converter_.SetPreviewBitmap(true);

    // Installed once, here, while nothing runs: workers read the handlers while a batch runs, so
    // they are never reassigned. Every delivery runs in the main thread, as this object does.
    link_ = std::make_shared<ConversionController*>(this);
    converter_.TriggerEventInMainThread = true;
    converter_.OnProgress = [link = link_](TCustomConverter*, const TProgressInfo* info) {
        if (*link && info)
            (*link)->OnProgress(*info);
    };
    converter_.OnPreviewBitmap = [link = link_](TCustomConverter*, const TPreviewInfo& info) {
        if (*link)
            (*link)->OnPreview(info);
    };
    converter_.OnTerminate = [link = link_](TCustomConverter*, const TTerminateInfo& info) {
        if (*link)
            (*link)->OnTerminate(info);
    };
    // Worker threads: the hook reads only its own copies of the tasks' effect values.
    converter_.OnCustomHook = [hook = effectsHook_](TCustomConverter*, PHookInfo info) {
        if (!info || !info->Picture)
            return;
        const TEffectsHook::TResult result = hook->Process(info->Task, *info->Picture);
        info->WriteBack = result == TEffectsHook::TResult::Changed;
        info->DisableHook = result == TEffectsHook::TResult::NoEffects;
    };
}

ConversionController::~ConversionController()
{
    // Deliveries still on their way find nobody; the handlers stay, as a worker may be reading them.
    *link_ = nullptr;
    delete window_;
}

TRunMarker ConversionController::RunMarker() const
{
    if (closing_)
        return TRunMarker::Closing;
    return state_ == TBatchState::Running || state_ == TBatchState::Paused ? TRunMarker::Running
                                                                           : TRunMarker::Idle;
}

void ConversionController::SetState(TBatchState state)
{
    state_ = state;
    window_->ShowState(state);
    tray_->ShowBatchState(state);
}

QString ConversionController::OutputLabel(int task) const
{
    QString output;
    try {
        TOutputOptions options;
        converter_.ReadOutputOptions(task, 0, options);
        output = QString::fromStdString(options.FileName);
    } catch (const std::exception&) {
    }
    return ShortenLabel(CurrentClipPrefix(task + 1, converter_.NumberOfTasks()), output);
}

void ConversionController::StartPausePressed()
{
    switch (state_) {
    case TBatchState::Idle:
        SetState(TBatchState::Running);
        if (!StartRound())
            ShowFinishDisplay();  // nothing started: the batch can only be closed
        break;
    case TBatchState::Running:
        Pause();
        break;
    case TBatchState::Paused:
        Resume();
        break;
    case TBatchState::Finished:
        window_->close();
        break;
    }
}

void ConversionController::Pause()
{
    if (state_ != TBatchState::Running)
        return;
    try {
        converter_.PauseAll();
    } catch (const std::exception&) {
        return;
    }
    SetState(TBatchState::Paused);
}

void ConversionController::Resume()
{
    if (state_ != TBatchState::Paused)
        return;
    try {
        converter_.ResumeAll();
    } catch (const std::exception&) {
        return;
    }
    SetState(TBatchState::Running);
}

void ConversionController::StopBatch(bool wait)
{
    // Marked first, so that the end of the first pass starts no join pass.
    jobs_.Pass = TBatchPass::Stopped;
    try {
        converter_.StopAll(wait);
    } catch (const std::exception&) {
    }
}

void ConversionController::StopAndClose(bool wait)
{
    StopBatch(wait);
    window_->CloseWithoutQuestion();
}

void ConversionController::Warn(const QString& caption, const QString& text)
{
    if (caption.isEmpty()) {
        ShowWarning(mainWindow_, text);
        return;
    }
    QWidget* parent = window_->isVisible() ? static_cast<QWidget*>(window_) : mainWindow_.data();
    ShowMessage(TMessageKind::Warning, QMessageBox::Ok, text, parent, QStringLiteral("WarningBox"), caption);
}

bool ConversionController::OpenFilmData()
{
    const QString film = settings_.Paths().ProgramFile(QStringLiteral("data/oldfilm.dat"));
    if (effectsHook_->OpenFilm(film.toStdString()))
        return true;
    LogLine(QString::fromStdString(effectsHook_->FilmFailure()));
    return false;
}

ConversionController::StartResult ConversionController::StartConversion()
{
    const JobContext context = context_();
    // Every output goes there: a folder that cannot take them is reported before any job exists.
    if (const QString problem = OutputFolderProblem(context.outputFolder); !problem.isEmpty()) {
        Warn(QString(), JobFailureText({context.outputFolder + QStringLiteral(": ") + problem}));
        return StartResult::JobFailed;
    }
    switch (jobs_.BuildJobs(context)) {
    case JobBuilder::Result::EngineBusy:
        return StartResult::EngineBusy;
    case JobBuilder::Result::JobFailed:
        Warn(QString(), JobFailureText({jobs_.Failure}));
        return StartResult::JobFailed;
    case JobBuilder::Result::Built:
        break;
    }
    // Entries that could not be set up are marked failed in the list; the others run.
    if (!jobs_.Failures.isEmpty())
        Warn(QString(), JobFailureText(jobs_.Failures));
    emit startButtonEnableRequested(false);
    window_->ResetForBatch();
    effectsHook_->SetJobs(jobs_.EffectJobs);
    SetState(TBatchState::Idle);
    if (!OpenFilmData()) {
        Warn(QString(), QString::fromLatin1(RequiredFilesText));
        return StartResult::DataMissing;
    }
    // Only groups joined by copying: their join round is the whole batch.
    if (converter_.NumberOfTasks() < 1 && jobs_.Plan.HasJoinRound()) {
        if (!jobs_.BuildJoinJobs()) {
            Warn(QString(), QString::fromLatin1(MergeErrorText));
            WindowClosed();
            return StartResult::JobFailed;
        }
        effectsHook_->SetJobs(jobs_.EffectJobs);
    }
    if (converter_.NumberOfTasks() < 1) {
        WindowClosed();
        return StartResult::NothingToDo;
    }
    tray_->SetPicture(0);
    tray_->SetHint(QStringLiteral("Converting..."));
    const int mode = settings_.Setup().Read(SetupKeys::ThreadMode);
    converter_.ThreadPriority = TThreadPriority(qBound(0, mode, int(tpHighest)));
    QApplication::processEvents();
    if (QScreen* screen = mainWindow_ ? mainWindow_->screen() : QGuiApplication::primaryScreen())
        window_->move(screen->availableGeometry().center() - window_->rect().center());
    if (mainWindow_)
        mainWindow_->setEnabled(false);
    windowOpen_ = true;
    window_->show();
    window_->raise();
    window_->activateWindow();
    converted_ = failed_ = 0;
    actions_->HoldSleep(true);
    window_->BeginBatch(OutputLabel(0));
    if (jobs_.Pass == TBatchPass::Join) {
        // Copied streams are never decoded: there is nothing to preview.
        window_->DisablePreviewForJoin();
        converter_.SetPreviewBitmap(false);
        StartPausePressed();
        return StartResult::Started;
    }
    StartPausePressed();
    if (window_->PreviewWanted())
        converter_.SetPreviewBitmap(true);
    return StartResult::Started;
}

void ConversionController::SetEntryState(int task, TEntryState state, const QString& reason)
{
    const QModelIndex entry = model_.FindEntry(jobs_.EntryOfTask(task));
    if (TTree* record = model_.Record(entry)) {
        record->SetState(state, reason);
        model_.Refresh(entry);
    }
}

void ConversionController::ShowJoinNote(int task)
{
    const TEntryId id = jobs_.EntryOfTask(task);
    const QString note = jobs_.Plan.JoinNotes.value(id);
    const TTree* record = model_.Record(model_.FindEntry(id));
    if (!note.isEmpty() && record)
        window_->ShowLogLine(record->ItemText + QStringLiteral(": ") + note);
}

void ConversionController::OnProgress(const TProgressInfo& info)
{
    if (RunMarker() != TRunMarker::Running)
        return;
    const int count = converter_.NumberOfTasks();
    QString output;
    try {
        TOutputOptions options;
        converter_.ReadOutputOptions(info.Task, 0, options);
        output = QString::fromStdString(options.FileName);
    } catch (const std::exception&) {
        return;  // the task is gone already
    }
    const QString label = ShortenLabel(CurrentClipPrefix(info.Task + 1, count), output);
    // The kept list remembers how far the entry got, for its note should the program die now.
    if (TTree* record = model_.Record(model_.FindEntry(jobs_.EntryOfTask(info.Task))))
        record->LastPercent = std::max(0, TaskPercent(info.TimeDone, info.TimeTotal));
    SetEntryState(info.Task, TEntryState::Converting);
    ShowJoinNote(info.Task);
    const int percent = TaskPercent(info.TimeDone, info.TimeTotal);
    if (size_t(info.Task) < tasks_.size()) {
        if (percent >= 0)
            tasks_[size_t(info.Task)].percent = percent;
        // Tasks start in list order as others end: with n at once, a task running means those
        // more than n - 1 before it have ended, even when their end is still on its way.
        for (int before = 0; before < info.Task - (atOnce_ - 1); ++before)
            tasks_[size_t(before)].ended = true;
    }
    const int total = RoundPercent(TaskPercents());
    // Without a known length the label still follows the task; the gauges keep their state.
    window_->ShowProgress(label, percent, total);
    if (percent < 0)
        return;
    tray_->SetPicture(total / 10);
    tray_->SetHint(TrayHintText(label, window_->ElapsedText(), window_->RemainingTimeText(), total));
}

void ConversionController::OnPreview(const TPreviewInfo& info)
{
    if (RunMarker() != TRunMarker::Running || !info.Picture || info.Task != PreviewTask())
        return;
    window_->ShowPreview(*info.Picture);
}

void ConversionController::OnTerminate(const TTerminateInfo& info)
{
    // Handed on so that the engine's delivery never waits behind a message box.
    QMetaObject::invokeMethod(this, [this, info] { HandleEnd(info); }, Qt::QueuedConnection);
}

void ConversionController::HandleEnd(const TTerminateInfo& info)
{
    if (RunMarker() != TRunMarker::Running)
        return;
    if (info.Task < 0) {
        if (!jobs_.Plan.HasJoinRound() || jobs_.Pass != TBatchPass::First)
            FinishBatch();
        else
            Timer_merge->start();
        return;
    }
    jobs_.RecordEnd(info);
    if (size_t(info.Task) < tasks_.size())
        tasks_[size_t(info.Task)].ended = true;
    const TPlanStep* step = jobs_.StepOfTask(info.Task);
    if (info.Completed) {
        window_->ShowTaskCompleted();
        // A member's file is not an output yet: its group waits for the join.
        const bool member = step && step->Role == TStepRole::GroupMember;
        if (step) {
            const QString note = jobs_.Plan.JoinNotes.value(step->EntryId);
            SetEntryState(info.Task, member ? TEntryState::Waiting : TEntryState::Done, member ? QString() : note);
        }
        if (!member)
            ++converted_;
        if (settings_.Setup().Read(SetupKeys::Sound))
            sound_->Play(settings_.Read(SetupKeys::SoundFile));
    }
    if (info.Failed) {
        ++failed_;
        // The entry says why until it is given a profile again; the message names the file too.
        const QString reason = QString::fromStdString(info.FailureText);
        if (!reason.isEmpty())
            SetEntryState(info.Task, TEntryState::Failed, FailureReason(reason));
        QString text = QString::fromLatin1(FailedTaskText);
        const TTree* record = model_.Record(model_.FindEntry(jobs_.EntryOfTask(info.Task)));
        if (record && !reason.isEmpty())
            text += QStringLiteral("\n\n") + record->FilePath + QStringLiteral(": ") + reason;
        Warn(QApplication::applicationName(), text);
    }
}

void ConversionController::FinishBatch()
{
    ShowFinishDisplay();
    actions_->HoldSleep(false);
    actions_->NotifyBatchEnd(converted_, failed_, context_().outputFolder,
        [tray = QPointer<ConversionTray>(tray_)](const QString& title, const QString& text) {
            if (tray)
                tray->ShowMessage(title, text);
        });
    RunAfterDoneAction();
}

void ConversionController::ShowFinishDisplay()
{
    window_->ShowFinish();
    SetState(TBatchState::Finished);
    tray_->SetPicture(10);
    tray_->SetHint(QStringLiteral("100 % Processed"));
    for (int row = 0; row < model_.EntryCount(); ++row)
        model_.Refresh(model_.index(row, 0));
}

void ConversionController::RunAfterDoneAction()
{
    const QString folder = context_().outputFolder;
    switch (afterDone_) {
    case adExit:
        StartPausePressed();  // "Finish": the window closes
        emit closeTimerRequested();
        break;
    case adOpenFolder:
        actions_->OpenFolder(folder);
        break;
    case adExitAndOpenFolder:
        StartPausePressed();
        actions_->OpenFolder(folder);
        emit closeTimerRequested();
        break;
    case adRestart:
        actions_->Reboot();
        break;
    case adShutDown:
        actions_->PowerOff();
        break;
    default:
        break;
    }
}

void ConversionController::JoinTimerTick()
{
    if (RunMarker() != TRunMarker::Running) {
        Timer_merge->stop();  // the batch was stopped while the first pass was ending
        return;
    }
    try {
        converter_.ClearTasks();
    } catch (const std::exception&) {
        return;  // the engine has not left its run yet: try again at the next tick
    }
    Timer_merge->stop();
    if (!jobs_.BuildJoinJobs()) {
        Warn(QString(), QString::fromLatin1(MergeErrorText));
        ShowFinishDisplay();
        window_->close();
        return;
    }
    // Every join waited for a member that did not finish: nothing is left to run.
    if (converter_.NumberOfTasks() < 1) {
        FinishBatch();
        return;
    }
    effectsHook_->SetJobs(jobs_.EffectJobs);
    window_->DisablePreviewForJoin();
    converter_.SetPreviewBitmap(false);
    if (!StartRound())
        ShowFinishDisplay();
}

bool ConversionController::StartRound()
{
    tasks_.assign(size_t(std::max(0, converter_.NumberOfTasks())), TTaskView{});
    const int cores = AvailableCores();
    std::vector<int> used;
    for (int task = 0; task < int(tasks_.size()); ++task)
        if (const TPlanStep* step = jobs_.StepOfTask(task))
            used.push_back(StepCores(*step, cores));
    const int setting = settings_.Setup().Read(SetupKeys::SimultaneousConversions);
    atOnce_ = ConversionsAtOnce(setting, cores, used);
    try {
        converter_.StartTask(atOnce_);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::vector<int> ConversionController::TaskPercents() const
{
    std::vector<int> percents;
    for (const TTaskView& task : tasks_)
        percents.push_back(task.ended ? 100 : task.percent);
    return percents;
}

int ConversionController::PreviewTask() const
{
    // Side by side, the window shows the first task still running.
    for (int task = 0; task < int(tasks_.size()); ++task)
        if (!tasks_[size_t(task)].ended)
            return task;
    return -1;
}

void ConversionController::MinimiseToTray()
{
    if (!tray_->Available())
        return;  // nothing would bring the windows back
    inTray_ = true;
    tray_->Show();
    window_->hide();
    if (mainWindow_)
        mainWindow_->hide();
}

void ConversionController::RestoreFromTray()
{
    inTray_ = false;
    tray_->Hide();
    if (mainWindow_) {
        mainWindow_->showNormal();
        mainWindow_->raise();
    }
    // Only a window that has not closed comes back.
    if (windowOpen_) {
        window_->raise();
        QApplication::processEvents();
        window_->show();
        window_->activateWindow();
    }
}

void ConversionController::TrayExit()
{
    if (RunMarker() != TRunMarker::Running) {
        if (mainWindow_)
            mainWindow_->close();
        return;
    }
    const bool running = state_ == TBatchState::Running;
    try {
        converter_.PauseAll();
    } catch (const std::exception&) {
    }
    if (!window_->AskStop()) {
        // A batch the user had paused stays paused.
        try {
            if (running)
                converter_.ResumeAll();
        } catch (const std::exception&) {
        }
        return;
    }
    StopAndClose(false);
}

void ConversionController::WindowClosed()
{
    // Closed: the handlers go quiet until the next batch. A finished batch keeps showing "Finish".
    if (state_ != TBatchState::Finished)
        SetState(TBatchState::Idle);
    windowOpen_ = false;
    actions_->HoldSleep(false);  // finished, cancelled or stopped: sleep is allowed again
    Timer_merge->stop();
    if (mainWindow_)
        mainWindow_->setEnabled(true);
    for (const std::string& file : jobs_.Plan.TemporaryFiles())
        QFile::remove(QString::fromStdString(file));
    jobs_.Plan = TBatchPlan{};
    jobs_.TaskSteps.clear();
    jobs_.Pass = TBatchPass::First;

    if (inTray_) {
        tray_->Hide();
        emit closeProgramRequested();
        return;
    }
    for (int row = 0; row < model_.EntryCount(); ++row) {
        const QModelIndex entry = model_.index(row, 0);
        TTree* record = model_.Record(entry);
        if (record && (record->State == TEntryState::Converting || record->State == TEntryState::Waiting)) {
            record->SetState(TEntryState::Ready);
            model_.Refresh(entry);
        }
    }
    emit batchClosed();
}
