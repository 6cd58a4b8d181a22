// The list ends of the Merge and Clip commands: reading the grouping into the Merge dialog's lists,
// rebuilding the list from them after "OK" (Cancel needs nothing: the list is never touched
// before "OK"), and the "Clip" item of a clipped entry.
#pragma once

#include <QModelIndex>

#include <functional>

#include "MergeBoard.h"
#include "TTree.h"
#include "TaskListController.h"

class TaskListModel;

struct MergeOpening {
    bool ok = false;                 // false: a group without a name stops the command
    QList<TMergeItem> files;
    QList<TMergeGroup> groups;
    QList<TTree> savedGroups;        // whole records of the groups that exist now
};
MergeOpening ReadMergeOpening(const TaskListModel& model);

struct MergeHooks {
    TaskListController::ProbeFunction probe;
    // Applies the default profile to a top-level entry (it is selected first when select is true).
    std::function<void(const QModelIndex& entry, bool select)> applyDefaultProfile;
};
// Rebuilds the list: files that went into a group and all groups go; files that came out of a
// group come back with their probe data; then every group, restored ones with their profile and
// effects, with fresh member entries. Returns the last entry created new (invalid when none).
QModelIndex ApplyMerge(TaskListModel& model, const MergeBoard& board, const MergeOpening& opening, const MergeHooks& hooks);

// Marks a top-level entry clipped to its ClipStart..ClipEnd: ClipOn, the estimate for the clip's
// length, and one "Clip" item (replacing an old one) with its start, end and length lines.
void ApplyClip(TaskListModel& model, const QModelIndex& entry);
// "StartTime = ...", "EndTime   = ...", "TotalTime = ...".
QStringList ClipLines(const TTree& entry);
