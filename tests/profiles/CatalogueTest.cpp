/*
 * Checks how a catalogue is put together from three texts: the built-in profiles, the saved ones
 * in User.ini and the defaults in Setup.ini. Each test writes its settings files into a temporary
 * directory first and then calls Load or LoadCatalogue, since the settings object reads from that
 * directory. Built-in profiles come first, sorted by group, and saved ones follow; default indexes
 * count in that final order, not in file order. Bad settings fall back to defaults while loading
 * still succeeds, whereas a bad format.dat makes it fail with a message.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "Catalogue.h"
#include "FormatDatSample.h"
#include "Settings.h"

namespace {

class CatalogueTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TSettings settings{TProgramPaths(dir.path(), [](const QString&) { return true; })};

    // Opening for writing truncates, so a loop can call this for each case and leave nothing of
    // the previous one. The file is closed when f goes out of scope, so the text is on disk before
    // the caller loads it.
    void WriteFile(const QString& name, const QByteArray& text)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // Six built-in profiles in groups 2, 1, 1, 3, 2, 1 (file order), named B0..B5.
    QString Builtins()
    {
        QList<TSampleProfile> profiles;
        const char* groups[] = {"2", "1", "1", "3", "2", "1"};
        for (int i = 0; i < 6; ++i) {
            TSampleProfile p;
            p.name = QStringLiteral("B%1").arg(i);
            p.category = groups[i];
            p.extension = QStringLiteral(".e%1").arg(i);
            // Every profile gets its own extension and audio list, so a test can tell which
            // built-in a saved profile was copied from.
            p.optionalLists = {QStringLiteral("<AudioEnclist>a%1</AudioEnclist>").arg(i)};
            profiles << p;
        }
        return SampleFile(profiles);
    }
};

TEST_F(CatalogueTest, BuiltinsSortedByGroupThenSavedProfilesInSlotOrder)
{
    // Four slots, four cases: a copy of a built-in, a slot with Index -1 that is skipped, an index
    // beyond the built-ins, and a section with lower-case names, which must still be found.
    WriteFile("User.ini",
              "[Save_1]\nIndex=5\nName=Mine\ncategoryid=4\nWidth=320\nHeight=240\nFrame_Rate=29.97\nVideoEncoder=xvid\n"
              "[Save_2]\nIndex=-1\nName=Ignored\ncategoryid=4\n"
              "[Save_3]\nIndex=999\nName=Orphan\ncategoryid=4\nWidth=176\n"
              "[save_4]\nindex=0\nname=Lower case keys\n");
    WriteFile("Setup.ini", "[ProFiles]\nDefault=3\n");
    TProfileCatalogue c;
    QString error;
    ASSERT_TRUE(c.Load(Builtins(), settings, error)) << error.toStdString();
    ASSERT_EQ(c.BuiltinCount, 6);
    // Sorting keeps file order inside a group: group 1 gives B1, B2, B5, group 2 gives B0, B4, and
    // group 3 gives B3. Index=5 in Save_1 therefore means B3, not B5.
    const char* names[] = {"B1", "B2", "B5", "B0", "B4", "B3", "Mine", "Orphan", "Lower case keys"};
    const int groups[] = {1, 1, 1, 2, 2, 3, 4, 4, -1};
    ASSERT_EQ(c.Count(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(c.Formats[i].Name, names[i]) << i;
        EXPECT_EQ(c.Formats[i].categoryid, groups[i]) << i;
    }
    // Save_1 starts as a copy of built-in index 5 (B3): extension and lists come from it.
    const TFormat& mine = c.Formats[6];
    EXPECT_EQ(mine.Extension, ".e3");
    EXPECT_EQ(mine.AudioEnclist, "a3");
    EXPECT_EQ(mine.SizeList, "320*240,640*480");
    EXPECT_EQ(mine.Width, 320);
    EXPECT_DOUBLE_EQ(mine.Frame_Rate, 29.97);
    EXPECT_EQ(mine.VideoEncoder, "xvid");
    EXPECT_EQ(mine.Sample_Rate, -1);  // absent integer keys read -1
    // An index outside the built-ins loads the section's own values only.
    const TFormat& orphan = c.Formats[7];
    EXPECT_TRUE(orphan.Extension.isEmpty());
    EXPECT_EQ(orphan.Width, 176);
    EXPECT_DOUBLE_EQ(orphan.Frame_Rate, -1.0);
    // Maps a slot to its place in Formats. Slot 1 is record 6, right after the six built-ins; the
    // skipped slot 2 has -1 and takes up no record, so slot 3 is record 7.
    EXPECT_EQ(c.SavedSlotRecords[0], 6);
    EXPECT_EQ(c.SavedSlotRecords[1], -1);
    EXPECT_EQ(c.SavedSlotRecords[2], 7);
    EXPECT_EQ(c.SavedSlotRecords[3], 8);
    EXPECT_EQ(c.DefaultProfile, 3);
}

TEST_F(CatalogueTest, DefaultProfileFromSetupIni)
{
    struct Case {
        const char* setup;
        int expected;
    };
    // With six profiles the valid range is 0 to 5. Text that is no number, an index past the end
    // and a negative one all give 0.
    const Case cases[] = {{"", 0}, {"[ProFiles]\nDefault=4\n", 4}, {"[ProFiles]\nDefault=x\n", 0},
                          {"[ProFiles]\nDefault=77\n", 0}, {"[ProFiles]\nDefault=-3\n", 0}};
    for (const Case& k : cases) {
        WriteFile("Setup.ini", k.setup);
        TProfileCatalogue c;
        QString error;
        ASSERT_TRUE(c.Load(Builtins(), settings, error));
        EXPECT_EQ(c.DefaultProfile, k.expected) << k.setup;
    }
}

// Each kind of file has its default; an audio default must be a sound-only profile.
TEST_F(CatalogueTest, AudioDefaultFromSetupIni)
{
    QList<TSampleProfile> profiles(3);
    profiles[0].name = "Video";
    profiles[1].name = "Sound";
    profiles[1].category = "2";
    // A width and height of 0 make this profile sound-only, which decides whether it may be the
    // audio default.
    profiles[1].width = profiles[1].height = "0";
    profiles[2].name = "Saved";
    const QString builtins = SampleFile(profiles);  // sorted: Video, Saved (group 1), Sound (group 2)
    struct Case {
        const char* setup;
        int video, audio;
    };
    // An unusable DefaultAudio falls back to Default: 0 names a video profile, so the audio
    // default becomes 1. With Default=2 and no DefaultAudio key, the sound profile serves audio
    // and video gets 0. If the key is present, even as "x", Default stays 2 for video too.
    const Case cases[] = {{"", 0, 0}, {"[ProFiles]\nDefault=1\nDefaultAudio=2\n", 1, 2},
        {"[ProFiles]\nDefault=1\nDefaultAudio=0\n", 1, 1}, {"[ProFiles]\nDefault=2\n", 0, 2},
        {"[ProFiles]\nDefault=2\nDefaultAudio=x\n", 2, 2}};
    for (const Case& k : cases) {
        WriteFile("Setup.ini", k.setup);
        TProfileCatalogue c;
        QString error;
        ASSERT_TRUE(c.Load(builtins, settings, error));
        ASSERT_EQ(c.Formats[2].Name, "Sound");
        EXPECT_EQ(c.DefaultProfileFor(true), k.video) << k.setup;
        EXPECT_EQ(c.DefaultProfileFor(false), k.audio) << k.setup;
    }
}

TEST_F(CatalogueTest, OversizedSettingsFilesReadAsDefaults)
{
    // Valid settings at the start of files far beyond any real settings file: the profile code
    // must not parse them (nor re-read them key by key); they count as unreadable.
    const QByteArray setup = "[ProFiles]\nDefault=4\n";
    const QByteArray user = "[Save_1]\nIndex=0\nName=Saved\n";
    struct Case {
        const char* name;
        qint64 size;  // 0: as written
        int defaultProfile;
        int savedProfiles;
    };
    // The small case shows that the same texts are valid and give default 4 and one saved profile,
    // so the zeros of the second case can come only from the size.
    const Case cases[] = {{"small files", 0, 4, 1}, {"50 MB files", 50 * 1024 * 1024, 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WriteFile("Setup.ini", setup);
        WriteFile("User.ini", user);
        if (k.size) {
            // Growing the file keeps the valid text at its start, so a reader that parsed only the
            // beginning would still find the settings and fail the test.
            ASSERT_TRUE(QFile::resize(dir.filePath("Setup.ini"), k.size));
            ASSERT_TRUE(QFile::resize(dir.filePath("User.ini"), k.size));
        }
        TProfileCatalogue c;
        QString error;
        ASSERT_TRUE(c.Load(Builtins(), settings, error));
        EXPECT_EQ(c.DefaultProfile, k.defaultProfile);
        EXPECT_EQ(c.Count() - c.BuiltinCount, k.savedProfiles);
    }
}

TEST_F(CatalogueTest, MissingOrMalformedFormatDat)
{
    // One catalogue object serves all four loads, so the last one also shows that earlier failures
    // do not spoil a later success.
    TProfileCatalogue c;
    QString error;
    EXPECT_FALSE(LoadCatalogue(c, dir.filePath("format.dat"), settings, error));
    EXPECT_EQ(error, "Can not find required files, please reinstall!");

    WriteFile("format.dat", "<Product>\n</Product>\n");
    EXPECT_FALSE(LoadCatalogue(c, dir.filePath("format.dat"), settings, error));
    EXPECT_EQ(error, "format.dat holds no profile");

    WriteFile("format.dat", "<Product>\n<Format Id=\"1\" a=\"\" b=\"\" c=\"\" d=\"x\">\n");
    EXPECT_FALSE(LoadCatalogue(c, dir.filePath("format.dat"), settings, error));
    // The opening Format line is the second line of the text, and the message must point there. A
    // failed parse must also leave no half-read profile in the catalogue.
    EXPECT_TRUE(error.startsWith("format.dat, line 2:")) << error.toStdString();
    EXPECT_EQ(c.Count(), 0);

    WriteFile("format.dat", Builtins().toUtf8());
    EXPECT_TRUE(LoadCatalogue(c, dir.filePath("format.dat"), settings, error)) << error.toStdString();
    EXPECT_EQ(c.Count(), 6);
}

}  // namespace
