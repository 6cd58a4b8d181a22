// TaskListController: add, remove, clear and check commands, and the controls that follow the list.
#include "TaskListController.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QSet>

#include <utility>

#include "JobOptions.h"
#include "TaskListModel.h"
#include "TaskListView.h"

namespace {

// Keeps the hourglass up for the length of a command.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

}  // namespace

// Spans one add command, counting how deeply such commands are nested, so that the refusals of all
// of them reach the user in one signal. Dropping a folder and a file takes addDepth_ to 1 in
// AddDropped, to 2 and back in AddFolder, to 2 and back in AddFiles, and filesRefused goes out
// when AddDropped brings it to 0.
class TaskListController::AddCommand {
public:
    explicit AddCommand(TaskListController& list) : list_(list) { ++list_.addDepth_; }
    ~AddCommand()
    {
        // The exchange empties refused_ before the slots run, so an add command started from a
        // slot begins with its own list.
        if (--list_.addDepth_ == 0 && !list_.refused_.isEmpty())
            emit list_.filesRefused(std::exchange(list_.refused_, {}));
    }

private:
    TaskListController& list_;
};

// Wires the list's signals to the controls. The selection model is fetched once, here, so the view
// must already have its model: QAbstractItemView::setModel installs a new selection model, which
// this connection would not follow.
TaskListController::TaskListController(TaskListModel* model, TaskListView* view, ProbeFunction probe,
    ApplyDefaultProfileFunction applyDefaultProfile, QObject* parent)
    : QObject(parent), model_(model), view_(view), probe_(std::move(probe)),
      applyDefaultProfile_(std::move(applyDefaultProfile))
{
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { OnSelectionChanged(); });
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] { UpdateControls(); });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { UpdateControls(); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateControls(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { UpdateControls(); });
    connect(view_, &TaskListView::pathsDropped, this, [this](const QStringList& paths) { AddDropped(paths); });
    connect(view_, &TaskListView::subtitlesDropped, this,
        [this](const QModelIndex& entry, const QStringList& paths) { AttachSubtitleFiles(entry, paths); });
    connect(view_, &TaskListView::repainted, this, [this] { UpdateControls(); });
    connect(view_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        const TTree* record = model_->Record(index);
        // Levels count from 0 at the top, so this is the tracks item directly below an entry;
        // activating other items asks for nothing.
        if (record && record->Kind == TNodeKind::Tracks && model_->Level(index) == 1)
            emit tracksRequested();
    });
}

// Probes one file and, if it can be used, appends it with its subtitle and tracks items, selects
// it and applies the default profile. A file that fails a check goes to Refuse and returns false
// before the model is touched. Callers hold an AddCommand, which reports the refusals.
bool TaskListController::AddOne(const QString& path, bool last)
{
    // The last file's selection fills the boxes and the preview.
    if (last)
        fillingBoxes = false;
    // Lets the window repaint between files; user input stays queued, so the user cannot change
    // the list halfway through a command.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const QFileInfo file(path);
    // ProbeAhead leaves empty files out by the same test, so they must be refused here, before the
    // lookup below would miss and probe them.
    if (file.isFile() && file.size() == 0) {
        Refuse(path, QStringLiteral("the file is empty"));
        return false;
    }
    const auto ahead = probedAhead_.constFind(path);
    // Takes the batch result when ProbeAhead left one; otherwise the file is probed now.
    const ProbedFile probed = ahead != probedAhead_.cend() ? *ahead : probe_(path);
    if (!probed.opened) {
        log_ += probed.failure + '\n';
        emit logAppended(probed.failure);
        Refuse(path, RefusalReason(path, probed.failure));
        return false;
    }
    // A file with nothing but subtitle streams, for example, opens well and still ends here.
    if (probed.audioStreams + probed.videoStreams == 0) {
        Refuse(path, QStringLiteral("it holds no video or audio"));
        return false;
    }
    emit logoVisibleChanged(false);

    TTree entry{};
    entry.FilePath = QFileInfo(path).absoluteFilePath();
    entry.ItemText = QFileInfo(path).fileName();
    const ReportTexts texts = ReadReportTexts(probed.report);
    entry.DurationText = texts.DurationText;
    entry.SizeText = texts.SizeText;
    entry.Duration = probed.duration;
    entry.HasAudio = probed.audioStreams > 0;
    entry.HasVideo = probed.videoStreams > 0;
    entry.SourceWidth = probed.width;
    entry.SourceHeight = probed.height;
    entry.ProfileText = entry.EstimateText = "---";
    entry.SetState(TEntryState::None);
    // OnSelectionChanged reads -1 as an entry without a profile and sends nullptr instead of the
    // record.
    entry.ProfileIndex = -1;
    entry.Volume = -1;
    entry.NamePath = entry.FilePath;
    const QModelIndex added = model_->AddEntry(entry);
    OfferSubtitleFiles(added);
    // Only a file with tracks to choose between has the item.
    if (probed.audioStreams > 1 || probed.subtitleStreams > 0)
        model_->AddChild(added, TracksRecord(), false);
    emit totalTimeTextChanged(texts.TotalTimeText);

    // This raises selectionChanged. During a batch fillingBoxes makes OnSelectionChanged return at
    // once, so the boxes and the preview are not refilled for each file.
    view_->selectionModel()->setCurrentIndex(added, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (applyDefaultProfile_)
        applyDefaultProfile_({QPersistentModelIndex(added)});
    return true;
}

// Probes a whole batch before the first entry is added and keeps the results by path for AddOne to
// look up. Without batchProbe_ the map stays empty and AddOne probes file by file.
void TaskListController::ProbeAhead(const QStringList& paths)
{
    probedAhead_.clear();
    if (!batchProbe_)
        return;
    // A path given twice is probed once, yet AddOne still runs for both: a, b, a makes two probes
    // and three calls.
    QStringList probed;
    QSet<QString> seen;
    for (const QString& path : paths) {
        const QFileInfo file(path);
        if (!(file.isFile() && file.size() == 0) && !seen.contains(path)) {
            seen.insert(path);
            probed << path;
        }
    }
    const QList<ProbedFile> found = batchProbe_(probed);
    // Results are matched to paths by position, so batchProbe_ must keep the order. A short answer
    // leaves default ProbedFile records for the rest.
    for (int i = 0; i < probed.size(); ++i)
        probedAhead_.insert(probed[i], found.value(i));
}

// Adds an item for each subtitle file that SubtitleFilesBeside finds for a new entry. An entry
// without video gets none.
void TaskListController::OfferSubtitleFiles(const QModelIndex& entry)
{
    TTree* record = model_->Record(entry);
    if (!record || !record->HasVideo)
        return;
    for (const QString& file : SubtitleFilesBeside(record->FilePath))
        AddSubtitleItem(entry, file);
}

// Adds a subtitle item below entry, which must have a record: both callers check that first. A
// readable file also joins the record's SubtitleFiles. One that gives no text still gets an item,
// with the problem as its text, and the problem is logged.
bool TaskListController::AddSubtitleItem(const QModelIndex& entry, const QString& file)
{
    TTree* record = model_->Record(entry);
    QString problem;
    const bool usable = !SubtitleTextAsUtf8(file, &problem).isEmpty();
    QString text = problem;
    if (usable) {
        const QString language = SubtitleLanguageOf(record->FilePath, file);
        text = QStringLiteral("Subtitle: ") + QFileInfo(file).fileName() +
            (language.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(language));
        record->SubtitleFiles << file;
    } else {
        log_ += problem + '\n';
        emit logAppended(problem);
    }
    model_->AddChild(entry, SubtitleFileRecord(file, text), usable);
    return usable;
}

// Puts the given subtitle files below the entry that index belongs to; a drop on one of its child
// items counts as a drop on the entry itself. Each file is checked by itself, and the first reason
// that applies is the one reported. Returns how many were added.
int TaskListController::AttachSubtitleFiles(const QModelIndex& index, const QStringList& paths)
{
    AddCommand command(*this);
    const QModelIndex entry = model_->TopLevel(index);
    TTree* record = model_->Record(entry);
    int added = 0;
    for (const QString& path : paths) {
        const QString file = QFileInfo(path).absoluteFilePath();
        QString why;
        if (!record)
            why = QStringLiteral("a subtitle file goes below a video: drop it onto the video or select the video first");
        else if (record->MergeGroup)
            why = QStringLiteral("a merged group takes no subtitle files");
        else if (!record->HasVideo)
            why = QStringLiteral("%1 has no picture to show subtitles on").arg(record->ItemText);
        else if (!QFileInfo(file).isFile())
            why = QStringLiteral("no such file");
        else {
            // Compares absolute paths with the items already shown, which include those whose text
            // could not be read.
            for (int row = 0; row < model_->rowCount(entry) && why.isEmpty(); ++row) {
                const TTree* child = model_->Record(model_->index(row, 0, entry));
                if (child->Kind == TNodeKind::SubtitleFile && child->FilePath == file)
                    why = QStringLiteral("it is already below %1").arg(record->ItemText);
            }
        }
        // Reading the text before adding means that a file the user chose is refused with the
        // reason, whereas one found by OfferSubtitleFiles gets an item showing the problem.
        if (why.isEmpty()) {
            QString problem;
            if (SubtitleTextAsUtf8(file, &problem).isEmpty())
                why = problem;
        }
        if (!why.isEmpty()) {
            Refuse(file, why);
            continue;
        }
        AddSubtitleItem(entry, file);
        ++added;
    }
    if (added > 0)
        view_->expand(entry);
    UpdateControls();
    return added;
}

// Only collects the line "name: reason"; the outermost AddCommand sends it when it ends.
void TaskListController::Refuse(const QString& path, const QString& reason)
{
    refused_ << QFileInfo(path).fileName() + QStringLiteral(": ") + reason;
}

// Adds media files to the list and attaches subtitle files to the first selected entry. Returns
// the number of both kinds taken.
int TaskListController::AddFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return 0;
    AddCommand command(*this);
    // Subtitle files go onto the selected entry, not into the list.
    QStringList media, subtitles;
    for (const QString& path : paths)
        (IsSubtitleFileName(path) ? subtitles : media) << path;
    if (!subtitles.isEmpty()) {
        const QModelIndexList selected = view_->selectionModel()->selectedRows();
        // With nothing selected the invalid index has no record, so each subtitle file is refused
        // with the hint to select a video first.
        const int attached = AttachSubtitleFiles(selected.isEmpty() ? QModelIndex() : selected.first(), subtitles);
        if (media.isEmpty())
            return attached;
        // The second pass holds media alone, so it skips this branch and the recursion ends. The
        // subtitles were attached first, while the user's selection was still in place; adding
        // media moves it.
        return attached + AddFiles(media);
    }
    BusyCursor busy;
    // Holds OnSelectionChanged back until AddOne lifts it for the last path.
    fillingBoxes = true;
    ProbeAhead(paths);
    int added = 0;
    for (int i = 0; i < paths.size(); ++i)
        added += AddOne(paths[i], i == paths.size() - 1) ? 1 : 0;
    // The results serve this command alone; a file that changes later is probed afresh when added
    // again.
    probedAhead_.clear();
    fillingBoxes = false;
    view_->setFocus();
    UpdateControls();
    return added;
}

// Adds the files directly inside folder that pass the filter, in name order, without entering
// subfolders. The selection is handled once at the end, not through AddOne's last flag.
int TaskListController::AddFolder(const QString& folder)
{
    AddCommand command(*this);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    BusyCursor busy;
    fillingBoxes = true;
    int added = 0;
    QStringList paths;
    // Hidden files are listed too, but names starting with a dot are dropped.
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (!file.fileName().startsWith('.') && AcceptedByFolderFilter(file.fileName()))
            paths << file.absoluteFilePath();
    ProbeAhead(paths);
    for (const QString& path : paths) {
        added += AddOne(path, false) ? 1 : 0;
        fillingBoxes = true;
    }
    probedAhead_.clear();
    fillingBoxes = false;
    view_->setFocus();
    // The selection changes made during the loop were ignored, so the boxes and the preview are
    // brought up to date here. fillingBoxes must be false by now, or the call would return at
    // once.
    OnSelectionChanged();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    UpdateControls();
    return added;
}

// Folders are added as they are met, loose files afterwards in one batch: dropping a.mp4, a folder
// and b.mp4 lists the folder's files first, then a.mp4 and b.mp4.
int TaskListController::AddDropped(const QStringList& paths)
{
    AddCommand command(*this);
    QStringList files;
    int added = 0;
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir())
            added += AddFolder(path);
        else
            files << path;
    }
    return added + AddFiles(files);
}

// Removes the selected rows in three steps: update the parent records and sort out what may go,
// stop the preview, then delete and choose a new selection.
void TaskListController::RemoveSelected()
{
    QItemSelectionModel* selection = view_->selectionModel();
    const QModelIndexList chosen = selection->selectedRows();
    for (const QModelIndex& entry : chosen) {
        const int level = model_->Level(entry);
        // Rows this deep are not removed by themselves. Deselecting them keeps them out of the
        // second reading of the selection below.
        if (level >= 2) {
            selection->select(entry, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
            continue;
        }
        // A marker item stands for a setting of its entry, so removing it switches that setting
        // off in the parent record.
        if (level == 1) {
            TTree* record = model_->Record(entry);
            TTree* top = model_->Record(entry.parent());
            switch (record->Kind) {
            case TNodeKind::EffectMarker: top->EffectsOn = false; break;
            case TNodeKind::ClipMarker: top->ClipOn = false; break;
            case TNodeKind::CropMarker: top->CropOn = false; break;
            // A removed subtitle item no longer goes into the output.
            case TNodeKind::SubtitleFile: top->SubtitleFiles.removeAll(record->FilePath); break;
            case TNodeKind::Tracks: break;
            default:
                if (model_->rowCount(entry.parent()) < 3)
                    return;  // a merged group keeps at least two members
                break;
            }
        }
    }
    // Asks for the player to be stopped, and waited for, before entries disappear.
    emit stopPreviewRequested(true);

    // Delete deepest entries first so that the indexes of the others stay valid.
    QList<QPersistentModelIndex> doomed;
    // The selection is read again because the loop above may have deselected rows. Persistent
    // indexes are needed since each removal shifts the rows after it.
    for (const QModelIndex& entry : selection->selectedRows())
        doomed << QPersistentModelIndex(entry);
    std::sort(doomed.begin(), doomed.end(), [this](const QPersistentModelIndex& a, const QPersistentModelIndex& b) {
        return model_->Level(a) > model_->Level(b);
    });
    // An index turns invalid when its row has already gone with an earlier removal.
    for (const QPersistentModelIndex& entry : doomed)
        if (entry.isValid())
            model_->RemoveEntry(entry);

    // Select the deepest last entry of the tree.
    QModelIndex last;
    // Steps to the last row of each level until a row has no children. It can end on a child item,
    // such as a tracks item; an empty list leaves last invalid.
    for (QModelIndex parent; model_->rowCount(parent) > 0; parent = last)
        last = model_->index(model_->rowCount(parent) - 1, 0, parent);
    if (last.isValid())
        selection->setCurrentIndex(last, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    emit totalTimeTextChanged("00:00:00.000");
    // Nothing is left to show, so the boxes are emptied. The flag makes OnSelectionChanged ignore
    // selection changes raised by the slots meanwhile.
    if (!selection->hasSelection()) {
        fillingBoxes = true;
        emit entrySettingsRequested(nullptr);
        fillingBoxes = false;
    }
    if (model_->EntryCount() == 0)
        emit logoVisibleChanged(true);
    UpdateControls();
}

// Removes the finished entries and does nothing further if there were none. When that empties the
// list, Clear does the full reset, including the preview; otherwise the boxes are emptied only if
// the selection went with the removed entries.
void TaskListController::ClearDone()
{
    if (model_->RemoveDoneEntries() == 0)
        return;
    if (model_->EntryCount() == 0) {
        Clear();
        return;
    }
    if (!view_->selectionModel()->hasSelection()) {
        fillingBoxes = true;
        emit entrySettingsRequested(nullptr);
        fillingBoxes = false;
    }
    UpdateControls();
}

// To be called once the model holds the restored entries. OnSelectionChanged is called directly
// because filling the model need not raise a selection signal.
void TaskListController::ListRestored()
{
    emit logoVisibleChanged(model_->EntryCount() == 0);
    OnSelectionChanged();
    UpdateControls();
}

void TaskListController::Clear()
{
    model_->Clear();
    emit stopPreviewRequested(true);
    emit previewFileChanged(QString());
    // Nothing is selected any more: the boxes must not keep the old entry's values.
    fillingBoxes = true;
    emit entrySettingsRequested(nullptr);
    fillingBoxes = false;
    emit logoVisibleChanged(true);
    UpdateControls();
}

void TaskListController::SetAllChecked(bool checked)
{
    model_->SetAllChecked(checked);
    UpdateControls();
}

// The view's selection signal leads to OnSelectionChanged, which for several rows updates the
// controls and leaves the boxes and the preview alone.
void TaskListController::SelectAll()
{
    view_->selectAll();
}

// Reads the list's state afresh from the model and the view. With several rows selected, the first
// one's top-level entry decides the video and merge group fields.
ListState TaskListController::State() const
{
    ListState state;
    state.hasEntries = model_->EntryCount() > 0;
    const QModelIndexList selected = view_->selectionModel()->selectedRows();
    state.selectedCount = int(selected.size());
    if (!selected.isEmpty()) {
        const TTree* top = model_->Record(model_->TopLevel(selected.first()));
        state.firstSelectedHasVideo = top->HasVideo;
        state.firstSelectedIsMergeGroup = top->MergeGroup;
    }
    // Looks at top-level entries and stops at the first that is both checked and waiting; check
    // marks on child items do not count.
    for (int row = 0; row < model_->EntryCount(); ++row) {
        const QModelIndex entry = model_->index(row, 0);
        if (model_->IsChecked(entry) && WaitsForConversion(model_->Record(entry)->State)) {
            state.anyCheckedReady = true;
            break;
        }
    }
    return state;
}

// Runs on repaints as well as on model changes, so receivers must accept the same signals many
// times over, including an empty preview path for as long as nothing is selected.
void TaskListController::UpdateControls()
{
    const ListState state = State();
    if (state.selectedCount == 0)
        emit previewFileChanged(QString());
    emit controlsChanged(ControlsAfterRepaint(state));
}

// Passes a new selection on to the preview and the settings boxes. No selection empties both,
// several rows leave both as they are, and a single row fills them.
void TaskListController::OnSelectionChanged()
{
    if (fillingBoxes)
        return;
    const QModelIndexList selected = view_->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        emit entrySettingsRequested(nullptr);
        UpdateControls();
        return;
    }
    if (selected.size() > 1) {
        UpdateControls();
        return;
    }
    // A selection change raised by the slots below comes back into this method and returns at the
    // check above.
    fillingBoxes = true;
    const QModelIndex entry = selected.first();
    const QModelIndex top = model_->TopLevel(entry);
    const TTree* topRecord = model_->Record(top);
    QString previewFile = model_->Record(entry)->FilePath;
    // In a merged group a member plays its own file and the group row plays its first member's. In
    // a plain entry the child items, such as a subtitle item, play the entry's file and not their
    // own.
    if (topRecord->MergeGroup) {
        if (entry == top && model_->rowCount(top) > 0)
            previewFile = model_->Record(model_->index(0, 0, top))->FilePath;
    } else {
        previewFile = topRecord->FilePath;
    }
    emit previewFileChanged(previewFile);
    // Settings belong to the top-level entry, whichever of its rows is selected.
    emit entrySettingsRequested(topRecord->ProfileIndex == -1 ? nullptr : model_->Record(top));
    fillingBoxes = false;
    UpdateControls();
}
