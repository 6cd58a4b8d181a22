// Worker-thread priority through per-thread niceness and the idle scheduling class.
#include "ThreadPriority.h"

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
