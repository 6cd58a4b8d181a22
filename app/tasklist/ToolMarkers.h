// The item a tool leaves below an entry ("Effect", "Crop" ...) with its description lines.
#pragma once

#include <QModelIndex>
#include <QStringList>

#include "TaskKinds.h"

class TaskListModel;

// Removes the entry's marker of this kind (with its lines) and appends a new, checked one with
// the lines below it. Returns the new marker.
QModelIndex PutToolMarker(TaskListModel& model, const QModelIndex& entry, TNodeKind kind, const QStringList& lines);
