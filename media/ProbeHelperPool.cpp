// Helper processes over socket pairs (a send to a dead helper fails instead of raising SIGPIPE),
// one file at a time each, so a helper that dies or stops answering names its file.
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

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Helper {
    pid_t pid = -1;
    int fd = -1;    // our end of the helper's standard input and output
    int job = -1;   // index of the file it reads, -1 when idle
    bool ready = false;  // said "ready": the time limit of its file runs from then
    std::string answer;
    Clock::time_point deadline;
};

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
    helper.answer.clear();
    helper.job = -1;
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

std::vector<TProbeSummary> TProbeHelperPool::ProbeAll(
    const std::vector<std::string>& paths, const Fallback& fallback, const std::function<void()>& idle) const
{
    std::vector<TProbeSummary> results(paths.size());
    std::vector<Helper> helpers(size_t(std::clamp<long>(long(paths.size()), 0, std::max(1, settings_.MaxHelpers))));
    size_t next = 0, done = 0;
    std::vector<bool> settled(paths.size(), false);
    const auto answer = [&](size_t job, TProbeSummary summary) {
        results[job] = std::move(summary);
        settled[job] = true;
        ++done;
    };
    // The helper is ended and its file gets the reason; a fresh helper takes the next file.
    const auto fail = [&](Helper& helper, const char* reason) {
        const size_t job = size_t(helper.job);
        Stop(helper);
        answer(job, Failed(reason));
    };

    while (done < paths.size()) {
        for (Helper& helper : helpers) {
            while (helper.job < 0 && next < paths.size()) {
                const size_t job = next++;
                if (helper.pid <= 0 && !Start(helper, settings_.HelperPath)) {
                    answer(job, fallback(paths[job]));
                    continue;
                }
                helper.job = int(job);
                helper.deadline = Clock::now() + (helper.ready ? settings_.TimeLimit : settings_.StartLimit);
                if (!Send(helper, EscapeLine(paths[job]) + "\n"))
                    fail(helper, ProbeCrashedText);
            }
        }
        if (done == paths.size())
            break;

        std::vector<pollfd> watched;
        std::vector<Helper*> owners;
        Clock::time_point nearest = Clock::now() + std::chrono::milliseconds(50);
        for (Helper& helper : helpers) {
            if (helper.job < 0)
                continue;
            watched.push_back({helper.fd, POLLIN, 0});
            owners.push_back(&helper);
            nearest = std::min(nearest, helper.deadline);
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now()).count();
        if (poll(watched.data(), watched.size(), int(std::max<long long>(0, wait))) < 0 && errno != EINTR)
            break;  // cannot happen with valid descriptors; the rest are refused below

        for (size_t i = 0; i < watched.size(); ++i) {
            Helper& helper = *owners[i];
            if (watched[i].revents != 0) {
                char chunk[65536];
                const ssize_t n = read(helper.fd, chunk, sizeof chunk);
                if (n > 0) {
                    helper.answer.append(chunk, size_t(n));
                    if (!helper.ready && helper.answer.find('\n') != std::string::npos) {
                        if (helper.answer.rfind("ready\n", 0) != 0) {
                            fail(helper, ProbeGarbledText);
                            continue;
                        }
                        helper.answer.erase(0, 6);
                        helper.ready = true;
                        helper.deadline = Clock::now() + settings_.TimeLimit;
                    }
                    if (const size_t length = helper.ready ? WholeAnswer(helper.answer) : 0) {
                        TProbeSummary summary;
                        if (!ParseSummary(helper.answer.substr(0, length), summary)) {
                            fail(helper, ProbeGarbledText);
                            continue;
                        }
                        helper.answer.erase(0, length);
                        answer(size_t(helper.job), std::move(summary));
                        helper.job = -1;
                        continue;
                    }
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    fail(helper, ProbeCrashedText);  // its output ended with the file unanswered: it died
                    continue;
                }
            }
            // Also while it writes: a helper that trickles bytes without an end is stuck too.
            if (Clock::now() >= helper.deadline)
                fail(helper, helper.ready ? ProbeHungText : ProbeNotStartedText);
        }
        if (idle)
            idle();
    }
    for (Helper& helper : helpers)
        Finish(helper);
    // Only after a failed poll. Not probed here: the file may be the one that crashes.
    for (size_t job = 0; job < paths.size(); ++job)
        if (!settled[job])
            results[job] = Failed("The probe helper could not be watched");
    return results;
}
