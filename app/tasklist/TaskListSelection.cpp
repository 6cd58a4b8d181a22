// TaskListSelection: the view's selected rows as profile-side nodes, in list order.
#include "TaskListSelection.h"

#include <algorithm>

#include "TaskListModel.h"
#include "TaskListView.h"

namespace {

// Position of an entry in the list as shown, top to bottom.
std::vector<int> PathOf(const QModelIndex& index)
{
    std::vector<int> path;
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        path.insert(path.begin(), i.row());
    return path;
}

}  // namespace

std::vector<TEntrySelection::Node> TaskListSelection::SelectedNodes() const
{
    QModelIndexList rows = view_.selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return PathOf(a) < PathOf(b); });
    std::vector<Node> nodes;
    for (const QModelIndex& row : rows)
        nodes.push_back({model_.Record(row), model_.Record(model_.TopLevel(row))});
    return nodes;
}

void TaskListSelection::RepaintList()
{
    for (int row = 0; row < model_.EntryCount(); ++row)
        model_.Refresh(model_.index(row, 0));
    view_.viewport()->update();
    if (repaint_)
        repaint_();
}
