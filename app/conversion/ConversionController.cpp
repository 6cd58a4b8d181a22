// ConversionController: the batch's flow between the job builder, the engine, the progress
// window, the task list, the tray and the after-done action.
#include "ConversionController.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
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
#include "ProfileText.h"
#include "RateControl.h"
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

    connect(window_, &ConvertWindow::startPauseRequested, this, &ConversionController::StartPausePressed);
    connect(window_, &ConvertWindow::previewToggled, this, [this](bool shown) { converter_.SetPreviewBitmap(shown); });
    connect(window_, &ConvertWindow::backgroundRequested, this, &ConversionController::MinimiseToTray);
    connect(window_, &ConvertWindow::stopConfirmed, this, [this] { StopBatch(true); });
    connect(window_, &ConvertWindow::closed, this, &ConversionController::WindowClosed);
    connect(window_, &ConvertWindow::fileCancelRequested, this, &ConversionController::CancelFile);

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
    // A stopped file is half a file: Cancel, for the batch or one file, leaves nothing of it.
    converter_.DiscardStoppedOutputs = true;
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
        output = ShownFileName(task, options.FileName);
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
    pauseStartedMs_ = clock_.elapsed();
    SetState(TBatchState::Paused);
    ShowRunningFiles();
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
    if (pauseStartedMs_ >= 0)
        pausedMs_ += clock_.elapsed() - pauseStartedMs_;
    pauseStartedMs_ = -1;
    SetState(TBatchState::Running);
    ShowRunningFiles();
    Feed();  // steps that ended while paused left their slots free
}

void ConversionController::StopBatch(bool wait)
{
    // Marked first, so that no end still on its way starts another step.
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
    if (!SettleFitFloors())
        return StartResult::Cancelled;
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
    fullFolders_.Clear();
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

bool ConversionController::SettleFitFloors()
{
    jobs_.KeepBelowFloor.clear();
    const QLocale locale = NumberLocale();
    for (int row = 0; row < model_.EntryCount(); ++row) {
        const QModelIndex index = model_.index(row, 0);
        TTree* entry = model_.Record(index);
        if (!entry || !model_.IsChecked(index) || !entry->HasProfile() || entry->State == TEntryState::Done ||
            entry->MergeGroup)
            continue;
        const TFitFloorCheck check = CheckFitFloor(*entry);
        if (!check.belowFloor)
            continue;
        const QString text = QStringLiteral(
            "%1: %2 MB leaves too few bits for a %3x%4 picture; it would turn to blocks.\n\n"
            "Convert it at %5x%6 instead? (No keeps %3x%4.)")
            .arg(entry->ItemText, locale.toString(double(entry->TargetBytes) / 1e6, 'f', 2))
            .arg(check.width).arg(check.height).arg(check.suggestedWidth).arg(check.suggestedHeight);
        const auto answer = ShowMessage(TMessageKind::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
            text, mainWindow_, QStringLiteral("FitFloorBox"), QString(), TMessageEcho::Quiet);
        if (answer == QMessageBox::Yes) {
            entry->Width = check.suggestedWidth;
            entry->Height = check.suggestedHeight;
            entry->EstimateText = EntryEstimate(*entry, entry->Duration);
            model_.Refresh(index);
        } else if (answer == QMessageBox::No) {
            jobs_.KeepBelowFloor.insert(entry->EntryId);
        } else {
            return false;
        }
    }
    return true;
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
        output = ShownFileName(info.Task, options.FileName);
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
        TTaskView& view = tasks_[size_t(info.Task)];
        if (percent >= 0)
            view.percent = percent;
        view.timeDone = info.TimeDone;
        if (info.TimeTotal > 0)
            view.timeTotal = info.TimeTotal;
        // One at a time, a task reporting means every task before it in start order has ended,
        // even when that end is still on its way.
        if (atOnce_ == 1) {
            for (const int step : order_) {
                const int task = jobs_.TaskOfStep(step);
                if (task == info.Task)
                    break;
                if (task >= 0)
                    TaskView(task).passed = true;
            }
        }
    }
    const int total = WeightedPercent(StepWorks());
    // Without a known length the label still follows the task; the gauges keep their state.
    window_->ShowProgress(label, percent, total);
    ShowRunningFiles();
    if (percent < 0)
        return;
    tray_->SetPicture(total / 10);
    tray_->SetHint(TrayHintText(TrayFilesText(label), window_->ElapsedText(), window_->RemainingTimeText(), total));
}

QString ConversionController::TrayFilesText(const QString& label) const
{
    // Side by side the tip names each running file with its per-cent instead of the last one.
    QStringList lines;
    for (int task = 0; task < int(tasks_.size()); ++task) {
        const TTaskView& view = tasks_[size_t(task)];
        if (!view.started || view.ended)
            continue;
        TOutputOptions output;
        try {
            converter_.ReadOutputOptions(task, 0, output);
        } catch (const std::exception&) {
            continue;
        }
        const QString name = QFileInfo(ShownFileName(task, output.FileName)).fileName();
        lines << (view.percent >= 0 ? QStringLiteral("%1: %2 %").arg(name).arg(view.percent) : name);
    }
    return lines.size() > 1 ? lines.join(QLatin1Char('\n')) : label;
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
        FinishBatch();
        return;
    }
    jobs_.RecordEnd(info);
    TTaskView& view = TaskView(info.Task);
    view.ended = true;
    view.completed = info.Completed;
    view.endedAt = ActiveSeconds();
    // A pass of a fit to size: the fit says what its end means (another pass, or a file within
    // the target, or a failure though the engine's part went well). Decided before the next steps
    // start, as the next pass takes its rate from it.
    TTerminateInfo end = info;
    bool fitGoesOn = false;
    if (const TPlanStep* pass = jobs_.StepOfTask(info.Task); pass && pass->Fit >= 0) {
        const int stepIndex = jobs_.TaskSteps[size_t(info.Task)];
        const JobBuilder::TFitNext next = jobs_.AdvanceFit(stepIndex, info.Completed && !info.Failed,
            info.Failed ? info.FailureText : std::string(), view.timeDone);
        if (next.newStep >= 0) {
            const auto at = std::find(order_.begin(), order_.end(), stepIndex);
            order_.insert(at == order_.end() ? at : at + 1, next.newStep);
        }
        fitGoesOn = !next.finished && info.Completed && !info.Failed;
        if (next.finished && !next.ok && !next.stopped && !info.Failed) {
            end.Completed = false;
            end.Failed = true;
            end.FailureText = next.failure.toStdString();
        }
    }
    if (view.cancelled && !info.Completed && !info.Failed)
        SetEntryState(info.Task, TEntryState::Stopped);
    ShowRunningFiles();
    const TPlanStep* step = jobs_.StepOfTask(info.Task);
    // A member's file is not an output yet: its group waits for the join.
    const bool member = step &&
        (step->Role == TStepRole::GroupMember || jobs_.Plan.FeedsJoin(jobs_.TaskSteps[size_t(info.Task)]));
    // An entry that is over says so before the next step starts: the list never shows more files
    // converting than run. A full folder is known then too, so that no step starts into it.
    if (end.Completed && step && !member && !fitGoesOn)
        SetEntryState(info.Task, TEntryState::Done, jobs_.Plan.JoinNotes.value(step->EntryId));
    const QString reason = QString::fromStdString(end.FailureText);
    const TTree* record = model_.Record(model_.FindEntry(jobs_.EntryOfTask(info.Task)));
    const TWriteNote write = end.Failed ? NoteWriteFailure(info.Task, reason, record) : TWriteNote{};
    if (end.Failed && !write.reason.isEmpty())
        SetEntryState(info.Task, TEntryState::Failed, write.reason);
    else if (end.Failed && !reason.isEmpty())
        SetEntryState(info.Task, TEntryState::Failed, FailureReason(reason));
    // Its slot goes to the next step before anything waits for the user.
    Feed();
    if (fitGoesOn)
        return;  // the entry converts on in its next pass
    if (end.Completed) {
        window_->ShowTaskCompleted();
        if (member)
            SetEntryState(info.Task, TEntryState::Waiting);
        else
            ++converted_;
        if (settings_.Setup().Read(SetupKeys::Sound))
            sound_->Play(settings_.Read(SetupKeys::SoundFile));
    }
    if (end.Failed) {
        ++failed_;
        // The entry says why until it is given a profile again; the message names the file too.
        if (!write.reason.isEmpty()) {
            if (!write.announcement.isEmpty())
                Warn(QApplication::applicationName(), write.announcement);
            return;
        }
        QString text = QString::fromLatin1(FailedTaskText);
        if (record && !reason.isEmpty())
            text += QStringLiteral("\n\n") + record->FilePath + QStringLiteral(": ") + reason;
        Warn(QApplication::applicationName(), text);
    }
}

ConversionController::TWriteNote ConversionController::NoteWriteFailure(int task, const QString& failure,
    const TTree* record)
{
    const TPlanStep* step = jobs_.StepOfTask(task);
    const QString folder = step ? QFileInfo(QString::fromStdString(step->Output.FileName)).absolutePath()
                                : context_().outputFolder;
    const TWriteFailure write =
        DescribeWriteFailure(failure, folder, record ? EstimatedOutputBytes(*record) : -1, FreeBytesIn(folder));
    if (write.Message.isEmpty())
        return {};
    bool announce = false;
    TWriteNote note;
    note.reason = fullFolders_.Reason(folder, write, announce);
    if (announce)
        note.announcement = write.Message + (record ? QStringLiteral("\n\n") + record->FilePath : QString());
    return note;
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

ConversionController::TTaskView& ConversionController::TaskView(int task)
{
    if (tasks_.size() <= size_t(task))
        tasks_.resize(size_t(task) + 1);
    return tasks_[size_t(task)];
}

bool ConversionController::StartRound()
{
    tasks_.assign(size_t(std::max(0, converter_.NumberOfTasks())), TTaskView{});
    cores_ = AvailableCores();
    std::vector<int> used;
    for (const TPlanStep& step : jobs_.Plan.Steps)
        if (step.Status == TStepStatus::Pending || step.Status == TStepStatus::Loaded)
            used.push_back(StepCores(step, cores_));
    setting_ = settings_.Setup().Read(SetupKeys::SimultaneousConversions);
    atOnce_ = ConversionsAtOnce(setting_, cores_, used);
    order_ = jobs_.Plan.StartOrder(atOnce_ == 1);
    clock_.start();
    pausedMs_ = 0;
    pauseStartedMs_ = -1;
    try {
        converter_.OpenRun();
    } catch (const std::exception&) {
        return false;
    }
    Feed();
    return true;
}

void ConversionController::Feed()
{
    if (state_ != TBatchState::Running || jobs_.Pass == TBatchPass::Stopped || !converter_.RunOpen())
        return;
    TBatchPlan& plan = jobs_.Plan;
    std::vector<TStepNeed> running;
    for (const TTaskView& task : tasks_)
        if (task.started && !task.ended)
            running.push_back(task.need);
    for (;;) {
        plan.SkipUnreachable();
        const int step = plan.NextStep(order_);
        if (step < 0)
            break;
        if (SkipIntoFullFolder(step))
            continue;
        // In start order: a step that does not fit yet keeps the ones after it waiting.
        int othersLeft = 0;
        for (int i = 0; i < int(plan.Steps.size()); ++i) {
            const TStepStatus status = plan.Steps[size_t(i)].Status;
            othersLeft += i != step && (status == TStepStatus::Pending || status == TStepStatus::Loaded);
        }
        const TStepNeed need = StepNeed(
            StepCores(plan.Steps[size_t(step)], cores_), cores_, setting_, running.empty() && othersLeft == 0);
        if (!MayStart(setting_, cores_, running, need))
            break;
        const bool late = plan.Steps[size_t(step)].Status == TStepStatus::Pending;
        if (late && !jobs_.LoadLaterStep(step)) {
            JoinStepFailed(step);
            continue;
        }
        const int task = jobs_.TaskOfStep(step);
        // A fit's later pass shows the entry's effects too; joins have none.
        if (late && task >= 0 && size_t(task) < jobs_.EffectJobs.size())
            effectsHook_->SetJob(task, jobs_.EffectJobs[size_t(task)]);
        try {
            converter_.RunOne(task, need.threads);
        } catch (const std::exception&) {
            return;  // the run was closed under us (stopped): nothing more starts
        }
        plan.Steps[size_t(step)].Status = TStepStatus::Running;
        TTaskView& view = TaskView(task);
        view.started = true;
        view.startedAt = ActiveSeconds();
        view.need = need;
        running.push_back(need);
        // Converting from its start, not from its first report: side by side that may be late.
        // The percent the list shows starts again too.
        if (TTree* record = model_.Record(model_.FindEntry(jobs_.EntryOfTask(task))))
            record->LastPercent = 0;
        SetEntryState(task, TEntryState::Converting);
    }
    ShowRunningFiles();
    plan.SkipUnreachable();
    // Only joins are left: their streams are copied, there are no pictures to show.
    bool converting = false, joining = false;
    for (const TPlanStep& step : plan.Steps) {
        const bool live = step.Status == TStepStatus::Pending || step.Status == TStepStatus::Loaded
            || step.Status == TStepStatus::Running;
        const bool join = RoundOf(step.Role) == TBatchRound::Join;
        converting |= live && !join;
        joining |= live && join;
    }
    if (joining && !converting) {
        window_->DisablePreviewForJoin();
        converter_.SetPreviewBitmap(false);
    }
    if (!plan.StepsLeftToStart() && !plan.FitPassesUnderway())
        converter_.CloseRun();
}

void ConversionController::JoinStepFailed(int step)
{
    const TPlanStep& failed = jobs_.Plan.Steps[size_t(step)];
    ++failed_;
    const QModelIndex entry = model_.FindEntry(failed.EntryId);
    if (TTree* record = model_.Record(entry)) {
        record->SetState(TEntryState::Failed, FailureReason(jobs_.Failure));
        model_.Refresh(entry);
    }
    // Queued: a message box now would hold up the steps that can still start.
    QMetaObject::invokeMethod(
        this, [this] { Warn(QString(), QString::fromLatin1(MergeErrorText)); }, Qt::QueuedConnection);
}

bool ConversionController::SkipIntoFullFolder(int step)
{
    TPlanStep& planned = jobs_.Plan.Steps[size_t(step)];
    const QString folder = QFileInfo(QString::fromStdString(planned.Output.FileName)).absolutePath();
    const QString reason = fullFolders_.FullReason(folder);
    if (reason.isEmpty())
        return false;
    const bool loaded = planned.Status == TStepStatus::Loaded;
    planned.Status = TStepStatus::Skipped;
    ++failed_;
    const QModelIndex entry = model_.FindEntry(planned.EntryId);
    if (TTree* record = model_.Record(entry)) {
        record->SetState(TEntryState::Failed, reason);
        model_.Refresh(entry);
    }
    // A task the engine holds must end, or the run would wait for it.
    if (loaded)
        converter_.StopTask(jobs_.TaskOfStep(step), false);
    return true;
}

QString ConversionController::ShownFileName(int task, const std::string& engineName) const
{
    const TPlanStep* step = jobs_.StepOfTask(task);
    return QString::fromStdString(step && !step->ShownName.empty() ? step->ShownName : engineName);
}

double ConversionController::ActiveSeconds() const
{
    if (!clock_.isValid())
        return 0;
    const qint64 paused = pausedMs_ + (pauseStartedMs_ >= 0 ? clock_.elapsed() - pauseStartedMs_ : 0);
    return double(clock_.elapsed() - paused) / 1000.0;
}

std::vector<TStepWork> ConversionController::StepWorks() const
{
    // Every step that runs or will run counts, joins too; steps that could not be set up do not.
    std::vector<TStepWork> works;
    for (const int step : order_) {
        const TPlanStep& planned = jobs_.Plan.Steps[size_t(step)];
        const int task = jobs_.TaskOfStep(step);
        const bool hasView = task >= 0 && size_t(task) < tasks_.size();
        if (!hasView && planned.Status != TStepStatus::Pending && planned.Status != TStepStatus::Loaded)
            continue;
        TStepWork work;
        if (RoundOf(planned.Role) == TBatchRound::Join) {
            work.costKind = "copy";
        } else {
            const TOutputEncoders encoders = EncodersOf(planned.Output);
            work.costKind = encoders.video + "+" + encoders.audio + "+" + encoders.format;
        }
        work.mediaSeconds = planned.MediaSeconds;
        if (hasView) {
            const TTaskView& view = tasks_[size_t(task)];
            if (view.timeTotal > 0)
                work.mediaSeconds = double(view.timeTotal) / 1e6;
            work.done = view.ended || view.passed ? 1.0 : std::max(0, view.percent) / 100.0;
            work.completed = view.completed;
            work.wallSeconds = view.endedAt - view.startedAt;
        }
        works.push_back(work);
    }
    return works;
}

void ConversionController::ShowRunningFiles()
{
    std::vector<ConvertWindow::TRunningFile> files;
    for (int task = 0; task < int(tasks_.size()); ++task) {
        const TTaskView& view = tasks_[size_t(task)];
        if (!view.started || view.ended)
            continue;
        ConvertWindow::TRunningFile file;
        file.task = task;
        TOutputOptions output;
        try {
            converter_.ReadOutputOptions(task, 0, output);
        } catch (const std::exception&) {
            continue;
        }
        file.name = QFileInfo(ShownFileName(task, output.FileName)).fileName();
        file.percent = view.percent;
        file.speed = QString::fromStdString(SpeedText(double(view.timeDone) / 1e6, ActiveSeconds() - view.startedAt));
        file.paused = state_ == TBatchState::Paused;
        files.push_back(file);
    }
    window_->ShowRunningFiles(files);
}

void ConversionController::CancelFile(int task)
{
    if (RunMarker() != TRunMarker::Running || task < 0 || size_t(task) >= tasks_.size())
        return;
    TTaskView& view = tasks_[size_t(task)];
    if (!view.started || view.ended || view.cancelled)
        return;
    view.cancelled = true;
    try {
        converter_.StopTask(task, false);
    } catch (const std::exception&) {
    }
}

int ConversionController::PreviewTask() const
{
    // The row the user chose while it runs; else the first task still running.
    if (const int chosen = window_->ChosenFile(); chosen >= 0 && size_t(chosen) < tasks_.size()
        && tasks_[size_t(chosen)].started && !tasks_[size_t(chosen)].ended)
        return chosen;
    for (int task = 0; task < int(tasks_.size()); ++task)
        if (tasks_[size_t(task)].started && !tasks_[size_t(task)].ended)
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
    if (mainWindow_)
        mainWindow_->setEnabled(true);
    for (const std::string& file : jobs_.Plan.TemporaryFiles())
        QFile::remove(QString::fromStdString(file));
    jobs_.Plan = TBatchPlan{};
    jobs_.Fits.clear();  // a fit that did not finish removes its passes' files and logs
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
