// The uninstall list's reading and classification, and the remover's refusal to reach outside
// its root: relative and ".." paths, other folders, links on the way, the root itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "SafeRemover.h"
#include "UninstallList.h"

namespace fs = std::filesystem;

namespace {

// Runs the list reader, the search for the installation's place and the remover against real
// folders, and the line classifier and the desktop-entry check against plain strings. TempFolder
// gives each disk test its own tree: Write fills it, the functions under test act on it, and the
// destructor clears it. The remover's root lies inside that tree, so files can be placed beside
// the root and checked for survival. Within a remover test the order of calls matters, because a
// removal changes what later calls find.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "cw-uninstall-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        // With links in the system's temporary path resolved, the links met by these tests are
        // their own, and expected paths can be compared as plain strings.
        path_ = fs::canonical(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::string str() const { return path_.string(); }

private:
    fs::path path_;
};

void Write(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    // Binary mode keeps the line ends as the case gives them. The unnamed stream closes at the end
    // of the statement, so the text can be read back at once.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(UninstallListTest, LinesAreClassifiedByTheirStart)
{
    // Only a marker at the very start counts, and it is cut from the path. A line without one is a
    // file, even the empty line, whose path is then empty too.
    struct Case {
        const char* line;
        TUninstallEntry::Kind kind;
        const char* path;
    } const cases[] = {
        {"/opt/cw/bin/clipwright", TUninstallEntry::ueFile, "/opt/cw/bin/clipwright"},
        {"<DIR>/opt/cw/bin", TUninstallEntry::ueDir, "/opt/cw/bin"},
        {"<SDIR>/opt/cw/share/menu", TUninstallEntry::ueStartDir, "/opt/cw/share/menu"},
        // A marker later in the line is part of a file name, not a marker.
        {"/opt/cw/odd<DIR>name", TUninstallEntry::ueFile, "/opt/cw/odd<DIR>name"},
        {"/opt/cw/odd<SDIR>name", TUninstallEntry::ueFile, "/opt/cw/odd<SDIR>name"},
        {"", TUninstallEntry::ueFile, ""},
    };
    for (const Case& c : cases) {
        const TUninstallEntry entry = ClassifyLine(c.line);
        EXPECT_EQ(entry.kind, c.kind) << c.line;
        EXPECT_EQ(entry.path, c.path) << c.line;
    }
}

TEST(UninstallListTest, OnlyAListStartingWithTheMarkerIsRead)
{
    TempFolder dir;
    // The count includes the marker line, and the last line end adds no empty line: the marker, /a
    // and the line for /b make 3. A refused list has no value at all, so its 0 is not compared.
    struct Case {
        const char* text;
        bool read;
        size_t lines;
    } const cases[] = {
        {"Reelforge Uninstall\n/a\n<DIR>/b\n", true, 3},
        {"Reelforge Uninstall\r\n/a\r\n", true, 2},   // written on Windows
        {"Reelforge Uninstall", true, 1},             // the marker alone
        {"reelforge uninstall\n/a\n", false, 0},      // case counts
        {"Reelforge Uninstall \n/a\n", false, 0},
        {"/a\nReelforge Uninstall\n", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        Write(dir / "Uninstall.txt", c.text);
        const auto lines = ReadUninstallList(dir / "Uninstall.txt");
        EXPECT_EQ(lines.has_value(), c.read) << c.text;
        if (lines) {
            EXPECT_EQ(lines->size(), c.lines) << c.text;
            EXPECT_EQ(lines->front(), "Reelforge Uninstall");
        }
    }
    EXPECT_FALSE(ReadUninstallList(dir / "missing.txt"));
    EXPECT_FALSE(ReadUninstallList(dir.str())) << "a folder is no list";
}

TEST(UninstallListTest, InstalledUninstallerUsesThePrefixElseItsOwnFolder)
{
    TempFolder dir;
    // Only usr gets a list at the installed place, which is what makes usr/bin resolve to its
    // parent as the prefix. The other two folders fall back to themselves.
    Write(dir / "usr/share/clipwright/Uninstall.txt", "Reelforge Uninstall\n");
    fs::create_directories(dir / "usr/bin");
    fs::create_directories(dir / "portable");
    fs::create_directories(dir / "other/bin");

    const TUninstallPlace installed = FindUninstallPlace(dir / "usr/bin");
    EXPECT_EQ(installed.prefix, dir / "usr");
    EXPECT_EQ(installed.listFile, dir / "usr/share/clipwright/Uninstall.txt");
    const TUninstallPlace portable = FindUninstallPlace(dir / "portable");
    EXPECT_EQ(portable.prefix, dir / "portable");
    EXPECT_EQ(portable.listFile, dir / "portable/Uninstall.txt");
    // A bin/ folder without the installed list keeps to its own folder.
    EXPECT_EQ(FindUninstallPlace(dir / "other/bin").prefix, dir / "other/bin");
}

// Paths that lead outside the root are refused and touch nothing, whatever their form.
TEST(SafeRemoverTest, NothingOutsideTheRootIsTouched)
{
    TempFolder dir;
    const std::string root = dir / "prefix";
    Write(dir / "outside/victim", "keep");
    Write(dir / "outside/folder/inner", "keep");
    // Creates the root and its share folder as well, so it has to come before the links, which
    // need an existing parent folder.
    Write(root + "/share/kept", "x");
    fs::create_directory_symlink(dir / "outside", root + "/share/link");
    fs::create_directory_symlink(dir / "outside/folder", root + "/share/folderlink");
    fs::create_directory(dir / "prefixed");   // shares the root's name as a prefix of its own
    // A check by bare string prefix would take this path for one inside the root.
    Write(dir / "prefixed/victim", "keep");
    const TSafeRemover remover(root);

    // Refused and missing are kept apart: missing is the answer for a well-formed path below the
    // root with nothing there, while share/./kept is refused although the file exists.
    struct Case {
        std::string path;
        TSafeRemover::TResult result;
    } const files[] = {
        {"/etc/passwd", TSafeRemover::rrRefused},
        {"../../x", TSafeRemover::rrRefused},
        {"share/kept", TSafeRemover::rrRefused},                      // relative
        {root + "/../outside/victim", TSafeRemover::rrRefused},
        {root + "/share/./kept", TSafeRemover::rrRefused},
        {dir / "outside/victim", TSafeRemover::rrRefused},
        {dir / "prefixed/victim", TSafeRemover::rrRefused},
        {root + "/share/link/victim", TSafeRemover::rrRefused},        // through a link to outside
        {root + "/share/link/folder/inner", TSafeRemover::rrRefused},
        {root, TSafeRemover::rrRefused},                               // the root itself
        {root + "/share", TSafeRemover::rrRefused},                    // a folder is no file
        {root + "/share/missing", TSafeRemover::rrMissing},
    };
    for (const Case& c : files)
        EXPECT_EQ(remover.RemoveFile(c.path), c.result) << c.path;
    EXPECT_EQ(remover.RemoveEmptyFolder(root + "/share/link/folder"), TSafeRemover::rrRefused);
    EXPECT_EQ(remover.RemoveEmptyFolder(root), TSafeRemover::rrRefused);
    EXPECT_EQ(remover.RemoveEmptyFolder(dir.str()), TSafeRemover::rrRefused);
    EXPECT_EQ(remover.RemoveFolderAndEmptyParents(dir / "outside/folder"), TSafeRemover::rrRefused);

    // The results alone do not prove that nothing was deleted, so the disk is looked at as well,
    // before the links are removed below.
    EXPECT_TRUE(fs::exists("/etc/passwd"));
    EXPECT_TRUE(fs::exists(dir / "outside/victim"));
    EXPECT_TRUE(fs::exists(dir / "outside/folder/inner"));
    EXPECT_TRUE(fs::exists(dir / "prefixed/victim"));
    EXPECT_TRUE(fs::exists(root + "/share/kept"));

    // Links named by an entry go as links; what they point at stays.
    EXPECT_EQ(remover.RemoveFile(root + "/share/link"), TSafeRemover::rrRemoved);
    // The link's target holds a file, yet the call succeeds, because the link is removed and not
    // the folder behind it.
    EXPECT_EQ(remover.RemoveEmptyFolder(root + "/share/folderlink"), TSafeRemover::rrRemoved);
    EXPECT_FALSE(fs::is_symlink(root + "/share/link"));
    EXPECT_TRUE(fs::exists(dir / "outside/victim"));
    EXPECT_TRUE(fs::exists(dir / "outside/folder/inner"));
}

TEST(SafeRemoverTest, FilesGoAndFoldersGoOnlyWhenEmpty)
{
    TempFolder dir;
    const std::string root = dir / "prefix";
    Write(root + "/bin/clipwright", "x");
    Write(root + "/share/clipwright/format.dat", "x");
    Write(root + "/share/other/keep", "x");
    const TSafeRemover remover(root + "/");   // a trailing separator changes nothing

    // rrFailed, unlike rrRefused, is the answer for a folder inside the root that cannot go yet.
    // The same call succeeds below, once the file is gone.
    EXPECT_EQ(remover.RemoveEmptyFolder(root + "/bin"), TSafeRemover::rrFailed) << "not empty yet";
    EXPECT_EQ(remover.RemoveFile(root + "//bin/clipwright"), TSafeRemover::rrRemoved);
    EXPECT_EQ(remover.RemoveFile(root + "/bin/clipwright"), TSafeRemover::rrMissing);
    EXPECT_EQ(remover.RemoveEmptyFolder(root + "/bin"), TSafeRemover::rrRemoved);
    EXPECT_EQ(remover.RemoveFile(root + "/share/clipwright/format.dat"), TSafeRemover::rrRemoved);
    EXPECT_EQ(remover.RemoveEmptyFolder(root + "/share/clipwright"), TSafeRemover::rrRemoved);
    EXPECT_EQ(remover.RemoveEmptyFolder(root + "/share"), TSafeRemover::rrFailed);
    EXPECT_TRUE(fs::exists(root + "/share/other/keep"));
}

// The climb of a menu-folder entry removes empty parents and stops below the root.
TEST(SafeRemoverTest, ClimbStopsAtTheRoot)
{
    TempFolder dir;
    const std::string root = dir / "prefix";
    // sub, group and menu hold nothing but each other and go in one climb; kept/file is what stops
    // it at share.
    fs::create_directories(root + "/share/menu/group/sub");
    Write(root + "/share/kept/file", "x");
    fs::create_directories(root + "/lone/a/b");

    const TSafeRemover remover(root);
    EXPECT_EQ(remover.RemoveFolderAndEmptyParents(root + "/share/menu/group/sub"), TSafeRemover::rrRemoved);
    EXPECT_FALSE(fs::exists(root + "/share/menu"));
    EXPECT_TRUE(fs::exists(root + "/share/kept/file")) << "a parent that is not empty stays";

    // Nothing else is in lone, so the climb takes b, a and lone and reaches the root, which still
    // holds share at this point.
    EXPECT_EQ(remover.RemoveFolderAndEmptyParents(root + "/lone/a/b"), TSafeRemover::rrRemoved);
    EXPECT_FALSE(fs::exists(root + "/lone"));
    EXPECT_TRUE(fs::exists(root)) << "the root is never removed";
    // Empties the root, so that from here on its contents can no longer be what keeps it in place.
    fs::remove_all(root + "/share");
    EXPECT_EQ(remover.RemoveFolderAndEmptyParents(root + "/gone"), TSafeRemover::rrMissing);
    EXPECT_TRUE(fs::exists(root)) << "even when it ends up empty";
}

}  // namespace

TEST(UninstallListTest, TheUsersDesktopEntryGoesOnlyWhenItStartsThisInstallation)
{
    const std::string prefix = "/home/u/.local";
    // The bare name resolves to the first of these found on the path ("" = not found).
    struct Case {
        const char* name;
        std::string entry;
        std::string onPath;
        bool ours;
    };
    const std::string head = "[Desktop Entry]\nType=Application\nName=Clipwright\n";
    // A path is ours when it lies in the prefix by whole components, so .local2 and a climb
    // through .. fail; a path inside wins even where the lookup would name /usr/bin. A bare name
    // is ours when the lookup finds it in the prefix, and also when it finds nothing. Only an Exec
    // key of the main group counts.
    const Case cases[] = {
        {"bare name, ours on the path", head + "Exec=clipwright %F\n", "/home/u/.local/bin/clipwright", true},
        {"bare name, on the path nowhere", head + "Exec=clipwright %F\n", "", true},
        {"bare name, another installation", head + "Exec=clipwright %F\n", "/usr/bin/clipwright", false},
        {"path inside the prefix", head + "Exec=/home/u/.local/bin/clipwright %F\n", "/usr/bin/clipwright", true},
        {"quoted path inside", head + "Exec=\"/home/u/.local/bin/clip wright\" %F\r\n", "", true},
        {"path outside the prefix", head + "Exec=/opt/clipwright/bin/clipwright %F\n", "", false},
        {"a prefix that only starts the same", head + "Exec=/home/u/.local2/bin/clipwright\n", "", false},
        {"climbing out of the prefix", head + "Exec=/home/u/.local/../evil/clipwright\n", "", false},
        {"relative path", head + "Exec=bin/clipwright\n", "", false},
        {"no Exec", head, "", false},
        {"Exec of an action group only", head + "[Desktop Action New]\nExec=/home/u/.local/bin/clipwright\n", "", false},
        {"TryExec is not Exec", head + "TryExec=/home/u/.local/bin/clipwright\nExec=/usr/bin/clipwright\n", "", false},
        {"spaces around the key", head + "Exec = /home/u/.local/bin/clipwright %F\n", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lookup is handed in, so the search path of the machine plays no part. It may be
        // asked only for the bare program name, without %F; a call with a whole path would fail
        // the check inside.
        const bool ours = DesktopEntryStartsFrom(c.entry, prefix, [&](const std::string& name) {
            EXPECT_EQ(name, "clipwright");
            return c.onPath;
        });
        EXPECT_EQ(ours, c.ours);
    }
}
