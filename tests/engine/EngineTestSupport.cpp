// Helpers of the engine tests.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

#include "LibraryLoader.h"

namespace enginetest {

namespace {

std::mutex logMutex;
std::vector<std::string> logLines;  // guarded by logMutex

// Once per process, also when tests convert on several threads at once.
void InstallLogCollector()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        TEngineLogger& logger = TEngineLogger::Instance();
        logger.SetTriggerEventInMainThread(false);
        logger.SetOnLog([](const void*, unsigned long, TLogLevel, const std::string& text) {
            std::lock_guard lock(logMutex);
            logLines.push_back(text);
        });
    });
}

}  // namespace

std::vector<uint8_t> FirstPictureRgb(const std::string& file)
{
    const std::string bytes = DecodeRaw(file, "-frames:v 1 -f rawvideo -pix_fmt rgb24");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TaskResult Convert(TCustomTask& task, const std::vector<std::string>& arguments)
{
    InstallLogCollector();
    EXPECT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries));
    TaskResult result;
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

TaskResult Convert(const std::vector<std::string>& arguments)
{
    TCustomTask task;
    return Convert(task, arguments);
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
