// Level mapping, filter rules, library line collection and main-thread delivery of the engine log.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "Dispatcher.h"
#include "EngineLog.h"
#include "LibraryLoader.h"
#include "MediaApi.h"

namespace {

// Drives the process-wide logger with its own calls and with av_log lines, and checks what the
// handler receives. The fixture loads the probe libraries first, because the ff:: functions are
// bound by loading, and then collects delivered lines in a vector. Lines logged on the test's own
// thread are there when the call returns, so tests read the vector at once. Lines from workers
// arrive when the main thread pumps the dispatcher.
struct Line {
    const void* sender;
    unsigned long threadId;
    TLogLevel level;
    std::string text;
};

class EngineLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ProbeLibraries)) << TLibraryLoader::Instance().LastError();
        // The logger outlives a test, so level and delivery mode are set again here; an earlier
        // test may have left it at llQuiet.
        logger().SetLogLevel(llInfo);
        logger().SetTriggerEventInMainThread(true);
        logger().SetOnLog([this](const void* sender, unsigned long thread, TLogLevel level, const std::string& text) {
            lines.push_back({sender, thread, level, text});
        });
    }
    // The handler captures the fixture, which is destroyed after this, so it must not stay in the
    // shared logger.
    void TearDown() override { logger().SetOnLog(nullptr); }
    static TEngineLogger& logger() { return TEngineLogger::Instance(); }

    std::vector<Line> lines;
};

// A minimal library context so that av_log prints the "[name @ address]" prefix.
AVClass MakeTestClass()
{
    AVClass avClass {};
    avClass.class_name = "TestContext";
    // A lambda without captures converts to the plain C function pointer the library needs. The
    // prefix shows this name, "tester", and not class_name.
    avClass.item_name = [](void*) { return "tester"; };
    avClass.version = LIBAVUTIL_VERSION_INT;
    return avClass;
}
const AVClass kTestClass = MakeTestClass();
// av_log reads its context argument as a pointer to a struct that begins with an AVClass pointer,
// so avClass must stay the first member.
struct TestContext {
    const AVClass* avClass = &kTestClass;
};

}  // namespace

TEST(EngineLogLevels, LibraryNumbersMapBothWays)
{
    // A number between two levels takes the lower one: 31 lies between 24 and 32 and gives
    // llWarning. Below zero, -1 is still llPanic, but -8 and less are llQuiet. The mapping loses
    // detail at the top: 56 gives llDebug, which maps back to 48.
    const std::pair<int, TLogLevel> table[] = {{-100, llQuiet}, {-8, llQuiet}, {-1, llPanic}, {0, llPanic},
        {7, llPanic}, {8, llFatal}, {16, llError}, {24, llWarning}, {31, llWarning}, {32, llInfo},
        {40, llVerbose}, {47, llVerbose}, {48, llDebug}, {56, llDebug}};
    for (auto [number, level] : table)
        EXPECT_EQ(LibraryLevelToLogLevel(number), level) << number;
    EXPECT_EQ(LogLevelToLibraryLevel(llQuiet), -8);
    EXPECT_EQ(LogLevelToLibraryLevel(llInfo), 32);
    EXPECT_EQ(LogLevelToLibraryLevel(llDebug), 48);
}

TEST_F(EngineLogTest, LevelByNameSetsTheLibraryLevel)
{
    // Names match in capitals too, and a library number is accepted as text. A refused name or an
    // empty one leaves the level as it was, here still llWarning from "24".
    EXPECT_TRUE(logger().SetLogLevelByName("DEBUG"));
    EXPECT_EQ(logger().LogLevel(), llDebug);
    EXPECT_EQ(ff::av_log_get_level(), 48);
    EXPECT_TRUE(logger().SetLogLevelByName("24"));
    EXPECT_EQ(logger().LogLevel(), llWarning);
    EXPECT_EQ(ff::av_log_get_level(), 24);
    EXPECT_FALSE(logger().SetLogLevelByName("loud"));
    EXPECT_FALSE(logger().SetLogLevelByName(""));
    EXPECT_EQ(logger().LogLevel(), llWarning);
}

TEST_F(EngineLogTest, FilterPassesAlwaysMessagesAndReportLines)
{
    logger().SetLogLevel(llQuiet);
    logger().Log(this, llQuiet, "always");
    logger().Log(this, llVerbose, "report line blocked at quiet");
    logger().Log(this, llError, "error blocked at quiet");
    logger().SetLogLevel(llWarning);
    // llVerbose passes at llWarning although the less detailed llInfo does not: the engine's
    // report lines are exempt from the level order, and llQuiet is what stops them.
    logger().Log(this, llVerbose, "report line");
    logger().Log(this, llInfo, "notice blocked at warning");
    logger().LogFormat(this, llWarning, "warning %d", 7);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "always");
    EXPECT_EQ(lines[0].sender, this);
    EXPECT_EQ(lines[1].text, "report line");
    EXPECT_EQ(lines[2].text, "warning 7");
    EXPECT_EQ(lines[2].level, llWarning);
}

TEST_F(EngineLogTest, AScopedThreadAndAGivenLevelWinOverTheProcesssLevel)
{
    logger().SetLogLevel(llWarning);
    // A library line and an engine line at the same level, from a thread with a scope or without.
    const struct {
        std::optional<TLogLevel> scope;  // none: the process's level holds
        int libraryLevel;
        // Library lines are compared by their raw number and engine lines by the mapped level.
        // Under llDebug (48) a library line at AV_LOG_TRACE (56) is therefore dropped, while the
        // engine line, mapped to llDebug, passes: one of two.
        size_t passing;                  // of the two lines
    } cases[] = {{llDebug, AV_LOG_DEBUG, 2}, {llDebug, AV_LOG_TRACE, 1}, {llError, AV_LOG_WARNING, 0},
        {llError, AV_LOG_ERROR, 2}, {llQuiet, AV_LOG_PANIC, 0}, {std::nullopt, AV_LOG_INFO, 0},
        {std::nullopt, AV_LOG_WARNING, 2}};
    TestContext context;
    for (const auto& c : cases) {
        lines.clear();
        {
            const TLogLevelScope scope(c.scope);
            EXPECT_EQ(logger().ThreadLogLevel(), c.scope.value_or(llWarning));
            ff::av_log(&context, c.libraryLevel, "library line\n");
            logger().Log(this, LibraryLevelToLogLevel(c.libraryLevel), "engine line");
        }
        ASSERT_EQ(lines.size(), c.passing) << int(c.scope.value_or(llWarning)) << " " << c.libraryLevel;
    }
    // Scopes nest, and the thread is as before once they end; another thread never sees them.
    {
        const TLogLevelScope outer(llDebug);
        {
            const TLogLevelScope inner(llError);
            // An empty scope changes nothing, so the enclosing llError still holds inside it.
            const TLogLevelScope none(std::nullopt);
            EXPECT_EQ(logger().ThreadLogLevel(), llError);
        }
        EXPECT_EQ(logger().ThreadLogLevel(), llDebug);
        TLogLevel elsewhere = llQuiet;
        // The new thread has no scope of its own and falls back to the process's level, llWarning.
        std::thread([&] { elsewhere = logger().ThreadLogLevel(); }).join();
        EXPECT_EQ(elsewhere, llWarning);
    }
    EXPECT_EQ(logger().ThreadLogLevel(), llWarning);
    EXPECT_EQ(logger().LogLevel(), llWarning);

    // A task's lines pass by its level whatever the thread's.
    lines.clear();
    // The process is at llWarning here, which would give the opposite result for the first two
    // lines: info blocked and warning passed. The given level alone decides, with the same
    // exemption for report lines except at llQuiet.
    logger().LogAt(llVerbose, this, llInfo, "info at verbose");
    logger().LogAt(llError, this, llWarning, "warning at error");
    logger().LogAt(llError, this, llVerbose, "report line at error");
    logger().LogAt(llQuiet, this, llVerbose, "report line at quiet");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "info at verbose");
    EXPECT_EQ(lines[1].text, "report line at error");
}

TEST_F(EngineLogTest, LibraryMessageInTwoCallsArrivesAsOneLine)
{
    TestContext context;
    ff::av_log(&context, AV_LOG_INFO, "abc");
    EXPECT_TRUE(lines.empty());
    // The line break completes "abcdef" and starts a new line with "second", which waits for the
    // next call. The prefix belongs to the start of a message, so the second line has none. That
    // line begins at info and ends at warning, and is delivered with the level of its last piece.
    ff::av_log(&context, AV_LOG_INFO, "def\nsecond");
    ff::av_log(nullptr, AV_LOG_WARNING, " line\n");
    ff::av_log(&context, AV_LOG_DEBUG, "filtered by the library level\n");
    ASSERT_EQ(lines.size(), 2u);
    char expected[128];
    // Formatting the address with %p, as the library does, keeps the expected prefix the same text
    // on the platform in use.
    std::snprintf(expected, sizeof expected, "[tester @ %p] abcdef", static_cast<void*>(&context));
    EXPECT_EQ(lines[0].text, expected);
    EXPECT_EQ(lines[0].level, llInfo);
    EXPECT_EQ(lines[0].sender, &logger());
    EXPECT_EQ(lines[1].text, "second line");
    EXPECT_EQ(lines[1].level, llWarning);
}

TEST_F(EngineLogTest, WorkerLibraryLinesReachTheMainThreadWithoutBlockingTheWorker)
{
    std::vector<std::thread::id> handlerThreads;
    logger().SetOnLog([&](const void*, unsigned long thread, TLogLevel, const std::string& text) {
        handlerThreads.push_back(std::this_thread::get_id());
        lines.push_back({nullptr, thread, llInfo, text});
    });
    // The cast is unchecked, so the test program must have a QueueDispatcher as its current
    // dispatcher.
    auto& dispatcher = static_cast<QueueDispatcher&>(Dispatcher::Current());
    std::atomic<int> finished{0};
    auto worker = [&](const char* part1, const char* part2) {
        // Each worker sends its line in two pieces. If pieces were collected for both threads
        // together, they could mix into something like "worker worker one".
        ff::av_log(nullptr, AV_LOG_INFO, "%s", part1);
        ff::av_log(nullptr, AV_LOG_INFO, "%s\n", part2);
        ++finished;
    };
    // Library lines are queued without waiting: both workers finish before the main thread pumps.
    std::thread a(worker, "worker ", "one"), b(worker, "worker ", "two");
    // Both joins come before the pump. If a library line waited for its delivery, the test would
    // hang here.
    a.join();
    b.join();
    EXPECT_EQ(finished, 2);
    EXPECT_TRUE(lines.empty());
    dispatcher.Pump();
    ASSERT_EQ(lines.size(), 2u);
    // The handler gets the id of the thread that logged the line, although it runs on the main
    // thread.
    EXPECT_NE(lines[0].threadId, lines[1].threadId);
    std::vector<std::string> texts{lines[0].text, lines[1].text};
    // The two workers may queue their lines in either order, so the texts are sorted before
    // comparing.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"worker one", "worker two"}));
    for (auto id : handlerThreads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(EngineLogTest, WorkerEngineMessagesWaitForTheMainThread)
{
    std::thread::id handlerThread;
    logger().SetOnLog([&](const void*, unsigned long, TLogLevel, const std::string&) {
        handlerThread = std::this_thread::get_id();
    });
    auto& dispatcher = static_cast<QueueDispatcher&>(Dispatcher::Current());
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        logger().Log(nullptr, llWarning, "engine notice");
        returned = true;
    });
    // Gives the worker time to enter Log. Unlike a library line, an engine message holds its
    // caller until the handler has run, so returned must still be false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    while (!returned)
        dispatcher.PumpFor(10);
    worker.join();
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
}
