// The profile windows on the offscreen platform, driven by objectName: the box write-back with its
// twin echo, the settings dialog's snapshot, "Default", "Cancel" and "Save as", the profile
// choice with the Recent list, and the owner-drawn menu.
#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <unistd.h>

#include "Catalogue.h"
#include "LibraryLoader.h"
#include "Tool.h"
#include "ProfileBar.h"
#include "MessageBoxes.h"
#include "ProfileController.h"
#include "ProfileMenu.h"
#include "Settings.h"
#include "ProfileSettingsDialog.h"
#include "ProfileText.h"

namespace {

// Plays the task list for the controller, which asks it for the selection and for repaints. The
// entries are held by pointer, so the addresses that Add and AddChild return stay valid while the
// vectors grow.
class TestList : public TEntrySelection {
public:
    std::vector<std::unique_ptr<TTree>> entries;
    std::vector<std::unique_ptr<TTree>> children;
    // Each node pairs the selected row with the entry that owns it: {e, e} for an entry itself,
    // {clip, first} for a child row.
    std::vector<Node> selected;
    int repaints = 0;

    // Gives a row in the state before a profile is applied: no profile index, original volume as
    // -1, and dashes for the texts. The duration is in microseconds, one minute unless stated.
    TTree* Add(bool video, qint64 durationUs = 60000000)
    {
        auto e = std::make_unique<TTree>();
        e->HasVideo = video;
        e->HasAudio = true;
        e->SourceWidth = video ? 1920 : 0;
        e->SourceHeight = video ? 1080 : 0;
        e->Duration = durationUs;
        e->ProfileIndex = -1;
        e->Volume = -1;
        e->ProfileText = e->EstimateText = "---";
        e->SetState(TEntryState::None);
        entries.push_back(std::move(e));
        return entries.back().get();
    }
    TTree* AddChild(const QString& text)
    {
        auto c = std::make_unique<TTree>();
        c->ItemText = text;
        children.push_back(std::move(c));
        return children.back().get();
    }
    void Select(std::initializer_list<Node> nodes) { selected = nodes; }
    std::vector<Node> SelectedNodes() const override { return selected; }
    void RepaintList() override { ++repaints; }
};

// A width of 0 makes a sound-only profile: the size, frame rate and video lists stay empty and the
// video rates are 0. No audio encoder list is set in either kind, which is what leads to the
// "Default" item tested below.
TFormat Profile(const QString& name, int width, int height, int category = 1)
{
    TFormat p;
    p.Name = name;
    p.Description = name + " for the tests.";
    p.Extension = width ? ".mp4" : ".mp3";
    p.Icon = width ? "ICONMP4" : "ICONMP3";
    p.categoryid = category;
    if (width) {
        p.SizeList = "Keep Original,320*240,640*480,1280*720";
        p.FrameRateList = "25 fps,29.97 fps,30 fps";
        p.VideoBitrateList = "768 kbps,1500 kbps,4000 kbps";
        p.VideoEnclist = "h264,x264";
        p.VideoEncoder = "h264";
    }
    p.AudioBitrateList = "64 kbps,128 kbps,192 kbps";
    p.SampleRateList = "22050 Hz,44100 Hz,48000 Hz";
    p.ChannelList = "1 Channel Mono,2 Channels Stereo";
    p.Width = width;
    p.Height = height;
    p.Video_Bitrate = width ? 1500000 : 0;
    p.Frame_Rate = width ? 25 : 0;
    p.Sample_Rate = 44100;
    p.Audio_Bitrate = 128000;
    p.Channels = 2;
    return p;
}

}  // namespace

// Each test works through the real controls, found by name, and then compares the entry, the boxes
// and the ini files. The whole set of objects is built anew by Start, so tests do not depend on
// one another.
class ProfileWindowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TSettings> settings;
    std::unique_ptr<TProfileCatalogue> catalogue;
    std::unique_ptr<TestList> list;
    std::unique_ptr<QMainWindow> window;
    TProfileController* controller = nullptr;
    // These boxes belong to the window's central widget and go away with it. A second Start inside
    // a test replaces them, so pointers fetched before it must not be used afterwards.
    QComboBox *resolution = nullptr, *videoRate = nullptr, *audioRate = nullptr;
    QPushButton* advanced = nullptr;

    // The search goes down through all children of the window, so it also reaches the dialog's
    // controls. A wrong name ends the run at once, because the callers use the result without a
    // null check.
    template <typename T>
    T* Find(const char* name) const
    {
        T* w = window->findChild<T*>(QLatin1String(name));
        if (!w)
            qFatal("no control named %s", name);
        return w;
    }
    QComboBox* Box(const char* name) const { return Find<QComboBox>(name); }
    // Acts like a user's choice, since changing the index sends the box's signals. Choosing the
    // item that is already current changes no index and so triggers no write-back. A missing text
    // fails the test, but the QVERIFY2 leaves this helper, not its caller.
    static void Choose(QComboBox* box, const QString& text)
    {
        const int index = box->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        box->setCurrentIndex(index);
    }
    // A file that is missing or cannot be opened reads as empty, so a comparison of contents alone
    // cannot tell these cases apart.
    QByteArray ReadFile(const char* name) const
    {
        QFile f(dir->filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    enum class TSettingsFile { Setup, User };
    // The file object is fetched from the settings at each call, so a test sees what the last
    // action stored. A missing key gives "<absent>" and not an empty text.
    QString Ini(TSettingsFile file, const QString& section, const QString& key) const
    {
        const TIniFile ini = file == TSettingsFile::Setup ? settings->Setup() : settings->User();
        return ini.ReadString(section.toStdString(), key.toStdString(), "<absent>");
    }

    // Three built-in profiles: 0 "Video A" (640x480, 25 fps), 1 "Video B" (1280x720), 2 "Audio C".
    void Start(const QByteArray& userIni = {}, const QByteArray& setupIni = {})
    {
        // The order of the steps counts. The ini files must be there before the settings and the
        // catalogue read them, and the built-in profiles must be in place before the saved ones
        // are added behind them and the defaults are checked against the catalogue.
        dir = std::make_unique<QTemporaryDir>();
        auto write = [&](const char* name, const QByteArray& text) {
            // With no text given, no file is made, so the test starts as a first run without
            // settings.
            if (text.isEmpty())
                return;
            QFile f(dir->filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        write("User.ini", userIni);
        write("Setup.ini", setupIni);
        settings = std::make_unique<TSettings>(TProgramPaths(dir->path(), [](const QString&) { return true; }));
        catalogue = std::make_unique<TProfileCatalogue>();
        catalogue->Formats = {Profile("Video A", 640, 480), Profile("Video B", 1280, 720), Profile("Audio C", 0, 0, 2)};
        catalogue->Formats[1].Frame_Rate = 29.97;
        catalogue->BuiltinCount = 3;
        // Saved slots follow the three built-in profiles, so Save_1 becomes profile 3 and Save_2
        // profile 4.
        catalogue->LoadSavedProfiles(*settings);
        catalogue->LoadDefaults(*settings);
        list = std::make_unique<TestList>();
        window = std::make_unique<QMainWindow>();
        auto* central = new QWidget(window.get());
        window->setCentralWidget(central);
        resolution = new QComboBox(central);
        resolution->setObjectName("Video_size");
        videoRate = new QComboBox(central);
        videoRate->setObjectName("video_quality");
        audioRate = new QComboBox(central);
        audioRate->setObjectName("audio_quality");
        advanced = new QPushButton("Advanced", central);
        advanced->setObjectName("Button_set");
        // The controller works on this very catalogue and list. Tests change a profile, a default
        // or the selection afterwards and expect it to notice.
        controller = new TProfileController(*catalogue, *settings, *list, window.get());
        controller->AttachMainBoxes({resolution, videoRate, audioRate, advanced, nullptr});
        controller->BuildProfileMenu();
    }

    // An entry with profile p, selected alone, shown in the boxes.
    TTree* EntryWith(int profile, bool video = true)
    {
        TTree* e = list->Add(video);
        list->Select({{e, e}});
        controller->ApplyProfile(profile);
        // ApplyProfile leaves the filling flag set. Until it is cleared, choices in the boxes are
        // not written to the entry, and the tests that follow would see nothing happen.
        controller->SetFillingBoxes(false);
        return e;
    }

    // A film made by ffmpeg: video (#0), English (#1) and German sound (#2, the default), an
    // English (#3) and a forced German (#4) SubRip track.
    QString MakeFilm()
    {
        const QString srt = dir->filePath("cue.srt");
        // The subtitle file is made once per folder and serves as two inputs. Its one cue ends at
        // 0.8 s, inside the film of one second.
        if (!QFile::exists(srt)) {
            QFile f(srt);
            if (!f.open(QIODevice::WriteOnly))
                return {};
            f.write("1\n00:00:00,200 --> 00:00:00,800\nHello\n\n");
        }
        const QString film = dir->filePath("film.mkv");
        // The order of the -map options gives the stream numbers the tests rely on: input 0 is the
        // picture, 1 and 2 are the two tones, 3 and 4 the same subtitle file read twice. Language,
        // title and disposition are what the track lines and the track rules are later checked
        // against.
        const testsupport::ToolRun run = testsupport::Ffmpeg()
            .Words("-f lavfi -i testsrc2=s=64x48:r=10:d=1 -f lavfi -i sine=d=1 -f lavfi -i sine=f=660:d=1 -i")
            .Arg(srt.toStdString())
            .Arg("-i")
            .Arg(srt.toStdString())
            .Words("-map 0 -map 1 -map 2 -map 3 -map 4 -c:v mpeg4 -c:a pcm_s16le -ac:a:1 1 -c:s srt "
                   "-metadata:s:a:0 language=eng -metadata:s:a:1 language=ger -metadata:s:a:1 title=Deutsch "
                   "-metadata:s:s:0 language=eng -metadata:s:s:1 language=ger "
                   "-disposition:a:0 0 -disposition:a:1 default -disposition:s:0 0 -disposition:s:1 forced")
            .Arg(film.toStdString())
            .Run();
        // When ffmpeg fails, its message goes to the log and the path comes back empty, so callers
        // must check it before they go on.
        if (!run.Ok())
            qWarning("ffmpeg: %s", run.err.c_str());
        return run.Ok() ? film : QString();
    }
    // Finds the row by the stream number stored with it, not by its place. A row without a number
    // would read as 0 and could pass for stream 0, so the row must also have a tick box. Gives
    // null when nothing fits.
    QListWidgetItem* Track(int stream)
    {
        QListWidget* tracks = Find<QListWidget>("TrackList");
        for (int i = 0; i < tracks->count(); ++i)
            if (tracks->item(i)->data(Qt::UserRole).toInt() == stream && (tracks->item(i)->flags() & Qt::ItemIsUserCheckable))
                return tracks->item(i);
        return nullptr;
    }

private slots:
    // Runs once before the tests. The probe libraries read the tracks of the media files; if they
    // do not load, QtTest runs none of the tests.
    void initTestCase() { QVERIFY(TLibraryLoader::Instance().LoadSet(ProbeLibraries)); }
    // QtTest calls this before each test function and each data row, so every one begins with
    // fresh settings and a fresh window.
    void init() { Start(); }

    // The dialog lists the file's tracks with a tick each; ticks write the entry's choice, the burn
    // box its burned subtitle, and Cancel puts both back.
    void trackListWritesTheChoiceAndTheBurnedSubtitle()
    {
        const QString film = MakeFilm();
        QVERIFY(!film.isEmpty());
        TTree* e = list->Add(true);
        e->FilePath = film;
        // The subtitle file is not created: its path alone is enough to be offered for burning.
        e->SubtitleFiles = {dir->filePath("film.de.srt")};
        list->Select({{e, e}});
        controller->ApplyProfile(0);
        controller->SetFillingBoxes(false);
        ProfileSettingsDialog* dialog = controller->SettingsDialog();
        dialog->show();
        QListWidget* tracks = Find<QListWidget>("TrackList");
        // The film has five streams, but the picture (#0) gets no row.
        QCOMPARE(tracks->count(), 4);
        const QStringList lines = {"#1 Audio: eng, pcm_s16le, 1 channel", "#2 Audio: ger, pcm_s16le, 1 channel, \"Deutsch\" (Default)",
                                   "#3 Subtitle: eng, subrip", "#4 Subtitle: ger, subrip (Forced)"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(tracks->item(i)->text(), lines[i]);
            QCOMPARE(tracks->item(i)->checkState(), Qt::Checked);
        }
        // With all tracks ticked the choice stays empty: an empty text means that nothing was
        // chosen, not that nothing is kept.
        QCOMPARE(e->TrackChoice, QString());

        // The steps build on one another. From all four tracks, three are dropped until "2" is
        // left, and dropping that one gives "0". Ticking 4 then replaces the "0", and ticking 1
        // puts it in front, since the numbers follow the order of the file.
        struct Step {
            int stream;
            Qt::CheckState state;
            QString choice;
        } steps[] = {
            {1, Qt::Unchecked, "2,3,4"},
            {4, Qt::Unchecked, "2,3"},
            {3, Qt::Unchecked, "2"},
            {2, Qt::Unchecked, "0"},  // nothing ticked: the picture only
            {4, Qt::Checked, "4"},
            {1, Qt::Checked, "1,4"},
        };
        for (const Step& step : steps) {
            QVERIFY(Track(step.stream));
            Track(step.stream)->setCheckState(step.state);
            QCOMPARE(e->TrackChoice, step.choice);
        }

        auto* burn = Find<QCheckBox>("BurnSubtitles");
        QComboBox* burnTrack = Box("BurnTrack");
        QCOMPARE(burnTrack->count(), 3);  // two source subtitles and the ticked file
        QVERIFY(!burn->isChecked());
        QVERIFY(!burnTrack->isEnabled());
        burn->setChecked(true);
        // A subtitle of the source is stored by its stream number. Ticking the box takes the first
        // track offered, which is #3.
        QCOMPARE(e->BurnSubtitle, QString("3"));
        burnTrack->setCurrentIndex(1);
        QCOMPARE(e->BurnSubtitle, QString("4"));
        burnTrack->setCurrentIndex(2);
        // A subtitle from a file is stored by its full path, while the box shows the bare file
        // name.
        QCOMPARE(e->BurnSubtitle, dir->filePath("film.de.srt"));
        QCOMPARE(burnTrack->currentText(), QString("film.de.srt"));
        burn->setChecked(false);
        QCOMPARE(e->BurnSubtitle, QString());
        // While the tick is off, a change of track is not written. It is remembered by the box,
        // though, so ticking again gives "4".
        burnTrack->setCurrentIndex(1);
        QCOMPARE(e->BurnSubtitle, QString());
        burn->setChecked(true);
        QTest::mouseClick(Find<QPushButton>("OkButton"), Qt::LeftButton);
        QCOMPARE(e->TrackChoice, QString("1,4"));
        QCOMPARE(e->BurnSubtitle, QString("4"));

        // Reopened, the ticks and the burn box show what the entry keeps; Cancel undoes this visit.
        dialog->show();
        QCOMPARE(Track(1)->checkState(), Qt::Checked);
        QCOMPARE(Track(2)->checkState(), Qt::Unchecked);
        QVERIFY(burn->isChecked());
        QCOMPARE(burnTrack->currentData().toString(), QString("4"));
        Track(2)->setCheckState(Qt::Checked);
        burn->setChecked(false);
        QCOMPARE(e->TrackChoice, QString("1,2,4"));
        // Cancel goes back to the state at this opening, "1,4" with subtitle 4, and not to the
        // state before the dialog was first used.
        QTest::mouseClick(Find<QPushButton>("CancelButton"), Qt::LeftButton);
        QCOMPARE(e->TrackChoice, QString("1,4"));
        QCOMPARE(e->BurnSubtitle, QString("4"));
    }

    // Added files take the default profile's track rule; a choice made before, a merged group and
    // a profile chosen from the menu leave the tracks as they are.
    void newEntriesFollowTheProfilesTrackRule()
    {
        const QString film = MakeFilm();
        QVERIFY(!film.isEmpty());
        catalogue->DefaultProfile = 1;
        // "first" takes the first sound and the first subtitle. With languages the sounds come
        // first and then the subtitles, each in the order of the rule: "ger, eng" gives sounds 2,
        // 1 and subtitles 4, 3.
        const struct {
            const char* rule;
            const char* before;
            bool merged;
            const char* choice;
        } cases[] = {
            {"all", "", false, ""},
            {"first", "", false, "1,3"},
            {"languages: ger, eng", "", false, "2,1,4,3"},
            {"languages: ger", "", false, "2,4"},
            {"languages: spa", "", false, "2"},  // no sound in Spanish: the default sound
            {"languages: ger", "1", false, "1"},
            {"first", "", true, ""},
        };
        for (const auto& c : cases) {
            catalogue->Formats[1].TrackRule = c.rule;
            TTree* e = list->Add(true);
            e->FilePath = film;
            e->TrackChoice = c.before;
            e->MergeGroup = c.merged;
            list->Select({{e, e}});
            // The result is the number of entries that took the profile. This call, made for added
            // files, is the one that applies the track rule.
            QCOMPARE(controller->ApplyDefaultProfile(), 1);
            controller->SetFillingBoxes(false);
            QCOMPARE(e->ProfileIndex, 1);
            QVERIFY2(e->TrackChoice == QLatin1String(c.choice), qPrintable(QString(c.rule) + ": " + e->TrackChoice));
        }
        // The same profile with a rule that would give "1,3" is now applied through ApplyProfile,
        // and the choice has to stay empty.
        catalogue->Formats[1].TrackRule = "first";
        TTree* chosen = list->Add(true);
        chosen->FilePath = film;
        list->Select({{chosen, chosen}});
        controller->ApplyProfile(1);
        controller->SetFillingBoxes(false);
        QCOMPARE(chosen->TrackChoice, QString());
    }

    // A file the probe cannot read, or a song whose last track would go, keeps its choice.
    void trackListKeepsWhatItCannotShowOrMustNotLose()
    {
        const QString broken = dir->filePath("broken.mkv");
        {
            // The inner block closes the file, so its bytes are on disk before the dialog tries to
            // read the tracks.
            QFile f(broken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        TTree* e = list->Add(true);
        e->FilePath = broken;
        e->TrackChoice = "1";
        list->Select({{e, e}});
        controller->ApplyProfile(0);
        controller->SetFillingBoxes(false);
        controller->SettingsDialog()->show();
        QListWidget* tracks = Find<QListWidget>("TrackList");
        QCOMPARE(tracks->count(), 1);
        QCOMPARE(tracks->item(0)->text(), QString("The tracks of this file could not be read"));
        // The group is shut off, so OK has no ticks to read and must leave the choice "1" as it
        // was.
        QVERIFY(!Find<QWidget>("TracksGroup")->isEnabled());
        QTest::mouseClick(Find<QPushButton>("OkButton"), Qt::LeftButton);
        QCOMPARE(e->TrackChoice, QString("1"));

        const QString song = dir->filePath("song.wav");
        // A WAV file with one sound track, stream #0, which makes it the last track that could be
        // unticked.
        QVERIFY(testsupport::Ffmpeg().Words("-f lavfi -i sine=d=0.5").Arg(song.toStdString()).Run().Ok());
        TTree* s = list->Add(false);
        s->FilePath = song;
        list->Select({{s, s}});
        controller->ApplyProfile(2);
        controller->SetFillingBoxes(false);
        controller->SettingsDialog()->show();
        QVERIFY(Find<QWidget>("TracksGroup")->isEnabled());
        QCOMPARE(tracks->count(), 1);
        // The tick comes back at once, as dropping the last track would leave nothing to convert.
        // The choice stays empty as well.
        Track(0)->setCheckState(Qt::Unchecked);
        QCOMPARE(Track(0)->checkState(), Qt::Checked);
        QCOMPARE(s->TrackChoice, QString());
        QVERIFY(!Find<QCheckBox>("BurnSubtitles")->isEnabled());
        QTest::mouseClick(Find<QPushButton>("OkButton"), Qt::LeftButton);
    }

    void twinBoxesEchoAndWriteBack()
    {
        TTree* e = EntryWith(0);
        QCOMPARE(resolution->currentText(), QString("640*480"));
        // The boxes whose names end in 1 are the dialog's twins of the three main boxes. A choice
        // in either must show in the other and reach the entry, so both directions are tried.
        Choose(Box("Video_size1"), "1280*720");
        QCOMPARE(resolution->currentText(), QString("1280*720"));
        QCOMPARE(e->Width, 1280);
        QCOMPARE(e->Height, 720);
        // This item writes the size of the source, 1920 x 1080 as set by Add, and not a special
        // mark.
        Choose(resolution, "Keep Original");
        QCOMPARE(Box("Video_size1")->currentText(), QString("Keep Original"));
        QCOMPARE(e->Width, 1920);
        QCOMPARE(e->Height, 1080);
        Choose(videoRate, "4000 kbps");
        QCOMPARE(Box("video_quality1")->currentText(), QString("4000 kbps"));
        QCOMPARE(e->Video_Bitrate, qint64(4000000));
        Choose(Box("audio_quality1"), "64 kbps");
        QCOMPARE(audioRate->currentText(), QString("64 kbps"));
        QCOMPARE(e->Audio_Bitrate, qint64(64000));
        // One minute at (4000 + 64) kbit/s: 508 kB/s × 60 s = 30 480 kB.
        QCOMPARE(e->EstimateText, QLocale::system().toString(30.48, 'f', 2) + " MB");
        Choose(Box("Audio_Volume"), "200");
        QCOMPARE(e->Volume, 200);
        Choose(Box("Audio_Volume"), "Keep original volume");
        QCOMPARE(e->Volume, -1);
        Choose(Box("Channels"), "1 Channel Mono");
        QCOMPARE(e->Channels, 1);
        Choose(Box("Video_FrameRate"), "29.97 fps");
        QCOMPARE(e->Frame_Rate, 29.97);
        // The entry is marked as finished first, so the last check proves that a changed sample
        // rate makes it ready to convert again.
        e->SetState(TEntryState::Done);
        Choose(Box("Audio_SampleRate"), "22050 Hz");
        QCOMPARE(e->Sample_Rate, qint64(22050));
        QCOMPARE(StateText(*e), QString("Ready"));
    }

    // The video rate box offers quality steps before the bit rates: choosing one switches the entry
    // to quality mode (estimate "~"), a bit rate switches it back; "Default" restores the profile's.
    void qualityStepsInTheRateBox()
    {
        TTree* e = EntryWith(0);
        QCOMPARE(videoRate->itemText(0), QString("Highest (RF 18)"));
        // The quality steps stand in front of the rates, yet the profile's bit rate must be the
        // selected item.
        QCOMPARE(videoRate->currentText(), QString("1500 kbps"));
        Choose(videoRate, "High (RF 20)");
        QCOMPARE(Box("video_quality1")->currentText(), QString("High (RF 20)"));
        QCOMPARE(e->RateMode, TRateMode::Quality);
        QCOMPARE(e->Quality, 20);
        // With a fixed quality the bit rate depends on the picture, so the size can only be
        // guessed; the "~" says so.
        QVERIFY2(e->EstimateText.startsWith('~'), qPrintable(e->EstimateText));
        Choose(Box("video_quality1"), "Low (RF 30)");
        QCOMPARE(videoRate->currentText(), QString("Low (RF 30)"));
        QCOMPARE(e->Quality, 30);
        Choose(videoRate, "768 kbps");
        QCOMPARE(e->RateMode, TRateMode::Bitrate);
        QCOMPARE(e->Video_Bitrate, qint64(768000));
        QVERIFY(!e->EstimateText.startsWith('~'));
        // Quality mode is chosen once more, so that "Default" has something to undo: it must
        // restore the mode and not just the number.
        Choose(videoRate, "Good (RF 23)");
        controller->DialogDefault();
        QCOMPARE(e->RateMode, TRateMode::Bitrate);
        QCOMPARE(videoRate->currentText(), QString("1500 kbps"));
    }

    // A size target from the box or typed reaches every selected entry with a picture, and the
    // estimate shows it; a text that is no size keeps the entry's rate.
    void sizeTargetsInTheRateBox()
    {
        TTree* first = EntryWith(0);
        TTree* second = list->Add(true);
        TTree* sound = list->Add(false);
        // A mixed selection: the two films take the video profile, while the entry with sound
        // alone does not fit it and must get no size target either.
        list->Select({{first, first}, {second, second}, {sound, sound}});
        controller->ApplyProfile(0);
        controller->SetFillingBoxes(false);
        QCOMPARE(videoRate->itemText(videoRate->count() - 1), QString("Other size..."));
        // A megabyte is a million bytes here, so 25 MB is stored as 25 000 000.
        Choose(videoRate, "25 MB");
        QCOMPARE(Box("video_quality1")->currentText(), QString("25 MB"));
        for (TTree* e : {first, second}) {
            QCOMPARE(e->RateMode, TRateMode::Size);
            QCOMPARE(e->TargetBytes, qint64(25000000));
            // The target is an upper bound, which the estimate shows with "<=" in front of the
            // size.
            QCOMPARE(e->EstimateText, "<= " + QLocale::system().toString(25.0, 'f', 2) + " MB");
        }
        QVERIFY(sound->RateMode != TRateMode::Size);

        struct Case {
            const char* typed;     // nothing: the question was cancelled
            qint64 target;         // what the entries have after it
            const char* shown;
        };
        // The rows run one after another on the same entries. The first sets 12.5 MB; the text
        // "lots" brings a warning and the cancelled question none, and both must leave that target
        // in place.
        const Case cases[] = {{"12.5 MB", 12500000, "12.5 MB"}, {"lots", 12500000, "12.5 MB"}, {nullptr, 12500000, "12.5 MB"}};
        QStringList warnings;
        // Takes the place of the message box, which would wait for a click, and collects the texts
        // for counting.
        SetMessageSeam([&](const TMessage& message) {
            warnings << message.text;
            return QMessageBox::Ok;
        });
        for (const Case& c : cases) {
            warnings.clear();
            // Answers the question for a size in place of the input window; no value stands for
            // Cancel.
            controller->SetSizeRequest([&](const QString&) {
                return c.typed ? std::optional<QString>(c.typed) : std::nullopt;
            });
            Choose(videoRate, "Other size...");
            QCOMPARE(first->TargetBytes, c.target);
            QCOMPARE(second->TargetBytes, c.target);
            // The box must not stay on "Other size...". It goes back to the target in force, which
            // also lets the next row choose that item again.
            QCOMPARE(videoRate->currentText(), QString(c.shown));
            QCOMPARE(warnings.size(), c.typed && QString(c.typed) == "lots" ? 1 : 0);
        }
        // The handler refers to the local list of warnings, so it has to be gone when the function
        // returns.
        SetMessageSeam(nullptr);
        Choose(videoRate, "768 kbps");  // back to a bit rate: the target no longer counts
        QCOMPARE(first->RateMode, TRateMode::Bitrate);
    }

    void onlyTheFirstSelectedEntryIsWritten()
    {
        TTree* first = EntryWith(0);
        TTree* second = list->Add(true);
        TTree* clip = list->AddChild("Clip");
        list->Select({{first, first}, {second, second}});
        controller->ApplyProfile(0);
        controller->SetFillingBoxes(false);
        const QString estimate = second->EstimateText;
        // The first node is a child row, so the bit rate goes to its owner. The second entry is
        // selected too but keeps 1500 kbit/s, unlike with a size target, which reaches all films
        // in the selection.
        list->Select({{clip, first}, {second, second}});
        Choose(videoRate, "768 kbps");
        QCOMPARE(first->Video_Bitrate, qint64(768000));
        QCOMPARE(second->Video_Bitrate, qint64(1500000));
        QCOMPARE(second->EstimateText, estimate);
    }

    void fillingBoxesSilencesTheWriteBack()
    {
        TTree* e = EntryWith(0);
        controller->SetFillingBoxes(true);
        Choose(resolution, "320*240");
        Choose(Box("Audio_Volume"), "150");
        QCOMPARE(e->Width, 640);
        QCOMPARE(e->Volume, -1);
        // The shared flag of the task list works the same way.
        bool listFlag = true;
        // From here on the flag behind the pointer decides. The controller's own flag was set to
        // true above and never cleared, yet setting listFlag to false is enough to let the choice
        // through again.
        controller->SetFillingFlag(&listFlag);
        Choose(resolution, "1280*720");
        QCOMPARE(e->Width, 640);
        listFlag = false;
        Choose(resolution, "Keep Original");
        QCOMPARE(e->Width, 1920);
    }

    void cancelPutsTheSnapshotBack()
    {
        TTree* e = EntryWith(0);
        ProfileSettingsDialog* dialog = controller->SettingsDialog();
        // Opening the dialog takes the snapshot, so the changes to restore must be made after this
        // line. One of them is made in a main box, and Cancel has to undo that as well.
        dialog->show();
        QCOMPARE(Box("Video_FrameRate")->currentText(), QString("25 fps"));
        Choose(Box("Video_FrameRate"), "30 fps");
        Choose(Box("Audio_SampleRate"), "48000 Hz");
        Choose(videoRate, "4000 kbps");
        QCOMPARE(e->Frame_Rate, 30.0);
        QTest::mouseClick(Find<QPushButton>("CancelButton"), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(e->Frame_Rate, 25.0);
        QCOMPARE(e->Sample_Rate, qint64(44100));
        QCOMPARE(e->Video_Bitrate, qint64(1500000));
        // One minute at (1500 + 128) kbit/s: 203.5 kB/s × 60 s = 12 210 kB.
        QCOMPARE(e->EstimateText, QLocale::system().toString(12.21, 'f', 2) + " MB");
        QCOMPARE(Box("Video_FrameRate")->currentText(), QString("25 fps"));
        QCOMPARE(videoRate->currentText(), QString("1500 kbps"));
        // The snapshot is retaken at the next opening.
        Choose(Box("Video_FrameRate"), "29.97 fps");
        // The entry has 29.97 fps at this opening. Cancel must return to that; 25 would mean that
        // the first snapshot was still in use.
        dialog->show();
        Choose(Box("Video_FrameRate"), "30 fps");
        QTest::mouseClick(Find<QPushButton>("CancelButton"), Qt::LeftButton);
        QCOMPARE(e->Frame_Rate, 29.97);
    }

    void defaultPutsTheProfileBackWithAutoAndOriginalVolume()
    {
        TTree* e = EntryWith(0);
        controller->SettingsDialog()->show();
        Choose(Box("AspectRatio"), "16:9");
        Choose(Box("Audio_Volume"), "150");
        Choose(Box("Video_size1"), "320*240");
        QCOMPARE(e->AspectRatio, QString("16:9"));
        QCOMPARE(e->Volume, 150);
        // Copying a profile leaves aspect ratio and volume alone, as they are the entry's own
        // choices, so this button has to reset them in addition to the profile's values.
        QTest::mouseClick(Find<QPushButton>("DefaultButton"), Qt::LeftButton);
        QCOMPARE(e->AspectRatio, QString("Auto"));
        QCOMPARE(e->Volume, -1);
        QCOMPARE(e->Width, 640);
        QCOMPARE(resolution->currentText(), QString("640*480"));
        QVERIFY(controller->SettingsDialog()->isVisible());
        QTest::mouseClick(Find<QPushButton>("OkButton"), Qt::LeftButton);
        QVERIFY(!controller->SettingsDialog()->isVisible());
    }

    void audioOnlyProfileEmptiesTheVideoBoxes()
    {
        // The entry has no picture and the profile no size, so the video boxes have nothing to
        // offer and must be empty, not just disabled.
        TTree* e = EntryWith(2, false);
        QCOMPARE(e->ProfileText, QString("Audio C"));
        QCOMPARE(resolution->count(), 0);
        QCOMPARE(videoRate->count(), 0);
        QCOMPARE(Box("Video_FrameRate")->count(), 0);
        QCOMPARE(audioRate->currentText(), QString("128 kbps"));
        // No encoder list in the profile: the single item "Default".
        QCOMPARE(Box("Audio_Encoder")->count(), 1);
        QCOMPARE(Box("Audio_Encoder")->currentText(), QString("Default"));
        // Filling the boxes also writes "Default" into the catalogue's own profile, where the
        // encoder list was empty.
        QCOMPARE(catalogue->Formats[2].AudioEnclist, QString("Default"));
        // "Default" fills the video boxes from the lists even for an audio-only profile.
        controller->SettingsDialog()->show();
        QTest::mouseClick(Find<QPushButton>("DefaultButton"), Qt::LeftButton);
        QCOMPARE(Box("Video_size1")->count(), 0);  // the audio profile has no size list
        QCOMPARE(e->Width, 0);
    }

    void profileChoiceReachesTheEntriesItFits()
    {
        TTree* video = list->Add(true);
        TTree* audio = list->Add(false);
        list->Select({{video, video}, {audio, audio}});
        // The result counts the entries the profile fitted. A video profile reaches one of the
        // two, the sound profile below reaches both.
        QCOMPARE(controller->ApplyProfile(1), 1);
        QCOMPARE(video->ProfileText, QString("Video B"));
        QCOMPARE(audio->ProfileText, QString("---"));
        QVERIFY(advanced->isEnabled());
        QCOMPARE(controller->ApplyProfile(2), 2);
        QCOMPARE(audio->ProfileText, QString("Audio C"));
        QCOMPARE(StateText(*audio), QString("Ready"));
        // A child alone stands for its owner; a profile applied for added files leaves the flag set.
        TTree* crop = list->AddChild("Crop");
        list->Select({{crop, video}});
        // Cleared first, so that the last check shows ApplyProfile setting the flag and not a
        // leftover from the calls above.
        controller->SetFillingBoxes(false);
        QCOMPARE(controller->ApplyProfile(0), 1);
        QCOMPARE(video->ProfileIndex, 0);
        QVERIFY(controller->FillingBoxes());
    }

    void menuChoiceRemembersAndShiftsRecent()
    {
        // The menu reads the recent places when it is built, so they are given at the start.
        // Numbers 5, 7 and 9 belong to no profile but must keep their places in the file.
        Start({}, "[ProFiles]\nDefault=0\nRecent_1=0\nRecent_2=5\nRecent_3=7\nRecent_4=1\nRecent_5=9\n");
        TTree* e = list->Add(true);
        list->Select({{e, e}});
        TProfileMenu* menu = controller->Menu();
        QCOMPARE(menu->Items(0).size(), 2);  // 5, 7 and 9 are not in this catalogue
        TProfileItem* b = menu->Items(1).at(1);
        QCOMPARE(b->objectName(), QString("C1"));
        b->trigger();
        QCOMPARE(e->ProfileText, QString("Video B"));
        QVERIFY(!controller->FillingBoxes());
        QCOMPARE(Ini(TSettingsFile::Setup, "ProFiles", "Default"), QString("1"));
        // Profile 1 moves from the fourth place to the front, 0, 5 and 7 go down one, and its old
        // place becomes -1, so 9 moves from the fifth place to the sixth.
        const char* expected[] = {"1", "0", "5", "7", "-1", "9", "-1", "-1", "-1", "-1"};
        for (int k = 1; k <= 10; ++k)
            QCOMPARE(Ini(TSettingsFile::Setup, "ProFiles", QString("Recent_%1").arg(k)), QString(expected[k - 1]));
        QCOMPARE(Ini(TSettingsFile::Setup, "LastClick", "Root"), QString("R1"));
        QCOMPARE(Ini(TSettingsFile::Setup, "LastClick", "Subitem"), QString("1"));
        QCOMPARE(controller->Bar()->Caption(), QString("Video B"));
        QCOMPARE(menu->Items(0).size(), 2);
        QCOMPARE(menu->Items(0).at(0)->objectName(), QString("H1"));
        QVERIFY(menu->IsLastChoice(b));

        // Choosing the default again from Recent: only LastClick and the bar change.
        menu->Items(0).at(0)->trigger();
        // The profile was already the default, so the list is not shifted a second time and 0 is
        // still in second place.
        QCOMPARE(Ini(TSettingsFile::Setup, "ProFiles", "Recent_2"), QString("0"));
        QCOMPARE(Ini(TSettingsFile::Setup, "LastClick", "Root"), QString("R0"));
        QCOMPARE(Ini(TSettingsFile::Setup, "LastClick", "Subitem"), QString("0"));

        // A video profile for an audio-only entry changes nothing that is remembered.
        e->HasVideo = false;
        // A mark to compare with: the video profile does not fit the entry any more, so the index,
        // the default and the last click must all stay as they are.
        e->ProfileIndex = 2;
        menu->Items(1).at(0)->trigger();
        QCOMPARE(e->ProfileIndex, 2);
        QCOMPARE(Ini(TSettingsFile::Setup, "ProFiles", "Default"), QString("1"));
        QCOMPARE(Ini(TSettingsFile::Setup, "LastClick", "Root"), QString("R0"));
    }

    // An added file receives the profile last chosen for a file of its kind: an MP3 chosen for a
    // song leaves the videos' default alone, and the choice of each kind outlasts a restart.
    void eachKindOfFileGetsTheLastProfileChosenForIt()
    {
        // Adds a file as the program would and tells which profile it received. The flag is
        // cleared afterwards because applying the default leaves it set.
        const auto added = [this](bool video) {
            TTree* e = list->Add(video);
            list->Select({{e, e}});
            controller->ApplyDefaultProfile();
            controller->SetFillingBoxes(false);
            return e->ProfileText;
        };
        // Goes through the menu item itself, since that is the path that remembers the choice for
        // the kind of file selected.
        const auto chooseFor = [this](bool video, TProfileItem* item) {
            TTree* e = list->Add(video);
            list->Select({{e, e}});
            item->trigger();
            return e->ProfileText;
        };
        TProfileMenu* menu = controller->Menu();
        QCOMPARE(added(true), QString("Video A"));
        QCOMPARE(added(false), QString("---"));  // nothing chosen for a song yet: the video default fits none

        QCOMPARE(chooseFor(false, menu->Items(2).at(0)), QString("Audio C"));
        QCOMPARE(added(true), QString("Video A"));
        QCOMPARE(added(false), QString("Audio C"));
        QCOMPARE(chooseFor(true, menu->Items(1).at(1)), QString("Video B"));
        QCOMPARE(added(true), QString("Video B"));
        QCOMPARE(added(false), QString("Audio C"));
        QCOMPARE(Ini(TSettingsFile::Setup, "ProFiles", "Default"), QString("1"));
        QCOMPARE(Ini(TSettingsFile::Setup, "ProFiles", "DefaultAudio"), QString("2"));
        // A sound-only profile chosen for a video is that video's kind's choice.
        QCOMPARE(chooseFor(true, menu->Items(2).at(0)), QString("Audio C"));
        QCOMPARE(added(true), QString("Audio C"));

        // A restart with the settings written so far. The file is read before Start replaces the
        // folder, and from here the old menu pointer is no longer valid; the helper above fetches
        // the controller anew.
        Start({}, ReadFile("Setup.ini"));
        QCOMPARE(added(true), QString("Audio C"));
        QCOMPARE(added(false), QString("Audio C"));
    }

    // Setup.ini of a program that kept one default for every file: a sound-only default there was
    // chosen for a song, so it becomes the songs' default and videos get the first profile.
    void aSoundOnlyDefaultOfOneForEveryFileServesTheSongs_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<int>("video");
        QTest::addColumn<int>("audio");
        // DefaultAudio is missing, so the settings count as the older form: the sound-only profile
        // 2 goes to the songs, and videos fall back to profile 0.
        QTest::newRow("one default, sound-only") << QByteArray("[ProFiles]\nDefault=2\n") << 0 << 2;
        QTest::newRow("one default, video") << QByteArray("[ProFiles]\nDefault=1\n") << 1 << 1;
        // The key DefaultAudio is present, even if it is -1, so the sound-only default was meant
        // for videos and stays; songs share it.
        QTest::newRow("both, sound-only for videos") << QByteArray("[ProFiles]\nDefault=2\nDefaultAudio=-1\n") << 2 << 2;
        QTest::newRow("both") << QByteArray("[ProFiles]\nDefault=1\nDefaultAudio=2\n") << 1 << 2;
        // A video profile cannot serve songs, so DefaultAudio=1 is dropped and the general default
        // 0 is used in its place. Numbers past the last profile end at 0 as well.
        QTest::newRow("a video profile for songs") << QByteArray("[ProFiles]\nDefault=0\nDefaultAudio=1\n") << 0 << 0;
        QTest::newRow("beyond the catalogue") << QByteArray("[ProFiles]\nDefault=9\nDefaultAudio=9\n") << 0 << 0;
    }

    void aSoundOnlyDefaultOfOneForEveryFileServesTheSongs()
    {
        QFETCH(QByteArray, setup);
        QFETCH(int, video);
        QFETCH(int, audio);
        // init has already made a start without settings; this one replaces it with the row's
        // Setup.ini.
        Start({}, setup);
        QCOMPARE(catalogue->DefaultProfileFor(true), video);
        QCOMPARE(catalogue->DefaultProfileFor(false), audio);
    }

    void saveAsShiftsSlotsAndRebuildsUserDefined()
    {
        // Two saved profiles to be pushed down. The first has its own values, which are checked at
        // the end; the second leaves most keys out.
        Start("[Save_1]\nIndex=0\nName=A\ncategoryid=4\nWidth=320\nHeight=240\nVideo_Bitrate=768000\nFrame_Rate=25\n"
              "Sample_Rate=22050\nAudio_Bitrate=64000\nChannels=1\nVideoEncoder=x264\n"
              "[Save_2]\nIndex=1\nName=B\ncategoryid=4\nWidth=1280\nHeight=720\n");
        TProfileMenu* menu = controller->Menu();
        QCOMPARE(menu->Items(4).size(), 2);
        TTree* e = EntryWith(1);
        // Makes the entry differ from its profile, so that the width of 320 in the new slot must
        // come from the entry.
        Choose(resolution, "320*240");
        controller->SettingsDialog()->show();
        QVERIFY(Find<QPushButton>("SaveAsButton")->isEnabled());
        // The real "Save Profile As": first cancelled, then named.
        auto answer = [this](const QString& name, bool ok) {
            // The click on "Save as" does not return until the window is closed. The answer is
            // therefore queued before the click and runs inside the window's own event loop.
            QTimer::singleShot(0, this, [this, name, ok] {
                SaveProfileDialog* save = controller->SaveDialog();
                QTRY_VERIFY(save->isVisible());
                QCOMPARE(save->NameEdit->text(), QString("Video B"));
                save->NameEdit->setText(name);
                QTest::mouseClick(ok ? save->OkButton : save->CancelButton, Qt::LeftButton);
            });
        };
        answer("Ignored", false);
        QTest::mouseClick(Find<QPushButton>("SaveAsButton"), Qt::LeftButton);
        QCOMPARE(Ini(TSettingsFile::User, "Save_1", "Name"), QString("A"));
        QCOMPARE(menu->Items(4).size(), 2);
        answer("C", true);
        QTest::mouseClick(Find<QPushButton>("SaveAsButton"), Qt::LeftButton);
        QCOMPARE(Ini(TSettingsFile::User, "Save_1", "Name"), QString("C"));
        QCOMPARE(Ini(TSettingsFile::User, "Save_1", "Index"), QString("1"));
        QCOMPARE(Ini(TSettingsFile::User, "Save_1", "Width"), QString("320"));
        QCOMPARE(Ini(TSettingsFile::User, "Save_2", "Name"), QString("A"));
        QCOMPARE(Ini(TSettingsFile::User, "Save_3", "Name"), QString("B"));
        QCOMPARE(e->ProfileIndex, 1);  // the entry keeps its profile
        // Objects given to deleteLater are freed now and not at some later turn of the event loop,
        // so the items read next are those of the rebuilt group.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<TProfileItem*> user = menu->Items(4);
        QCOMPARE(user.size(), 3);
        QCOMPARE(user[0]->Caption(), QString("C"));
        // The number in the name is the profile's index: three built-in profiles and two loaded
        // ones come before it, so C is number 5 although it stands first in the menu.
        QCOMPARE(user[0]->objectName(), QString("U5"));
        QCOMPARE(user[1]->Caption(), QString("A"));
        QCOMPARE(user[2]->Caption(), QString("B"));
        controller->SettingsDialog()->hide();
        // Choosing A applies A's saved values on top of its built-in profile.
        user[1]->trigger();
        QCOMPARE(e->ProfileText, QString("A"));
        QCOMPARE(e->Width, 320);
        QCOMPARE(e->Sample_Rate, qint64(22050));
        QCOMPARE(e->VideoEncoder, QString("x264"));
        QCOMPARE(e->Extension, QString(".mp4"));
        // A profile of the user's own cannot be saved again.
        controller->SettingsDialog()->show();
        QVERIFY(!Find<QPushButton>("SaveAsButton")->isEnabled());
    }

    void saveAsRefusesANameWithALineBreak()
    {
        Start("[Save_1]\nIndex=0\nName=A\ncategoryid=4\n");
        const QByteArray before = ReadFile("User.ini");
        TTree* e = EntryWith(1);
        controller->SettingsDialog()->show();
        // OK says why and keeps the window open; a corrected name clears the message.
        bool stayedOpen = false;
        QString said, afterCorrection = "<not shown>";
        QTimer::singleShot(0, this, [&] {
            SaveProfileDialog* save = controller->SaveDialog();
            // A QTRY_VERIFY would leave the lambda on failure and skip the Cancel click below.
            // This form gives a bool, so the window is closed in either case.
            if (QTest::qWaitFor([save] { return save->isVisible(); })) {
                // In an ini file the second line would be read as a key of its own and would clash
                // with the slot's Index.
                save->NameEdit->setText("Evil\nIndex=-1");
                QTest::mouseClick(save->OkButton, Qt::LeftButton);
                stayedOpen = save->isVisible();
                said = save->NameProblem->isVisible() ? save->NameProblem->text() : QString();
                save->NameEdit->setText("Evil");
                afterCorrection = save->NameProblem->isVisible() ? save->NameProblem->text() : QString();
            }
            // Ends the window's event loop; without it the click on "Save as" would never return.
            QTest::mouseClick(save->CancelButton, Qt::LeftButton);
        });
        QTest::mouseClick(Find<QPushButton>("SaveAsButton"), Qt::LeftButton);
        QVERIFY(stayedOpen);
        QVERIFY2(said.contains("line break"), qPrintable(said));
        QCOMPARE(afterCorrection, QString());
        QCOMPARE(ReadFile("User.ini"), before);
        QVERIFY(!ReadFile("User.ini").contains("Index=-1"));
        // Three built-in profiles and the saved A: the refused name has added no record.
        QCOMPARE(catalogue->Count(), 4);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(controller->Menu()->Items(4).size(), 1);
        QCOMPARE(e->ProfileIndex, 1);
    }

    void unreadableUserIniSurvivesProfileOperations_data()
    {
        QTest::addColumn<bool>("oversized");
        QTest::newRow("beyond the size of a settings file") << true;
        QTest::newRow("no read permission") << false;
    }

    void unreadableUserIniSurvivesProfileOperations()
    {
        QFETCH(bool, oversized);
        // Root may read a file whatever its permissions, so the case without read permission could
        // not arise.
        if (!oversized && geteuid() == 0)
            QSKIP("running as root: file permissions do not stop reads");
        Start();
        QByteArray bytes = "[Save_1]\nIndex=0\nName=Kept\n";
        // Five megabytes of comment signs take the file past the size the settings accept, while
        // its first lines are still valid.
        if (oversized)
            bytes.append(QByteArray(5 * 1024 * 1024, ';'));
        const QString path = dir->filePath("User.ini");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        if (!oversized)
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        // The file was written after Start, so the saved profiles have to be loaded once more and
        // the menu built again to meet it.
        catalogue->LoadSavedProfiles(*settings);
        controller->BuildProfileMenu();
        TTree* e = EntryWith(1);
        controller->Menu()->Items(1).at(0)->trigger();
        controller->SettingsDialog()->show();
        // Supplies the name directly, so no window opens and nothing has to be queued.
        controller->SetNameRequest([](const QString&) { return std::optional<QString>("Another"); });
        QTest::mouseClick(Find<QPushButton>("SaveAsButton"), Qt::LeftButton);
        QTest::mouseClick(Find<QPushButton>("DefaultButton"), Qt::LeftButton);
        controller->SettingsDialog()->hide();
        QCOMPARE(catalogue->Count(), 4);  // "Kept" could not be read; "Another" lives for the run
        QCOMPARE(catalogue->Formats.back().Name, QString("Another"));
        QVERIFY(e);
        // Gives back the read permission taken above; without it ReadFile would return an empty
        // text and the comparison would fail.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // None of the steps may have written the file: a save based on a failed read would have
        // lost the "Kept" profile.
        QVERIFY(ReadFile("User.ini") == bytes);
    }

    void menuIsOwnerDrawnAndOpensTheLastGroup()
    {
        Start({}, "[LastClick]\nRoot=R2\nSubitem=0\n");
        TProfileMenu* menu = controller->Menu();
        QCOMPARE(menu->actions().size(), 5);
        QCOMPARE(menu->actions().at(3)->objectName(), QString("R3"));
        QCOMPARE(menu->actions().at(4)->text(), QString("User Defined"));
        window->show();
        controller->Bar()->move(20, 400);
        // The menu opens on the press, before the button is released.
        QTest::mousePress(controller->Bar(), Qt::LeftButton);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->actionGeometry(menu->actions().at(0)).size(), QSize(130, 25));
        QTRY_VERIFY(menu->Group(2)->isVisible());
        // The group of the last choice, R2, has opened by itself. That is done once per opening,
        // so the request must be cleared by now.
        QVERIFY(!menu->AutoOpen());
        TProfileItem* audio = menu->Items(2).at(0);
        QVERIFY(menu->IsLastChoice(audio));
        // The items are widgets named by their profile's index, so a real mouse click can be sent
        // to one.
        QWidget* item = menu->Group(2)->findChild<QWidget*>("C2");
        QVERIFY(item);
        // "Audio C for the tests." has 22 characters: one description line.
        QCOMPARE(item->size(), QSize(380, 44));
        // A click on the item chooses the profile and closes the menu.
        TTree* e = list->Add(false);
        list->Select({{e, e}});
        QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(100, 20));
        QCOMPARE(e->ProfileText, QString("Audio C"));
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(controller->Bar()->Category(), 2);
    }

    // A group longer than a screen gets a search field at its top: typing filters the group by
    // name or description, Enter chooses the first profile left, and each opening starts afresh.
    void aLongGroupIsFilteredByTypingAndEnterChooses()
    {
        Start();
        // These profiles join the two of group 1 and take it past the limit for a search field,
        // while group 2 keeps its single profile.
        for (int i = 0; i < TProfileMenu::SearchFrom; ++i)
            catalogue->Formats.push_back(Profile(QString("Extra %1").arg(i), 320, 240));
        catalogue->Formats.push_back(Profile("Phone Portrait", 720, 1280));
        catalogue->Formats.back().Description = "Upright video for phones";
        TProfileMenu* menu = controller->Menu();
        // The catalogue was changed behind the menu's back, so the menu has to be built again
        // before it knows the new profiles.
        menu->Build();
        QVERIFY(menu->SearchField(1));
        QVERIFY(!menu->SearchField(2));  // three profiles need no search
        // The field is not a profile: places remembered in [LastClick] stay those of the profiles.
        QCOMPARE(menu->Items(1).at(0)->Position(), 0);
        QCOMPARE(menu->Items(1).at(1)->Position(), 1);

        TTree* e = list->Add(true);
        list->Select({{e, e}});
        window->show();
        // "PHONE" tests that case does not matter; "upright" occurs in the description alone. The
        // second round also shows that the text and the filter of the first are gone when the menu
        // opens again.
        for (const char* typed : {"PHONE", "upright"}) {
            menu->popup(window->mapToGlobal(QPoint(20, 20)));
            QTRY_VERIFY(menu->isVisible());
            menu->setActiveAction(menu->Group(1)->menuAction());
            QTRY_VERIFY(menu->Group(1)->isVisible());
            // Keys go to the open popup's focus widget: the search field.
            QLineEdit* field = menu->SearchField(1);
            QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(menu->Group(1)));
            QTRY_COMPARE(menu->Group(1)->focusWidget(), static_cast<QWidget*>(field));
            QVERIFY(field->text().isEmpty());
            for (TProfileItem* item : menu->Items(1))
                QVERIFY(item->isVisible());
            // The keys go to whatever has the focus in the popup, as with a real keyboard, so the
            // test fails if the field does not have it.
            QTest::keyClicks(QApplication::activePopupWidget()->focusWidget(), typed);
            QStringList shown;
            for (TProfileItem* item : menu->Items(1))
                if (item->isVisible())
                    shown << item->Caption();
            QCOMPARE(shown, QStringList{"Phone Portrait"});
            QTest::keyClick(QApplication::activePopupWidget()->focusWidget(), Qt::Key_Return);
            QCOMPARE(e->ProfileText, QString("Phone Portrait"));
            QTRY_VERIFY(!menu->isVisible());
            // Emptied so that the second round cannot pass on the result of the first.
            e->ProfileText.clear();
        }
    }

    void profileBarBandsAndWaysToOpenTheMenu()
    {
        window->show();
        TProfileBar* bar = controller->Bar();
        TProfileMenu* menu = controller->Menu();
        QCOMPARE(bar->objectName(), QString("profile_bar"));
        QCOMPARE(bar->size(), QSize(489, 21));
        QCOMPARE(bar->Caption(), QString("Video A"));  // the default profile at start-up
        // Enter and leave events are made by hand, so the result does not depend on where a real
        // pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), bar->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(bar, &enter);
        QCOMPARE(bar->CurrentBand(), TProfileBar::bdHover);
        // The right button neither opens the menu nor changes the band, which stays on hover.
        QTest::mousePress(bar, Qt::RightButton);
        QVERIFY(!menu->isVisible());
        QCOMPARE(bar->CurrentBand(), TProfileBar::bdHover);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(bar, &leave);
        QCOMPARE(bar->CurrentBand(), TProfileBar::bdNormal);
        // "Add Profile" and "Change Profile" open the menu without opening a group.
        controller->OpenMenuFromCommand();
        QTRY_VERIFY(menu->isVisible());
        // No group is waiting to be opened, unlike after a click on the bar.
        QVERIFY(!menu->AutoOpen());
        menu->hide();
        // The three bands differ, so the bar shows its state.
        QVERIFY(TProfileBar::BandPixmap(TProfileBar::bdNormal).toImage() != TProfileBar::BandPixmap(TProfileBar::bdHover).toImage());
        QVERIFY(TProfileBar::BandPixmap(TProfileBar::bdHover).toImage() != TProfileBar::BandPixmap(TProfileBar::bdPressed).toImage());
        QTest::mousePress(bar, Qt::LeftButton);
        QCOMPARE(bar->CurrentBand(), TProfileBar::bdPressed);
        QTRY_VERIFY(menu->isVisible());
        menu->hide();
        // The pointer has left the bar before, so letting go leads to the normal band and not to
        // hover.
        QTest::mouseRelease(bar, Qt::LeftButton);
        QCOMPARE(bar->CurrentBand(), TProfileBar::bdNormal);
    }

    void clearingTheBoxesDisablesAdvanced()
    {
        TTree* e = EntryWith(0);
        QVERIFY(advanced->isEnabled());
        // Emptying the boxes sends their change signals, so the entry must be shielded from them
        // meanwhile.
        controller->ClearEntrySettings();
        QVERIFY(!advanced->isEnabled());
        QCOMPARE(resolution->count(), 0);
        QCOMPARE(Box("Audio_SampleRate")->count(), 0);
        QCOMPARE(e->Width, 640);  // emptying boxes never writes an entry
        // The flag is put back after clearing, unlike after ApplyProfile, which leaves that to its
        // caller.
        QVERIFY(!controller->FillingBoxes());
    }
};

// Creates the application object and runs the private slots as tests. The include after it is
// needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(ProfileWindowsTest)
#include "ProfileWindowsTest.moc"
