// ITaskOwner: what a converter task needs from the component that runs it, so that the task
// does not reach into the converter itself.
#pragma once

#include <string>

#include "ConverterOptions.h"
#include "TaskEvents.h"

class TTask;

class ITaskOwner {
public:
    // All called in the task's own thread.
    virtual void HookFrame(TTask& task, THookInfo& info) = 0;
    virtual bool WantsPreviewBitmaps() const = 0;
    virtual void ReportPreview(TTask& task, const TPreviewInfo& info) = 0;
    virtual void ReportProgress(TTask& task, const TProgressInfo& info, const std::string& line) = 0;
    // Once per task, after its last report.
    virtual void TaskEnded(TTask& task) = 0;

protected:
    ~ITaskOwner() = default;
};
