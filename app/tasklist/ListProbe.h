// What the task list learns of a file from the main window's probe: opens it, reads the report
// and the stream counts, and closes it again.
#pragma once

#include "TaskListController.h"

class TAVProbe;

ProbedFile ProbeForList(TAVProbe& probe, const QString& path);
