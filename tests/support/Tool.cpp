// Tool runner: posix_spawn with pipes for standard output and error, read together through poll.
#include "Tool.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

// Starts programs from an argument vector and collects their exit status, output and error text.
// Command gathers the arguments, split by Words or verbatim by Arg, and RunTool spawns the child,
// drains both pipes and only then waits for it to exit. ReadFile and WriteFile move whole files as
// bytes.
extern char** environ;

namespace testsupport {

ToolRun RunTool(const std::vector<std::string>& argv)
{
    ToolRun run;
    if (argv.empty())
        return run;
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the started program; the copies dup2 makes
    // at 1 and 2 do not carry the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return run;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return run;
    }
    std::vector<char*> args;
    // The pointers refer to argv's own strings, which outlive the spawn call; the list must end in
    // a null pointer.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write ends have to close as well, or read would never report the end of output
    // and the loop below would not finish.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        run.err = argv[0] + ": cannot start";
        return run;
    }

    // Both pipes are drained together: a tool that fills one while we wait on the other would hang.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive without POLLIN; reading then returns 0, which is how a finished
            // pipe gets closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll ignores negative descriptors, so the finished pipe no longer wakes the loop
                // while the other still delivers.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Descriptors are still open here only when poll itself failed.
    for (const pollfd& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // posix_spawnp reports a missing program through exit status 127 of the child.
    if (run.status == 127 && run.err.empty())
        run.err = argv[0] + ": cannot start";
    return run;
}

std::vector<std::string> Words(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word being empty, so that '' yields an empty argument while repeated blanks
    // yield nothing.
    bool inWord = false;
    bool quoted = false;
    for (char c : text) {
        if (c == '\'') {
            // A quote only switches the mode and is dropped, even inside a word: title='Probe
            // Clip' becomes the one word title=Probe Clip.
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n')) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

Command& Command::Words(std::string_view text)
{
    for (std::string& w : testsupport::Words(text))
        argv_.push_back(std::move(w));
    return *this;
}

Command& Command::Arg(std::string value)
{
    argv_.push_back(std::move(value));
    return *this;
}

std::string Command::Text() const
{
    std::string text;
    for (const std::string& a : argv_) {
        if (!text.empty())
            text += ' ';
        // Empty arguments are quoted too, so they stay visible in the line.
        const bool plain = !a.empty() && a.find_first_of(" '\"\\$") == std::string::npos;
        text += plain ? a : "'" + a + "'";
    }
    return text;
}

Command Ffmpeg()
{
    // Words returns a reference to the temporary Command; the move takes over its arguments
    // instead of copying them.
    return std::move(Command("ffmpeg").Words("-nostdin -hide_banner -v error -y"));
}

Command Ffprobe()
{
    return std::move(Command("ffprobe").Words("-hide_banner -v error"));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    // The partial file lies beside its target, so the rename stays in one folder; the process id
    // keeps parallel test processes apart.
    const std::string partial = path + ".part" + std::to_string(::getpid());
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Flushing brings out write errors such as a full disk before the rename, so an existing
        // target is left as it was.
        if (!out.flush())
            return false;
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    return !error;
}

}  // namespace testsupport
