// The task list's selection as the profile side sees it: selected nodes in list order, each with
// the top-level entry that owns it.
#pragma once

#include <functional>

#include "ProfileController.h"

class TaskListModel;
class TaskListView;

class TaskListSelection : public TEntrySelection {
public:
    TaskListSelection(TaskListModel& model, TaskListView& view, std::function<void()> repaint)
        : model_(model), view_(view), repaint_(std::move(repaint)) {}

    std::vector<Node> SelectedNodes() const override;
    void RepaintList() override;

private:
    TaskListModel& model_;
    TaskListView& view_;
    std::function<void()> repaint_;
};
