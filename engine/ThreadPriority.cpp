// Worker-thread priority through per-thread niceness and the idle scheduling class.
#include "ThreadPriority.h"

#include <algorithm>
#include <cerrno>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

void ApplyThreadPriority(TThreadPriority priority)
{
    if (priority == tpIdle) {
        sched_param param{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
        return;
    }
    static const int niceness[] = {19, 10, 5, 0, -5, -10, -15};
    // On Linux the niceness of a thread id applies to that thread alone.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness[priority]);
}

void LowerThreadPriority(int steps)
{
    if (sched_getscheduler(0) == SCHED_IDLE)
        return;
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    if (now == -1 && errno != 0)
        return;
    setpriority(PRIO_PROCESS, self, std::min(19, now + steps));
}
