// ListKeeper: loading, the damaged-file rule, coalesced atomic writes.
#include "ListKeeper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QItemSelectionModel>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "ProgramPaths.h"
#include "TaskListModel.h"

namespace {

// Temporary files are ".list.json.PID.tmp": hidden, and recognisable as ours to clean up.
QString TemporaryName(const QString& path)
{
    // The temporary file has to be in the target's own folder, since a rename replaces a file in
    // one step only within one file system. The process id keeps two running programs from writing
    // into the same temporary file.
    const QFileInfo target(path);
    return target.dir().filePath(QStringLiteral(".%1.%2.tmp").arg(target.fileName()).arg(::getpid()));
}

void RemoveStaleTemporaries(const QString& path)
{
    const QFileInfo target(path);
    // The pattern takes any process id, as the leftovers come from earlier runs. The names begin
    // with a dot, so they are listed only with QDir::Hidden.
    const QStringList stale = target.dir().entryList(
        {QStringLiteral(".%1.*.tmp").arg(target.fileName())}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : stale)
        QFile::remove(target.dir().filePath(name));
}

// "list.json.broken-2026-12-18-031500", with a number added when that name is taken.
QString BrokenName(const QString& path)
{
    const QString base = path + QStringLiteral(".broken-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString name = base;
    // exists follows a link and says no for one whose target is gone, so links are asked about
    // separately; a rename would replace such a link. The first name tried after base ends in
    // "-2".
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + QStringLiteral("-%1").arg(n);
    return name;
}

bool SyncFolder(const QString& folder)
{
    // Syncing a folder puts its names on the disk, not the contents of its files. O_DIRECTORY
    // makes the open fail for anything else.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

QList<int> RowPath(const QModelIndex& index)
{
    QList<int> path;
    // Climbs from the row to the top, putting each parent in front: the second child of the third
    // entry gives {2, 1}, an invalid index an empty path.
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        path.prepend(i.row());
    return path;
}

QList<QList<int>> SelectedPaths(const QItemSelectionModel* selection)
{
    QList<QList<int>> paths;
    if (!selection)
        return paths;
    QModelIndexList rows = selection->selectedRows();
    // Paths compare number by number, so {1} comes before {1, 0} and that before {2}. The saved
    // order is therefore the list's, not the order of clicking.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return RowPath(a) < RowPath(b); });
    for (const QModelIndex& row : rows)
        paths << RowPath(row);
    return paths;
}

}  // namespace

ListKeeper::ListKeeper(QString path, QObject* parent) : QObject(parent), path_(std::move(path))
{
    timer_.setSingleShot(true);
    timer_.setInterval(CoalesceMs);
    connect(&timer_, &QTimer::timeout, this, &ListKeeper::SaveInBackground);
    worker_ = std::thread([this] { WorkerLoop(); });
}

ListKeeper::~ListKeeper()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so that the worker cannot check its condition, miss the change and
        // then sleep through the wake-up.
        stop_ = true;
    }
    wake_.notify_all();
    // Waits for a write under way and for a list still pending: the worker leaves only when
    // pending_ is empty.
    worker_.join();
}

void ListKeeper::WorkerLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || pending_; });
        if (!pending_)
            return;  // stopping with nothing left to write
        // Moved out so that the slow part below runs without the mutex, and the main thread can
        // put a newer list into pending_ meanwhile.
        const TSharedList list = std::move(*pending_);
        pending_.reset();
        // Set before the mutex is released; otherwise a waiter could see nothing pending and
        // nothing busy while the write is just starting.
        busy_ = true;
        lock.unlock();
        QString error;
        const bool ok = WriteAtomically(path_, ListFile::Write(list), error);
        // Queued to the keeper's thread, because ReportWrite changes failing_ and lastError_,
        // which the mutex does not guard.
        QMetaObject::invokeMethod(this, [this, ok, error] { ReportWrite(ok, error); }, Qt::QueuedConnection);
        lock.lock();
        busy_ = false;
        wake_.notify_all();
    }
}

void ListKeeper::WaitForWrites()
{
    std::unique_lock lock(mutex_);
    // Covers only lists already handed over. A change still waiting for the timer is not in them;
    // SaveNow writes that.
    wake_.wait(lock, [this] { return !pending_ && !busy_; });
}

void ListKeeper::SaveInBackground()
{
    if (!saving_ || finished_ || !model_)
        return;
    {
        std::lock_guard lock(mutex_);
        // Replaces a list the worker has not started on. Nothing is lost, since each snapshot
        // holds the whole list.
        pending_ = SharedSnapshot(true);
    }
    wake_.notify_all();
}

void ListKeeper::ReportWrite(bool ok, const QString& error)
{
    if (ok) {
        failing_ = false;
        return;
    }
    lastError_ = error;
    // Failure, failure, success, failure emits saveFailed twice: for the first and for the last.
    if (!failing_)
        emit saveFailed(error);
    failing_ = true;
}

QString ListKeeper::DefaultPath(const TProgramPaths& paths)
{
    if (paths.ProgramFolderWritable())
        return JoinPath(paths.SettingsFolder(), QStringLiteral("list.json"));
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return JoinPath(JoinPath(data, QStringLiteral("Clipwright")), QStringLiteral("list.json"));
}

TListLoad ListKeeper::Load()
{
    TListLoad load;
    RemoveStaleTemporaries(path_);
    const QFileInfo info(path_);
    // A link whose target is gone does not exist for QFileInfo but still occupies the path, so it
    // goes on and is treated as damage.
    if (!info.exists() && !info.isSymLink())
        return load;  // the first run, or a list never kept

    QString reason;
    if (info.isDir()) {
        reason = QStringLiteral("a folder stands in its place");
    } else {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly)) {
            reason = QStringLiteral("it cannot be read (%1)").arg(file.errorString());
        } else {
            const QByteArray bytes = file.readAll();
            // readAll returns what it got before an error, so the error is checked first; a
            // partial read would otherwise be reported as bad JSON.
            if (file.error() != QFileDevice::NoError)
                reason = QStringLiteral("it cannot be read (%1)").arg(file.errorString());
            else if (ListFile::Read(bytes, load.list, reason)) {
                load.found = true;
                load.afterCrash = load.list.running;
                // Kept for the snapshots, which put these keys back into each later write.
                unknown_ = load.list.unknown;
                return load;
            }
        }
    }

    // Never deleted, never written over: renamed aside, or left alone and not kept this run.
    load.damage = reason;
    const QString broken = BrokenName(path_);
    if (std::rename(QFile::encodeName(path_).constData(), QFile::encodeName(broken).constData()) == 0) {
        load.movedTo = broken;
    } else {
        // Turns off both SaveNow and SaveInBackground for this keeper, so the file that could not
        // be moved is not replaced.
        saving_ = false;
        lastError_ = QString::fromLocal8Bit(std::strerror(errno));
    }
    return load;
}

TRestoreSummary ListKeeper::Restore(const TKeptList& list, TaskListModel& model, QItemSelectionModel* selection)
{
    // Apply changes states and check marks, so it works on a copy and the loaded list stays as it
    // was read.
    std::vector<TListNode> entries = list.entries;
    const TRestoreSummary summary =
        ListRestore::Apply(entries, [](const QString& file) { return QFileInfo::exists(file); });
    // Has to come before the selection, whose paths are looked up in the model's new rows.
    model.SetNodes(std::move(entries), list.nextEntryId);
    if (selection) {
        QItemSelection chosen;
        QModelIndex current;
        for (const QList<int>& path : list.selection) {
            QModelIndex index;
            // Each index found is the parent for the next row number, one level further down.
            for (int row : path)
                index = model.index(row, 0, index);
            if (!index.isValid())
                continue;
            chosen.select(index, index);
            current = index;
        }
        // The last path that was found becomes the current row. NoUpdate moves only the current
        // index and leaves selecting to the next call.
        if (current.isValid())
            selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        // Rows widens the first-column indexes to whole rows, which is what selectedRows counts
        // when the selection is saved again.
        selection->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    return summary;
}

void ListKeeper::Attach(TaskListModel* model, QItemSelectionModel* selection)
{
    model_ = model;
    selection_ = selection;
    connect(model, &TaskListModel::listChanged, this, &ListKeeper::Changed);
    if (selection)
        connect(selection, &QItemSelectionModel::selectionChanged, this, &ListKeeper::Changed);
    // Marks the file as running before any change is made, so a crash right after the start is
    // noticed too. It replaces the file, so Load must have been called before.
    SaveNow(true);
}

// The timer is not restarted by later changes, so a write starts about 300 ms after the first one
// even if the changes never pause.
void ListKeeper::Changed()
{
    // A running timer already covers this change: bursts make one write.
    if (!finished_ && !timer_.isActive())
        timer_.start();
}

// Copies every entry and leaves kept_ alone, unlike SharedSnapshot.
TKeptList ListKeeper::Snapshot(bool running) const
{
    TKeptList list;
    list.running = running;
    list.unknown = unknown_;
    if (model_) {
        list.entries = model_->Nodes();
        list.nextEntryId = model_->NextEntryId();
    }
    list.selection = SelectedPaths(selection_);
    return list;
}

TSharedList ListKeeper::SharedSnapshot(bool running)
{
    TSharedList list;
    list.running = running;
    list.unknown = unknown_;
    list.selection = SelectedPaths(selection_);
    if (!model_)
        return list;
    list.nextEntryId = model_->NextEntryId();
    // An entry is looked for at its row, then by its id (rows move when entries are removed or
    // reordered); only an entry found nowhere unchanged is copied.
    QHash<TEntryId, const std::shared_ptr<const TListNode>*> byId;
    const int count = model_->EntryCount();
    list.entries.reserve(size_t(count));
    for (int row = 0; row < count; ++row) {
        const std::shared_ptr<const TListNode>* reuse = nullptr;
        // With the first of three entries removed, row 0 holds what was row 1, so kept_[0] does
        // not match and the entry is found by its id instead.
        if (size_t(row) < kept_.size() && model_->EntryEquals(row, *kept_[size_t(row)])) {
            reuse = &kept_[size_t(row)];
        } else {
            // Built at the first row that does not match, so an unchanged list costs comparisons
            // only. The map points into kept_, which must not change before the loop ends.
            if (byId.isEmpty())
                for (const auto& entry : kept_)
                    byId.insert(entry->record.EntryId, &entry);
            const TEntryId id = model_->Record(model_->index(row, 0))->EntryId;
            if (const auto found = byId.constFind(id); found != byId.constEnd() && model_->EntryEquals(row, **found.value()))
                reuse = found.value();
        }
        list.entries.push_back(reuse ? *reuse : std::make_shared<const TListNode>(model_->EntryNode(row)));
    }
    // Entries no longer in the list are let go here; a list the worker still holds keeps its own
    // references to them.
    kept_ = list.entries;
    return list;
}

bool ListKeeper::SaveNow(bool running)
{
    // The change the timer was waiting to write is part of the list written here.
    timer_.stop();
    if (!saving_ || finished_ || !model_)
        return false;
    {
        // This list is newer than anything the worker holds: drop that, and let a write under
        // way end first so the older list cannot land after this one.
        std::unique_lock lock(mutex_);
        pending_.reset();
        // The wait releases the mutex so the worker can finish. pending_ is filled only by
        // SaveInBackground on this same thread, so no other write can start before this one ends.
        wake_.wait(lock, [this] { return !busy_; });
    }
    QString error;
    const bool ok = WriteAtomically(path_, ListFile::Write(SharedSnapshot(running)), error);
    ReportWrite(ok, error);
    return ok;
}

void ListKeeper::Finish()
{
    if (finished_)
        return;
    // Has to come before finished_ is set, because SaveNow refuses to write afterwards.
    SaveNow(false);
    finished_ = true;
}

bool ListKeeper::WriteAtomically(const QString& path, const QByteArray& bytes, QString& error)
{
    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath())) {
        error = QStringLiteral("cannot make the folder %1").arg(target.absolutePath());
        return false;
    }
    if (target.isDir()) {
        error = QStringLiteral("a folder stands at %1").arg(path);
        return false;
    }
    const QString temporary = TemporaryName(path);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = QStringLiteral("cannot write %1: %2").arg(temporary, file.errorString());
        return false;
    }
    // The contents must be on the disk before the rename, or a power cut could leave the new name
    // on an incomplete file. flush empties Qt's buffer into the system, fsync the system's onto
    // the disk.
    const bool written = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    // Taken before close, which clears the file's error.
    const QString writeError = file.errorString();
    file.close();
    if (!written) {
        QFile::remove(temporary);
        error = QStringLiteral("cannot write %1: %2").arg(temporary, writeError);
        return false;
    }
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        // errno is read before the temporary file is removed, since that call may change it.
        error = QStringLiteral("cannot rename into %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        QFile::remove(temporary);
        return false;
    }
    // The rename itself reaches the disk only with its folder.
    SyncFolder(target.absolutePath());
    return true;
}
