// The task list: add-folder extension rule, report texts, control enabling, and the list's
// commands on a real model and view with a stand-in probe.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionHeader>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "ProgramStyle.h"
#include "TaskListController.h"
#include "TaskListModel.h"
#include "TaskListRules.h"
#include "TaskListView.h"

// Checks the task list in two layers. The rule functions are called directly with tables of input
// and expected result, while the TaskListTest fixture joins a real model, view and controller to a
// probe that answers from the file name. There, files go in through AddFiles, the controller
// probes them and fills the model, and the profile callback makes entries with video ready. Tests
// then select rows in the view, call a command, and read the model, the log and the last emitted
// control states. A separate test compares header drawings pixel by pixel.
TEST(TaskListRules, FolderFilterIsASubstringTestOfTheExtension)
{
    // The extension need only be part of a known one, so "partial.mp" and "x.m" pass. Case does
    // not count, the text after the last dot decides ("archive.tar.gz" is judged by "gz"), and a
    // name without a dot is refused.
    const std::pair<const char*, bool> cases[] = {{"movie.avi", true}, {"MOVIE.MKV", true}, {"clip.swf", false},
        {"song.mp3", true}, {"partial.mp", true}, {"x.m", true}, {"notes.txt", false}, {"noextension", false},
        {"show.dvr-ms", true}, {"archive.tar.gz", false}, {"dir.d/file.ts", true}, {"phone.webm", true},
        {"clip.M4V", true}, {"film.ogv", true}, {"talk.opus", true}, {"camera.MTS", true}, {"camera.m2ts", true},
        {"voice.weba", true}, {"photo.jpg", false}};
    for (auto [name, accepted] : cases)
        EXPECT_EQ(AcceptedByFolderFilter(name), accepted) << name;
}

// One duration gives two texts: "01:02:03.456" stays whole as the total time and loses its
// fraction for the list column. The size unit is put in capitals, "Mb" to "MB".
TEST(TaskListRules, TextsFromTheProbeReport)
{
    const QString report = "Input #0, avi, from 'a.avi':\r\n  Duration: 01:02:03.456, start: 0.000000\r\n"
                           "  File Size: 12.34 Mb\r\n  Video: mpeg4\r\n";
    const ReportTexts texts = ReadReportTexts(report);
    EXPECT_EQ(texts.DurationText, "01:02:03");
    EXPECT_EQ(texts.TotalTimeText, "01:02:03.456");
    EXPECT_EQ(texts.SizeText, "12.34 MB");
    // A report without the field gives an empty text, not an error.
    EXPECT_EQ(ReadReportTexts("nothing here").SizeText, "");
    // No length: the texts stop at the line's end instead of taking the next line's start.
    const ReportTexts unknown = ReadReportTexts("File Size: 512 Byte\r\nDuration: N/A\r\nBit Rate: N/A");
    // The size stands before the duration in this report, so the fields may come in either order.
    EXPECT_EQ(unknown.DurationText, "N/A");
    EXPECT_EQ(unknown.TotalTimeText, "N/A");
    EXPECT_EQ(unknown.SizeText, "512 BYTE");
}

// A state reads as the state; what lies behind it (a failure, how a group was joined) is in the
// row's tooltip.
TEST(TaskListRules, StateTextAndTooltip)
{
    // A reason for Done shows in the tooltip alone; a reason for Failed shows in the row's text
    // and the tooltip alike.
    const struct {
        TEntryState state;
        const char* reason;
        const char* text;
        const char* tip;
    } cases[] = {
        {TEntryState::Done, "Joined without re-encoding", "Done", "Joined without re-encoding"},
        {TEntryState::Done, "Converted: sizes differ", "Done", "Converted: sizes differ"},
        {TEntryState::Done, "", "Done", ""},
        {TEntryState::Failed, "No such file or directory", "Failed: No such file or directory",
            "Failed: No such file or directory"},
        {TEntryState::Ready, "", "Ready", ""},
    };
    for (const auto& c : cases) {
        TTree entry{};
        // The entry gets a profile and video, since one left without a profile reads "---", as the
        // audio-only test below shows.
        entry.ProfileIndex = 0;
        entry.HasVideo = true;
        entry.SetState(c.state, c.reason);
        EXPECT_EQ(StateText(entry), c.text) << c.reason;
        EXPECT_EQ(EntryToolTip(entry), c.tip) << c.reason;
    }
}

TEST(TaskListRules, ControlsFollowTheSelection)
{
    // The three states build on one another by copying, so each step shows what the added fields
    // change. With entries but no selection, the commands for the whole list are on and those for
    // a selection are off.
    ListState none;
    none.hasEntries = true;
    ControlStates c = ControlsAfterRepaint(none);
    EXPECT_TRUE(c.clear && c.checkAll && c.uncheckAll && c.selectAll);
    EXPECT_FALSE(c.remove || c.clip || c.crop || c.effect || c.information || c.start);

    ListState audioOnly = none;
    audioOnly.selectedCount = 1;
    c = ControlsAfterRepaint(audioOnly);
    // A selected entry without video can be clipped and merged, but effect and crop need a
    // picture.
    EXPECT_TRUE(c.remove && c.clip && c.information && c.enableMerge);
    EXPECT_FALSE(c.effect || c.crop);

    // This entry has video, so it is the group flag that turns clip, effect and crop off. Start
    // comes on through anyCheckedReady, which the two states before left unset.
    ListState group = audioOnly;
    group.firstSelectedHasVideo = true;
    group.firstSelectedIsMergeGroup = true;
    group.anyCheckedReady = true;
    c = ControlsAfterRepaint(group);
    EXPECT_FALSE(c.clip || c.effect || c.crop);
    EXPECT_TRUE(c.start);

    // The context menu has its own rule for a group: it offers addEffect there, although
    // ControlsAfterRepaint has just reported effect as off.
    const ContextMenuStates onGroup = ContextMenuFor(true, true, true);
    EXPECT_TRUE(onGroup.changeProfile && onGroup.addEffect && onGroup.remove);
    EXPECT_FALSE(onGroup.addClip || onGroup.addCrop || onGroup.information);
    const ContextMenuStates noVideo = ContextMenuFor(true, false, false);
    EXPECT_TRUE(noVideo.addClip && noVideo.information);
    EXPECT_FALSE(noVideo.addEffect || noVideo.addCrop);
    // The last argument is true, yet the commands checked stay off: without an entry under the
    // pointer the rest does not count.
    const ContextMenuStates nowhere = ContextMenuFor(false, false, true);
    EXPECT_FALSE(nowhere.changeProfile || nowhere.remove || nowhere.information);
}

namespace {

// GoogleTest builds a new fixture for each test, so ids, counters and the log start afresh.
class TaskListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // setModel gives the view a new selection model, so it comes before the controller, which
        // works on that view's selection.
        view.setModel(&model);
        controller = std::make_unique<TaskListController>(&model, &view,
            [this](const QString& path) { return Probe(path); },
            [this](const QList<QPersistentModelIndex>& entries) {
                for (const auto& entry : entries) {
                    // Counted before the video check, so the number includes entries the profile
                    // then skips.
                    ++profileApplications;
                    TTree* record = model.Record(entry);
                    // A video profile reaches only entries with video.
                    if (!record->HasVideo)
                        continue;
                    record->ProfileIndex = 0;
                    record->ProfileText = "MP4";
                    record->SetState(TEntryState::Ready);
                }
            });
        // Tests read the buttons' states from controls, which holds what the controller last
        // emitted.
        connect = QObject::connect(controller.get(), &TaskListController::controlsChanged,
            [this](const ControlStates& states) { controls = states; });
    }

    // The answer rests on the file name alone and no file is opened, so paths like "/videos/a.avi"
    // need not exist. A name starting with "broken" fails, "mp3" has no video, and "film-tracks"
    // has a second sound track and a subtitle track.
    ProbedFile Probe(const QString& path)
    {
        ProbedFile probed;
        if (QFileInfo(path).fileName().startsWith("broken")) {
            probed.failure = "Could not open '" + path + "'";
            return probed;
        }
        probed.opened = true;
        probed.report = "  Duration: 00:00:10.000, start: 0\r\n  File Size: 1.00 kb\r\n";
        // Ten seconds in microseconds, matching the 00:00:10.000 of the report.
        probed.duration = 10000000;
        probed.audioStreams = 1;
        probed.videoStreams = QFileInfo(path).suffix() == "mp3" ? 0 : 1;
        // A film with two languages of sound and a subtitle track.
        if (QFileInfo(path).fileName().startsWith("film-tracks")) {
            probed.audioStreams = 2;
            probed.subtitleStreams = 1;
        }
        probed.width = 320;
        probed.height = 240;
        return probed;
    }

    // Builds two levels below an entry: the marker and one description line under it. It does not
    // set the entry's own switch, such as ClipOn; a test that needs it sets it by hand. The index
    // returned is not persistent, so use it before rows above it are removed.
    QModelIndex AddMarker(const QModelIndex& entry, TNodeKind kind)
    {
        const QModelIndex added = model.AddChild(entry, MarkerRecord(kind), true);
        model.AddChild(added, DescriptionRecord("Start Time = 00:00:01"), false);
        return added;
    }

    // Members are destroyed in reverse order, so the controller goes before the view and model it
    // points to. Keep it declared after them.
    TaskListModel model;
    TaskListView view;
    std::unique_ptr<TaskListController> controller;
    QMetaObject::Connection connect;
    ControlStates controls;
    int profileApplications = 0;
};

}  // namespace

TEST_F(TaskListTest, AddingTenFilesSelectsOnlyTheLastAndGivesEachTheDefaultProfile)
{
    QStringList files;
    for (int i = 0; i < 10; ++i)
        files << QString("/videos/clip%1.avi").arg(i);
    // Eleven files go in and ten come out: the failed one in the middle must not stop those after
    // it.
    files.insert(4, "/videos/broken.avi");
    EXPECT_EQ(controller->AddFiles(files), 10);
    EXPECT_EQ(model.EntryCount(), 10);
    EXPECT_EQ(profileApplications, 10);
    const QModelIndexList selected = view.selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(model.Record(selected.first())->ItemText, "clip9.avi");
    // Ids run from 0 to 9, so the refused file used none up.
    EXPECT_EQ(model.Record(selected.first())->EntryId, 9);
    EXPECT_TRUE(controller->LogText().contains("broken.avi"));
    const TTree* first = model.Record(model.index(0, 0));
    EXPECT_EQ(first->DurationText, "00:00:10");
    EXPECT_EQ(first->SizeText, "1.00 KB");
    EXPECT_EQ(first->Volume, -1);
    EXPECT_EQ(first->NamePath, first->FilePath);
    EXPECT_TRUE(controls.start);
}

TEST_F(TaskListTest, AudioOnlyFileWithAVideoDefaultStaysUnconvertible)
{
    // The fixture's profile callback skips an entry without video. It keeps "---" in its columns
    // and never becomes ready, so start stays off.
    controller->AddFiles({"/music/song.mp3"});
    const TTree* entry = model.Record(model.index(0, 0));
    EXPECT_EQ(entry->ProfileText, "---");
    EXPECT_EQ(entry->EstimateText, "---");
    EXPECT_EQ(StateText(*entry), "---");
    EXPECT_FALSE(controls.start);
}

TEST_F(TaskListTest, AddFolderTakesKnownExtensionsOnly)
{
    QTemporaryDir dir;
    // Of these names, "b.swf" and "d.txt" fail the extension rule and ".hidden.avi" is passed over
    // as hidden. "c.mp" gets in because the rule accepts a part of a known extension.
    for (const char* name : {"a.avi", "b.swf", "c.mp", "d.txt", ".hidden.avi", "e.MKV"}) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write("x");  // an empty file is refused before the probe sees it
    }
    // A folder whose name ends like a video must not become an entry.
    QDir(dir.path()).mkdir("sub.avi");
    controller->AddFolder(dir.path());
    QStringList names;
    for (int row = 0; row < model.EntryCount(); ++row)
        names << model.Record(model.index(row, 0))->ItemText;
    // Sorted because the order in which a folder is listed is not part of what is tested.
    names.sort();
    EXPECT_EQ(names, (QStringList{"a.avi", "c.mp", "e.MKV"}));
}

TEST_F(TaskListTest, MarkersSwitchTheirToolAndCheckAllLeavesThemAlone)
{
    controller->AddFiles({"/videos/a.avi"});
    const QModelIndex entry = model.index(0, 0);
    // The switch is set by hand because AddMarker adds rows only. From here on the marker's check
    // box has to drive it both ways.
    model.Record(entry)->ClipOn = true;
    const QModelIndex clip = AddMarker(entry, TNodeKind::ClipMarker);
    model.setData(clip, Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(model.Record(entry)->ClipOn);
    model.setData(clip, Qt::Checked, Qt::CheckStateRole);
    EXPECT_TRUE(model.Record(entry)->ClipOn);

    // Unticking everything reaches entries, not markers: the clip stays switched on for when its
    // entry is ticked again. Start goes off because no ticked entry is left.
    controller->SetAllChecked(false);
    EXPECT_FALSE(model.IsChecked(entry));
    EXPECT_TRUE(model.IsChecked(clip));
    EXPECT_FALSE(controls.start);
    controller->SetAllChecked(true);
    // The state is written straight into the record, which emits nothing, so the controls have to
    // be refreshed by hand. A ticked entry that is Done does not enable start; it takes one that
    // is ready.
    model.Record(entry)->SetState(TEntryState::Done);
    controller->UpdateControls();
    EXPECT_FALSE(controls.start);
}

TEST_F(TaskListTest, RemovingMarkersAndGroupMembers)
{
    controller->AddFiles({"/videos/a.avi"});
    const QModelIndex entry = model.index(0, 0);
    model.Record(entry)->EffectsOn = true;
    const QModelIndex effect = AddMarker(entry, TNodeKind::EffectMarker);
    // With the marker alone selected, removal takes the marker and its description, clears
    // EffectsOn and leaves the entry in the list.
    view.selectionModel()->select(effect, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    controller->RemoveSelected();
    EXPECT_FALSE(model.Record(entry)->EffectsOn);
    EXPECT_EQ(model.rowCount(entry), 0);
    EXPECT_EQ(model.EntryCount(), 1);

    TTree group{};
    group.ItemText = "Merged.avi";
    group.MergeGroup = true;
    // The group is put into the model directly, without the controller, and stands after the first
    // entry, whose index stays valid.
    const QModelIndex groupIndex = model.AddEntry(group);
    for (const char* member : {"/v/1.avi", "/v/2.avi", "/v/3.avi"}) {
        TTree record{};
        record.Kind = TNodeKind::Member;
        record.FilePath = member;
        record.ItemText = QFileInfo(member).fileName();
        model.AddChild(groupIndex, record, false);
    }
    // The first removal takes the group from three members to two. The second, on what is now the
    // first member, has to be refused.
    view.selectionModel()->select(model.index(0, 0, groupIndex), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    controller->RemoveSelected();
    EXPECT_EQ(model.rowCount(groupIndex), 2);
    view.selectionModel()->select(model.index(0, 0, groupIndex), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    controller->RemoveSelected();
    EXPECT_EQ(model.rowCount(groupIndex), 2);  // a group keeps two members
}

TEST_F(TaskListTest, DescriptionLinesNeverTakeTheFocus)
{
    controller->AddFiles({"/videos/a.avi"});
    const QModelIndex entry = model.index(0, 0);
    const QModelIndex marker = AddMarker(entry, TNodeKind::CropMarker);
    view.expandAll();
    // The marker is made current first, so that the refused move to its description line leaves a
    // known index to compare with.
    view.selectionModel()->setCurrentIndex(marker, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view.selectionModel()->setCurrentIndex(model.index(0, 0, marker), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(view.currentIndex(), marker);
    EXPECT_EQ(model.Level(model.index(0, 0, marker)), 2);
}

TEST_F(TaskListTest, EntryIdsOnlyGrowAndClearShowsTheLogo)
{
    bool logoVisible = false;
    QObject::connect(controller.get(), &TaskListController::logoVisibleChanged, [&](bool visible) { logoVisible = visible; });
    controller->AddFiles({"/videos/a.avi", "/videos/b.avi"});
    EXPECT_FALSE(logoVisible);
    controller->Clear();
    EXPECT_TRUE(logoVisible);
    EXPECT_EQ(model.EntryCount(), 0);
    controller->AddFiles({"/videos/c.avi"});
    // The first two files took ids 0 and 1. Clearing does not reset the counter, so an id is not
    // given to a second entry later.
    EXPECT_EQ(model.Record(model.index(0, 0))->EntryId, 2);
}

// A column title too long for its narrowed section ends in "…" rather than being cut at both sides;
// one that fits is drawn as it is.
TEST(TaskListHeader, ATitleTooLongForItsSectionEndsInAnEllipsis)
{
    // The style is owned here and not installed in the application, so the other tests keep
    // theirs.
    const std::unique_ptr<QStyle> style(ProgramStyle::NewStyle());
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    // Filled by hand as a header would do it, so no header widget is needed and both styles get
    // the same input.
    QStyleOptionHeaderV2 option;
    option.rect = QRect(0, 0, 60, 24);
    option.fontMetrics = QFontMetrics(QApplication::font());
    option.palette = QApplication::palette();
    option.textAlignment = Qt::AlignCenter;
    option.state = QStyle::State_Enabled;
    auto draw = [&option](const QStyle& by, const QString& title) {
        // Drawn into an image because QImage compares by content, which turns "looks the same"
        // into an equality test.
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // Each drawing works on its own copy, so the title of one does not stay in the shared
        // option.
        QStyleOptionHeaderV2 label = option;
        label.text = title;
        by.drawControl(QStyle::CE_HeaderLabel, &label, &painter);
        return image;
    };
    const QString title = QStringLiteral("Estimated Size");
    const QString elided = option.fontMetrics.elidedText(title, Qt::ElideRight, option.rect.width());
    // The test means something only if the title does not fit into 60 pixels in the font at hand,
    // so that is checked first.
    ASSERT_TRUE(elided.endsWith(QChar(0x2026)));
    // Our style given the full title must equal Fusion given the shortened one, and differ from
    // Fusion given the full one. The second comparison shows that the shortening comes from our
    // style. "Size" fits and has to look alike in both.
    EXPECT_EQ(draw(*style, title), draw(*fusion, elided));
    EXPECT_NE(draw(*style, title), draw(*fusion, title));
    EXPECT_EQ(draw(*style, QStringLiteral("Size")), draw(*fusion, QStringLiteral("Size")));
}

// The tests need their own main because widgets and fonts require a QApplication. Tests written
// below it run too, since the macros register them before main begins.
int main(int argc, char** argv)
{
    // Set before the application object, which reads the platform when it is built. A value given
    // from outside is kept, so the tests can also be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

TEST_F(TaskListTest, SubtitleFilesBesideAVideoBecomeItemsThatCanBeUnticked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString f = dir.path() + "/";
    // The file is closed when the lambda ends, so its bytes are on disk before AddFiles reads
    // them. A failed assertion leaves the lambda only, not the test.
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(f + "film.avi", "video");
    write(f + "film.en.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n");
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end: 3 bytes and 7 letters make 10.
    write(f + "film.srt", QByteArray("\x00\x01\x02garbage", 10));
    // Subtitle files found beside the video are not counted in the result, which is 1.
    ASSERT_EQ(controller->AddFiles({f + "film.avi"}), 1);
    const QModelIndex entry = model.index(0, 0);
    ASSERT_EQ(model.rowCount(entry), 2);
    const QModelIndex good = model.index(0, 0, entry), bad = model.index(1, 0, entry);
    // The "en" between the name and the extension becomes the language code "eng".
    EXPECT_EQ(model.data(good, Qt::DisplayRole).toString(), "Subtitle: film.en.srt (eng)");
    EXPECT_EQ(model.data(good, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // The unreadable one says why, in its item and the log, and cannot be ticked.
    EXPECT_EQ(model.data(bad, Qt::DisplayRole).toString(), QStringLiteral("Subtitle file \u201cfilm.srt\u201d left out: it is not text"));
    // An invalid check state means that the item has no box at all, and setData has to refuse the
    // tick as well.
    EXPECT_FALSE(model.data(bad, Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.setData(bad, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(controller->LogText().contains("film.srt"));
    EXPECT_EQ(model.Record(entry)->SubtitleFiles, QStringList({f + "film.en.srt"}));

    // The tick decides what the entry holds: without it the path leaves SubtitleFiles, while the
    // item stays and can bring it back.
    ASSERT_TRUE(model.setData(good, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(model.Record(entry)->SubtitleFiles.isEmpty());
    ASSERT_TRUE(model.setData(good, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.Record(entry)->SubtitleFiles, QStringList({f + "film.en.srt"}));
}

// Only a file with tracks to choose between gets a "Tracks" item; it reads the entry's choice,
// opening it asks for the Advanced dialog, and removing it or a subtitle item keeps the list whole.
TEST_F(TaskListTest, TracksItemShowsTheChoiceAndOpensTheDialog)
{
    int requests = 0;
    QObject::connect(controller.get(), &TaskListController::tracksRequested, [&] { ++requests; });
    // The probe gives film-tracks.mkv two sound tracks and a subtitle track, so it gets the item.
    // The plain file has one picture and one sound track, which leaves nothing to choose.
    ASSERT_EQ(controller->AddFiles({"/videos/film-tracks.mkv", "/videos/plain.avi"}), 2);
    const QModelIndex film = model.index(0, 0), plain = model.index(1, 0);
    EXPECT_EQ(model.rowCount(plain), 0);
    ASSERT_EQ(model.rowCount(film), 1);
    const QModelIndex tracks = model.index(0, 0, film);
    EXPECT_EQ(model.Record(tracks)->Kind, TNodeKind::Tracks);
    EXPECT_FALSE(model.data(tracks, Qt::CheckStateRole).isValid());

    // Held until the end of the test, so the record must keep its address while rows are added and
    // removed below it.
    TTree& entry = *model.Record(film);
    const struct {
        const char* choice;
        const char* burn;
        const char* text;
    } cases[] = {
        {"", "", "Tracks: all"},
        {"1,4", "", "Tracks: #1, #4"},
        {"2", "3", "Tracks: #2; burned: #3"},
        {"", "/videos/film-tracks.de.srt", "Tracks: all; burned: film-tracks.de.srt"},
    };
    // The fields are changed without telling the model, so the item's text has to be made from the
    // entry at the moment it is asked for. A burned subtitle given as a number reads "#3", one
    // given as a path shows its file name alone.
    for (const auto& c : cases) {
        entry.TrackChoice = c.choice;
        entry.BurnSubtitle = c.burn;
        EXPECT_EQ(model.data(tracks, Qt::DisplayRole).toString(), c.text) << c.choice << c.burn;
    }

    // The signal is emitted by hand in place of a double click. Opening the entry itself must not
    // ask for the dialog.
    emit view.activated(film);
    EXPECT_EQ(requests, 0);
    emit view.activated(tracks);
    EXPECT_EQ(requests, 1);

    // A subtitle item removed no longer goes into the output; the Tracks item goes on its own.
    entry.SubtitleFiles = {"/videos/film-tracks.en.srt"};
    model.AddChild(film, SubtitleFileRecord("/videos/film-tracks.en.srt", "Subtitle: film-tracks.en.srt"), true);
    // Row 1 is the subtitle item, since the Tracks item already stands in row 0.
    view.selectionModel()->select(model.index(1, 0, film), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    controller->RemoveSelected();
    EXPECT_TRUE(entry.SubtitleFiles.isEmpty());
    ASSERT_EQ(model.rowCount(film), 1);
    view.selectionModel()->select(model.index(0, 0, film), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    controller->RemoveSelected();
    EXPECT_EQ(model.rowCount(film), 0);
    EXPECT_EQ(model.EntryCount(), 2);
}

// Subtitle files dropped on an entry, or added while it is selected, become its subtitle items;
// what cannot go there is refused with the reason and changes nothing.
TEST_F(TaskListTest, SubtitleFilesDroppedOnAnEntryBecomeItsItems)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString f = dir.path() + "/";
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // The probe goes by the name, so any content will do for the video and the song. The subtitle
    // files need real content, because it decides whether they are accepted.
    write(f + "film-tracks.mkv", "video");
    write(f + "song.mp3", "sound");
    write(f + "talk.de.srt", "1\n00:00:01,000 --> 00:00:02,000\nHallo\n");
    write(f + "notes.ASS", "[Script Info]\nTitle: x\n\n[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi\n");
    write(f + "garbage.srt", QByteArray("\x00\x01\x02\x03", 4));
    QStringList refused;
    QObject::connect(controller.get(), &TaskListController::filesRefused,
        [&](const QStringList& lines) { refused << lines; });
    // None of the subtitle files written so far is named after the video, so adding it brings in
    // its Tracks item alone.
    ASSERT_EQ(controller->AddFiles({f + "film-tracks.mkv", f + "song.mp3"}), 2);
    const QModelIndex film = model.index(0, 0), song = model.index(1, 0);
    TTree& entry = *model.Record(film);
    ASSERT_EQ(model.rowCount(film), 1);  // its Tracks item

    // visualRect and indexAt need rows that are laid out, so the view gets a size, is shown and
    // expanded, and the waiting events are handled before any drop.
    view.resize(700, 300);
    view.show();
    view.expandAll();
    QCoreApplication::processEvents();
    // Turns an index into the point a user would drop on. For no entry it takes a spot 5 pixels
    // above the lower edge, in the free space below the rows; the assertion confirms that the
    // point hits what was meant.
    auto drop = [&](const QModelIndex& at, const QStringList& files) {
        const QPoint point = at.isValid() ? view.visualRect(at).center() : QPoint(5, view.viewport()->height() - 5);
        ASSERT_EQ(view.indexAt(point), at);
        view.DropPaths(files, point);
    };

    // The steps run in order on the same entry, and each expected list includes what earlier steps
    // left there. Moving or removing a step changes what the later ones must expect.
    const struct {
        const char* what;
        std::function<void()> act;
        QStringList files;   // the film's subtitle files afterwards
        const char* refusal; // part of the one refusal line, or nullptr for none
    } cases[] = {
        {"dropped on the entry", [&] { drop(film, {f + "talk.de.srt"}); }, {f + "talk.de.srt"}, nullptr},
        {"dropped again", [&] { drop(film, {f + "talk.de.srt"}); }, {f + "talk.de.srt"}, "talk.de.srt: it is already below film-tracks.mkv"},
        {"dropped on the entry's Tracks item", [&] { drop(model.index(0, 0, film), {f + "notes.ASS"}); },
         {f + "talk.de.srt", f + "notes.ASS"}, nullptr},
        {"not text", [&] { drop(film, {f + "garbage.srt"}); }, {f + "talk.de.srt", f + "notes.ASS"}, "garbage.srt"},
        {"on a song", [&] { drop(song, {f + "talk.de.srt"}); }, {f + "talk.de.srt", f + "notes.ASS"}, "song.mp3 has no picture"},
        {"on no entry", [&] { drop({}, {f + "talk.de.srt"}); }, {f + "talk.de.srt", f + "notes.ASS"}, "select the video first"},
        {"added with nothing selected", [&] {
             // Nothing is selected, so AddFiles has no entry to put the subtitle below and refuses
             // it just as the drop on free space did.
             view.selectionModel()->clearSelection();
             controller->AddFiles({f + "talk.de.srt"});
         }, {f + "talk.de.srt", f + "notes.ASS"}, "select the video first"},
    };
    for (const auto& c : cases) {
        // Emptied before each step, so the lines counted afterwards belong to that step.
        refused.clear();
        c.act();
        EXPECT_EQ(entry.SubtitleFiles, c.files) << c.what;
        if (c.refusal) {
            // Asserted, not just expected, because the next line reads the first element.
            ASSERT_EQ(refused.size(), 1) << c.what;
            EXPECT_TRUE(refused[0].contains(c.refusal)) << c.what << ": " << refused[0].toStdString();
        } else {
            EXPECT_TRUE(refused.isEmpty()) << c.what << ": " << refused.join(" | ").toStdString();
        }
    }
    // The refused drops left no trace: the song has no item, and no subtitle file became an entry
    // of its own.
    EXPECT_EQ(model.rowCount(song), 0);
    EXPECT_EQ(model.EntryCount(), 2);
    // The items show the file and its language, ticked.
    ASSERT_EQ(model.rowCount(film), 3);
    // No language is shown for talk.de.srt, while film-tracks.en.vtt further down, which starts
    // with the video's name, gets "(eng)".
    EXPECT_EQ(model.data(model.index(1, 0, film), Qt::DisplayRole).toString(), "Subtitle: talk.de.srt");
    EXPECT_EQ(model.data(model.index(2, 0, film), Qt::CheckStateRole).toInt(), int(Qt::Checked));

    // Add Files while the entry is selected: the subtitle goes below it, the video into the list.
    write(f + "second.avi", "video");
    // Written only now: had it been there when the video was added, it would have been found
    // beside it and taken in at once.
    write(f + "film-tracks.en.vtt", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHi\n");
    view.selectionModel()->setCurrentIndex(film, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // A subtitle file named in the call counts in the result, so both files make 2, unlike one
    // that is merely found beside a video.
    EXPECT_EQ(controller->AddFiles({f + "film-tracks.en.vtt", f + "second.avi"}), 2);
    EXPECT_EQ(entry.SubtitleFiles.last(), f + "film-tracks.en.vtt");
    // Row 3 follows the Tracks item and the two subtitle items that were dropped earlier.
    EXPECT_EQ(model.data(model.index(3, 0, film), Qt::DisplayRole).toString(), "Subtitle: film-tracks.en.vtt (eng)");
    EXPECT_EQ(model.EntryCount(), 3);
}
