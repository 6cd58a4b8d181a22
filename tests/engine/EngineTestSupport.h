// Shared helpers of the engine tests: fixtures made with the ffmpeg tool, outputs read back with
// ffprobe, and a conversion driven through TCustomTask in command-line order.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CustomTask.h"
#include "LibraryLoader.h"

namespace enginetest {

// A fresh folder for one test.
std::string TempFolder(const std::string& name);
// Runs a shell command; returns its exit status and fills output with stdout when given.
int Shell(const std::string& command, std::string* output = nullptr);
// Makes a fixture with the ffmpeg tool ("-v error -y" are added); fails the test on error.
void MakeFixture(const std::string& arguments);

struct ProbedFile {
    std::map<std::string, std::string> format;
    std::vector<std::map<std::string, std::string>> streams;
    // First stream of a kind ("video", "audio"), or an empty map.
    std::map<std::string, std::string> Stream(const std::string& kind) const;
};
// ffprobe of a file; countFrames adds nb_read_frames by decoding the whole file.
ProbedFile Probe(const std::string& file, bool countFrames = false);
// Packet times (dts_time) of the first stream of a kind, in file order.
std::vector<double> PacketTimes(const std::string& file, const std::string& kind);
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

// A test suite whose inputs are made once, in a folder of its own that goes at the end. Suite
// names the folder (FolderName) and makes its inputs there (MakeInputs).
template <class Suite>
class FixtureSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Folder() = TempFolder(Suite::FolderName);
        Suite::MakeInputs();
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    }
    void SetUp() override { ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries)); }
    static std::string& Folder()
    {
        static std::string folder;
        return folder;
    }
    static std::string Out(const std::string& name) { return Folder() + "/" + name; }
};

// Engine log lines collected since the last call.
std::vector<std::string> TakeLogLines();
bool LogContains(const std::vector<std::string>& lines, const std::string& text);

}  // namespace enginetest
