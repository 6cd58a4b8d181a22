// Runs a fuzz harness's FuzzFile over files and folders named on the command line (a folder: each
// regular file in it, in name order), or, built with libFuzzer, gives it each input as a file.
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "FuzzHarness.h"

namespace fs = std::filesystem;

#ifdef CLIPWRIGHT_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The player and the probe open files by name: the input goes into one first.
    static const std::string path = (fs::temp_directory_path() / ("clipwright-fuzz-" + std::to_string(::getpid()))).string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    FuzzFile(path);
    return 0;
}
#else
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE|FOLDER...\n", argv[0]);
        return 2;
    }
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        if (fs::is_directory(argv[i], error)) {
            std::vector<std::string> inside;
            for (const auto& entry : fs::directory_iterator(argv[i], error))
                if (entry.is_regular_file())
                    inside.push_back(entry.path().string());
            std::sort(inside.begin(), inside.end());
            files.insert(files.end(), inside.begin(), inside.end());
        } else {
            files.push_back(argv[i]);
        }
    }
    for (const std::string& file : files) {
        // One line before and after each input: a crash or a hang names its input.
        std::printf("RUN %s\n", file.c_str());
        std::fflush(stdout);
        FuzzFile(file);
        std::printf("DONE %s\n", file.c_str());
        std::fflush(stdout);
    }
    return 0;
}
#endif
