// TEngineLogger: collects engine messages and library log lines by level and hands each complete
// line to OnLog, in the main thread when asked to. The level is the process's, unless a task
// gives its own: its messages pass by that level, and so do library lines from its threads.
#pragma once

#include <cstdarg>
#include <functional>
#include <atomic>
#include <map>
#include <optional>
#include <vector>
#include <mutex>
#include <string>
#include <thread>

enum TLogLevel : int {
    llQuiet = 0,
    llPanic = 1,
    llFatal = 2,
    llError = 3,
    llWarning = 4,
    llInfo = 5,
    llVerbose = 6,
    llDebug = 7,
};

// Library level numbers (quiet -8, panic 0, ... debug 48) to and from TLogLevel.
TLogLevel LibraryLevelToLogLevel(int libraryLevel);
int LogLevelToLibraryLevel(TLogLevel level);
const char* LogLevelName(TLogLevel level);
// "quiet" ... "debug" in any case, or a library level number; false when neither.
bool LogLevelByName(const std::string& name, TLogLevel* level);

// While it lives, messages and library lines from the constructing thread pass by the given level
// instead of the process-wide one: a task's threads hold one with the task's level. Scopes nest;
// an empty level leaves the thread as it was. Lives and dies in one thread.
class TLogLevelScope {
public:
    explicit TLogLevelScope(std::optional<TLogLevel> level);
    ~TLogLevelScope();
    TLogLevelScope(const TLogLevelScope&) = delete;
    TLogLevelScope& operator=(const TLogLevelScope&) = delete;

private:
    int previous_;
};

struct TLogInfo {
    const void* Sender = nullptr;
    unsigned long ThreadId = 0;
    TLogLevel LogLevel = llQuiet;
    std::string LogMsg;
};

// Sender, thread id, level, line.
using TLogEvent = std::function<void(const void*, unsigned long, TLogLevel, const std::string&)>;

class TEngineLogger {
public:
    static TEngineLogger& Instance();

    // The process-wide level, for code without a task of its own.
    TLogLevel LogLevel() const;
    void SetLogLevel(TLogLevel level);
    // "quiet" ... "debug" in any case, or a library level number; false when neither.
    bool SetLogLevelByName(const std::string& name);
    int LibraryLevel() const;
    // The level this thread's messages and library lines pass by: its scope's, else the process's.
    TLogLevel ThreadLogLevel() const;

    bool TriggerEventInMainThread() const;
    void SetTriggerEventInMainThread(bool value);
    void SetOnLog(TLogEvent handler);

    // By the calling thread's level.
    void Log(const void* sender, TLogLevel level, const std::string& text);
    // By the given level (a task's, from whichever thread the task logs).
    void LogAt(TLogLevel threshold, const void* sender, TLogLevel level, const std::string& text);
    void LogFormat(const void* sender, TLogLevel level, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // Called by the loader once libavutil is bound: routes library messages into the collector.
    void InstallLibraryCallback();

    // The library callback: collects partial messages per thread and emits complete lines.
    void CollectLibraryMessage(const void* context, int libraryLevel, const char* format, va_list args);

    // Current thread's id as reported in TLogInfo.
    static unsigned long CurrentThreadId();

private:
    TEngineLogger() = default;
    // Library lines never wait for the main thread: the thread that logs may be one the main
    // thread is waiting for inside the library.
    void Deliver(const void* sender, unsigned long threadId, TLogLevel level, const std::string& text,
        bool wait = true);

    mutable std::mutex mutex_;          // guards logLevel_, trigger_, onLog_
    TLogLevel logLevel_ = llInfo;
    bool trigger_ = true;
    TLogEvent onLog_;

    std::mutex linesMutex_;             // guards pending_
    std::map<unsigned long, std::string> pending_;  // unfinished line of each thread
};
