// Fixture folders and clips made by the ffmpeg tool.
#include "Fixture.h"

#include <unistd.h>

#include <cstdio>

namespace fs = std::filesystem;

namespace testsupport {

// Gives tests an empty folder and fills it with clips made by ffmpeg. The process id in folder and
// partial file names keeps programs running at the same time apart, but a second TempFolder call
// with the same name in one process empties the first one's folder. The MakeMedia overload taking
// text only builds a command and hands it to the other, which runs it and reports failures.
std::string TempFolder(const std::string& name)
{
    const fs::path folder = fs::temp_directory_path() / ("cw_" + name + "_" + std::to_string(::getpid()));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    return folder.string();
}

bool MakeMedia(const std::string& path, Command ffmpeg)
{
    const fs::path target(path);
    // The private name keeps the extension: ffmpeg chooses the container from it.
    const fs::path partial = target.parent_path() / (".part" + std::to_string(::getpid()) + "_" + target.filename().string());
    const ToolRun run = ffmpeg.Arg(partial.string()).Run();
    std::error_code error;
    if (!run.Ok()) {
        // The error code overload does not throw if ffmpeg failed before creating the file.
        fs::remove(partial, error);
        ADD_FAILURE() << "ffmpeg could not make " << path << ": " << run.err << "\n" << ffmpeg.Text();
        return false;
    }
    // Both names are in one folder, so the rename stays within a file system and replaces an older
    // target in one step.
    fs::rename(partial, target, error);
    if (error) {
        ADD_FAILURE() << "could not rename " << partial << " to " << path << ": " << error.message();
        return false;
    }
    return true;
}

bool MakeMedia(const std::string& path, std::string_view options)
{
    return MakeMedia(path, Ffmpeg().Words(options));
}

std::string TestClipInputs(std::string_view size, std::string_view rate, double seconds, bool sound)
{
    char duration[32];
    std::snprintf(duration, sizeof duration, "%g", seconds);
    std::string inputs = "-f lavfi -i testsrc2=size=" + std::string(size) + ":rate=" + std::string(rate) +
        ":duration=" + duration;
    if (sound)
        inputs += std::string(" -f lavfi -i sine=frequency=440:duration=") + duration;
    return inputs;
}

}  // namespace testsupport
