// Loader rules: folder-first loading, set failure texts and clean-up, version check, idempotence.
// Cases that must see a process without media libraries loaded run in a forked child, which ends
// with _exit: libraries it unloaded leave allocations the leak checker cannot attribute.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "EngineLog.h"
#include "LibraryLoader.h"
#include "MediaApi.h"

namespace fs = std::filesystem;

namespace {

// Exercises the process-wide loader: which file it picks, how loading binds the ff:: pointers, and
// what is undone when a library fails. In most tests the parent names a folder or fills one, and a
// child process points the loader at it and loads. The child answers through its exit code, 0 when
// its checks held and another number for the step that failed. Where the failure text matters, the
// child prints it to stderr and the death test matches it against a pattern.
const char* const kSystemLibraryDir = "/usr/lib/x86_64-linux-gnu";

// Each death test below re-runs the program for itself, so its child starts with no library
// loaded even when earlier tests in this process loaded some.
void UseFreshChildren()
{
    // GoogleTest restores its flags after each test, so a test has to call this itself, before its
    // EXPECT_EXIT.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
}

fs::path MakeTempFolder(const std::string& name)
{
    // No process id in the name: a death test's child re-runs the test body and must find the same folder.
    fs::path folder = fs::temp_directory_path() / ("cw_loader_" + name);
    // The child runs this again and rebuilds the folder while the parent waits for it. Without the
    // removal, its copy_file calls would throw because the targets already exist.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Copies the system's FFmpeg libraries into folder, under their sonames.
void CopyFfmpegLibraries(const fs::path& folder)
{
    // The soname in the system folder is normally a link to a file with a longer version number.
    // canonical resolves it, and the copy gets the soname, the name the loader looks for.
    for (const char* name : {"libavutil.so.57", "libswresample.so.4", "libswscale.so.6", "libavcodec.so.59",
             "libavformat.so.59", "libavfilter.so.8", "libavdevice.so.59"})
        fs::copy_file(fs::canonical(fs::path(kSystemLibraryDir) / name), folder / name);
}

}  // namespace

TEST(LibraryLoader, FileNamesAreSonamesUnlessOverridden)
{
    TLibraryLoader& loader = TLibraryLoader::Instance();
    EXPECT_EQ(loader.FileName(libAvCodec), "libavcodec.so.59");
    EXPECT_EQ(loader.FileName(libSwScale), "libswscale.so.6");
    EXPECT_EQ(loader.FileName(libSwResample), "libswresample.so.4");
    EXPECT_EQ(loader.FileName(libCrt), "libc.so.6");
    EXPECT_EQ(loader.FileName(libSdl), "libSDL2-2.0.so.0");
    loader.SetFileName(libAvCodec, "/opt/x/libavcodec.so");
    EXPECT_EQ(loader.FileName(libAvCodec), "/opt/x/libavcodec.so");
    // An empty name drops the override and brings the default back. It also leaves the shared
    // loader usable for later tests in this process.
    loader.SetFileName(libAvCodec, "");
    EXPECT_EQ(loader.FileName(libAvCodec), "libavcodec.so.59");
}

TEST(LibraryLoader, SystemSetsLoadAndBindOnceWithoutAFolder)
{
    UseFreshChildren();
    // Loading the player set must leave the converter set loaded too. The unchanged path and
    // function pointer show that a library already open is neither reopened nor bound again. One
    // UnloadSet is enough after two LoadSet calls: it closes libAvCodec and sets its pointers back
    // to null.
    EXPECT_EXIT(
        {
            TLibraryLoader& loader = TLibraryLoader::Instance();
            loader.SetFolder("");
            if (!loader.LoadSet(PlayerLibraries) || !loader.IsSetLoaded(ConverterLibraries))
                _exit(1);
            const std::string path = loader.LoadedPath(libAvCodec);
            void* const open = reinterpret_cast<void*>(ff::avcodec_open2);
            // A second load of an overlapping set changes nothing.
            if (!loader.LoadSet(ProbeLibraries) || loader.LoadedPath(libAvCodec) != path ||
                reinterpret_cast<void*>(ff::avcodec_open2) != open)
                _exit(2);
            if (path.find("libavcodec.so.59") == std::string::npos || !ff::avcodec_find_encoder_by_name("mpeg4"))
                _exit(3);
            loader.UnloadSet(PlayerLibraries);
            _exit(ff::avcodec_open2 == nullptr && !loader.IsLoaded(libAvCodec) ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LibraryLoader, FolderCopiesWinOverTheSystemLibraries)
{
    UseFreshChildren();
    const fs::path folder = MakeTempFolder("bundled");
    CopyFfmpegLibraries(folder);
    // The C library is not among the copies, so its path outside the folder shows that a file the
    // folder lacks is taken from the system.
    EXPECT_EXIT(
        {
            TLibraryLoader& loader = TLibraryLoader::Instance();
            loader.SetFolder(folder.string());
            if (!loader.LoadSet(ConverterLibraries))
                _exit(1);
            // Dependencies resolved by soname reuse the copies loaded before them.
            for (TLibraryId id : {libAvUtil, libSwResample, libAvCodec, libAvFormat})
                if (fs::path(loader.LoadedPath(id)).parent_path() != folder)
                    _exit(2);
            _exit(fs::path(loader.LoadedPath(libCrt)).parent_path() != folder ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    fs::remove_all(folder);
}

TEST(LibraryLoader, BrokenLibraryFailsTheSetAndFreesWhatItLoaded)
{
    UseFreshChildren();
    const fs::path folder = MakeTempFolder("broken");
    CopyFfmpegLibraries(folder);
    fs::remove(folder / "libavcodec.so.59");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // child loads. A file that is present but unreadable must fail the set; falling back to the
    // system's good copy would hide a damaged folder.
    std::ofstream(folder / "libavcodec.so.59") << "this is not a library\n";
    // The null av_malloc shows that a failed set also unbinds functions, so no pointer is left
    // into a closed library. The expected text holds a path before the file name, which tells the
    // folder's copy from the system's.
    EXPECT_EXIT(
        {
            TLibraryLoader& loader = TLibraryLoader::Instance();
            loader.SetFolder(folder.string());
            const bool loaded = loader.LoadSet(ConverterLibraries);
            std::fprintf(stderr, "%s\n", loader.LastError().c_str());
            const bool freed = !loader.IsLoaded(libAvUtil) && !loader.IsLoaded(libSwScale) &&
                loader.LoadedPath(libAvUtil).empty() && ff::av_malloc == nullptr;
            _exit(!loaded && freed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Load library .*/libavcodec\\.so\\.59 error: .*libavcodec\\.so\\.59");
    fs::remove_all(folder);
}

TEST(LibraryLoader, LibrariesOfAnotherSetSurviveAFailedSet)
{
    UseFreshChildren();
    const fs::path folder = MakeTempFolder("partial");
    // The folder holds nothing but this broken file, so the FFmpeg libraries come from the system
    // and the probe set loads. The player set then fails at SDL. Its clean-up may close what that
    // attempt brought in, such as libAvFilter, but must keep what the probe set had loaded before.
    std::ofstream(folder / "libSDL2-2.0.so.0") << "not a library either\n";
    EXPECT_EXIT(
        {
            TLibraryLoader& loader = TLibraryLoader::Instance();
            loader.SetFolder(folder.string());
            if (!loader.LoadSet(ProbeLibraries))
                _exit(1);
            if (loader.LoadSet(PlayerLibraries))
                _exit(2);
            _exit(loader.IsSetLoaded(ProbeLibraries) && !loader.IsLoaded(libAvFilter) ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    fs::remove_all(folder);
}

TEST(LibraryLoader, FailureTexts)
{
    UseFreshChildren();
    struct Case {
        const char* title;
        const char* folder;
        const char* expected;
    };
    // The ^ ties each pattern to the very start of stderr, so nothing may be printed ahead of the
    // failure text. A missing function is reported with the bare file name, a missing file with
    // its full path.
    const Case cases[] = {
        {"missing function", STUB_MISSING_FUNCTION_DIR,
         "^Load function swr_alloc@libswresample\\.so\\.4 error: .*undefined symbol: swr_alloc"},
        {"wrong major version", STUB_WRONG_MAJOR_DIR,
         "^Load library libswresample\\.so\\.4 error: major version 3, expected 4"},
        {"no such file", "/nonexistent-folder",
         "^Load library /nonexistent-folder/libswresample-missing\\.so\\.4 error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // For the folder that does not exist, the file name is changed as well. Under its usual
        // name the library would be found on the system and the load would succeed.
        EXPECT_EXIT(
            {
                TLibraryLoader& loader = TLibraryLoader::Instance();
                loader.SetFolder(c.folder);
                if (std::string(c.folder) == "/nonexistent-folder")
                    loader.SetFileName(libSwResample, "libswresample-missing.so.4");
                const bool loaded = loader.LoadLibrary(libSwResample);
                std::fprintf(stderr, "%s\n", loader.LastError().c_str());
                _exit(!loaded && !loader.IsLoaded(libSwResample) && ff::swr_alloc == nullptr ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), c.expected);
    }
}

TEST(LibraryLoader, AMissingFunctionLogsOneLineNotOnePerSymbol)
{
    UseFreshChildren();
    // With main-thread delivery off, no pump is needed and the count is complete when LoadLibrary
    // returns. The line break in the expected "lines=1\n" keeps a count such as 10 from matching.
    EXPECT_EXIT(
        {
            int lines = 0;
            TEngineLogger::Instance().SetTriggerEventInMainThread(false);
            TEngineLogger::Instance().SetOnLog([&](const void*, unsigned long, TLogLevel, const std::string& text) {
                // Searching backwards from position 0 can match only at the start, so this tests
                // for a prefix.
                if (text.rfind("Load function ", 0) == 0)
                    ++lines;
            });
            TLibraryLoader& loader = TLibraryLoader::Instance();
            loader.SetFolder(STUB_MISSING_FUNCTION_DIR);
            const bool loaded = loader.LoadLibrary(libSwResample);
            std::fprintf(stderr, "lines=%d\n", lines);
            _exit(loaded ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "lines=1\n");
}

TEST(LibraryLoader, EmptySetIsAProgrammingError)
{
    // An empty set throws instead of returning false, which keeps a caller's mistake apart from a
    // library that fails to load. It names no library, so no child process is needed.
    EXPECT_THROW(TLibraryLoader::Instance().LoadSet(0), std::logic_error);
}
