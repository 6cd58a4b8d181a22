// Fixtures: clips made with ffmpeg's lavfi sources into a test's own folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "Tool.h"

namespace testsupport {

// A fresh, empty folder under the temporary folder for one test program and one name.
std::string TempFolder(const std::string& name);

// Makes path with the ffmpeg command (from Ffmpeg(), inputs and options added) and the output
// path last. Written under a private name beside it and renamed, so a half-made file is never
// seen by a parallel test. Fails the test with ffmpeg's message when it fails.
bool MakeMedia(const std::string& path, Command ffmpeg);
// The same with options given as one literal text ("-f lavfi -i testsrc2 -t 1 -c:v mpeg4").
bool MakeMedia(const std::string& path, std::string_view options);

// Input options of a test clip: testsrc2 pictures and, with sound, a 440 Hz sine, both seconds long.
std::string TestClipInputs(std::string_view size = "160x120", std::string_view rate = "25", double seconds = 2,
    bool sound = true);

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
    static std::string& Folder()
    {
        static std::string folder;
        return folder;
    }
    static std::string Out(const std::string& name) { return Folder() + "/" + name; }
};

}  // namespace testsupport
