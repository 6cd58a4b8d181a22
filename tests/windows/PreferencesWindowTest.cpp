// Preferences window on the offscreen platform: what it writes to "Setup.ini" and when, Cancel,
// Default, the dependent controls and the after-done menu it mirrors.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

#include "PreferencesWindow.h"
#include "RecordingUpdateHost.h"
#include "UpdateCheck.h"
#include "UpdateMessages.h"

namespace {

// Every test gets its own temporary program folder and so its own "Setup.ini". A test may first
// store keys, then calls Create() and works the controls by object name. Results are checked both
// through the window's accessors and through the stored keys.
class PreferencesTest : public ::testing::Test {
protected:
    // Declared before settings, whose initializer uses its path. The folder is also removed only
    // after the settings are destroyed.
    QTemporaryDir program;
    TSettings settings{TProgramPaths(program.path(), [](const QString&) { return true; }), QLocale::c()};
    // Built by Create() and not in SetUp(), so that a test can put keys into the settings before
    // the window reads them.
    std::unique_ptr<PreferencesWindow> window;
    QActionGroup menu{nullptr};
    // The actions belong to the group, which creates them with itself as parent; these are plain
    // pointers for the tests.
    std::array<QAction*, 6> menuItems{};
    // Number of the item whose triggered signal came last, -1 before the first. It tells a real
    // trigger from a mere change of the check mark.
    int lastTriggered = -1;

    void SetUp() override
    {
        for (int i = 0; i < 6; ++i) {
            menuItems[size_t(i)] = menu.addAction(QStringLiteral("item %1").arg(i));
            menuItems[size_t(i)]->setCheckable(true);
            // i is captured by value, so each handler keeps its own number after the loop has
            // moved on.
            QObject::connect(menuItems[size_t(i)], &QAction::triggered, [this, i] { lastTriggered = i; });
        }
        menu.setExclusive(true);
        // setChecked does not emit triggered, so lastTriggered is still -1 when a test begins.
        menuItems[0]->setChecked(true);
    }

    // A second call stands for the next program start: the new window is built from the settings
    // while the old one still exists, and then replaces it.
    void Create()
    {
        window = std::make_unique<PreferencesWindow>(settings);
        window->MirrorAfterDone(menuItems);
        // The two choosers answer at once with fixed paths. Real dialogs would wait for a user and
        // block the test.
        window->SetFolderChooser([this](QWidget*, const QString&) { return program.filePath("Pictures"); });
        window->SetFileChooser([this](QWidget*, const QString&, const QString&) { return program.filePath("ding.wav"); });
    }

    // Finds a child by name and type; a widget of another class with the same name does not count.
    // A miss is reported with the name, but null is still returned, so callers need a correct
    // name.
    template <typename W>
    W* Find(const char* name) const
    {
        W* w = window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // Goes through the common base class, so it serves push buttons, radio buttons and check boxes
    // alike. As with a user, a click on a disabled button does nothing.
    void Click(const char* name) { Find<QAbstractButton>(name)->click(); }
    // setCurrentIndex alone does not emit activated, so the signal is sent by hand after the index
    // is set, in the order of a real pick.
    void Pick(const char* box, int index)
    {
        auto* list = Find<QComboBox>(box);
        list->setCurrentIndex(index);
        emit list->activated(index);  // what a user's pick sends
    }

    // The marker text tells a missing key from one stored with an empty value.
    QString Key(const char* key) const
    {
        return settings.Setup().ReadString("Setup", key, QStringLiteral("<absent>"));
    }
    // The key names of section Setup as the file holds them.
    QSet<QString> SetupKeyNames() const
    {
        // Reads the file on disk and not the settings object, so keys that were never written out
        // would be missed here.
        QFile file(settings.Paths().SetupIniPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QSet<QString> keys;
        // Accepts both kinds of line end, and keeps what stands before the first '=':
        // "ThreadMode=3" gives "ThreadMode".
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QRegularExpression("\r?\n")))
            if (line.contains('=') && !line.startsWith('['))
                keys << line.section('=', 0, 0).trimmed();
        return keys;
    }
};

// Building the window is enough to write these keys; nothing is clicked. Snapshot_format and
// Autoupdate are not among them, which is why later tests find them absent.
TEST_F(PreferencesTest, FreshInstallationShowsDefaultsAndWritesTheListedKeys)
{
    Create();
    // The sets must be equal, so an additional key fails the test just as a missing one does.
    EXPECT_EQ(SetupKeyNames(), (QSet<QString>{"Snapshot", "SoundFile", "Snapshot_count", "Sound", "ClipMode",
                                   "ThreadMode", "Update", "SimultaneousConversions"}));
    EXPECT_EQ(window->AfterDone(), 0);
    EXPECT_EQ(window->ThreadPriority(), 3);
    // The default folder and sound file lie in the program folder, so the expected paths follow
    // the temporary directory.
    EXPECT_EQ(window->SnapshotFolder(), program.filePath("Snapshot"));
    EXPECT_EQ(window->SnapshotFormat(), 0);
    EXPECT_EQ(window->SnapshotCount(), 0);
    EXPECT_EQ(window->SoundFile(), program.filePath("Complete.wav"));
    EXPECT_TRUE(window->SoundOn());
    EXPECT_TRUE(window->ClipAccuracy());
    EXPECT_TRUE(window->AutoUpdate());
    EXPECT_EQ(window->UpdateInterval(), 1);
    EXPECT_EQ(Key("Sound"), "1");
    EXPECT_EQ(Key("ThreadMode"), "3");
    EXPECT_EQ(Key("SimultaneousConversions"), "0");  // "Automatic"
}

TEST_F(PreferencesTest, StoredValuesAreShownAndUnusableOnesFallBack)
{
    // Must come before Create(), as the window takes its values when it is built.
    settings.Setup().Edit([](TIniEditor& e) {
        e.SetString("Setup", "ThreadMode", "0");
        e.SetString("Setup", "Snapshot_format", "5");
        e.SetString("Setup", "Snapshot_count", "41");
        e.SetString("Setup", "Sound", "0");
        e.SetString("Setup", "ClipMode", "0");
        e.SetString("Setup", "Update", "0");
        e.SetString("Setup", "Autoupdate", "9");  // no such item: the week
        e.SetString("Setup", "Snapshot", "/srv/pictures");
    });
    Create();
    EXPECT_EQ(window->ThreadPriority(), 0);
    EXPECT_EQ(window->SnapshotFormat(), 5);
    EXPECT_EQ(window->SnapshotCount(), 41);
    EXPECT_FALSE(window->SoundOn());
    EXPECT_FALSE(window->ClipAccuracy());
    // The second radio button is the other face of ClipMode "0", so the accessor and the control
    // must agree.
    EXPECT_TRUE(Find<QRadioButton>("Clip_2")->isChecked());
    EXPECT_FALSE(window->AutoUpdate());
    EXPECT_EQ(window->UpdateInterval(), 1);
    EXPECT_EQ(window->SnapshotFolder(), "/srv/pictures");
    // Sound and Update are stored as "0", so their dependent controls must already be disabled on
    // loading, not only after a click.
    EXPECT_FALSE(Find<QLineEdit>("Edit3")->isEnabled());
    EXPECT_FALSE(Find<QComboBox>("ComboBox3")->isEnabled());
}

// For each control: show the window, change one thing, see the key change before any button is
// pressed, then cancel and see the earlier value back in the settings.
TEST_F(PreferencesTest, EachChangeIsWrittenAtOnceAndCancelPutsItBack)
{
    struct Case {
        const char* name;
        const char* key;
        // Acts through the control, as a user would. It is called only after Create(), so the
        // table can be set up before the window exists.
        std::function<void()> change;
        // Null means that the loop reads the key just before the change. This serves the two paths
        // that depend on the temporary folder.
        const char* before;
        QString after;
        const char* restored = nullptr;  // what Cancel writes when the key was absent before
    };
    // For the interval, the key is absent, the pick writes "2", and Cancel writes "1", the item
    // shown before; the key does not become absent again.
    const Case cases[] = {
        {"priority", "ThreadMode", [this] { Click("Priority0"); }, "3", "0"},
        {"snapshot folder", "Snapshot", [this] { Click("YCLButton1"); },
            nullptr, program.filePath("Pictures")},
        {"sound file", "SoundFile", [this] { Click("YCLButton2"); },
            nullptr, program.filePath("ding.wav")},
        {"sound", "Sound", [this] { Click("Sound_complete"); }, "1", "0"},
        {"clip mode", "ClipMode", [this] { Click("Clip_2"); }, "1", "0"},
        {"update check", "Update", [this] { Click("update_check"); }, "1", "0"},
        {"interval", "Autoupdate", [this] { Pick("ComboBox3", 2); }, "<absent>", "2", "1"},
        {"snapshot format", "Snapshot_format", [this] { Pick("ComboBox2", 1); }, "<absent>", "1", "0"},
        {"simultaneous conversions", "SimultaneousConversions", [this] { Pick("Simultaneous", 2); }, "0", "2", "0"},
    };
    Create();
    // Kept for a last comparison after all rounds, to show that no round left a trace in the two
    // paths.
    const QString folder = Key("Snapshot"), sound = Key("SoundFile");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cancel hides the window at the end of each round, so it must be shown again; otherwise
        // the visibility check would hold without Cancel doing anything.
        window->show();
        const QString before = c.before ? QString::fromLatin1(c.before) : Key(c.key);
        c.change();
        EXPECT_EQ(Key(c.key), c.after);
        Click("button_cancel");
        EXPECT_FALSE(window->isVisible());
        // The lists too: the earlier value is shown and written again.
        EXPECT_EQ(Key(c.key), c.restored ? QString::fromLatin1(c.restored) : before);
    }
    EXPECT_EQ(Key("Snapshot"), folder);
    EXPECT_EQ(Key("SoundFile"), sound);
    EXPECT_EQ(window->UpdateInterval(), 1);
    EXPECT_EQ(window->SnapshotFormat(), 0);
}

// Changes a radio button, the clip mode and a list, then reads them from a second window, which
// can know them only from the settings.
TEST_F(PreferencesTest, OkKeepsTheChanges)
{
    Create();
    window->show();
    Click("Priority5");
    Click("Clip_2");
    Pick("ComboBox2", 3);
    Click("Button_OK");
    EXPECT_FALSE(window->isVisible());
    Create();  // the next start
    EXPECT_EQ(window->ThreadPriority(), 5);
    EXPECT_FALSE(window->ClipAccuracy());
    EXPECT_EQ(window->SnapshotFormat(), 3);
}

// The snapshot writer reads the key: after Cancel the next snapshot has the format shown again.
TEST_F(PreferencesTest, CancelledFormatIsNotTheNextSnapshotsFormat)
{
    // A value other than the default 0, so that going back to the stored format can be told from
    // falling back to the default.
    settings.Setup().Write(SetupKeys::Snapshot_format, 5);
    Create();
    window->show();
    Pick("ComboBox2", 1);
    EXPECT_EQ(Key("Snapshot_format"), "1");
    Click("button_cancel");
    EXPECT_EQ(window->SnapshotFormat(), 5);
    EXPECT_EQ(Key("Snapshot_format"), "5");
    // Reads the format from the key and not from the window: format 5 gives the ending ".PNG",
    // while the cancelled choice 1 would give ".BMP".
    EXPECT_TRUE(SnapshotPicturePath("/p", "/v/a.avi", 1, settings.Setup().Read(SetupKeys::Snapshot_format))
                    .endsWith(".PNG"));
    // Escape is Cancel.
    window->show();
    Pick("ComboBox2", 0);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Key("Snapshot_format"), "5");
    // A new window shows that the 5 is in the settings and was not merely kept by the old window.
    Create();
    EXPECT_EQ(window->SnapshotFormat(), 5);
}

// Default writes most keys back at once but treats two groups differently: the snapshot counter is
// left alone, and the two lists change what they show without touching their keys.
TEST_F(PreferencesTest, DefaultRestoresAllButTheCounter)
{
    // Except for the counter, each stored value differs from its default, so a value that Default
    // forgets cannot pass by chance.
    settings.Setup().Edit([](TIniEditor& e) {
        e.SetString("Setup", "ThreadMode", "1");
        e.SetString("Setup", "Snapshot_format", "2");
        e.SetString("Setup", "Snapshot_count", "7");
        e.SetString("Setup", "Sound", "0");
        e.SetString("Setup", "ClipMode", "0");
        e.SetString("Setup", "Update", "0");
        e.SetString("Setup", "Autoupdate", "0");
        e.SetString("Setup", "Snapshot", "/srv/pictures");
        e.SetString("Setup", "SoundFile", "/srv/ding.wav");
    });
    Create();
    // The opposite direction to Pick("ComboBox1"): the choice starts in the menu and the list must
    // follow.
    menuItems[5]->trigger();  // "Shut Down" chosen in the menu shows here too
    EXPECT_EQ(Find<QComboBox>("ComboBox1")->currentIndex(), 5);
    window->show();
    Click("DefaultButton");

    EXPECT_EQ(window->SnapshotCount(), 7);
    EXPECT_EQ(Key("Snapshot_count"), "7");
    EXPECT_EQ(window->ThreadPriority(), 3);
    EXPECT_EQ(Key("ThreadMode"), "3");
    EXPECT_EQ(Key("Snapshot"), program.filePath("Snapshot"));
    EXPECT_EQ(Key("SoundFile"), program.filePath("Complete.wav"));
    EXPECT_EQ(Key("Sound"), "1");
    EXPECT_EQ(Key("ClipMode"), "1");
    EXPECT_EQ(Key("Update"), "1");
    // Was disabled by the stored Sound "0"; switching the sound back on must enable it as well.
    EXPECT_TRUE(Find<QLineEdit>("Edit3")->isEnabled());
    // The lists show the defaults and keep their keys.
    EXPECT_EQ(window->SnapshotFormat(), 0);
    EXPECT_EQ(window->UpdateInterval(), 1);
    // The list now shows 0 while the key still holds the 2 stored above.
    EXPECT_EQ(Key("Snapshot_format"), "2");
    EXPECT_EQ(Key("Autoupdate"), "0");
    // What the window shows is what happens after a batch.
    EXPECT_EQ(window->AfterDone(), 0);
    // The menu goes back from item 5 together with the list, so the two do not drift apart.
    EXPECT_TRUE(menuItems[0]->isChecked());
}

// A control that depends on a check box is enabled exactly while the box is checked, in both
// directions.
TEST_F(PreferencesTest, DependentControlsFollowTheirCheckBoxes)
{
    Create();
    struct Case {
        const char* checkBox;
        QStringList dependents;
    };
    const Case cases[] = {
        {"Sound_complete", {"Edit3", "YCLButton2"}},
        {"update_check", {"ComboBox3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.checkBox);
        // Both boxes start checked on a fresh installation, so the first click switches off and
        // the second on again. The order of the two values must match that.
        for (bool on : {false, true}) {
            Click(c.checkBox);
            for (const QString& name : c.dependents)
                EXPECT_EQ(window->findChild<QWidget*>(name)->isEnabled(), on) << name.toStdString();
        }
    }
}

// The list has no key of its own: it acts on the menu's actions, and Cancel has to undo the choice
// there.
TEST_F(PreferencesTest, AfterDoneListDrivesTheMenuAndCancelPutsItBack)
{
    Create();
    window->show();
    Pick("ComboBox1", 2);
    EXPECT_TRUE(menuItems[2]->isChecked());
    EXPECT_EQ(lastTriggered, 2);  // the menu's own handler ran
    Click("button_cancel");
    EXPECT_TRUE(menuItems[0]->isChecked());
    // Cancel triggers the earlier item and does not just move the check mark, since otherwise this
    // would still be 2.
    EXPECT_EQ(lastTriggered, 0);
    EXPECT_EQ(window->AfterDone(), 0);
    // Nothing of it is stored.
    EXPECT_FALSE(SetupKeyNames().contains("AfterDone"));
}

TEST_F(PreferencesTest, ZeroAndSnapshotsWriteTheCounter)
{
    Create();
    // Writes the key at once, even though the window has not been shown.
    window->SetSnapshotCount(4);
    EXPECT_EQ(Key("Snapshot_count"), "4");
    window->show();
    Click("bsSkinButton1");
    EXPECT_EQ(window->SnapshotCount(), 0);
    EXPECT_EQ(Key("Snapshot_count"), "0");
    // Changed while the window is open, so a Cancel that restored the counter would bring back the
    // 4 from before and fail the next check.
    window->SetSnapshotCount(1);
    Click("button_cancel");  // the counter is not part of what Cancel restores
    EXPECT_EQ(Key("Snapshot_count"), "1");
}

// The button starts a check that ends later. It must stay disabled until the check is over and
// then become usable again, also after a failure.
TEST_F(PreferencesTest, UpdateNowReportsFailureAndIsDisabledMeanwhile)
{
    Create();
    RecordingHost host;
    // Port 1 on the loopback: refused at once.
    TUpdateCheck check(QStringLiteral("https://127.0.0.1:1/update/cwpro/up.txt"), QStringLiteral("2.0"), host, settings);
    window->SetUpdateCheck(&check);
    window->show();
    auto* now = Find<QPushButton>("Button_now");
    // Returns while the request is still running, so the disabled state can be checked right after
    // it.
    now->click();
    EXPECT_FALSE(now->isEnabled());
    // Runs the event loop, which the request needs in order to finish, for at most 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return now->isEnabled(); }, 20000));
    // Exactly one message: a check the user asked for does not fail silently.
    EXPECT_EQ(host.Texts(), QStringList{UpdateMessages::NoConnection});
}

// The path is folder, media name without its last extension, "_", number and an ending chosen by
// the format's index. Index 0 to 5 stand for JPG, BMP, TGA, TIFF, GIF and PNG.
TEST(SnapshotPicture, NamedAfterTheFileNumberAndFormat)
{
    struct Case {
        const char* folder;
        const char* media;
        int number;
        int format;
        const char* expected;
    };
    // "a.b.mkv" with number 12 and format 3 gives "a.b_12.TIFF", as only the last extension goes.
    // A folder that already ends in a slash gets no second one, and a name without extension is
    // used whole.
    const Case cases[] = {
        {"/pics", "/videos/movie.flv", 5, 5, "/pics/movie_5.PNG"},
        {"/pics/", "/videos/movie.flv", 1, 0, "/pics/movie_1.JPG"},
        {"/pics", "/videos/a.b.mkv", 12, 3, "/pics/a.b_12.TIFF"},
        {"/pics", "clip", 2, 1, "/pics/clip_2.BMP"},
        {"/pics", "x.avi", 3, 2, "/pics/x_3.TGA"},
        {"/pics", "x.avi", 3, 4, "/pics/x_3.GIF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SnapshotPicturePath(c.folder, c.media, c.number, c.format), QString::fromLatin1(c.expected));
}
}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Created before any test runs and alive until the last one ends, as the windows and actions
    // need it.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
