// TEffectsHook: the conversion's side of the effects. The job builder hands it one plain effect
// record per engine task before the batch starts; the engine's frame hook then calls Process on
// the task's worker thread for every decoded frame. It never reads the task list.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FilmReader.h"
#include "FrameEffects.h"

class TEffectsHook {
public:
    TEffectsHook();
    ~TEffectsHook();

    // Main thread, before a batch: opens the Old Film texture (false with FilmFailure when it
    // cannot be read).
    bool OpenFilm(const std::string& fileName);
    std::string FilmFailure() const;
    // Main thread, while no task runs: the records by engine task index. Tasks beyond the list
    // have no effects. The Old Film lines and random sources start afresh.
    void SetJobs(std::vector<TEffectJob> jobs);
    // Main thread, for a task given to the engine while others run: only that task's record and
    // state change, the others' pictures go on as they were.
    void SetJob(int task, TEffectJob job);

    enum class TResult {
        Changed,    // the frame was processed: write it back
        Unchanged,  // nothing to do for this frame
        NoEffects,  // nothing to do for this task at all: stop hooking it
    };
    // Any worker thread; frame is the task's decoded picture at its own size.
    TResult Process(int task, Bitmap& frame);

private:
    struct TTaskState {
        TEffectState effects;
        Bitmap area;
    };

    mutable std::mutex lock_;  // guards everything below; tasks of one batch may run at once
    std::vector<TEffectJob> jobs_;
    std::vector<std::unique_ptr<TTaskState>> states_;
    TFilmReader film_;  // shared by the batch's tasks, which take its pictures in turn
    unsigned seed_ = 0;
};
