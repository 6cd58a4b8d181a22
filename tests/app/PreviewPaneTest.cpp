// The preview pane in the real main window on the offscreen platform: hand-over from the list,
// button states, the end of a file, a slider drag, volume and mute, snapshots and the event switch
// of the Clip tool. Clips are made by the ffmpeg tool; pictures are checked with ffprobe and
// ffmpeg's PSNR filter.
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

#include "Bitmap.h"
#include "CropDialog.h"
#include "CustomPlayer.h"
#include "EffectDialog.h"
#include "LibraryLoader.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "PlayerEventRouter.h"
#include "PositionTap.h"
#include "PreferencesWindow.h"
#include "PreviewPane.h"
#include "QtDispatcher.h"
#include "SettingKeys.h"
#include "TaskListController.h"
#include "TaskListModel.h"
#include "TaskListView.h"
#include "Tool.h"
#include "VideoSurfaceWidget.h"

namespace {

// What ffprobe prints about a file with these options, as one trimmed line.
QString ProbeText(const QString& options, const QString& path)
{
    // ffprobe ends its output with a line break; trimming it lets a one-line answer be compared
    // directly.
    return QString::fromStdString(testsupport::Ffprobe().Words(options.toStdString()).Arg(path.toStdString()).Run().out)
        .trimmed();
}

// Seconds of an "hh:mm:ss.mmm" text.
double Seconds(const QString& text)
{
    const QStringList parts = text.split(':');
    // "01:02:03.500" gives 3600 + 120 + 3.5 = 3723.5. Text without exactly three parts gives -1,
    // which cannot satisfy a wait for a time above some value.
    return parts.size() == 3 ? parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toDouble() : -1;
}

// Remembers what reaches it instead of the pane.
class RecordingTarget : public TPlayerEventTarget {
public:
    // Only the duration is kept; the two reference arguments stay as the caller set them.
    void PlayerFileOpened(std::int64_t duration, int, int, int&, int&) override { openedWith = duration; }
    void PlayerPosition(std::int64_t) override { ++positions; }
    void PlayerState(TPlayState state) override { states.push_back(state); }
    // No real length is -2, so this value still being there means that no file was reported as
    // opened.
    std::int64_t openedWith = -2;
    int positions = 0;
    std::vector<TPlayState> states;
};

}  // namespace

// Qt Test runs each private slot as a test. Each one builds its own MainWindow on the shared
// clips, works the controls as a user would and compares the pane with the player behind it.
// Playback goes on while the test runs and its reports need the event loop, so their effects are
// awaited with the QTRY macros, while effects of a click itself are checked at once.
class PreviewPaneTest : public QObject {
    Q_OBJECT

private:
    // The program folder holds the settings and data files the window reads; the media folder
    // holds the clips and whatever pictures the tests write. Both are deleted with the test
    // object.
    QTemporaryDir program_;
    QTemporaryDir media_;
    // Dispatcher::Install gets a plain pointer, so this object keeps the dispatcher alive until
    // cleanupTestCase has taken it out again.
    std::unique_ptr<QtDispatcher> dispatcher_;
    QString clipA_, clipB_, shortClip_, hour_, sound_, long_;

    TSettings Settings() const
    {
        // Each call gives a separate object on the same folder. The snapshot test relies on this:
        // it writes through its own object and the window, built earlier with another, acts on the
        // new values.
        return TSettings(TProgramPaths(program_.path(), [](const QString&) { return true; }), QLocale::c());
    }

    QString MakeClip(const QString& name, const QString& arguments)
    {
        const QString path = QDir(media_.path()).filePath(name);
        const testsupport::ToolRun made = testsupport::Ffmpeg().Words(arguments.toStdString()).Arg(path.toStdString()).Run();
        // QVERIFY returns without a value and does not fit a function returning QString. Ending
        // the program here also spares a row of failures that would all come from the one clip.
        if (!made.Ok())
            qFatal("could not make %s: %s", qPrintable(name), made.err.c_str());
        return path;
    }

    // These point into one window's widgets and are valid only as long as that window lives.
    struct Pane {
        QToolButton *play, *pause, *stop, *shot, *open, *soundOn, *soundOff;
        QSlider *position, *volume;
        QLabel *current, *total;
        QWidget* bar;
    };
    // Controls are found by object name, and a name that does not exist gives null. The
    // initialiser must follow the order of Pane's fields; note that Label8 is the current time and
    // Label7 the total.
    static Pane ControlsOf(MainWindow& window)
    {
        auto button = [&](const char* name) { return window.findChild<QToolButton*>(name); };
        return {button("YCLButton_play"), button("YCLButton_pause"), button("YCLButton_stop"),
            button("YCLButton_shot"), button("YCLButton_open"), button("SOUND_ON"), button("SOUND_OFF"),
            window.findChild<QSlider*>("bsSkinSlider2"), window.findChild<QSlider*>("SOUND_VOL"),
            window.findChild<QLabel*>("Label8"), window.findChild<QLabel*>("Label7"),
            window.findChild<QWidget*>("PLAY_BAR")};
    }
    // Play, Pause, Stop, Snapshot as "1010".
    static QString Buttons(const Pane& p)
    {
        // The states met below are "0000" without a file, "1000" stopped, "0111" playing and
        // "1011" paused.
        QString states;
        for (QToolButton* b : {p.play, p.pause, p.stop, p.shot})
            states += b->isEnabled() ? '1' : '0';
        return states;
    }
    static void Select(MainWindow& window, int row)
    {
        // ClearAndSelect moves the selection together with the current row, so the row chosen
        // before does not stay selected as well.
        window.ListView()->selectionModel()->setCurrentIndex(window.ListModel()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // A window with the given files in its list, shown.
    std::unique_ptr<MainWindow> Window(const QStringList& files)
    {
        // A failed start gives null, so each test checks the window before using it.
        auto window = std::make_unique<MainWindow>(Settings());
        if (!window->RunStartupWork())
            return nullptr;
        // isVisible() of a child is true only when its window is shown, and the mute button checks
        // depend on that. Adding files leaves the last one selected, so the order of the list
        // decides what the pane shows first.
        window->show();
        window->List()->AddFiles(files);
        return window;
    }

private slots:
    void initTestCase()
    {
        // This comes first because a failure in initTestCase makes Qt Test skip all the test
        // functions, and none of them can play anything without the player libraries.
        QVERIFY(TLibraryLoader::Instance().LoadSet(PlayerLibraries));
        dispatcher_ = std::make_unique<QtDispatcher>();
        Dispatcher::Install(dispatcher_.get());
        QFile::copy(QStringLiteral(CLIPWRIGHT_DATA_DIR "/format.dat"), QDir(program_.path()).filePath("format.dat"));
        // QFile::copy does not create folders, so "data" has to exist before the next copy.
        QDir(program_.path()).mkpath("data");
        QFile::copy(QStringLiteral(CLIPWRIGHT_DATA_DIR "/oldfilm.dat"), QDir(program_.path()).filePath("data/oldfilm.dat"));
        // The hue turns a fifth of a circle each picture, so neighbouring pictures differ a lot.
        clipA_ = MakeClip("clipA.mkv", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4,hue=H=2*PI*t*5 "
            "-f lavfi -i sine=frequency=440:duration=4 -c:v mpeg4 -q:v 2 -c:a pcm_s16le");
        // Length and size differ from clipA's, so the total time alone tells which of the two
        // files the pane has: 2 s here, 4 s there.
        clipB_ = MakeClip("clipB.mkv", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 "
            "-f lavfi -i sine=frequency=660:duration=2 -c:v mpeg4 -c:a pcm_s16le");
        // One second without sound; its end is the position 1000000 that the end-of-file test
        // looks for.
        shortClip_ = MakeClip("short.mkv", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v mpeg4");
        // 20 s with a key frame every half second: a seek lands within half a second of its place.
        long_ = MakeClip("long.mkv", "-f lavfi -i testsrc2=size=160x120:rate=24:duration=20 "
            "-f lavfi -i sine=frequency=440:duration=20 -c:v mpeg4 -g 12 -c:a pcm_s16le");
        // There is no video stream here, which the snapshot test needs for the case where no
        // picture can be taken.
        sound_ = MakeClip("sound.wav", "-f lavfi -i sine=frequency=440:duration=3 -c:a pcm_s16le");
        // Exactly one hour of silence at a tiny rate.
        hour_ = MakeClip("hour.wav", "-f lavfi -i anullsrc=r=1000:cl=mono -t 3600 -c:a pcm_u8");
    }

    void cleanupTestCase()
    {
        // The order matters: deleting the dispatcher while it is still installed would leave a
        // dangling pointer behind.
        Dispatcher::Install(nullptr);
        dispatcher_.reset();
    }

    void init()
    {
        // Settings written by one test, such as the snapshot folder and counter, must not reach
        // the next. A file that is not there is no problem, since remove() then just returns
        // false.
        QFile::remove(QDir(program_.path()).filePath("Setup.ini"));
        // The snapshot test installs a lambda that refers to its local variables. Taking it out
        // here keeps a later message from calling it after those variables are gone.
        SetMessageSeam(nullptr);
    }

    void controlsStartDisabledWithTheirNames()
    {
        auto window = Window({});
        QVERIFY(window);
        const Pane p = ControlsOf(*window);
        const struct {
            QWidget* control;
            const char* name;
        } named[] = {{p.play, "Play"}, {p.pause, "Pause"}, {p.stop, "Stop"}, {p.shot, "Snapshot"},
            {p.open, "Open snapshot folder"}, {p.position, "Position"}, {p.volume, "Volume"}, {p.soundOn, "Mute"},
            {p.soundOff, "Mute"}};
        for (const auto& n : named) {
            // findChild gives null for a missing name, so this has to come before the next line
            // uses the pointer.
            QVERIFY2(n.control, n.name);
            QCOMPARE(n.control->accessibleName(), QString::fromLatin1(n.name));
        }
        QCOMPARE(Buttons(p), QString("0000"));
        QVERIFY(p.open->isEnabled());
        QVERIFY(!p.position->isEnabled());
        QCOMPARE(p.position->maximum(), 270);
        QVERIFY(!p.volume->isEnabled());
        QCOMPARE(p.volume->value(), 128);
        QCOMPARE(p.volume->maximum(), 128);
        // The two mute buttons share one place and one name; just one of them is visible at a
        // time.
        QVERIFY(p.soundOn->isVisible());
        QVERIFY(!p.soundOff->isVisible());
        QCOMPARE(p.current->text(), QString("00:00:00.000"));
    }

    void handOverFromTheListAndButtonStates()
    {
        auto window = Window({clipA_, clipB_, hour_});
        QVERIFY(window);
        PreviewPane& pane = *window->Preview();
        const Pane p = ControlsOf(*window);
        // The last file added is the selection: a file of exactly one hour.
        QCOMPARE(pane.PreviewPath(), hour_);
        QCOMPARE(p.total->text(), QString("01:00:00.000"));
        // A selected file that is not playing enables Play alone.
        QCOMPARE(Buttons(p), QString("1000"));

        Select(*window, 0);
        QCOMPARE(pane.PreviewPath(), clipA_);
        QCOMPARE(p.total->text(), QString("00:00:04.000"));
        QTest::mouseClick(p.play, Qt::LeftButton);
        // The click is delivered directly and Play opens the file before it returns, so the name
        // and the buttons are checked without waiting.
        QCOMPARE(window->Player().FileName(), clipA_.toStdString());
        QCOMPARE(Buttons(p), QString("0111"));
        QVERIFY(p.position->isEnabled());
        QVERIFY(p.volume->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(Seconds(p.current->text()) > 0.5, 5000);
        QTRY_VERIFY(p.position->value() > 0);
        // No events are handled between reading the width and reading the slider, so both belong
        // to the same position report.
        QCOMPARE(p.bar->width(), PlayBarWidth(p.position->value()));
        // The panel shows the moving picture.
        QTRY_VERIFY(window->Controls().Panel1->grab().toImage().pixelColor(140, 100) != QColor(Qt::black));

        QTest::mouseClick(p.pause, Qt::LeftButton);
        QTRY_COMPARE(Buttons(p), QString("1011"));
        QVERIFY(window->Player().IsPaused());
        const std::int64_t pausedAt = window->Player().CurrentPosition();
        // Play after Pause resumes the same playback: no new start from 0.
        QTest::mouseClick(p.play, Qt::LeftButton);
        QCOMPARE(Buttons(p), QString("0111"));
        QVERIFY(!window->Player().IsPaused());
        // The pause came after 0.5 s of playback. A new start from 0 would have reached only about
        // 0.2 s after this wait, so the comparison below would catch it.
        QTest::qWait(200);
        QVERIFY(window->Player().CurrentPosition() >= pausedAt);

        // Another entry while playing: playback stops, the new length shows, Play opens the new file.
        Select(*window, 1);
        QCOMPARE(pane.PreviewPath(), clipB_);
        QCOMPARE(p.total->text(), QString("00:00:02.000"));
        // A stream index of -1 means that no file is open. Closing takes a moment, so this is
        // awaited, while the new file's path and length are there at once.
        QTRY_COMPARE(window->Player().VideoStreamIndex(), -1);
        QTRY_VERIFY(!p.position->isEnabled());
        QCOMPARE(Buttons(p), QString("1000"));
        QCOMPARE(p.current->text(), QString("00:00:00.000"));
        // The bar keeps a width of 1 at position 0.
        QCOMPARE(p.bar->width(), 1);
        QTest::mouseClick(p.play, Qt::LeftButton);
        QCOMPARE(window->Player().FileName(), clipB_.toStdString());
        QCOMPARE(Buttons(p), QString("0111"));

        QTest::mouseClick(p.stop, Qt::LeftButton);
        QTRY_COMPARE(Buttons(p), QString("1000"));
        QVERIFY(!p.position->isEnabled());
        // The same point of the panel was checked above for not being black during playback, so
        // the last picture must have been wiped.
        QTRY_COMPARE(window->Controls().Panel1->grab().toImage().pixelColor(140, 100), QColor(Qt::black));

        // Nothing selected: the pane forgets the file and every control is off.
        window->ListView()->selectionModel()->clearSelection();
        QTRY_VERIFY(pane.PreviewPath().isEmpty());
        QCOMPARE(Buttons(p), QString("0000"));
        QVERIFY(!p.volume->isEnabled());
    }

    void endOfFileRewindsAndPauses()
    {
        auto window = Window({shortClip_});
        QVERIFY(window);
        const Pane p = ControlsOf(*window);
        testsupport::PositionTap tap(*window->Preview());
        // The tap stands in front of the pane, writes down each position and hands the events on,
        // so the labels and buttons checked below keep following the player.
        window->Preview()->Events().SetTakeOver(&tap);
        QTest::mouseClick(p.play, Qt::LeftButton);
        // Reaching the end pauses the player rather than stopping it, so the file stays open and
        // Snapshot stays enabled.
        QTRY_VERIFY_WITH_TIMEOUT(window->Player().IsPaused(), 5000);
        QTRY_COMPARE(Buttons(p), QString("1011"));
        QVERIFY(window->Player().VideoStreamIndex() >= 0);  // still open, paused
        // The end is reported, and after it nothing from the old pictures' clock.
        QTest::qWait(300);
        const auto end = std::find(tap.positions.begin(), tap.positions.end(), 1000000);
        QVERIFY(end != tap.positions.end());
        // After the end, only the end itself or positions near the start may be reported. At 25
        // pictures a second the last one lies at 0.96 s; a late report of it would be neither and
        // fail here.
        for (auto later = end; later != tap.positions.end(); ++later)
            QVERIFY2(*later == 1000000 || *later < 500000, qPrintable(QString::number(*later)));
        QCOMPARE(Seconds(p.current->text()), tap.positions.back() / 1e6);
        // Play plays it again from the start: the time goes back, then runs to the end again.
        const std::size_t firstRun = tap.positions.size();
        QTest::mouseClick(p.play, Qt::LeftButton);
        QVERIFY(!window->Player().IsPaused());
        // The label has to be seen going back before the second end is awaited; otherwise the
        // state left by the first run could pass for the second.
        QTRY_VERIFY_WITH_TIMEOUT(Seconds(p.current->text()) < 0.7, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(window->Player().IsPaused(), 5000);
        // The search starts after the positions of the first run, so the first end report cannot
        // be found again.
        QTRY_VERIFY(std::find(tap.positions.begin() + firstRun, tap.positions.end(), 1000000) != tap.positions.end());
        // The tap is declared after the window and so is destroyed before it; the router must let
        // go of it first.
        window->Preview()->Events().SetTakeOver(nullptr);
    }

    void sliderDragPausesSeeksAndResumes()
    {
        auto window = Window({clipA_});
        QVERIFY(window);
        const Pane p = ControlsOf(*window);
        QTest::mouseClick(p.play, Qt::LeftButton);
        QTRY_VERIFY(Seconds(p.current->text()) > 0.1);

        // What a mouse drag does to the slider: held down, moved, let go.
        p.position->setSliderDown(true);
        // The slider has 270 steps, so 202 stands for 202 × 4 / 270 = 2.99 s.
        p.position->setSliderPosition(202);  // 3 s of 4
        QVERIFY(window->Player().IsPaused());
        QTRY_COMPARE(Buttons(p), QString("1011"));
        QTRY_VERIFY(std::abs(Seconds(p.current->text()) - 3.0) < 0.2);  // the picture at the place reached
        QCOMPARE(p.bar->width(), PlayBarWidth(202));
        // 135 is half of 270 and so half of the 4 s.
        p.position->setSliderPosition(135);  // 2 s
        QTRY_VERIFY(std::abs(Seconds(p.current->text()) - 2.0) < 0.2);
        QCOMPARE(p.position->value(), 135);  // position reports do not move a held slider
        // Playback was running when the drag began, so letting go resumes it; no click on Play is
        // needed.
        p.position->setSliderDown(false);
        QVERIFY(!window->Player().IsPaused());
        QCOMPARE(Buttons(p), QString("0111"));
        // A time beyond 2 s shows that playback goes on from the place reached and not from where
        // the drag began.
        QTRY_VERIFY(Seconds(p.current->text()) > 2.1);
        QVERIFY(p.position->value() >= 135);

        // The keyboard moves the slider without a drag: it seeks at once and playback goes on.
        QTest::keyClick(p.position, Qt::Key_Home);
        // The label stood above 2.1 s, so only a seek back can bring it under 1 s.
        QTRY_VERIFY(Seconds(p.current->text()) < 1.0);
        QVERIFY(!window->Player().IsPaused());
    }

    void clickOnThePositionSliderJumpsThereAndKeysStepFiveSeconds()
    {
        auto window = Window({long_});
        QVERIFY(window);
        const Pane p = ControlsOf(*window);
        QTest::mouseClick(p.play, Qt::LeftButton);
        QTRY_VERIFY(Seconds(p.current->text()) > 0.1);

        // A click at three quarters of the slider goes to about three quarters of the 20 s.
        const QPoint click(p.position->width() * 3 / 4, p.position->height() / 2);
        // Many styles make a plain slider move by one page towards a click, so the jump to the
        // clicked place has to be checked.
        QTest::mouseClick(p.position, Qt::LeftButton, {}, click);
        // The tolerance covers the half second between key frames and the playback that goes on
        // while the label is awaited.
        QTRY_VERIFY2(std::abs(Seconds(p.current->text()) - 15.0) < 1.0, qPrintable(p.current->text()));
        QVERIFY(!window->Player().IsPaused());

        // Tab reaches both sliders while a file plays: once round the window.
        p.stop->setFocus();
        QStringList visited;
        // The focus starts on Stop, so the isEmpty() part lets the first round run. The loop ends
        // when the focus is back on Stop, and the limit of 60 ends it if that never happens.
        for (int i = 0; i < 60 && (visited.isEmpty() || QApplication::focusWidget() != p.stop); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QVERIFY2(visited.contains("bsSkinSlider2") && visited.contains("SOUND_VOL"), qPrintable(visited.join(',')));

        // The arrows step 5 s from the place shown, also when pressed in quick succession.
        QTest::mouseClick(p.pause, Qt::LeftButton);
        // Paused, so that the place reached is due to the keys alone and does not run on.
        QTRY_COMPARE(Buttons(p), QString("1011"));
        p.position->setFocus();
        QTest::keyClick(p.position, Qt::Key_Home);
        QTRY_VERIFY2(Seconds(p.current->text()) < 0.1, qPrintable(p.current->text()));
        // The steps follow on from each other, starting at 0: 5, then 15, then 10. Three steps
        // left from 10 would give -5 and stop at 0; five to the right would give 25 and stop at
        // the end, 20.
        const struct {
            Qt::Key key;
            int presses;
            double expected;
        } steps[] = {{Qt::Key_Right, 1, 5}, {Qt::Key_Right, 2, 15}, {Qt::Key_Left, 1, 10}, {Qt::Key_Left, 3, 0},
            {Qt::Key_Right, 5, 20}};
        for (const auto& step : steps) {
            // The keys are pressed without waiting for the seeks between them, so each step has to
            // build on the target of the one before, not on the picture shown so far.
            for (int i = 0; i < step.presses; ++i)
                QTest::keyClick(p.position, step.key);
            QTRY_VERIFY2(std::abs(Seconds(p.current->text()) - step.expected) < 0.6, qPrintable(p.current->text()));
            // Nine slider steps are 9 × 20 / 270 = 0.67 s, about the same tolerance as for the
            // label.
            QVERIFY(std::abs(p.position->value() - SliderForPosition(std::int64_t(step.expected * 1e6), 20000000)) <= 9);
        }
    }

    void timeLabelsGiveScreenReadersTheTime()
    {
        auto window = Window({clipA_});
        QVERIFY(window);
        const Pane p = ControlsOf(*window);
        const auto accessible = [](QLabel* label, QAccessible::Text kind) {
            // This asks the interface that screen readers use, not the widget's own text.
            return QAccessible::queryAccessibleInterface(label)->text(kind);
        };
        // The name stays the same while the description carries the time, so a reader can tell the
        // two labels apart whatever they show.
        QCOMPARE(accessible(p.current, QAccessible::Name), QString("Current time"));
        QCOMPARE(accessible(p.total, QAccessible::Name), QString("Total time"));
        QCOMPARE(accessible(p.total, QAccessible::Description), QString("00:00:04.000"));
        QTest::mouseClick(p.play, Qt::LeftButton);
        QTRY_VERIFY(Seconds(p.current->text()) > 0.5);
        QTest::mouseClick(p.pause, Qt::LeftButton);
        QTRY_COMPARE(Buttons(p), QString("1011"));
        // Position reports still on their way after the pause get time to arrive, so the label has
        // settled before it is compared.
        QTest::qWait(100);
        QCOMPARE(accessible(p.current, QAccessible::Name), QString("Current time"));
        QCOMPARE(accessible(p.current, QAccessible::Description), p.current->text());
        QTest::mouseClick(p.stop, Qt::LeftButton);
        QTRY_COMPARE(p.current->text(), QString("00:00:00.000"));
        QCOMPARE(accessible(p.current, QAccessible::Description), QString("00:00:00.000"));
    }

    void volumeAndMute()
    {
        auto window = Window({clipA_});
        QVERIFY(window);
        const Pane p = ControlsOf(*window);
        QTest::mouseClick(p.play, Qt::LeftButton);
        QCOMPARE(p.volume->value(), 128);
        // setValue() emits valueChanged as a user's move does, so the player must have the new
        // volume at once.
        p.volume->setValue(40);
        QCOMPARE(window->Player().AudioVolume(), 40);
        QTest::mouseClick(p.soundOn, Qt::LeftButton);
        QVERIFY(window->Player().Mute());
        QVERIFY(p.soundOff->isVisible());
        QVERIFY(!p.soundOn->isVisible());
        // The visible button changes with the click, so the next click has to go to the other one,
        // which shows itself as pressed.
        QVERIFY(p.soundOff->isChecked());  // "Mute", pressed
        QTest::mouseClick(p.soundOff, Qt::LeftButton);
        QVERIFY(!window->Player().Mute());
        QVERIFY(p.soundOn->isVisible());
        QVERIFY(!p.soundOff->isVisible());
        QVERIFY(!p.soundOn->isChecked());
        // Muting leaves the volume alone; 40 is still in force afterwards.
        QCOMPARE(window->Player().AudioVolume(), 40);
    }

    void snapshotsNamedCountedAndMatchingTheTool()
    {
        auto window = Window({clipA_, sound_});
        QVERIFY(window);
        const Pane p = ControlsOf(*window);
        QStringList messages;
        // Messages are collected instead of shown, since a real message box would wait for a click
        // that never comes. The answer is that of its OK button.
        SetMessageSeam([&](const TMessage& message) {
            messages << message.text;
            return QMessageBox::Ok;
        });
        const QString shots = QDir(media_.path()).filePath("shots");
        // The folder has to be made here because taking a snapshot does not create it, as the end
        // of this test shows.
        QDir().mkpath(shots);
        const TSettings settings = Settings();
        settings.Write(SetupKeys::Snapshot, shots);
        settings.Setup().Write(SetupKeys::Snapshot_format, 5);
        // The counter holds the number of the last picture, so the next one is 5 and the file is
        // named "clipA_5.PNG".
        settings.Setup().Write(SetupKeys::Snapshot_count, 4);
        PreferencesWindow preferences(settings, window.get());
        // The preferences window shows the counter too, and through this call a snapshot can
        // update it. Being declared after the main window, its parent, it is destroyed first and
        // so not deleted twice.
        window->SetPreferencesWindow(&preferences);

        // Without video a snapshot does nothing.
        QTest::mouseClick(p.play, Qt::LeftButton);
        // The sound file was added last and is therefore the one playing.
        QTRY_VERIFY(Seconds(p.current->text()) > 0.1);
        QTest::mouseClick(p.shot, Qt::LeftButton);
        QCOMPARE(QDir(shots).entryList(QDir::Files), QStringList());
        QVERIFY(messages.isEmpty());

        Select(*window, 0);
        QTest::mouseClick(p.play, Qt::LeftButton);
        QTRY_VERIFY(Seconds(p.current->text()) > 1.0);
        // The player must stand still so that the snapshot and the frame grabbed further down are
        // the same picture.
        QTest::mouseClick(p.pause, Qt::LeftButton);
        QTRY_COMPARE(Buttons(p), QString("1011"));
        QTest::mouseClick(p.shot, Qt::LeftButton);
        const QString five = QDir(shots).filePath("clipA_5.PNG");
        QVERIFY(QFile::exists(five));
        QCOMPARE(settings.Setup().Read(SetupKeys::Snapshot_count), 5);
        QCOMPARE(preferences.SnapshotCount(), 5);
        QCOMPARE(ProbeText("-show_entries stream=codec_name,width,height -of csv=p=0", five), QString("png,320,240"));
        // The picture on screen is the one the ffmpeg tool decodes at its time.
        std::int64_t time = -1;
        window->Player().GrabFrame(time);
        // Playback was past 1 s when paused, so the picture's time must be close to that; it also
        // shows that GrabFrame replaced the starting -1.
        QVERIFY(time > 900000);
        const QString reference = QDir(media_.path()).filePath("reference.png");
        // Given before the input, -ss yields the first picture at or after that time. Starting 1
        // ms early keeps rounding from skipping the wanted picture: for 1.040 s it asks for 1.039
        // s, and the picture before lies at 1.000 s.
        const testsupport::ToolRun decoded = testsupport::Ffmpeg()
            .Words("-ss").Arg(QString::number((time - 1000) / 1e6, 'f', 6).toStdString())
            .Words("-i").Arg(clipA_.toStdString())
            .Words("-frames:v 1").Arg(reference.toStdString())
            .Run();
        QVERIFY2(decoded.Ok(), decoded.err.c_str());
        // The psnr filter reports on standard error, at the info level.
        const testsupport::ToolRun compared = testsupport::Command("ffmpeg")
            .Words("-nostdin -v info -i").Arg(five.toStdString())
            .Words("-i").Arg(reference.toStdString())
            .Words("-lavfi psnr -f null -")
            .Run();
        const QString psnr =
            QRegularExpression("average:[0-9.inf]*").match(QString::fromStdString(compared.err)).captured(0);
        // "average:" has 8 characters, so mid(8) leaves the number. Identical pictures give "inf";
        // otherwise 30 dB is required, which a neighbouring picture would miss because of the
        // turning hue. If the filter printed no result, the text is empty, counts as 0 and fails.
        QVERIFY2(psnr == "average:inf" || psnr.mid(8).toDouble() >= 30, qPrintable(psnr));

        // After "Zero" the next snapshot is number 1 again and replaces an older picture.
        settings.Setup().Write(SetupKeys::Snapshot_count, 0);
        const QString one = QDir(shots).filePath("clipA_1.PNG");
        QFile older(one);
        // The old file holds plain text, so ffprobe can only report "png" below if the snapshot
        // really replaced it.
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older");
        older.close();
        QTest::mouseClick(p.shot, Qt::LeftButton);
        QCOMPARE(settings.Setup().Read(SetupKeys::Snapshot_count), 1);
        QCOMPARE(ProbeText("-show_entries stream=codec_name -of csv=p=0", one), QString("png"));

        // A folder that is not there: the message, no file, the counter kept.
        settings.Write(SetupKeys::Snapshot, QDir(media_.path()).filePath("gone"));
        QTest::mouseClick(p.shot, Qt::LeftButton);
        QCOMPARE(messages, QStringList{"Can not found specified folder, picture has not been saved."});
        // The counter moves only when a picture was saved, so no number is lost to a failed
        // attempt.
        QCOMPARE(settings.Setup().Read(SetupKeys::Snapshot_count), 1);
        QVERIFY(!QDir(QDir(media_.path()).filePath("gone")).exists());
    }

    void informationShowsThePreviewFile()
    {
        auto window = Window({clipA_, sound_});
        QVERIFY(window);
        Select(*window, 0);
        QVERIFY(window->Menus().Information->isEnabled());
        QString shown;
        // trigger() does not return while the information window is open, so the window has to be
        // read and closed from a timer that runs in its event loop.
        QTimer watch;  // looks for the modal window, reads it and closes it
        int looks = 0;
        connect(&watch, &QTimer::timeout, [&] {
            QWidget* info = QApplication::activeModalWidget();
            if (info && info->objectName() == "TForm_info") {
                shown = info->windowTitle() + "|" + info->findChild<QLineEdit*>("Edit1")->text() + "|" +
                    info->findChild<QLineEdit*>("edit8")->text();
                // Closing the window lets trigger() return to the test.
                info->close();
            } else if (info && ++looks > 250) {
                // Some other modal window would block the test for good. After 250 looks at 20 ms
                // each, about 5 s, it is closed and the comparison below fails instead.
                info->close();
            }
        });
        watch.start(20);
        window->Menus().Information->trigger();
        watch.stop();
        QCOMPARE(shown, QString("Information|clipA.mkv|320 X 240 pixels"));
    }

    void openingAnEditingToolStopsThePlayback()
    {
        auto window = Window({clipA_});
        QVERIFY(window);
        const Pane p = ControlsOf(*window);
        const struct {
            const char* name;
            QPushButton* button;
            QDialog* dialog;
        } tools[] = {{"Crop", window->Controls().CropButton, window->Crop()},
            {"Effects", window->Controls().EffectButton, window->Effects()}};
        for (const auto& tool : tools) {
            QTest::mouseClick(p.play, Qt::LeftButton);
            QTRY_VERIFY(Seconds(p.current->text()) > 0.2);
            bool stoppedWhileOpen = false;
            // This must be queued before the click, which returns only when the dialog closes. It
            // runs inside the dialog's event loop, notes whether playback has stopped by then, and
            // closes the dialog.
            QTimer::singleShot(0, tool.dialog, [&] {
                stoppedWhileOpen = window->Player().State() == psStop;
                tool.dialog->reject();
            });
            tool.button->click();
            QVERIFY2(stoppedWhileOpen, tool.name);
            QTRY_COMPARE(Buttons(p), QString("1000"));
            QCOMPARE(p.current->text(), QString("00:00:00.000"));
        }
    }

    void clipToolTakesTheEventsOver()
    {
        auto window = Window({clipA_, clipB_});
        QVERIFY(window);
        const Pane p = ControlsOf(*window);
        RecordingTarget clip;
        // Unlike the tap in the end-of-file test, this target passes nothing on, so from here the
        // pane is cut off from the player.
        window->Preview()->Events().SetTakeOver(&clip);
        QVERIFY(window->Player().Open(clipA_.toStdString(), window->Controls().Panel1, true));
        // The length is reported before Open() returns, so no wait is needed.
        QCOMPARE(clip.openedWith, std::int64_t(4000000));
        QTRY_VERIFY(!clip.states.empty());
        QCOMPARE(clip.states.front(), psPlay);
        // The pane saw nothing: it still shows the selected file, stopped.
        QCOMPARE(p.total->text(), QString("00:00:02.000"));
        QCOMPARE(Buttons(p), QString("1000"));
        QVERIFY(!p.position->isEnabled());

        // Given back: the pane's Play replaces the Clip tool's playback and the pane follows it.
        window->Preview()->Events().SetTakeOver(nullptr);
        QTest::mouseClick(p.play, Qt::LeftButton);
        QCOMPARE(window->Player().FileName(), clipB_.toStdString());
        QVERIFY(p.position->isEnabled());
        QCOMPARE(Buttons(p), QString("0111"));
        QTRY_VERIFY(Seconds(p.current->text()) > 0.1);
        // Opening clipB would have put 2000000 here had its event still gone to the old target.
        QCOMPARE(clip.openedWith, std::int64_t(4000000));
        // The first playback ends when the pane opens its own file; that stop must not reach a
        // target that has already been taken off.
        QCOMPARE(std::count(clip.states.begin(), clip.states.end(), psStop), 0);
    }

    // The pane's menu lists the playing file's sound tracks and subtitles, ticks the ones playing,
    // and switches to the one chosen.
    void trackMenuSwitchesTheSoundAndTheSubtitle()
    {
        const QString cue = QDir(media_.path()).filePath("cue.srt");
        {
            // The inner block closes the file at its end, so the text is fully written before
            // ffmpeg reads it.
            QFile f(cue);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("1\n00:00:00,500 --> 00:00:03,000\nHello\n\n");
        }
        // The order of the -map options fixes the stream numbers: 0 is the picture, 1 and 2 the
        // sounds, 3 the subtitle. Only the first sound is marked as default, which is why only its
        // menu text ends in "(Default)".
        const QString film = MakeClip("languages.mkv", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=6 "
            "-f lavfi -i sine=frequency=440:duration=6 -f lavfi -i sine=frequency=660:duration=6 -i " + cue +
            " -map 0 -map 1 -map 2 -map 3 -c:v mpeg4 -g 12 -c:a pcm_s16le -c:s srt -metadata:s:a:0 language=eng "
            "-metadata:s:a:1 language=fre -metadata:s:s:0 language=ger -disposition:a:0 default -disposition:a:1 0 "
            "-disposition:s:0 0");
        auto window = Window({film});
        QVERIFY(window);
        PreviewPane& pane = *window->Preview();
        TCustomPlayer& player = window->Player();
        QTest::mouseClick(ControlsOf(*window).play, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(player.CurrentPosition() > 300000, 5000);

        QMenu menu;
        pane.FillTrackMenu(menu);
        auto* sound = menu.findChild<QMenu*>("AudioTrackMenu");
        auto* subtitles = menu.findChild<QMenu*>("SubtitleMenu");
        QVERIFY(sound && subtitles);
        QCOMPARE(sound->actions().size(), 2);
        QCOMPARE(sound->actions()[0]->text(), QString("#1 Audio: eng, pcm_s16le, 1 channel (Default)"));
        QCOMPARE(sound->actions()[1]->text(), QString("#2 Audio: fre, pcm_s16le, 1 channel"));
        const int playing = player.AudioStreamIndex();
        // Each action carries its stream number as data, and exactly the one that is playing may
        // be ticked.
        for (QAction* a : sound->actions())
            QCOMPARE(a->isChecked(), a->data().toInt() == playing);
        QCOMPARE(subtitles->actions().size(), 2);
        QCOMPARE(subtitles->actions()[0]->text(), QString("None"));
        QCOMPARE(subtitles->actions()[1]->text(), QString("#3 Subtitle: ger, subrip"));

        const int other = playing == 1 ? 2 : 1;
        // Streams 1 and 2 are the actions 0 and 1, hence the minus one.
        sound->actions()[other - 1]->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(player.AudioStreamIndex(), other, 5000);
        QVERIFY(!player.IsPaused());
        const int subtitle = player.SubtitleStreamIndex();
        // The opposite of the present state is chosen, so there is a change to see in either case:
        // with stream 3 on, "None" leads to -1; otherwise the second action leads to 3.
        subtitles->actions()[subtitle == 3 ? 0 : 1]->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(player.SubtitleStreamIndex(), subtitle == 3 ? -1 : 3, 5000);

        // Built again, the menu ticks what plays now.
        pane.FillTrackMenu(menu);
        // Filling the menu again builds its submenus anew, so the pointer from before must not be
        // used any more.
        sound = menu.findChild<QMenu*>("AudioTrackMenu");
        for (QAction* a : sound->actions())
            QCOMPARE(a->isChecked(), a->data().toInt() == other);
        // Nothing playing: nothing to choose.
        pane.Stop();
        QTRY_COMPARE(player.AudioStreamIndex(), -1);
        pane.FillTrackMenu(menu);
        // With nothing playing the two submenus are still there but disabled, so the menu keeps
        // its shape.
        QVERIFY(!menu.findChild<QMenu*>("AudioTrackMenu")->isEnabled());
        QVERIFY(!menu.findChild<QMenu*>("SubtitleMenu")->isEnabled());
    }
};

// With Qt Widgets in use this macro makes a QApplication, which the windows need. The class with
// Q_OBJECT stands in a .cpp file, so the moc output is included after it.
QTEST_MAIN(PreviewPaneTest)
#include "PreviewPaneTest.moc"
