// The Merge command's list ends: what the dialog is given, how "OK" rebuilds the list (order, ids,
// summed durations, restored groups with their profile and effects, split members coming back)
// and that "Cancel" after any work leaves every record as it was.
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include "ToolCommands.h"
#include "MergeDialog.h"
#include "TaskListModel.h"

namespace {

// Each TEST_F gets a fresh fixture, so the list starts empty and nothing carries over between
// tests. A typical test fills the model, takes its content out with ReadMergeOpening, rearranges
// that copy in a MergeBoard and writes it back with ApplyMerge. The board on its own never touches
// the model, which is why the checks come after ApplyMerge.
class MergeCommandTest : public ::testing::Test {
protected:
    // Probe stand-in: "/v/<seconds>s-<name>.avi" lasts that many seconds; "/v/sound*" has no video.
    static ProbedFile Probe(const QString& path)
    {
        ProbedFile probed;
        probed.opened = !path.contains("gone");
        // The digits before the first 's' of the file name are the length: "90s-a.avi" gives 90,
        // stored as 90000000 microseconds. A name without leading digits, such as "gone.avi",
        // fails the conversion and gives 0.
        const qint64 seconds = path.section('/', -1).section('s', 0, 0).toLongLong();
        probed.duration = seconds * 1000000;
        probed.report = "  Duration: 00:00:10.000, start: 0\r\n  File Size: 1.00 kb\r\n";
        probed.audioStreams = 1;
        probed.videoStreams = path.contains("sound") ? 0 : 1;
        probed.width = probed.videoStreams ? 320 : 0;
        probed.height = probed.videoStreams ? 240 : 0;
        return probed;
    }

    QModelIndex AddFile(const QString& path)
    {
        TTree entry{};
        entry.FilePath = entry.NamePath = path;
        entry.ItemText = path.section('/', -1);
        entry.ProfileText = "AVI";
        entry.ProfileIndex = 2;
        entry.SetState(TEntryState::Ready);
        return model.AddEntry(entry);
    }

    MergeHooks Hooks()
    {
        MergeHooks hooks;
        hooks.probe = Probe;
        // This notes the id instead of setting a profile, so a test can tell which entries were
        // sent for defaults. The lambda holds the fixture's pointer, so the hooks must not outlive
        // the test.
        hooks.applyDefaultProfile = [this](const QModelIndex& entry, bool) { profiled << model.Record(entry)->EntryId; };
        return hooks;
    }

    QStringList TopLevel() const
    {
        QStringList names;
        for (int row = 0; row < model.EntryCount(); ++row)
            names << model.Record(model.index(row, 0))->FilePath;
        return names;
    }

    TaskListModel model;
    QList<int> profiled;
};

}  // namespace

TEST_F(MergeCommandTest, OkPutsGroupsLastWithSummedDurationAndDefaultProfile)
{
    AddFile("/v/90s-a.avi");
    const int keptId = model.Record(AddFile("/v/5s-b.avi"))->EntryId;
    AddFile("/v/165s-c.avi");
    AddFile("/v/7s-d.avi");
    MergeOpening opening = ReadMergeOpening(model);
    ASSERT_TRUE(opening.ok);
    MergeBoard board;
    board.files = opening.files;
    // The group's id is drawn before ApplyMerge runs, so member ids made during the rebuild can be
    // expected to be greater than it.
    const int groupId = model.TakeEntryId();
    // The numbers are positions in board.files, here the 165 s and the 90 s file. They are given
    // in reverse, yet the members come out in list order with the 90 s file first.
    board.Merge({2, 0}, groupId);

    const QModelIndex last = ApplyMerge(model, board, opening, Hooks());
    EXPECT_EQ(TopLevel(), (QStringList{"/v/5s-b.avi", "/v/7s-d.avi", "Merged Item 1"}));
    EXPECT_EQ(model.Record(model.index(0, 0))->EntryId, keptId);
    EXPECT_EQ(model.Record(model.index(0, 0))->ProfileText, "AVI");  // a file outside groups keeps its settings
    const QModelIndex group = model.index(2, 0);
    // The returned index is that of the newly made group. With no new group it is invalid, as the
    // next test expects.
    EXPECT_EQ(last, group);
    const TTree& g = *model.Record(group);
    EXPECT_TRUE(g.MergeGroup);
    EXPECT_EQ(g.EntryId, groupId);
    // 90 s + 165 s = 255 s, which is 4 minutes 15 seconds.
    EXPECT_EQ(g.DurationText, "00:04:15");
    EXPECT_EQ(g.SourceWidth, 320);
    EXPECT_EQ(StateText(g), "---");
    EXPECT_EQ(profiled, QList<int>{groupId});
    ASSERT_EQ(model.rowCount(group), 2);
    const TTree& first = *model.Record(model.index(0, 0, group));
    EXPECT_EQ(first.FilePath, "/v/90s-a.avi");
    EXPECT_EQ(first.Kind, TNodeKind::Member);
    EXPECT_GT(model.Record(model.index(1, 0, group))->EntryId, groupId);  // fresh member ids
}

TEST_F(MergeCommandTest, RestoredGroupKeepsProfileEffectsAndOutputName)
{
    TTree saved{};
    saved.MergeGroup = true;
    saved.FilePath = saved.NamePath = "Merged Item 1";
    saved.ProfileText = "AVI";
    saved.ProfileIndex = 2;
    saved.Audio_Bitrate = 128000;
    saved.Video_Bitrate = 800000;
    saved.EffectsOn = true;
    saved.Brightness = 10;
    saved.Blue = -5;
    saved.SetState(TEntryState::Done);
    const QModelIndex group = model.AddEntry(saved);
    // The second path cannot be opened by the probe, but the member must survive the rebuild all
    // the same.
    for (const char* path : {"/v/20s-x.avi", "/v/gone.avi"}) {
        TTree member{};
        member.Kind = TNodeKind::Member;
        member.FilePath = path;
        member.EntryId = model.TakeEntryId();
        model.AddChild(group, member, false);
    }
    // The marker goes in without lines of its own. After the rebuild it has two, made from the
    // Brightness and Blue values of the group's record.
    model.AddChild(group, MarkerRecord(TNodeKind::EffectMarker), true);
    const int savedId = model.Record(group)->EntryId;

    MergeOpening opening = ReadMergeOpening(model);
    ASSERT_EQ(opening.groups.size(), 1);
    EXPECT_EQ(opening.groups[0].members.size(), 2);  // the "Effect" item ends the members
    MergeBoard board;
    board.groups = opening.groups;
    // Only the part after the last slash becomes the item's text, so "Holiday/Beach" is shown as
    // "Beach".
    board.Rename(0, "Holiday/Beach");

    EXPECT_FALSE(ApplyMerge(model, board, opening, Hooks()).isValid());  // nothing new
    const QModelIndex restored = model.index(0, 0);
    const TTree& g = *model.Record(restored);
    EXPECT_EQ(g.EntryId, savedId);
    EXPECT_EQ(g.ItemText, "Beach");
    EXPECT_EQ(g.NamePath, "Merged Item 1");  // the output keeps its first name
    EXPECT_EQ(g.ProfileText, "AVI");
    // The group went in as Done; being rebuilt makes it Ready again.
    EXPECT_EQ(StateText(g), "Ready");
    EXPECT_FALSE(g.EstimateText.isEmpty());
    EXPECT_TRUE(profiled.isEmpty());
    ASSERT_EQ(model.rowCount(restored), 3);
    const QModelIndex effect = model.index(2, 0, restored);
    EXPECT_EQ(model.Record(effect)->Kind, TNodeKind::EffectMarker);
    // Effects left at zero get no line, so exactly the two values set above appear.
    ASSERT_EQ(model.rowCount(effect), 2);
    EXPECT_EQ(model.Record(model.index(0, 0, effect))->ItemText, "Brightness = 10");
    EXPECT_EQ(model.Record(model.index(1, 0, effect))->ItemText, "Blue = -5");
}

TEST_F(MergeCommandTest, SplitMembersReturnWithTheirIdsAndAGroupWithoutNameStops)
{
    AddFile("/v/3s-a.avi");
    AddFile("/v/4s-sound.mp3");
    MergeOpening opening = ReadMergeOpening(model);
    MergeBoard board;
    board.files = opening.files;
    board.Merge({0, 1}, model.TakeEntryId());
    ApplyMerge(model, board, opening, Hooks());
    const QModelIndex group = model.index(0, 0);
    const int memberId = model.Record(model.index(1, 0, group))->EntryId;

    // ApplyMerge has rebuilt the list, so the board needs the files and groups of a new reading;
    // the positions it held before belong to the old list.
    opening = ReadMergeOpening(model);
    board.files = opening.files;
    board.groups = opening.groups;
    board.Split(0);
    // Emptied so that the count below covers the second ApplyMerge alone: one default profile for
    // each of the two files that left the group.
    profiled.clear();
    ApplyMerge(model, board, opening, Hooks());
    EXPECT_EQ(TopLevel(), (QStringList{"/v/3s-a.avi", "/v/4s-sound.mp3"}));
    EXPECT_EQ(model.Record(model.index(1, 0))->EntryId, memberId);
    EXPECT_FALSE(model.Record(model.index(1, 0))->HasVideo);
    EXPECT_EQ(profiled.size(), 2);

    TTree nameless{};
    nameless.MergeGroup = true;
    model.AddEntry(nameless);
    EXPECT_FALSE(ReadMergeOpening(model).ok);
}

TEST_F(MergeCommandTest, CancelAfterAnyWorkLeavesEveryRecord)
{
    for (const char* path : {"/v/1s-a.avi", "/v/2s-b.avi", "/v/3s-c.avi"})
        AddFile(path);
    // One text per top-level row with path, id, profile, state and number of children, so a change
    // in any of these or in the order makes the lists differ.
    auto snapshot = [this] {
        QStringList rows;
        for (int row = 0; row < model.EntryCount(); ++row) {
            const TTree& r = *model.Record(model.index(row, 0));
            rows << QString("%1|%2|%3|%4|%5").arg(r.FilePath).arg(r.EntryId).arg(r.ProfileText).arg(StateText(r))
                        .arg(model.rowCount(model.index(row, 0)));
        }
        return rows;
    };
    const QStringList before = snapshot();
    // The dialog gets a source of ids but not the model. An id used up before Cancel is harmless,
    // since no record changes by it.
    MergeDialog dialog([this] { return model.TakeEntryId(); });
    const MergeOpening opening = ReadMergeOpening(model);
    dialog.Load(opening.files, opening.groups);
    auto* files = dialog.findChild<QListWidget*>("ListBox1");
    files->item(0)->setSelected(true);
    // Item 0 stays selected beside this one because the list allows several selected items; Merge
    // works on both.
    files->item(2)->setSelected(true);
    dialog.findChild<QPushButton*>("button_merge")->click();
    dialog.findChild<QPushButton*>("button_cancel")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.Board().groups.size(), 1);  // the dialog did work ...
    EXPECT_EQ(snapshot(), before);               // ... the list never saw it
}

TEST_F(MergeCommandTest, ClipItemReplacesTheOldOneWithStartEndAndLength)
{
    TTree file{};
    file.FilePath = "/v/60s-a.avi";
    file.ProfileIndex = 2;
    file.Audio_Bitrate = 128000;
    file.Video_Bitrate = 872000;
    // 10.5 s and 25 h 1 min 1.001 s in microseconds. These first values must be gone from the
    // marker after the second ApplyClip.
    file.ClipStart = 10500000;
    file.ClipEnd = 90061001000LL;
    const QModelIndex entry = model.AddEntry(file);
    ApplyClip(model, entry);
    model.Record(entry)->ClipStart = 0;
    // The 24 microseconds over a minute are less than a millisecond and must not show in the
    // texts.
    model.Record(entry)->ClipEnd = 60000024;
    ApplyClip(model, entry);

    const TTree& clipped = *model.Record(entry);
    EXPECT_TRUE(clipped.ClipOn);
    // 128000 + 872000 bits per second over 60 s are 60000000 bits, or 7500000 bytes, so MB here
    // means a million bytes.
    EXPECT_EQ(clipped.EstimateText, "7.50 MB");  // one minute at 1 Mbit/s
    // A second marker beside the first would make this 2.
    ASSERT_EQ(model.rowCount(entry), 1);
    const QModelIndex marker = model.index(0, 0, entry);
    EXPECT_EQ(model.Record(marker)->Kind, TNodeKind::ClipMarker);
    EXPECT_EQ(model.Record(marker)->ItemText, "Clip");
    EXPECT_TRUE(model.IsChecked(marker));
    QStringList lines;
    for (int row = 0; row < model.rowCount(marker); ++row)
        lines << model.Record(model.index(row, 0, marker))->ItemText;
    EXPECT_EQ(lines, (QStringList{"StartTime = 00:00:00.000", "EndTime   = 00:01:00.000", "TotalTime = 00:01:00.000"}));
    // Hours are not wrapped into days: 90061.001 s is 25 × 3600 + 61.001 s.
    EXPECT_EQ(ClipLines(TTree{.ClipStart = 10500000, .ClipEnd = 90061001000LL}).at(1), "EndTime   = 25:01:01.001");
}
