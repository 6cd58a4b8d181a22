// Helper processes over socket pairs (a send to a dead helper fails instead of raising SIGPIPE).
// A helper holds a few files at once so it never waits for us; it answers in their order, so when it
// dies or stops answering the oldest unanswered file is the one it was reading, and the files
// queued behind that one go to a fresh helper.
#include "ProbeHelperPool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

struct TProbeHelperPool::THelper {
    pid_t pid = -1;
    int fd = -1;    // our end of the helper's standard input and output
    std::deque<size_t> jobs;  // files sent and not answered yet, oldest (the one it reads) first
    bool ready = false;       // said "ready": the time limit of its first file runs from then
    std::string answer;
    Clock::time_point deadline;  // of the oldest file in jobs
};

namespace {

using Helper = TProbeHelperPool::THelper;

// Files sent to a helper ahead of the one it reads: enough to hide the round trip.
constexpr size_t kFilesInFlight = 4;

// A socket end that is not one of the standard descriptors, so dup2 onto 0 and 1 really copies it.
int AboveStandard(int fd)
{
    if (fd > 2)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

bool Start(Helper& helper, const std::string& path)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    ends[0] = AboveStandard(ends[0]);
    ends[1] = AboveStandard(ends[1]);
    if (ends[0] < 0 || ends[1] < 0) {
        for (int fd : ends)
            if (fd >= 0)
                close(fd);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    // The program may block or ignore signals (termination handling); the helper must die of its own.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    const int failed = posix_spawn(&helper.pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (failed != 0) {
        close(ends[0]);
        helper.pid = -1;
        return false;
    }
    helper.fd = ends[0];
    return true;
}

void Stop(Helper& helper)
{
    if (helper.pid > 0) {
        kill(helper.pid, SIGKILL);
        while (waitpid(helper.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (helper.fd >= 0)
        close(helper.fd);
    helper = Helper{};
}

// Closes the helper's input so it ends by itself; killed when it has not after a second.
void Finish(Helper& helper)
{
    if (helper.pid <= 0)
        return;
    shutdown(helper.fd, SHUT_WR);
    for (int wait = 0; wait < 100; ++wait) {
        if (waitpid(helper.pid, nullptr, WNOHANG) == helper.pid) {
            helper.pid = -1;
            break;
        }
        usleep(10000);
    }
    Stop(helper);
}

bool Send(Helper& helper, const std::string& line)
{
    size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = send(helper.fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

TProbeSummary Failed(const char* text)
{
    TProbeSummary summary;
    summary.Failure = text;
    return summary;
}

// The answer's length when it holds a whole one (it ends with the line "end"), else 0.
size_t WholeAnswer(const std::string& answer)
{
    if (answer.rfind("end\n", 0) == 0)
        return 4;
    const size_t end = answer.find("\nend\n");
    return end == std::string::npos ? 0 : end + 5;
}

}  // namespace

TProbeHelperPool::TProbeHelperPool(TSettings settings) : settings_(std::move(settings))
{
    helpers_.resize(size_t(std::max(1, settings_.MaxHelpers)));
}

TProbeHelperPool::~TProbeHelperPool()
{
    for (Helper& helper : helpers_)
        Finish(helper);
}

int TProbeHelperPool::RunningHelpers() const
{
    return int(std::count_if(helpers_.begin(), helpers_.end(), [](const Helper& helper) { return helper.pid > 0; }));
}

std::vector<TProbeSummary> TProbeHelperPool::ProbeAll(
    const std::vector<std::string>& paths, const Fallback& fallback, const std::function<void()>& idle)
{
    std::vector<TProbeSummary> results(paths.size());
    // A helper kept from an earlier call may have ended since (killed from outside): start afresh
    // rather than blame a file it never read.
    for (Helper& helper : helpers_)
        if (helper.pid > 0 && waitpid(helper.pid, nullptr, WNOHANG) == helper.pid) {
            helper.pid = -1;
            Stop(helper);
        }
    // No more helpers than files: a single file does not start every helper.
    const size_t used = std::min(helpers_.size(), std::max<size_t>(paths.size(), 1));
    std::vector<Helper*> running;
    for (size_t i = 0; i < helpers_.size(); ++i)
        if (i < used || helpers_[i].pid > 0)
            running.push_back(&helpers_[i]);
    std::deque<size_t> waiting;  // files no helper holds, in order
    for (size_t job = 0; job < paths.size(); ++job)
        waiting.push_back(job);
    size_t done = 0;
    std::vector<bool> settled(paths.size(), false);
    const auto answer = [&](size_t job, TProbeSummary summary) {
        results[job] = std::move(summary);
        settled[job] = true;
        ++done;
    };
    // The helper is ended, the file it was reading gets the reason and the files queued behind it
    // go back to the front of the waiting files for a fresh helper.
    const auto fail = [&](Helper& helper, const char* reason) {
        std::deque<size_t> jobs = std::move(helper.jobs);
        Stop(helper);
        if (jobs.empty())
            return;  // it wrote when it held no file: nothing to blame
        answer(jobs.front(), Failed(reason));
        jobs.pop_front();
        waiting.insert(waiting.begin(), jobs.begin(), jobs.end());
    };
    // Takes what the helper wrote: "ready" first, then whole answers, each for its oldest file.
    // False when the helper was ended (it died, or wrote what cannot be read).
    const auto readAnswers = [&](Helper& helper) {
        char chunk[65536];
        const ssize_t n = read(helper.fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        if (n <= 0) {
            fail(helper, ProbeCrashedText);  // its output ended with a file unanswered: it died
            return false;
        }
        helper.answer.append(chunk, size_t(n));
        if (!helper.ready) {
            if (helper.answer.find('\n') == std::string::npos)
                return true;
            if (helper.answer.rfind("ready\n", 0) != 0) {
                fail(helper, ProbeGarbledText);
                return false;
            }
            helper.answer.erase(0, 6);
            helper.ready = true;
            helper.deadline = Clock::now() + settings_.TimeLimit;
        }
        while (const size_t length = WholeAnswer(helper.answer)) {
            TProbeSummary summary;
            if (helper.jobs.empty() || !ParseSummary(helper.answer.substr(0, length), summary)) {
                fail(helper, ProbeGarbledText);
                return false;
            }
            helper.answer.erase(0, length);
            answer(helper.jobs.front(), std::move(summary));
            helper.jobs.pop_front();
            helper.deadline = Clock::now() + settings_.TimeLimit;
        }
        return true;
    };

    while (done < paths.size()) {
        for (Helper* each : running) {
            Helper& helper = *each;
            while (helper.jobs.size() < kFilesInFlight && !waiting.empty()) {
                const size_t job = waiting.front();
                waiting.pop_front();
                if (helper.pid <= 0 && !Start(helper, settings_.HelperPath)) {
                    answer(job, fallback(paths[job]));
                    continue;
                }
                if (helper.jobs.empty())
                    helper.deadline = Clock::now() + (helper.ready ? settings_.TimeLimit : settings_.StartLimit);
                helper.jobs.push_back(job);
                if (!Send(helper, EscapeLine(paths[job]) + "\n")) {
                    fail(helper, ProbeCrashedText);  // it died reading the oldest of its files
                    break;
                }
            }
        }
        if (done == paths.size())
            break;

        std::vector<pollfd> watched;
        std::vector<Helper*> owners;
        Clock::time_point nearest = Clock::now() + std::chrono::milliseconds(50);
        for (Helper* helper : running) {
            if (helper->jobs.empty())
                continue;
            watched.push_back({helper->fd, POLLIN, 0});
            owners.push_back(helper);
            nearest = std::min(nearest, helper->deadline);
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now()).count();
        if (poll(watched.data(), watched.size(), int(std::max<long long>(0, wait))) < 0 && errno != EINTR)
            break;  // cannot happen with valid descriptors; the rest are refused below

        for (size_t i = 0; i < watched.size(); ++i) {
            Helper& helper = *owners[i];
            if (watched[i].revents != 0 && !readAnswers(helper))
                continue;  // the helper was ended
            // Also while it writes: a helper that trickles bytes without an end is stuck too.
            if (!helper.jobs.empty() && Clock::now() >= helper.deadline)
                fail(helper, helper.ready ? ProbeHungText : ProbeNotStartedText);
        }
        if (idle)
            idle();
    }
    if (done < paths.size())  // after a failed poll: the helpers' state is unknown
        for (Helper& helper : helpers_)
            Stop(helper);
    // Only after a failed poll. Not probed here: the file may be the one that crashes.
    for (size_t job = 0; job < paths.size(); ++job)
        if (!settled[job])
            results[job] = Failed("The probe helper could not be watched");
    return results;
}
