// ListKeeper: keeps the task list in a file across restarts, crashes and power cuts.
// Every change of the model or the selection starts a short timer; when it fires the whole list is
// written to a temporary file beside the target, flushed to the disk and renamed over it, so a cut
// at any instant leaves the old list or the new one, whole. While the program runs the file says
// "running": a file that still says so at the next start tells a crash from a normal exit.
// The public operations are for the main thread. The timer's writes take the list on the main
// thread and leave the JSON text and the disk to a worker thread; taking it copies only the
// entries that changed since the last write and shares the others' immutable copies, so a list
// of 1,000 entries holds the window up for a comparison, not a copy. SaveNow and Finish write
// before they return.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "ListFile.h"
#include "ListRestore.h"

class QItemSelectionModel;
class TaskListModel;
class TProgramPaths;

// What the start found in the list file.
struct TListLoad {
    TKeptList list;
    bool found = false;       // a readable list was there
    bool afterCrash = false;  // it was written by a run that did not end normally
    QString damage;           // why the file could not be used; empty when it could
    QString movedTo;          // where the unusable file went; empty when it could not be moved
};

class ListKeeper : public QObject {
    Q_OBJECT
public:
    // At most this many writes a second, however fast the list changes.
    static constexpr int CoalesceMs = 300;

    explicit ListKeeper(QString path, QObject* parent = nullptr);
    ~ListKeeper() override;

    // Where the list lives: beside the settings in the portable layout, else
    // $XDG_DATA_HOME/Clipwright/list.json.
    static QString DefaultPath(const TProgramPaths& paths);

    QString Path() const { return path_; }

    // Reads the list file. An unusable one is renamed to "list.json.broken-DATE" beside it; when
    // even that fails it stays where it is and this keeper never writes over it. Temporary files
    // a killed write left behind are removed.
    TListLoad Load();

    // Fills the model and the selection from a loaded list, with the start's state rules.
    static TRestoreSummary Restore(const TKeptList& list, TaskListModel& model, QItemSelectionModel* selection);

    // Follows the model and the selection from now on, and writes at once that the program runs.
    void Attach(TaskListModel* model, QItemSelectionModel* selection);
    // Writes the list at once, after any write the worker has in hand; running false marks a
    // normal exit.
    bool SaveNow(bool running = true);
    // Waits until the worker has written what it was given.
    void WaitForWrites();
    // The normal exit: the last list, marked as ended normally; nothing is written after it.
    void Finish();

    bool SavingEnabled() const { return saving_; }
    QString LastError() const { return lastError_; }
    // The list as it would be written now.
    TKeptList Snapshot(bool running) const;
    // The same for the writer: entries unchanged since the last call are the same shared copies.
    TSharedList SharedSnapshot(bool running);

    // Writes bytes to path through a flushed temporary file and a rename. False with the reason.
    static bool WriteAtomically(const QString& path, const QByteArray& bytes, QString& error);

signals:
    // A write failed; sent once per run of failures so the user is told once.
    void saveFailed(const QString& reason);

private:
    void Changed();
    // The timer's write: the copy here, the rest on the worker.
    void SaveInBackground();
    void ReportWrite(bool ok, const QString& error);
    void WorkerLoop();

    QString path_;
    TaskListModel* model_ = nullptr;
    QItemSelectionModel* selection_ = nullptr;
    QTimer timer_;
    bool saving_ = true;
    bool finished_ = false;
    bool failing_ = false;
    QString lastError_;
    std::vector<std::shared_ptr<const TListNode>> kept_;  // the entries of the last SharedSnapshot
    QJsonObject unknown_;  // top-level fields a newer program wrote in the loaded file: kept on rewrite

    // Shared with the worker, guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<TSharedList> pending_;  // the newest list not yet written; an older one is dropped
    bool busy_ = false;                 // the worker is writing
    bool stop_ = false;
    std::thread worker_;  // last: starts after the fields it uses
};
