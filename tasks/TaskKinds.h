// What a task-list node is and where a batch stands, as enums, so that no code reads them back out
// of display texts. The marker texts are the list's own words for the tools.
#pragma once

#include <QString>
#include <QtGlobal>

struct TTree;

// Names a list entry for as long as the list is kept, also across runs of the program once the
// list is saved: ids are never reused.
using TEntryId = qint64;

// A node of the task list. Entries are top-level files or merged groups; below an entry hang its
// group members or tool markers, and below a marker its read-only description lines.
enum class TNodeKind : int {
    Entry,
    Member,
    EffectMarker,
    MergeMarker,
    ClipMarker,
    CropMarker,
    Description,
    SubtitleFile,  // a subtitle file beside the entry's video; ticked, it goes into the output
    Tracks,        // the entry's choice of audio and subtitle tracks; opens the Advanced dialog
};

bool IsToolMarker(TNodeKind kind);
// "Effect", "Merge", "Clip", "Crop"; empty for the other kinds.
QString MarkerText(TNodeKind kind);
// A marker record: its kind and its text.
TTree MarkerRecord(TNodeKind kind);
// A description line below a marker ("Start Time = 00:00:01").
TTree DescriptionRecord(const QString& text);
// A subtitle file item below an entry: its path and the line the list shows for it.
TTree SubtitleFileRecord(const QString& path, const QString& text);
// The "Tracks" item below an entry (the list draws its text from the entry's choice).
TTree TracksRecord();

// Where an entry stands in the batch. None: it has no profile yet, so it cannot be converted.
enum class TEntryState : int { None, Ready, Waiting, Converting, Done, Failed, Stopped };

// The "States" column's text: "---", "Ready", "Waiting", "Converting", "Done", "Failed: <reason>",
// "Stopped". A merged group that is done reads "Done" too: how it was joined (its reason) goes in
// the row's tooltip and the log.
QString EntryStateText(TEntryState state, const QString& reason);
// An entry a batch converts when it is checked: ready, or failed before and tried again.
bool WaitsForConversion(TEntryState state);

// Whether the handlers of a batch act on engine events: Running from the start of a batch until
// its finish or its window closes; Closing once the program is going away.
enum class TRunMarker : int { Closing = -1, Idle = 0, Running = 1 };

// The progress window's batch: the start/pause button shows "Start", "Pause", "Resume" or
// "Finish" for these.
enum class TBatchState { Idle, Running, Paused, Finished };
QString StartPauseCaption(TBatchState state);

// Which pass of a batch runs: the first pass of every checked entry, then the join pass of merged
// groups. Stopped: the user stopped the batch, so no join pass may follow.
enum class TBatchPass { First, Join, Stopped };
