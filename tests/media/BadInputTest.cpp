// Files the probe cannot use: each open fails with its text, leaves the probe closed and usable,
// and a file cut in the middle decodes up to the cut and ends with Eof.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>

#include "AVProbe.h"
#include "EngineException.h"
#include "Fixtures.h"
#include "LibraryLoader.h"

namespace fs = std::filesystem;

namespace {

// Hands a probe files it cannot use and checks what it returns, the text it keeps, what it logs
// and that it can be used again. The fixture loads the libraries, makes a scratch folder and
// collects the probe's log lines; its tests open files from there. Two checks need reduced rights
// or unloaded libraries, so they run in a forked child that reports through its exit status alone.
struct LoggedLine {
    TLogLevel level;
    std::string text;
};

class BadInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixtures::LoadLibraries();
        folder = fs::path(fixtures::Folder()) / ("bad_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        // The logger is one instance for the whole process, so lines from other senders are
        // dropped by comparing with the address of this probe.
        TEngineLogger::Instance().SetOnLog([this](const void* sender, unsigned long, TLogLevel level, const std::string& text) {
            if (sender == &probe)
                logged.push_back({level, text});
        });
    }
    void TearDown() override
    {
        // The callback holds this fixture's address and must be gone before the fixture is
        // destroyed.
        TEngineLogger::Instance().SetOnLog(nullptr);
        fs::remove_all(folder);
    }

    std::string File(const std::string& name, const std::string& bytes)
    {
        const std::string path = (folder / name).string();
        fixtures::WriteFile(path, bytes);
        return path;
    }

    void ExpectClosed()
    {
        EXPECT_EQ(probe.Context(), nullptr);
        EXPECT_EQ(probe.StreamCount(), -1);
        EXPECT_EQ(probe.VideoStreamCount(), -1);
        EXPECT_EQ(probe.FileSize(), -1);
        EXPECT_EQ(probe.ReaderStream(), -1);
    }

    fs::path folder;
    TAVProbe probe;
    std::vector<LoggedLine> logged;
};

TEST_F(BadInput, EachOpenFailsWithItsText)
{
    std::mt19937 random(20100701);
    std::string noise(8192, '\0');
    for (char& c : noise)
        c = char(random());
    // This clip is made without faststart, so its index stands at the end and the first half of
    // the bytes lacks it. A faststart file cut the same way still opens, as
    // FileCutInTheMiddleDecodesToEof shows.
    const std::string mp4 = fixtures::ReadFile(fixtures::Mp4());

    const struct {
        const char* what;
        std::string path;
        std::string failure;  // after the file name
        // Whether the failure text must also arrive in the log as an error line; for the unknown
        // codec it must not.
        bool logged;
    } cases[] = {
        {"nonexistent", (folder / "missing.mp4").string(), ": no such file or directory", true},
        {"directory", folder.string(), ": Error while opening file", true},
        {"empty", File("empty.mp4", ""), ": Unknown format", true},
        {"random bytes", File("noise.avi", noise), ": Unknown format", true},
        {"truncated header", File("cut.mp4", mp4.substr(0, mp4.size() / 2)), ": Error while parsing header", true},
        {"unknown codec", fixtures::UnknownVideoAvi(),
            ": could not find codec parameters (no stream this program can decode: video codec tag ZZZZ)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logged.clear();
        // A good file is opened before each bad one, so the closed state checked below shows that
        // the failed open also let go of the earlier file.
        ASSERT_TRUE(probe.OpenMedia(fixtures::Wav()));
        EXPECT_FALSE(probe.OpenMedia(c.path));
        EXPECT_EQ(probe.LastFailure(), c.path + c.failure);
        ExpectClosed();
        const bool wasLogged = std::any_of(logged.begin(), logged.end(),
            [&](const LoggedLine& line) { return line.level == llError && line.text == probe.LastFailure(); });
        EXPECT_EQ(wasLogged, c.logged);
        EXPECT_EQ(probe.InfoReport(), "");
    }
    // Still usable afterwards.
    EXPECT_TRUE(probe.OpenMedia(fixtures::Mp4()));
    EXPECT_TRUE(probe.DecodeNextPicture());
}

TEST_F(BadInput, UnreadableFile)
{
    const std::string path = File("locked.mp4", fixtures::ReadFile(fixtures::Mp4()));
    ::chmod(path.c_str(), 0);
    // Permissions do not stop root: the check runs in a child that gives up its privileges.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must end by _exit: returning would run TearDown, which removes the folder under
    // the parent, and then the runner's remaining tests.
    if (child == 0) {
        if (::geteuid() == 0) {
            // The group goes first, since after setuid the process no longer has the right to
            // change it. Status 3 tells a failed change of user from a failed check, which gives
            // 1.
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                ::_exit(3);
        }
        TAVProbe reader;
        const bool opened = reader.OpenMedia(path);
        const bool closed = reader.Context() == nullptr && reader.StreamCount() == -1;
        ::_exit(!opened && closed && reader.LastFailure() == path + ": Error while opening file" ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(BadInput, FileCutInTheMiddleDecodesToEof)
{
    // Header first, so the file opens; the pictures after the cut are simply missing.
    const std::string faststart = fixtures::Make("faststart.mp4",
        "-f lavfi -i testsrc2=size=160x120:rate=25 -t 2 -c:v libx264 -g 10 -movflags +faststart");
    const std::string ts = fixtures::Ts();
    for (const std::string& source : {faststart, ts}) {
        SCOPED_TRACE(source);
        const std::string bytes = fixtures::ReadFile(source);
        const std::string path = File("cut" + fs::path(source).extension().string(), bytes.substr(0, bytes.size() / 2));
        ASSERT_TRUE(probe.OpenMedia(path)) << probe.LastFailure();
        int pictures = 0;
        Bitmap bitmap;
        while (probe.DecodeNextPicture()) {
            ++pictures;
            EXPECT_TRUE(probe.PictureToBitmap(bitmap));
            // Stops a decoder that never reports the end: the whole faststart clip has only 2 s x
            // 25 = 50 pictures.
            ASSERT_LT(pictures, 1000);
        }
        EXPECT_TRUE(probe.Eof());
        EXPECT_GT(pictures, 0);
        EXPECT_EQ(probe.LastFailure(), "stream eof reached.");
        EXPECT_FALSE(probe.DecodeNextPicture());
        // Back to the start works after the end.
        EXPECT_TRUE(probe.SeekTo(0, 0));
        EXPECT_FALSE(probe.Eof());
        EXPECT_TRUE(probe.DecodeNextPicture());
    }
}

TEST(ProbeLibraries, MissingLibrariesAreNamedInOrder)
{
    // A fresh process, so nothing is loaded yet.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each failed check adds 1 and the sum becomes the exit status, so 0 means that all held.
        int failures = 0;
        TAVProbe probe;
        const auto throws = [&](const std::function<void()>& call, const std::string& text) {
            try {
                call();
            } catch (const EngineException& error) {
                return error.what() == text;
            }
            return false;
        };
        // A fork inherits what the parent has loaded, so the set is unloaded before the first
        // check.
        TLibraryLoader::Instance().UnloadSet(ProbeLibraries);
        failures += probe.LibrariesLoaded();
        failures += !throws([&] { probe.OpenMedia("x.mp4"); }, "LibAVCodec not loaded.");
        failures += !throws([&] { probe.AttachContext(nullptr); }, "LibAVCodec not loaded.");
        // A missing library is thrown, not recorded, so the failure text is still empty.
        failures += probe.LastFailure() != "";
        // With the codec library and the two it depends on in place, the next open must name
        // LibAVFormat, and once that is loaded, LibSwScale.
        failures += !TLibraryLoader::Instance().LoadLibrary(libAvUtil);
        failures += !TLibraryLoader::Instance().LoadLibrary(libSwResample);
        failures += !TLibraryLoader::Instance().LoadLibrary(libAvCodec);
        failures += !throws([&] { probe.OpenMedia("x.mp4"); }, "LibAVFormat not loaded.");
        failures += !TLibraryLoader::Instance().LoadLibrary(libAvFormat);
        failures += !throws([&] { probe.OpenMedia("x.mp4"); }, "LibSwScale not loaded.");
        // A folder that does not exist must not make the load fail: the call is expected to return
        // true and leave the set complete.
        failures += !probe.LoadLibraries("/nonexistent/LibAV");
        failures += !probe.LibrariesLoaded();
        failures += probe.OpenMedia("/nonexistent/x.mp4");
        failures += probe.LastFailure() != "/nonexistent/x.mp4: no such file or directory";
        ::_exit(failures);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
