// What a task-list node is and where a batch stands, as enums, so that no code reads them back out
// of display texts. The marker texts are the list's own words for the tools.
#pragma once

#include <QString>

struct TTree;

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
};

bool IsToolMarker(TNodeKind kind);
// "Effect", "Merge", "Clip", "Crop"; empty for the other kinds.
QString MarkerText(TNodeKind kind);
// A marker record: its kind and its text.
TTree MarkerRecord(TNodeKind kind);
// A description line below a marker ("Start Time = 00:00:01").
TTree DescriptionRecord(const QString& text);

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
