// The Clip dialog over a real player on the offscreen platform: markers and boxes at opening,
// typed times and their rejection, Cancel giving the entry its times back, and play selection
// pausing at the first position at or after the end.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "ClipDialog.h"
#include "ClipRules.h"
#include "CustomPlayer.h"
#include "Dispatcher.h"
#include "Fixture.h"
#include "PositionTap.h"
#include "LibraryLoader.h"
#include "PlayerEventRouter.h"

namespace {

// Keeps the player's events away from the dialog until a test hands them over.
class NoTarget : public TPlayerEventTarget {
    void PlayerFileOpened(std::int64_t, int, int, int&, int&) override {}
    void PlayerPosition(std::int64_t) override {}
    void PlayerState(TPlayState) override {}
};

bool WaitFor(const std::function<bool()>& done, int ms = 8000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        Dispatcher::Current().Pump();  // the player's events, in this thread
        QApplication::processEvents();
        QThread::msleep(5);
    }
    return done();
}

class ClipDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(PlayerLibraries)) << TLibraryLoader::Instance().LastError();
        dir = new QTemporaryDir;
        clipPath = dir->filePath("four.mp4");
        ASSERT_TRUE(testsupport::MakeMedia(clipPath.toStdString(),
            testsupport::TestClipInputs("160x120", "25", 4) + " -c:v mpeg4 -c:a aac -shortest"));
    }
    static void TearDownTestSuite() { delete dir; }

    void SetUp() override
    {
        entry.FilePath = clipPath;
        entry.Duration = 4000000;
        router.SetTakeOver(&dialog);
    }
    void TearDown() override
    {
        player.Stop(true);
        router.SetTakeOver(nullptr);
    }
    template <typename T>
    T* Find(const char* name) { return dialog.findChild<T*>(name); }
    void Type(const char* box, const QString& text, const char* ok)
    {
        Find<QLineEdit>(box)->setText(text);
        Find<QPushButton>(ok)->click();
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString clipPath;
    TTree entry{};
    TDERazere player;
    NoTarget standing;
    TPlayerEventRouter router{player, standing};
    ClipDialog dialog{player};
};

}  // namespace

TEST_F(ClipDialogTest, OpensOnTheWholeFileAndTypedTimesObeyTheRules)
{
    entry.Duration = 0;  // the player's report gives the length
    ASSERT_TRUE(dialog.Activate(entry));
    ASSERT_TRUE(WaitFor([this] { return dialog.Duration() > 3900000; }));
    EXPECT_EQ(dialog.StartX(), clip::TrackLeft);
    EXPECT_EQ(dialog.EndX(), clip::TrackRight);
    EXPECT_EQ(dialog.StartTime(), 0);
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), "00:00:00.000");
    EXPECT_FALSE(Find<QPushButton>("Button_playsel")->isEnabled());

    Type("Edit1", "00:00:01.5", "Button_startok");
    EXPECT_EQ(dialog.StartTime(), 1500000);
    EXPECT_EQ(entry.ClipStart, 1500000);
    EXPECT_EQ(dialog.StartX(), clip::MarkerX(1500000, dialog.Duration()));
    EXPECT_TRUE(Find<QPushButton>("Button_playsel")->isEnabled());
    Type("Edit2", "0:0:3", "Button_endok");
    EXPECT_EQ(dialog.EndTime(), 3000000);
    const std::string end = "00:00:03.000";
    const struct {
        const char* box;
        const char* ok;
        std::string text;
        std::string shown;
    } rejected[] = {
        {"Edit1", "Button_startok", "10:30", "00:00:01.500"},
        {"Edit1", "Button_startok", end, "00:00:01.500"},  // start equal to the end
        {"Edit2", "Button_endok", "0:0:1.5", end},         // end equal to the start
        {"Edit2", "Button_endok", "x:0:2", end},
    };
    for (const auto& r : rejected) {
        Type(r.box, QString::fromStdString(r.text), r.ok);
        EXPECT_EQ(Find<QLineEdit>(r.box)->text().toStdString(), r.shown) << r.text;
    }
    EXPECT_EQ(dialog.StartTime(), 1500000);
    EXPECT_EQ(dialog.EndTime(), 3000000);
    EXPECT_EQ(Find<QLabel>("Label_length")->text(), "00:00:01.500");
    dialog.accept();
    EXPECT_EQ(entry.ClipStart, 1500000);
    EXPECT_EQ(entry.ClipEnd, 3000000);
}

// Under German number settings the dialog reads back the times it writes: the dot before the
// milliseconds is no grouping mark.
TEST_F(ClipDialogTest, TypedTimesUnderADecimalCommaLocale)
{
    struct KeepLocale {
        QLocale saved;
        ~KeepLocale() { QLocale::setDefault(saved); }
    } keep;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_TRUE(dialog.Activate(entry));
    Type("Edit2", "00:00:02.500", "Button_endok");
    Type("Edit1", "0:0:0,5", "Button_startok");
    EXPECT_EQ(dialog.EndTime(), 2500000);
    EXPECT_EQ(Find<QLineEdit>("Edit2")->text(), "00:00:02.500");
    EXPECT_EQ(dialog.StartTime(), 500000);
    EXPECT_EQ(Find<QLabel>("Label_length")->text(), "00:00:02.000");
}

TEST_F(ClipDialogTest, CancelGivesTheEntryItsTimesBack)
{
    entry.ClipOn = true;
    entry.ClipStart = 1000000;
    entry.ClipEnd = 2000000;
    ASSERT_TRUE(dialog.Activate(entry));
    EXPECT_EQ(dialog.StartX(), clip::MarkerX(1000000, 4000000));
    dialog.DragStartMarker(-30);
    dialog.DragEndMarker(60);
    EXPECT_NE(entry.ClipStart, 1000000);  // the entry follows the dialog while it is open
    dialog.reject();
    EXPECT_TRUE(entry.ClipOn);
    EXPECT_EQ(entry.ClipStart, 1000000);
    EXPECT_EQ(entry.ClipEnd, 2000000);
}

TEST_F(ClipDialogTest, SetEndHerePutsTheMarkerSixPixelsRightOfThePosition)
{
    ASSERT_TRUE(dialog.Activate(entry));
    ASSERT_TRUE(WaitFor([this] { return dialog.Duration() > 0; }));
    player.Seek(0, 2000000);
    ASSERT_TRUE(WaitFor([this] { return Find<QPushButton>("Button_setend")->isEnabled(); }));
    const qint64 position = player.CurrentPosition();
    Find<QPushButton>("Button_setend")->click();
    EXPECT_EQ(dialog.EndTime(), position);
    EXPECT_EQ(dialog.EndX(), clip::MarkerX(position, dialog.Duration()) + 6);
    EXPECT_FALSE(Find<QPushButton>("Button_setstart")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("Button_playsel")->isEnabled());
    // The played bar under the slider ends under its handle.
    const int value = Find<QSlider>("TrackBar_position")->value();
    EXPECT_GT(value, 150);
    EXPECT_EQ(Find<QWidget>("Image_progress")->width(), clip::PlayedBarWidth(value));
    player.Stop(true);
    ASSERT_TRUE(WaitFor([this] { return !Find<QSlider>("TrackBar_position")->isEnabled(); }));
    EXPECT_EQ(Find<QWidget>("Image_progress")->width(), 1);
}

TEST_F(ClipDialogTest, PlaySelectionPausesAtTheFirstPositionAtOrAfterTheEnd)
{
    ASSERT_TRUE(dialog.Activate(entry));
    ASSERT_TRUE(WaitFor([this] { return dialog.Duration() > 0; }));
    Type("Edit1", "0:0:0.5", "Button_startok");
    Type("Edit2", "0:0:1.2", "Button_endok");
    Find<QPushButton>("Button_playsel")->click();
    EXPECT_TRUE(dialog.PlayingSelection());
    ASSERT_TRUE(WaitFor([this] { return player.State() == psPause && !dialog.PlayingSelection(); }));
    const qint64 stopped = player.CurrentPosition();
    EXPECT_GE(stopped, 1200000);
    EXPECT_LT(stopped, 1600000);  // about one position report after the end
    EXPECT_TRUE(WaitFor([this] { return Find<QPushButton>("Button_play")->isEnabled(); }));
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(player.CurrentPosition(), stopped);  // it stays paused
}

TEST_F(ClipDialogTest, PlaySelectionPlaysFromTheStartMarkerToTheEndMarkerEveryTime)
{
    // One key frame at 0 s: a seek to the nearest key frame alone would play from the file's start.
    const QString sparse = dir->filePath("one-key.mkv");
    ASSERT_TRUE(testsupport::MakeMedia(sparse.toStdString(),
        testsupport::TestClipInputs("160x120", "25", 5) + " -c:v libx264 -preset ultrafast -g 1000 -c:a aac"));
    entry.FilePath = sparse;
    entry.Duration = 5000000;
    testsupport::PositionTap tap(dialog);
    router.SetTakeOver(&tap);
    // The events go back to the dialog before the tap goes, however the test ends.
    struct GiveBack {
        TPlayerEventRouter& router;
        ClipDialog& dialog;
        ~GiveBack() { router.SetTakeOver(&dialog); }
    } giveBack{router, dialog};
    ASSERT_TRUE(dialog.Activate(entry));
    ASSERT_TRUE(WaitFor([this] { return dialog.Duration() > 0; }));
    Type("Edit1", "0:0:2.5", "Button_startok");
    Type("Edit2", "0:0:3.2", "Button_endok");
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        tap.positions.clear();
        Find<QPushButton>("Button_playsel")->click();
        ASSERT_TRUE(WaitFor([this] { return player.State() == psPause && !dialog.PlayingSelection(); }));
        ASSERT_FALSE(tap.positions.empty());
        // Every report of this press lies inside the selection, up to one report after its end.
        for (const std::int64_t position : tap.positions) {
            EXPECT_GE(position, 2450000);
            EXPECT_LT(position, 3600000);
        }
        EXPECT_GE(player.CurrentPosition(), 3200000);
        EXPECT_LT(player.CurrentPosition(), 3600000);
    }
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// "Keep original quality": the keyframes of a file with one every 24 pictures at 25 per second.
TEST_F(ClipDialogTest, KeepOriginalQualityShowsTheKeyframesAndWhereTheCutStarts)
{
    const struct {
        const char* name;
        const char* video;
        const char* note;  // for a start typed at 1.8 s
    } cases[] = {
        // Cut at keyframes only: the start moves back to the keyframe at 0.96 s.
        {"keys_flv1.mkv", "-c:v flv -g 24 -c:a pcm_s16le",
            "Starts 0.84 s earlier, at a keyframe (00:00:00.960): this codec is cut at keyframes only."},
        // Smart cut: the pictures up to the keyframe at 1.92 s are encoded again.
        {"keys.avi", "-c:v mpeg4 -g 24 -c:a pcm_s16le",
            "The pictures from the start to the keyframe at 00:00:01.920 (0.12 s) are re-encoded; the rest is copied."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir->filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(testsupport::MakeMedia(path.toStdString(),
            testsupport::TestClipInputs("160x120", "25", 4) + " " + c.video + " -shortest"));
        TTree clipped{};
        clipped.FilePath = path;
        clipped.Duration = 4000000;
        ASSERT_TRUE(dialog.Activate(clipped));
        auto* keep = Find<QCheckBox>("Check_keepquality");
        ASSERT_TRUE(keep->isEnabled());
        EXPECT_FALSE(keep->isChecked());
        EXPECT_TRUE(dialog.KeyframeMarkXs().empty());  // no marks outside the mode

        keep->setChecked(true);
        EXPECT_TRUE(clipped.KeepOriginalQuality);
        ASSERT_TRUE(WaitFor([this] { return !dialog.KeyframeMarkXs().empty(); }));
        const std::vector<std::int64_t> expected = {0, 960000, 1920000, 2880000, 3840000};
        EXPECT_EQ(dialog.Keyframes().times, expected);
        EXPECT_EQ(dialog.KeyframeMarkXs(), clip::KeyframeMarks(expected, dialog.Duration()));

        Type("Edit1", "00:00:01.800", "Button_startok");
        EXPECT_EQ(dialog.CutNote().toStdString(), c.note);
        Type("Edit1", "00:00:00.960", "Button_startok");
        EXPECT_EQ(dialog.CutNote().toStdString(), "Starts at a keyframe: every picture is copied.");

        // Cancel gives the entry its mode back; the marks go with the mode.
        dialog.reject();
        EXPECT_FALSE(clipped.KeepOriginalQuality);
        ASSERT_TRUE(dialog.Activate(clipped));
        EXPECT_FALSE(keep->isChecked());
        EXPECT_TRUE(dialog.KeyframeMarkXs().empty());
        // OK keeps it, and the next opening shows the marks at once from the cache.
        keep->setChecked(true);
        dialog.accept();
        EXPECT_TRUE(clipped.KeepOriginalQuality);
        ASSERT_TRUE(dialog.Activate(clipped));
        EXPECT_TRUE(keep->isChecked());
        EXPECT_EQ(dialog.KeyframeMarkXs(), clip::KeyframeMarks(expected, dialog.Duration()));
        dialog.reject();
    }
}

TEST_F(ClipDialogTest, KeepOriginalQualityIsDisabledWithItsReasonForChangedPictures)
{
    const struct {
        bool crop, effects;
        const char* reason;
    } cases[] = {
        {true, false, "Not with crop: they change the pictures, so the clip is re-encoded."},
        {false, true, "Not with effects: they change the pictures, so the clip is re-encoded."},
    };
    for (const auto& c : cases) {
        entry.CropOn = c.crop;
        entry.EffectsOn = c.effects;
        entry.KeepOriginalQuality = true;
        ASSERT_TRUE(dialog.Activate(entry));
        auto* keep = Find<QCheckBox>("Check_keepquality");
        EXPECT_FALSE(keep->isEnabled());
        EXPECT_FALSE(keep->isChecked());
        EXPECT_EQ(keep->toolTip().toStdString(), c.reason);
        EXPECT_EQ(dialog.CutNote().toStdString(), c.reason);
        EXPECT_TRUE(dialog.KeyframeMarkXs().empty());
        dialog.accept();
    }
    // Without them the mode is open again.
    entry.CropOn = entry.EffectsOn = false;
    ASSERT_TRUE(dialog.Activate(entry));
    EXPECT_TRUE(Find<QCheckBox>("Check_keepquality")->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>("Check_keepquality")->isChecked());
    dialog.reject();
}

TEST_F(ClipDialogTest, KeepOriginalQualityOnAFileWithoutVideoSaysWhy)
{
    const QString path = dir->filePath("sound.wav");
    ASSERT_TRUE(testsupport::MakeMedia(path.toStdString(), "-f lavfi -i sine=sample_rate=8000 -t 2"));
    TTree sound{};
    sound.FilePath = path;
    sound.Duration = 2000000;
    ASSERT_TRUE(dialog.Activate(sound));
    Find<QCheckBox>("Check_keepquality")->setChecked(true);
    ASSERT_TRUE(WaitFor([this] { return dialog.CutNote().startsWith("Keyframes unknown"); }));
    EXPECT_TRUE(dialog.CutNote().contains("no video stream")) << dialog.CutNote().toStdString();
    EXPECT_TRUE(dialog.KeyframeMarkXs().empty());
    dialog.reject();
}
