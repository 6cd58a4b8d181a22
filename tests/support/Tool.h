// Runs the ffmpeg and ffprobe tools (or any program) from an argument vector, without a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct ToolRun {
    int status = -1;   // exit status; -1 when the program could not start or died of a signal
    std::string out;   // standard output, bytes as written
    std::string err;   // standard error
    bool Ok() const { return status == 0; }
};

// Runs argv[0] (found through PATH) with the rest as its arguments, standard input closed.
ToolRun RunTool(const std::vector<std::string>& argv);

// Words of a fixed option text, split at blanks; single quotes keep blanks inside one word
// ("-metadata title='Probe Clip'"). Only for literal options: names of files go through Arg.
std::vector<std::string> Words(std::string_view text);

// A command line built in pieces: Words() for option texts, Arg() for one verbatim argument.
class Command {
public:
    explicit Command(std::string program) { argv_.push_back(std::move(program)); }
    Command& Words(std::string_view text);
    Command& Arg(std::string value);
    const std::vector<std::string>& Argv() const { return argv_; }
    ToolRun Run() const { return RunTool(argv_); }
    // The command as one line for failure messages (never run by a shell).
    std::string Text() const;

private:
    std::vector<std::string> argv_;
};

// "ffmpeg -nostdin -hide_banner -v error -y" and "ffprobe -hide_banner -v error", ready for more.
Command Ffmpeg();
Command Ffprobe();

std::string ReadFile(const std::string& path);
// Writes bytes under a private name and renames it into place, so readers never see half a file.
bool WriteFile(const std::string& path, const std::string& bytes);

}  // namespace testsupport
