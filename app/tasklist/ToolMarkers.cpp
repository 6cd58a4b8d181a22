// Tool markers below task-list entries.
#include "ToolMarkers.h"

#include "TTree.h"
#include "TaskListModel.h"

// Clears out every direct child of the given kind first, so repeated calls leave one marker
// instead of stacking them.
QModelIndex PutToolMarker(TaskListModel& model, const QModelIndex& entry, TNodeKind kind, const QStringList& lines)
{
    // Runs backwards because removing a row shifts only those after it, already visited.
    for (int row = model.rowCount(entry) - 1; row >= 0; --row) {
        const QModelIndex child = model.index(row, 0, entry);
        if (model.Record(child)->Kind == kind)
            model.RemoveEntry(child);
    }
    const QModelIndex marker = model.AddChild(entry, MarkerRecord(kind), true);
    for (const QString& line : lines)
        model.AddChild(marker, DescriptionRecord(line), false);
    return marker;
}
