// The task list's commands and reactions: adding files and folders through the probe, removing,
// clearing, checking, and telling the main window how its controls follow the list.
#pragma once

#include <QHash>
#include <QObject>
#include <QPersistentModelIndex>
#include <QStringList>

#include <functional>

#include "TaskListRules.h"
#include "TTree.h"

class TaskListModel;
class TaskListView;

// What the probe found in one file, as the list needs it.
struct ProbedFile {
    bool opened = false;
    QString failure;        // the probe's error text when it could not open the file
    QString report;         // the probe's text report
    qint64 duration = 0;    // microseconds
    int audioStreams = 0;
    int videoStreams = 0;
    int subtitleStreams = 0;
    int width = 0, height = 0;  // first video stream
};

class TaskListController : public QObject {
    Q_OBJECT
public:
    using ProbeFunction = std::function<ProbedFile(const QString& path)>;
    // Probes the files of one add command together, answers in their order.
    using BatchProbeFunction = std::function<QList<ProbedFile>(const QStringList& paths)>;
    // Applies the default profile to the given top-level entries.
    using ApplyDefaultProfileFunction = std::function<void(const QList<QPersistentModelIndex>& entries)>;

    TaskListController(TaskListModel* model, TaskListView* view, ProbeFunction probe,
        ApplyDefaultProfileFunction applyDefaultProfile, QObject* parent = nullptr);

    // Without one, each file is probed alone as it is added.
    void SetBatchProbe(BatchProbeFunction probe) { batchProbe_ = std::move(probe); }
    // A file probed for the list outside an add command (the merge dialog's files).
    ProbedFile ProbeFile(const QString& path) const { return probe_(path); }

    // Set while the program fills boxes or adds many entries: selection handling keeps quiet.
    bool fillingBoxes = false;

    // Adds the files in order; returns how many entered the list.
    int AddFiles(const QStringList& paths);
    // Adds the files of one folder (not its subfolders) that pass the extension test.
    int AddFolder(const QString& folder);
    // Adds dropped paths: folders as by AddFolder, files as by AddFiles.
    int AddDropped(const QStringList& paths);
    void RemoveSelected();
    // Subtitle files given to the entry of index (a drop on its row, or Add Files while it is
    // selected) become its subtitle items. Files that cannot go there are refused with the reason.
    // Returns how many were added.
    int AttachSubtitleFiles(const QModelIndex& index, const QStringList& paths);
    void Clear();
    // Edit > "Clear Done Entries": every finished entry goes in one step.
    void ClearDone();
    // The list was filled from the kept list: the logo and the controls follow it.
    void ListRestored();
    void SetAllChecked(bool checked);
    void SelectAll();

    ListState State() const;
    // Brings the controls into line with the list (after every change of the list).
    void UpdateControls();
    QString LogText() const { return log_; }

signals:
    void controlsChanged(const ControlStates& states);
    void logoVisibleChanged(bool visible);
    // The file the preview should show (empty: none), and the total time text of an added file.
    void previewFileChanged(const QString& path);
    void totalTimeTextChanged(const QString& text);
    // One entry became selected alone: fill the settings boxes from it (nullptr: empty them).
    void entrySettingsRequested(TTree* entry);
    // The "Tracks" item below an entry was opened (double click or Enter): the entry is selected.
    void tracksRequested();
    void logAppended(const QString& text);
    // After an add command: the files that did not enter the list, each as "name: reason".
    void filesRefused(const QStringList& lines);
    // The preview player must stop (wait: true when the caller needs it stopped before going on).
    void stopPreviewRequested(bool wait);

private:
    // Add commands nest (a drop adds folders and files): the refusals are told once, at the end
    // of the outermost one.
    class AddCommand;
    bool AddOne(const QString& path, bool last);
    // Probes the files of an add command in one batch for AddOne; forgotten at the command's end.
    void ProbeAhead(const QStringList& paths);
    // Subtitle files beside the entry's video, as ticked items below it (one that cannot be read
    // says why and stays unticked).
    void OfferSubtitleFiles(const QModelIndex& entry);
    // One subtitle item below entry: ticked and in its SubtitleFiles when readable, else an
    // unticked item saying why (and a log line). Returns whether it is usable.
    bool AddSubtitleItem(const QModelIndex& entry, const QString& file);
    void Refuse(const QString& path, const QString& reason);
    void OnSelectionChanged();

    TaskListModel* model_;
    TaskListView* view_;
    ProbeFunction probe_;
    BatchProbeFunction batchProbe_;
    QHash<QString, ProbedFile> probedAhead_;
    ApplyDefaultProfileFunction applyDefaultProfile_;
    QString log_;
    int addDepth_ = 0;
    QStringList refused_;
};
