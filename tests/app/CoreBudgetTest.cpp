// Which steps of a batch run together and with how many threads, for mixes of encoders on
// machines of different sizes: the budget the program's batches and clipwright-cli share.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "BatchPlan.h"
#include "Concurrency.h"
#include "LibraryLoader.h"

namespace {

struct TSchedule {
    std::string together;  // the running steps each time some started, "0+1 | 1+2"
    std::string threads;   // each step's decoder threads, "auto" for the engine's choice
};

// Starts the steps in order as MayStart lets them, the earliest started ending first, as the
// controller and the command line do.
TSchedule Schedule(int setting, int cores, const std::vector<int>& stepCores)
{
    TSchedule schedule;
    std::vector<TStepNeed> needs(stepCores.size());
    std::deque<size_t> running;
    size_t next = 0;
    while (next < stepCores.size() || !running.empty()) {
        bool started = false;
        while (next < stepCores.size()) {
            std::vector<TStepNeed> busy;
            for (const size_t step : running)
                busy.push_back(needs[step]);
            const TStepNeed need = StepNeed(stepCores[next], cores, setting, running.empty() && next + 1 == stepCores.size());
            if (!MayStart(setting, cores, busy, need))
                break;
            EXPECT_EQ(need.threads.decoder, need.threads.scaler) << "step " << next;
            needs[next] = need;
            running.push_back(next++);
            started = true;
        }
        if (started) {
            std::string group;
            for (const size_t step : running)
                group += (group.empty() ? "" : "+") + std::to_string(step);
            schedule.together += (schedule.together.empty() ? "" : " | ") + group;
        }
        if (running.empty())
            break;  // nothing can start and nothing runs: a fault the expectations show
        running.pop_front();
    }
    for (const TStepNeed& need : needs)
        schedule.threads += (schedule.threads.empty() ? "" : " ")
            + (need.threads.decoder == 0 ? std::string("auto") : std::to_string(need.threads.decoder));
    return schedule;
}

}  // namespace

// "x" is a step whose encoder threads itself (it keeps every core busy), "1" a one-core step.
TEST(CoreBudget, StepsRunTogetherWhileTheirCoresFitInStartOrder)
{
    constexpr int x = 1000;  // more than any machine: StepNeed keeps it to the cores there are
    const struct {
        const char* name;
        int setting, cores;
        std::vector<int> steps;
        TSchedule expected;
    } cases[] = {
        {"one-core steps fill two cores", 0, 2, {1, 1, 1}, {"0+1 | 1+2", "1 1 1"}},
        {"a threading encoder runs alone", 0, 2, {x, 1, 1}, {"0 | 1+2", "auto 1 1"}},
        {"it waits for the running step and nothing passes it", 0, 2, {1, x, 1, 1}, {"0 | 1 | 2+3", "1 auto 1 1"}},
        {"the last step alone gets the engine's threads", 0, 2, {1, 1, x, 1}, {"0+1 | 2 | 3", "1 1 auto auto"}},
        {"a lone step is as it always was", 0, 2, {1}, {"0", "auto"}},
        {"one core: one at a time", 0, 1, {x, 1, 1}, {"0 | 1 | 2", "1 1 auto"}},
        {"four cores", 0, 4, {1, 1, 1, 1, 1, x}, {"0+1+2+3 | 1+2+3+4 | 5", "1 1 1 1 1 auto"}},
        {"threading encoders on eight cores", 0, 8, {x, x}, {"0 | 1", "auto auto"}},
        {"one at a time as chosen: the engine's threads", 1, 2, {1, 1, x}, {"0 | 1 | 2", "auto auto auto"}},
        {"a chosen count past the cores", 2, 2, {x, x, 1}, {"0+1 | 1+2", "auto auto 1"}},
        {"three as chosen on two cores", 3, 2, {1, 1, 1, 1}, {"0+1+2 | 1+2+3", "1 1 1 1"}},
        {"never more than four as chosen", 4, 8, {1, 1, 1, 1, 1}, {"0+1+2+3 | 1+2+3+4", "1 1 1 1 1"}},
    };
    for (const auto& c : cases) {
        const TSchedule schedule = Schedule(c.setting, c.cores, c.steps);
        EXPECT_EQ(schedule.together, c.expected.together) << c.name;
        EXPECT_EQ(schedule.threads, c.expected.threads) << c.name;
    }
}

// What a plan step keeps busy, from its real encoders: the budget's input.
TEST(CoreBudget, StepCoresFollowTheEncoders)
{
    ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries));
    const auto step = [](TStepRole role, const char* video, const char* audio, const char* file) {
        TPlanStep s;
        s.Role = role;
        s.Output.FileName = file;
        s.Output.VideoCodec = video;
        s.Output.AudioCodec = audio;
        return s;
    };
    const struct {
        TPlanStep step;
        int expected;
    } cases[] = {
        {step(TStepRole::Convert, "mpeg4", "libmp3lame", "a.avi"), 1},
        {step(TStepRole::Convert, "", "", "a.flv"), 1},
        {step(TStepRole::Convert, "wmv2", "wmav2", "a.wmv"), 1},
        {step(TStepRole::Convert, "libx264", "aac", "a.mp4"), 4},
        {step(TStepRole::GroupMember, "libx264", "aac", "m.mp4"), 4},
        {step(TStepRole::Convert, "libvpx-vp9", "libopus", "a.webm"), 4},
        {step(TStepRole::Join, "libx264", "aac", "j.mp4"), 1},  // a join copies what its members made
        {step(TStepRole::CopyJoin, "", "", "j.avi"), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StepCores(c.step, 4), c.expected) << c.step.Output.FileName << " " << c.step.Output.VideoCodec;
}
