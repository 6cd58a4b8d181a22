// The conversion's effects hook.
#include "EffectsHook.h"

#include <chrono>

// Keeps one effect record and one lazily built state per task, in two vectors of equal length
// indexed by task number. Setting a record clamps its values and drops the state; the first frame
// with work to do builds it anew. One mutex covers it all, so frames of different tasks are
// processed one at a time.
TEffectsHook::TEffectsHook() = default;
TEffectsHook::~TEffectsHook() = default;

bool TEffectsHook::OpenFilm(const std::string& fileName)
{
    std::lock_guard guard(lock_);
    return film_.Open(fileName);
}

std::string TEffectsHook::FilmFailure() const
{
    std::lock_guard guard(lock_);
    return film_.LastFailure();
}

void TEffectsHook::SetJobs(std::vector<TEffectJob> jobs)
{
    std::lock_guard guard(lock_);
    for (TEffectJob& job : jobs)
        job.Values = ClampedValues(job.Values);
    jobs_ = std::move(jobs);
    states_.clear();
    states_.resize(jobs_.size());
    film_.Rewind();
    seed_ = unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
}

void TEffectsHook::SetJob(int task, TEffectJob job)
{
    if (task < 0)
        return;
    std::lock_guard guard(lock_);
    // Both vectors grow together: task 5 on a list of 2 makes both 6 long, with entries 2 to 4
    // default-made.
    if (jobs_.size() <= size_t(task)) {
        jobs_.resize(size_t(task) + 1);
        states_.resize(size_t(task) + 1);
    }
    job.Values = ClampedValues(job.Values);
    jobs_[size_t(task)] = std::move(job);
    states_[size_t(task)].reset();
}

TEffectsHook::TResult TEffectsHook::Process(int task, Bitmap& frame)
{
    std::lock_guard guard(lock_);
    if (task < 0 || task >= int(jobs_.size()))
        return TResult::NoEffects;
    const TEffectJob& job = jobs_[size_t(task)];
    if (!job.On || job.Values.AllZero())
        return TResult::NoEffects;
    std::unique_ptr<TTaskState>& state = states_[size_t(task)];
    if (!state) {
        state = std::make_unique<TTaskState>();
        state->effects.Random.Seed(seed_ + unsigned(task));
        // Chosen once per state, so a film opened later reaches this task only after its state is
        // reset.
        state->effects.Film = film_.IsOpen() ? &film_ : nullptr;
    }
    return ApplyEffectJob(frame, job, state->effects, state->area) ? TResult::Changed : TResult::Unchanged;
}
