// Shared helpers of the engine tests: a conversion driven through TCustomTask in command-line
// order and the engine log; fixtures and ffprobe come from the shared test support.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CustomTask.h"
#include "Fixture.h"
#include "LibraryLoader.h"
#include "Probe.h"
#include "Tool.h"

namespace enginetest {

using testsupport::DecodeRaw;
using testsupport::Ffmpeg;
using testsupport::Ffprobe;
using testsupport::MakeMedia;
using testsupport::PacketTimes;
using testsupport::Probe;
using testsupport::ProbedFile;
using testsupport::ProbeJson;
using testsupport::TempFolder;

// First decoded picture of a file as packed RGB bytes.
std::vector<uint8_t> FirstPictureRgb(const std::string& file);

struct TaskResult {
    bool opened = false;          // every option, input and output was accepted
    std::string error;            // text of the first refusal
    bool completed = false;
    bool failed = false;
    std::string failure;
    int dups = 0;
    int drops = 0;
};

// Arguments as the command line takes them: "-i FILE" opens an input, "-join" marks the next
// output, "-NAME VALUE" applies an option, any other word opens an output. Runs the task when
// everything opened.
TaskResult Convert(const std::vector<std::string>& arguments);
// The same with a task of the caller's (one with a hook of its own, say).
TaskResult Convert(TCustomTask& task, const std::vector<std::string>& arguments);

// A fixture suite (inputs made once in a folder of its own) whose tests have the converter's
// libraries loaded.
template <class Suite>
class FixtureSuite : public testsupport::FixtureSuite<Suite> {
protected:
    void SetUp() override { ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries)); }
};

// A 2048-byte program-stream sector carrying one DVD subtitle picture (a 16x4 box in colour 1 at
// 10,10, shown for 88 ticks of 1024/90000 s) at pts (90 kHz).
std::string DvdSubtitleSector(int64_t pts);

// Engine log lines collected since the last call.
std::vector<std::string> TakeLogLines();
bool LogContains(const std::vector<std::string>& lines, const std::string& text);

}  // namespace enginetest
