// Helpers of the engine tests.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>

#include <unistd.h>

#include "LibraryLoader.h"

namespace enginetest {

namespace {

std::mutex logMutex;
std::vector<std::string> logLines;  // guarded by logMutex

void InstallLogCollector()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    TEngineLogger& logger = TEngineLogger::Instance();
    logger.SetTriggerEventInMainThread(false);
    logger.SetOnLog([](const void*, unsigned long, TLogLevel, const std::string& text) {
        std::lock_guard lock(logMutex);
        logLines.push_back(text);
    });
}

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::map<std::string, std::string> ParseSection(std::istringstream& in, const std::string& end)
{
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line) && line != end) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

}  // namespace

std::string TempFolder(const std::string& name)
{
    const auto folder = std::filesystem::temp_directory_path() /
        ("cw_engine_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

int Shell(const std::string& command, std::string* output)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output)
            output->append(buffer, n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void MakeFixture(const std::string& arguments)
{
    ASSERT_EQ(Shell("ffmpeg -nostdin -v error -y " + arguments + " 2>&1"), 0) << arguments;
}

std::map<std::string, std::string> ProbedFile::Stream(const std::string& kind) const
{
    for (const auto& s : streams)
        if (s.count("codec_type") && s.at("codec_type") == kind)
            return s;
    return {};
}

ProbedFile Probe(const std::string& file, bool countFrames)
{
    std::string text;
    Shell(std::string("ffprobe -v error ") + (countFrames ? "-count_frames -count_packets " : "") +
        "-show_streams -show_format " + Quote(file), &text);
    ProbedFile probed;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "[STREAM]")
            probed.streams.push_back(ParseSection(in, "[/STREAM]"));
        else if (line == "[FORMAT]")
            probed.format = ParseSection(in, "[/FORMAT]");
    }
    return probed;
}

std::vector<double> PacketTimes(const std::string& file, const std::string& kind)
{
    std::string text;
    Shell("ffprobe -v error -select_streams " + std::string(kind == "video" ? "v:0" : "a:0") +
        " -show_entries packet=dts_time -of csv=p=0 " + Quote(file), &text);
    std::vector<double> times;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line != "N/A")
            times.push_back(std::stod(line));
    return times;
}

std::vector<uint8_t> FirstPictureRgb(const std::string& file)
{
    std::string bytes;
    Shell("ffmpeg -nostdin -v error -i " + Quote(file) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -", &bytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TaskResult Convert(const std::vector<std::string>& arguments)
{
    InstallLogCollector();
    EXPECT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries));
    TaskResult result;
    TCustomTask task;
    bool join = false;
    try {
        for (size_t i = 0; i < arguments.size(); ++i) {
            const std::string& arg = arguments[i];
            bool ok = true;
            if (arg == "-i") {
                ok = task.OpenInput(arguments.at(++i));
            } else if (arg == "-join") {
                join = true;
            } else if (arg.size() > 1 && arg[0] == '-') {
                task.ApplyOption(arg.substr(1), arguments.at(++i));
            } else {
                ok = task.OpenOutput(arg, join) >= 0;
                join = false;
            }
            if (!ok) {
                result.error = task.ErrorText();
                return result;
            }
        }
    } catch (const std::exception& e) {
        result.error = e.what();
        return result;
    }
    result.opened = true;
    task.Run();
    result.completed = task.Completed();
    result.failed = task.Failed();
    result.failure = task.FailureText();
    result.dups = task.DupCount();
    result.drops = task.DropCount();
    return result;
}

std::vector<std::string> TakeLogLines()
{
    std::lock_guard lock(logMutex);
    std::vector<std::string> lines;
    lines.swap(logLines);
    return lines;
}

bool LogContains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

}  // namespace enginetest
