// Settings files: value forms, case, defaults, bad files and the writable-location fallback.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "IniFile.h"
#include "Settings.h"

namespace {

// Exercises settings files on disk: how values become text and back, what bad values and bad files
// yield, and which folders the program's paths name. In the fixture, ini() builds a new TIniFile
// on Setup.ini at each call, so a write and a later read meet through the file. ReadAll and
// WriteAll go round that class to inspect or plant exact bytes; ReadAll gives empty bytes if the
// file can't be opened. The path tests pass their own writable check and set the environment
// variables that locate the user's folders before they build a TProgramPaths.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncating drops the previous case's bytes when a loop reuses the file, and the file is closed
// on return, so the caller reads complete contents. A failed ASSERT leaves only this helper; the
// calling test runs on, marked as failed.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// GoogleTest builds a new fixture for each test, so each starts with an empty folder, which is
// removed with its contents afterwards.
class SettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("Setup.ini"); }
    TIniFile ini(QLocale locale = QLocale::c()) const { return TIniFile(path(), locale); }
};

// Booleans are read with both defaults to tell a parsed value from a fallback: "0" is false either
// way, while "yes" follows the default. A number too large for an int also falls back instead of
// wrapping.
TEST_F(SettingsTest, IntegerAndBooleanForms)
{
    struct Case {
        const char* text;
        int asInteger;      // read with default 42
        bool asBoolFalse;   // read with default false
        bool asBoolTrue;    // read with default true
    };
    const Case cases[] = {
        {"12", 12, true, true},
        {"-3", -3, true, true},
        {"+5", 5, true, true},
        {"0", 0, false, false},
        {"2", 2, true, true},          // any value other than 0 is true
        {"yes", 42, false, true},      // not an integer: the default
        {"", 42, false, true},
        {"12abc", 42, false, true},     // partly numeric is not numeric
        {"0x10", 42, false, true},
        {"1e3", 42, false, true},
        {"99999999999", 42, false, true},  // out of range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteAll(path(), QByteArray("[Setup]\nValue=") + c.text + "\n");
        EXPECT_EQ(ini().ReadInteger("Setup", "Value", 42), c.asInteger);
        EXPECT_EQ(ini().ReadBool("Setup", "Value", false), c.asBoolFalse);
        EXPECT_EQ(ini().ReadBool("Setup", "Value", true), c.asBoolTrue);
    }
}

// Looks at the bytes because ReadBool would accept other numbers as true. The second write must
// also keep the key written by the first.
TEST_F(SettingsTest, BooleansAreWrittenAsOneAndZero)
{
    ini().WriteBool("Setup", "Sound", false);
    ini().WriteBool("Setup", "Update", true);
    const QByteArray text = ReadAll(path());
    EXPECT_TRUE(text.contains("Sound=0\n")) << text.constData();
    EXPECT_TRUE(text.contains("Update=1\n")) << text.constData();
}

TEST_F(SettingsTest, FloatUsesTheLocaleDecimalSeparator)
{
    const QLocale comma(QLocale::German, QLocale::Germany);
    const TIniFile user(dir.filePath("User.ini"), comma);
    ASSERT_TRUE(user.Write(SaveSlotKeys::Frame_Rate(1), 29.97));
    EXPECT_TRUE(ReadAll(user.Path()).contains("Frame_Rate=29,97\n")) << ReadAll(user.Path()).constData();
    EXPECT_DOUBLE_EQ(user.Read(SaveSlotKeys::Frame_Rate(1)), 29.97);

    // A second object on the same file, under another locale. The separator follows the object
    // that writes, so one file can hold both forms.
    const TIniFile dot(dir.filePath("User.ini"), QLocale::c());
    dot.Write(SaveSlotKeys::Frame_Rate(2), 29.97);
    EXPECT_TRUE(ReadAll(user.Path()).contains("Frame_Rate=29.97\n"));
}

// A comma locale also accepts the point, but the C locale refuses the comma. Words for non-finite
// numbers are refused too, so such text reads as the default.
TEST_F(SettingsTest, FloatForms)
{
    const QLocale comma(QLocale::German, QLocale::Germany);
    struct Case {
        const char* text;
        QLocale locale;
        double expected;  // default -1
    };
    const Case cases[] = {
        {"29,97", comma, 29.97},
        {"29.97", comma, 29.97},       // written under another locale: still readable
        {"25", comma, 25.0},
        {"-1", QLocale::c(), -1.0},
        {"29,97", QLocale::c(), -1.0},
        {"1.000,5", comma, -1.0},      // group separators are not part of the form
        {"fast", comma, -1.0},
        {"nan", QLocale::c(), -1.0},
        {"inf", QLocale::c(), -1.0},
        {"", comma, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteAll(path(), QByteArray("[Save_1]\nFrame_Rate=") + c.text + "\n");
        // No default is passed here: the -1 expected for refused text comes from the key itself.
        EXPECT_DOUBLE_EQ(ini(c.locale).Read(SaveSlotKeys::Frame_Rate(1)), c.expected);
    }
}

TEST_F(SettingsTest, FloatIsWrittenInShortestPlainForm)
{
    const QLocale comma(QLocale::German, QLocale::Germany);
    struct Case {
        double value;
        QLocale locale;
        const char* text;
    };
    const Case cases[] = {
        {-1.0, QLocale::c(), "-1"},
        {23.976, QLocale::c(), "23.976"},
        {1000000.0, comma, "1000000"},   // no exponent, no group separator
        {0.1, comma, "0,1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TIniFile::FloatText(c.value, c.locale), QString::fromLatin1(c.text));
    // FloatText above only makes text, so no file exists yet. NaN must be refused before the write
    // creates one.
    EXPECT_FALSE(ini().WriteFloat("Save_1", "Frame_Rate", std::nan("")));
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(SettingsTest, SectionsAndKeysIgnoreCase)
{
    WriteAll(path(), "[setup]\noutputdir=/videos/out\n");
    EXPECT_EQ(ini().ReadString("Setup", "OutputDir", "x"), "/videos/out");
    EXPECT_TRUE(ini().SectionExists("SETUP"));
    ini().WriteString("SETUP", "OUTPUTDIR", "/elsewhere");
    EXPECT_EQ(ini().ReadString("Setup", "OutputDir", "x"), "/elsewhere");
    // The new value holds the file's only slash. Had the write added a second key beside the old
    // one, "/videos/out" would bring the count to 3.
    EXPECT_EQ(ReadAll(path()).count("/"), 1) << "one key, not two";
}

TEST_F(SettingsTest, MissingFileReadsDefaultsAndFirstWriteCreatesIt)
{
    const TSettings settings(TProgramPaths(dir.path(), [](const QString&) { return true; }));
    const TIniFile setup = settings.Setup();
    // Defaults that are paths depend on the program's folder, so they are read through TSettings;
    // fixed defaults come straight from the ini file's keys.
    EXPECT_EQ(settings.Read(SetupKeys::OutputDir), dir.path() + "/Output");
    EXPECT_EQ(settings.Read(SetupKeys::SoundFile), dir.path() + "/Complete.wav");
    EXPECT_EQ(settings.Read(SetupKeys::Snapshot), dir.path() + "/Snapshot");
    EXPECT_EQ(setup.Read(SetupKeys::ThreadMode), 3);
    EXPECT_TRUE(setup.Read(SetupKeys::ClipMode));
    EXPECT_TRUE(setup.Read(SetupKeys::Sound));
    EXPECT_TRUE(setup.Read(SetupKeys::Update));
    EXPECT_EQ(setup.Read(SetupKeys::Autoupdate), 1);
    EXPECT_EQ(setup.Read(SetupKeys::Snapshot_count), 0);
    EXPECT_EQ(setup.Read(SetupKeys::Snapshot_format), 0);
    EXPECT_EQ(setup.Read(SetupKeys::Date), "2010-02-02");
    for (int n = 1; n <= ProFilesKeys::RecentCount; ++n)
        EXPECT_EQ(setup.Read(ProFilesKeys::Recent(n)), -1);
    EXPECT_FALSE(QFile::exists(setup.Path())) << "reading never creates the file";

    ASSERT_TRUE(setup.Write(SetupKeys::Snapshot_count, 7));
    // The exact contents show that defaults which were merely read are not stored along with the
    // written key.
    EXPECT_EQ(ReadAll(setup.Path()), "[Setup]\nSnapshot_count=7\n");
}

TEST_F(SettingsTest, WritesKeepOtherKeysAndLeaveNoTemporaryFiles)
{
    WriteAll(path(), "; kept comment\n[Setup]\nSound=1\n\n[ProFiles]\nDefault=4\n");
    for (int i = 0; i < 5; ++i)
        ini().WriteInteger("Setup", "Snapshot_count", i);
    const QByteArray text = ReadAll(path());
    EXPECT_TRUE(text.contains("; kept comment"));
    EXPECT_TRUE(text.contains("Sound=1"));
    EXPECT_TRUE(text.contains("Snapshot_count=4"));
    EXPECT_EQ(ini().Read(ProFilesKeys::Default), 4);
    // Hidden files are listed as well, so a leftover with a leading dot would be noticed after the
    // five writes.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Setup.ini"});
}

// If the break were let through, the rest of the value would become a line of its own and set
// ThreadMode to 5. Both the old folder and the default 3 must survive.
TEST_F(SettingsTest, ValueWithLineBreakIsRefused)
{
    ini().WriteString("Setup", "OutputDir", "/videos");
    EXPECT_FALSE(ini().WriteString("Setup", "OutputDir", "/tmp/x\nThreadMode=5"));
    EXPECT_EQ(ini().ReadString("Setup", "OutputDir", ""), "/videos");
    EXPECT_EQ(ini().Read(SetupKeys::ThreadMode), 3);
}

TEST_F(SettingsTest, GarbageFileReadsDefaults)
{
    QByteArray garbage;
    // The multiplier is odd, so each run of 256 steps yields every byte value once, zero and line
    // breaks included. The sequence is fixed, so a failure can be repeated.
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919 + 13) % 256));
    // After the raw bytes come broken syntax (an unclosed section, a key without a value, a value
    // without a key) and a UTF-8 byte order mark followed by stray brackets.
    const QByteArray files[] = {garbage, "[Setup\nThreadMode\n=5\n[[]]\n==\n", "\xEF\xBB\xBF" "]]]]"};
    for (const QByteArray& bytes : files) {
        WriteAll(path(), bytes);
        EXPECT_EQ(ini().Read(SetupKeys::ThreadMode), 3);
        EXPECT_EQ(ini().Read(SetupKeys::Date), "2010-02-02");
        // Still usable: a write lands and reads back.
        ini().Write(SetupKeys::Date_count, 3);
        EXPECT_EQ(ini().Read(SetupKeys::Date_count), 3);
    }
}

TEST_F(SettingsTest, UnreadableFileReadsDefaultsAndIsNotReplaced)
{
    // A folder where the file should be: readable by nobody as a file, even by root.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Setup.ini"));
    EXPECT_EQ(ini().Read(SetupKeys::Autoupdate), 1);
    EXPECT_FALSE(ini().SectionExists("Setup"));
    EXPECT_FALSE(ini().Write(SetupKeys::Autoupdate, 0));
    // A failed write must leave whatever stands at the path in place.
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

TEST_F(SettingsTest, UnwritableFolderFailsSilently)
{
    // A file where the folder should be: nothing can be created under it, even by root.
    WriteAll(dir.filePath("plain"), "x");
    const TIniFile blocked(dir.filePath("plain/Setup.ini"), QLocale::c());
    // Failure is reported through the return value alone, and the read that follows still gives
    // the key's default.
    EXPECT_FALSE(blocked.Write(SetupKeys::Date_count, 1));
    EXPECT_EQ(blocked.Read(SetupKeys::Date_count), 0);
}

TEST(ProgramPathsTest, ReadOnlyProgramFolderFallsBackToUserFolders)
{
    QTemporaryDir program, home;
    // These variables apply to the whole process and stay set after the test, so a test that
    // depends on user folders has to set its own first.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());

    // The check is injected, so the result doesn't depend on real permissions, which root would
    // bypass.
    const TProgramPaths readOnly(program.path(), [](const QString&) { return false; });
    EXPECT_EQ(readOnly.SetupIniPath(), home.filePath("config/Clipwright/Setup.ini"));
    EXPECT_EQ(readOnly.UserIniPath(), home.filePath("config/Clipwright/User.ini"));
    EXPECT_EQ(readOnly.DefaultOutputDir(), home.filePath("Videos/Clipwright"));
    EXPECT_EQ(readOnly.DefaultSnapshotDir(), home.filePath("Pictures/Clipwright"));
    EXPECT_EQ(readOnly.MergeDir(), home.filePath("cache/Clipwright/Merge"));
    // Files that are only read still come from the program's folder; the fallback moves only what
    // gets written.
    EXPECT_EQ(readOnly.ProgramFile("format.dat"), program.filePath("format.dat"));

    const TSettings settings(readOnly);
    EXPECT_EQ(settings.Read(SetupKeys::OutputDir), home.filePath("Videos/Clipwright"));
    EXPECT_EQ(settings.Read(SetupKeys::SoundFile), program.filePath("Complete.wav"));
    // Nothing has created the config folder yet, so this write must make the missing folders as
    // well as the file.
    ASSERT_TRUE(settings.Setup().Write(SetupKeys::Date_count, 2));
    EXPECT_TRUE(QFile::exists(home.filePath("config/Clipwright/Setup.ini")));
    EXPECT_FALSE(QFile::exists(program.filePath("Setup.ini")));

    // Same folder and environment with the opposite answer from the check, so that answer alone
    // switches the locations.
    const TProgramPaths writable(program.path(), [](const QString&) { return true; });
    EXPECT_EQ(writable.SetupIniPath(), program.filePath("Setup.ini"));
    EXPECT_EQ(writable.DefaultOutputDir(), program.filePath("Output"));
    EXPECT_EQ(writable.MergeDir(), program.filePath("Merge"));
}

// An installed program (prefix/bin with prefix/share/clipwright) reads its data from share/ and,
// even in a prefix the user owns, keeps settings and output in the user's folders.
TEST(ProgramPathsTest, InstalledLayoutReadsShareAndWritesUserFolders)
{
    QTemporaryDir prefix, home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    ASSERT_TRUE(QDir(prefix.path()).mkpath("bin"));
    ASSERT_TRUE(QDir(prefix.path()).mkpath("share/clipwright"));
    ASSERT_TRUE(QDir(prefix.path()).mkpath("portable"));
    ASSERT_TRUE(QDir(prefix.path()).mkpath("other/bin"));
    WriteAll(prefix.filePath("share/clipwright/format.dat"), "x");
    WriteAll(prefix.filePath("portable/format.dat"), "x");
    // Every folder counts as writable here, so "bin" can end up in the user's folders only because
    // of its installed layout.
    const auto always = [](const QString&) { return true; };

    struct Case {
        const char* program;
        const char* data;    // expected data folder
        bool installed;
    } const cases[] = {
        {"bin", "share/clipwright", true},
        {"portable", "portable", false},     // data next to the program wins
        {"other/bin", "other/bin", false},   // no share/clipwright beside it
    };
    // For "bin" the data is found in the sibling share/clipwright. For "other/bin" that sibling
    // would be other/share/clipwright, which doesn't exist, so the program's own folder is used
    // even though it holds no format.dat.
    for (const Case& c : cases) {
        const TProgramPaths paths(prefix.filePath(c.program), always);
        SCOPED_TRACE(c.program);
        EXPECT_EQ(paths.DataFolder(), prefix.filePath(c.data));
        EXPECT_EQ(paths.Installed(), c.installed);
        EXPECT_EQ(paths.ProgramFile("format.dat"), prefix.filePath(c.data) + "/format.dat");
        EXPECT_EQ(paths.SetupIniPath(),
            c.installed ? home.filePath("config/Clipwright/Setup.ini") : prefix.filePath(c.program) + "/Setup.ini");
        EXPECT_EQ(paths.DefaultOutputDir(),
            c.installed ? home.filePath("Videos/Clipwright") : prefix.filePath(c.program) + "/Output");
    }
}

// A missing folder counts as not writable. The listing includes hidden files, so a probe file left
// behind under any name would show.
TEST(ProgramPathsTest, WritableCheckProbesTheFolder)
{
    QTemporaryDir dir;
    EXPECT_TRUE(TProgramPaths::FolderIsWritable(dir.path()));
    EXPECT_FALSE(TProgramPaths::FolderIsWritable(dir.filePath("missing")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList()) << "probe cleaned up";
}

}  // namespace
