// Engine log: level filter, per-thread line collection of library messages, delivery to OnLog.
#include "EngineLog.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "Dispatcher.h"
#include "MediaApi.h"
#include "TextFormat.h"

namespace {

// Filters log messages by level and hands them to one handler. Engine text enters through Log or
// LogAt and goes on to Deliver; library text enters through LibraryCallback, is cut into whole
// lines per thread by CollectLibraryMessage and then leaves the same way. A thread's own level,
// set by TLogLevelScope, comes before the process-wide one, which is held twice: as logLevel_
// under mutex_ and as this atomic library number, read without that lock. Library text arrives
// only after InstallLibraryCallback has run.
std::atomic<int> currentLibraryLevel{AV_LOG_INFO};
// The level of the innermost TLogLevelScope of this thread; -1: none.
thread_local int threadLevel = -1;

void LibraryCallback(void* context, int level, const char* format, va_list args)
{
    TEngineLogger::Instance().CollectLibraryMessage(context, level, format, args);
}

}  // namespace

TLogLevel LibraryLevelToLogLevel(int libraryLevel)
{
    // Numbers between the named levels fall to the more severe name: 30 gives 30 / 8 + 1 = 4,
    // llWarning, and 47 gives 6, llVerbose.
    if (libraryLevel < AV_LOG_QUIET)
        return llQuiet;
    if (libraryLevel >= AV_LOG_DEBUG)
        return llDebug;
    // Division truncates toward zero, so -8 maps to 0 (quiet) and 0..7 to panic.
    return TLogLevel(libraryLevel / 8 + 1);
}

int LogLevelToLibraryLevel(TLogLevel level)
{
    return (int(level) - 1) * 8;
}

const char* LogLevelName(TLogLevel level)
{
    static const char* const names[] = {"quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug"};
    return names[std::clamp(int(level), 0, 7)];
}

bool LogLevelByName(const std::string& name, TLogLevel* level)
{
    static const std::pair<const char*, int> names[] = {{"quiet", -8}, {"panic", 0}, {"fatal", 8},
        {"error", 16}, {"warning", 24}, {"info", 32}, {"verbose", 40}, {"debug", 48}};
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [text, number] : names) {
        if (lower == text) {
            *level = LibraryLevelToLogLevel(number);
            return true;
        }
    }
    char* end = nullptr;
    const long number = std::strtol(name.c_str(), &end, 10);
    // For an empty string strtol leaves end at the terminator, as it does after a full number, so
    // that case is tested apart; "24x" stops at the x and is refused.
    if (name.empty() || *end != '\0')
        return false;
    *level = LibraryLevelToLogLevel(int(std::clamp(number, -1000L, 1000L)));
    return true;
}

TLogLevelScope::TLogLevelScope(std::optional<TLogLevel> level) : previous_(threadLevel)
{
    if (level)
        threadLevel = int(*level);
}

TLogLevelScope::~TLogLevelScope()
{
    threadLevel = previous_;
}

TEngineLogger& TEngineLogger::Instance()
{
    static TEngineLogger logger;
    return logger;
}

unsigned long TEngineLogger::CurrentThreadId()
{
    return static_cast<unsigned long>(::gettid());
}

TLogLevel TEngineLogger::LogLevel() const
{
    std::lock_guard lock(mutex_);
    return logLevel_;
}

void TEngineLogger::SetLogLevel(TLogLevel level)
{
    {
        std::lock_guard lock(mutex_);
        if (level == logLevel_)
            return;
        logLevel_ = level;
    }
    // The pointer is null until libavutil is bound; a level set before that stays in logLevel_,
    // from which InstallLibraryCallback later derives the library's number.
    if (ff::av_log_set_level) {
        currentLibraryLevel = LogLevelToLibraryLevel(level);
        ff::av_log_set_level(currentLibraryLevel);
    }
}

bool TEngineLogger::SetLogLevelByName(const std::string& name)
{
    TLogLevel level;
    if (!LogLevelByName(name, &level))
        return false;
    SetLogLevel(level);
    return true;
}

int TEngineLogger::LibraryLevel() const
{
    return currentLibraryLevel;
}

TLogLevel TEngineLogger::ThreadLogLevel() const
{
    return threadLevel >= 0 ? TLogLevel(threadLevel) : LogLevel();
}

bool TEngineLogger::TriggerEventInMainThread() const
{
    std::lock_guard lock(mutex_);
    return trigger_;
}

void TEngineLogger::SetTriggerEventInMainThread(bool value)
{
    std::lock_guard lock(mutex_);
    trigger_ = value;
}

void TEngineLogger::SetOnLog(TLogEvent handler)
{
    std::lock_guard lock(mutex_);
    onLog_ = std::move(handler);
}

void TEngineLogger::Log(const void* sender, TLogLevel level, const std::string& text)
{
    LogAt(ThreadLogLevel(), sender, level, text);
}

// With threshold llError (3) a warning (4) is dropped, but a verbose line (6) still goes out. The
// first lock ends before Deliver, which takes the same non-recursive mutex_.
void TEngineLogger::LogAt(TLogLevel threshold, const void* sender, TLogLevel level, const std::string& text)
{
    {
        std::lock_guard lock(mutex_);
        if (!onLog_)
            return;
    }
    // Report lines (verbose) pass at every level but quiet.
    if (threshold >= level || (level == llVerbose && threshold != llQuiet))
        Deliver(sender, CurrentThreadId(), level, text);
}

void TEngineLogger::LogFormat(const void* sender, TLogLevel level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = VPrintf(format, args);
    va_end(args);
    Log(sender, level, text);
}

void TEngineLogger::InstallLibraryCallback()
{
    if (!ff::av_log_set_callback || !ff::av_log_set_level)
        throw std::logic_error("TEngineLogger: library log functions are not bound");
    ff::av_log_set_callback(LibraryCallback);
    currentLibraryLevel = LogLevelToLibraryLevel(LogLevel());
    ff::av_log_set_level(currentLibraryLevel);
}

void TEngineLogger::CollectLibraryMessage(const void* context, int libraryLevel, const char* format, va_list args)
{
    // The library filters by av_log_set_level only in its default callback; an installed one gets
    // messages of every level, so the threshold has to be applied here.
    const int threshold = threadLevel >= 0 ? LogLevelToLibraryLevel(TLogLevel(threadLevel)) : currentLibraryLevel.load();
    if (libraryLevel > threshold)
        return;
    char prefix[256] = "";
    if (context) {
        const AVClass* avClass = *static_cast<const AVClass* const*>(context);
        if (avClass && avClass->item_name)
            std::snprintf(prefix, sizeof prefix, "[%s @ %p] ", avClass->item_name(const_cast<void*>(context)), context);
    }
    const std::string message = VPrintf(format, args);

    const unsigned long threadId = CurrentThreadId();
    std::vector<std::string> lines;
    {
        std::lock_guard lock(linesMutex_);
        // A message can be just a piece of a line: "a" and then "b\nc" deliver one line "ab",
        // behind the prefix made for the first piece, and keep "c" for the next call.
        std::string& pending = pending_[threadId];
        if (pending.empty())
            pending = prefix;
        pending += message;
        for (size_t feed; (feed = pending.find('\n')) != std::string::npos;) {
            lines.push_back(pending.substr(0, feed));
            pending.erase(0, feed + 1);
        }
        // Dropping the empty entry keeps the map free of threads whose last line is complete.
        if (pending.empty())
            pending_.erase(threadId);
    }
    const TLogLevel level = LibraryLevelToLogLevel(libraryLevel);
    for (const std::string& line : lines)
        Deliver(this, threadId, level, line, false);
}

void TEngineLogger::Deliver(const void* sender, unsigned long threadId, TLogLevel level, const std::string& text,
    bool wait)
{
    TLogEvent handler;
    bool trigger;
    {
        std::lock_guard lock(mutex_);
        // The handler is copied and then called without the lock, so it can call the logger's own
        // setters; a delivery already under way may still use the old handler after SetOnLog
        // returns.
        handler = onLog_;
        trigger = trigger_;
    }
    if (!handler)
        return;
    Dispatcher& dispatcher = Dispatcher::Current();
    // The waiting call captures by reference, so this frame must outlive the handler's run; the
    // posted one copies the text, but of sender only the pointer.
    if (trigger && !dispatcher.IsMainThread() && wait)
        dispatcher.RunInMainThread([&] { handler(sender, threadId, level, text); });
    else if (trigger && !dispatcher.IsMainThread())
        dispatcher.Post([=] { handler(sender, threadId, level, text); });
    else
        handler(sender, threadId, level, text);
}
