// Helpers of the engine tests.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

#include "LibraryLoader.h"

namespace {

// One DVD subtitle picture (a 16x4 box in colour 1 at 10,10) shown for 88 ticks of 1024/90000 s.
std::string SpuPacket()
{
    const std::string pixels("\x00\x01\x00\x01\x00\x01\x00\x01", 8);  // each line: colour 1 to its end
    // Both ends count: 25 - 10 + 1 is 16 columns and 13 - 10 + 1 is 4 lines. Change these only
    // together with the pixel bytes above.
    const int x1 = 10, x2 = 25, y1 = 10, y2 = 13;
    // Each pair of coordinates is packed as two 12-bit values in three bytes, so x 10 and 25
    // become 00 A0 19. Bytes 2 and 3 hold 36, the offset of the hide block: 4 header bytes, 8 of
    // pixels and the 24 of this block.
    std::string show = {0, 0, 0, 36, 0x01, 0x03, 0x32, 0x10, 0x04, char(0xFF), char(0xF0), 0x05,
        char(x1 >> 4), char(((x1 & 15) << 4) | (x2 >> 8)), char(x2 & 255), char(y1 >> 4),
        char(((y1 & 15) << 4) | (y2 >> 8)), char(y2 & 255), 0x06, 0, 4, 0, 8, char(0xFF)};
    // The hide block gives its own offset, 36, as the next one, which ends the chain.
    const std::string hide = {0, 88, 0, 36, 0x02, char(0xFF)};
    const std::string body = pixels + show + hide;
    const int total = 4 + int(body.size());
    return std::string{char(total >> 8), char(total & 255), 0, 12} + body;
}

}  // namespace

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
        // The handler may be called from several converting threads, so it takes the lock for each
        // line. Lines pile up until TakeLogLines is called.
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

// Works through the words from left to right, so an option only affects what is opened after it. A
// refusal returns before Run and leaves opened false.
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
                // Each option takes the next word, so flags need a value too, as in "-an" "1". A
                // missing one makes at() throw, which ends up in result.error.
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
    // Reached without any output as well; Run is then left to report that.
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

// A 2048-byte program-stream sector carrying one subtitle picture at pts (90 kHz).
std::string DvdSubtitleSector(int64_t pts)
{
    const std::string spu = SpuPacket();
    // The 33 bits of pts are spread over five bytes with marker bits between them: 90000 gives 21
    // 00 05 BF 21.
    std::string pes = {char(0x81), char(0x80), 5, char(0x21 | ((pts >> 29) & 0x0E)), char((pts >> 22) & 0xFF),
        char(((pts >> 14) & 0xFE) | 1), char((pts >> 7) & 0xFF), char(((pts << 1) & 0xFE) | 1), 0x20};
    pes += spu;
    std::string out("\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xF8", 14);
    out += std::string("\x00\x00\x01\xBD", 4) + char(pes.size() >> 8) + char(pes.size() & 255) + pes;
    // With the 42-byte picture, 14 + 6 + 51 bytes are used, so the padding is 2048 - 71 - 6 =
    // 1971.
    const size_t pad = 2048 - out.size() - 6;
    out += std::string("\x00\x00\x01\xBE", 4) + char(pad >> 8) + char(pad & 255) + std::string(pad, char(0xFF));
    return out;
}


}  // namespace enginetest
