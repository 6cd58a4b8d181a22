// Merge and Clip commands on the list: list -> dialog lists -> list, and the "Clip" item.
#include "ToolCommands.h"

#include <QFileInfo>

#include <algorithm>

#include "ClipRules.h"
#include "ProfileText.h"
#include "RateControl.h"
#include "TaskListModel.h"
#include "ToolEntries.h"
#include "TaskListRules.h"

// Carries the task list into the merge lists and back, and rebuilds an entry's clip lines.
// ReadMergeOpening turns plain entries into files and merge groups into groups with members, and
// keeps a full copy of each group's record. ApplyMerge then removes the entries that are not on
// the board's files list and rebuilds the rest from the board, matching by entry id, so the ids
// must stay the same between the two calls. ApplyClip changes one entry in place and replaces its
// clip marker.
MergeOpening ReadMergeOpening(const TaskListModel& model)
{
    MergeOpening opening;
    for (int row = 0; row < model.EntryCount(); ++row) {
        const QModelIndex entryIndex = model.index(row, 0);
        const TTree& entry = *model.Record(entryIndex);
        if (!entry.MergeGroup) {
            opening.files << TMergeItem{entry.FilePath, entry.EntryId};
            continue;
        }
        // A group without a path ends the reading before ok is set to true; the entries read so
        // far are still in the result.
        if (entry.FilePath.isEmpty())
            return opening;
        TMergeGroup group{entry.FilePath, entry.EntryId, {}};
        for (int child = 0; child < model.rowCount(entryIndex); ++child) {
            const TTree& member = *model.Record(model.index(child, 0, entryIndex));
            // Members come before markers among a group's children, the order ApplyMerge adds them
            // in; a member behind a marker would not be read.
            if (member.Kind != TNodeKind::Member)
                break;
            group.members << TMergeItem{member.FilePath, member.EntryId};
        }
        opening.groups << group;
        // TMergeGroup holds just name, id and members; the profile and effects come back from this
        // copy.
        opening.savedGroups << entry;
    }
    opening.ok = true;
    return opening;
}

namespace {

// Fills a record's probe fields; false when the file cannot be opened.
bool FillFromProbe(TTree& record, const QString& path, const TaskListController::ProbeFunction& probe)
{
    const ProbedFile probed = probe(path);
    // A failed probe leaves the record's fields as they were.
    if (!probed.opened)
        return false;
    const ReportTexts texts = ReadReportTexts(probed.report);
    record.DurationText = texts.DurationText;
    record.SizeText = texts.SizeText;
    record.Duration = probed.duration;
    record.HasAudio = probed.audioStreams > 0;
    record.HasVideo = probed.videoStreams > 0;
    record.SourceWidth = probed.width;
    record.SourceHeight = probed.height;
    return true;
}

}  // namespace

QModelIndex ApplyMerge(TaskListModel& model, const MergeBoard& board, const MergeOpening& opening, const MergeHooks& hooks)
{
    // Entries whose id is still on the files list stay where they are; everything else goes.
    QList<TEntryId> kept;
    // The row advances only when an entry stays: with B removed from A, B, C, C moves up to row 1
    // and is looked at next.
    for (int row = 0; row < model.EntryCount();) {
        const TEntryId id = model.Record(model.index(row, 0))->EntryId;
        const bool stays = std::any_of(board.files.begin(), board.files.end(), [id](const TMergeItem& f) { return f.id == id; });
        if (stays) {
            kept << id;
            ++row;
        } else {
            model.RemoveEntry(model.index(row, 0));
        }
    }

    // Stays invalid when nothing new is added; a restored group does not count as new.
    QModelIndex lastNew;
    // Files that came out of a group come back with their member id and the default profile.
    for (const TMergeItem& file : board.files) {
        if (kept.contains(file.id))
            continue;
        TTree entry{};
        if (!FillFromProbe(entry, file.path, hooks.probe))
            continue;  // gone since it was added: left out, as adding leaves it out
        entry.EntryId = file.id;
        entry.FilePath = entry.NamePath = file.path;
        entry.ItemText = QFileInfo(file.path).fileName();
        entry.ProfileText = entry.EstimateText = QStringLiteral("---");
        entry.SetState(TEntryState::None);
        entry.ProfileIndex = -1;
        entry.Volume = -1;
        lastNew = model.AddEntryKeepingId(entry);
        if (hooks.applyDefaultProfile)
            hooks.applyDefaultProfile(lastNew, true);
    }

    for (const TMergeGroup& group : board.groups) {
        TTree entry{};
        // The id decides, not the name, so a renamed group still finds its saved record.
        const auto saved = std::find_if(opening.savedGroups.begin(), opening.savedGroups.end(),
            [&group](const TTree& g) { return g.EntryId == group.id; });
        const bool restored = saved != opening.savedGroups.end();
        if (restored) {
            entry = *saved;
            entry.SetState(TEntryState::Ready);
        } else {
            entry.EntryId = group.id;
            entry.NamePath = group.name;
            entry.MergeGroup = true;
            entry.ProfileText = entry.EstimateText = QStringLiteral("---");
        entry.SetState(TEntryState::None);
            entry.ProfileIndex = -1;
            entry.Volume = -1;
        }
        entry.FilePath = group.name;
        entry.ItemText = GroupItemText(group.name);
        // The saved totals already include the old members; without this reset a group of length
        // 60 would come back as 120.
        entry.Duration = 0;
        entry.HasVideo = entry.HasAudio = false;
        entry.SourceWidth = entry.SourceHeight = 0;
        entry.SizeText.clear();
        QList<TTree> members;
        for (const TMergeItem& item : group.members) {
            TTree member{};
            member.Kind = TNodeKind::Member;
            member.FilePath = item.path;
            member.ItemText = QFileInfo(item.path).fileName();
            // Members take fresh ids here, whatever id the board's item carries.
            member.EntryId = model.TakeEntryId();
            member.Volume = -1;
            FillFromProbe(member, item.path, hooks.probe);  // a lost file still shows as a member
            entry.Duration += member.Duration;
            entry.HasVideo = entry.HasVideo || member.HasVideo;
            entry.HasAudio = entry.HasAudio || member.HasAudio;
            // The first member with a picture size sets the group's: 0x0, 1280x720, 640x480 gives
            // 1280x720.
            if (entry.SourceWidth + entry.SourceHeight == 0) {
                entry.SourceWidth = member.SourceWidth;
                entry.SourceHeight = member.SourceHeight;
            }
            members << member;
        }
        // Needs the summed duration, so it follows the member loop.
        if (entry.ProfileIndex != -1)
            entry.EstimateText = EntryEstimate(entry, entry.Duration);
        entry.DurationText = SummedDurationText(entry.Duration);
        const QModelIndex groupIndex = model.AddEntryKeepingId(entry);
        for (const TTree& member : members)
            model.AddChild(groupIndex, member, false);
        if (!restored) {
            lastNew = groupIndex;
            if (hooks.applyDefaultProfile)
                hooks.applyDefaultProfile(groupIndex, true);
        } else if (entry.EffectsOn) {
            // The old marker went with the removed entry, so it is built again from the restored
            // effects.
            const QModelIndex marker = model.AddChild(groupIndex, MarkerRecord(TNodeKind::EffectMarker), true);
            for (const QString& line : EffectLines(entry))
                model.AddChild(marker, DescriptionRecord(line), false);
        }
    }
    return lastNew;
}

// The entry must be valid and its ClipStart and ClipEnd already set.
void ApplyClip(TaskListModel& model, const QModelIndex& entryIndex)
{
    TTree& entry = *model.Record(entryIndex);
    entry.ClipOn = true;
    // The estimate covers the clip alone: from 10 to 40 it is made for 30.
    if (entry.ProfileIndex != -1)
        entry.EstimateText = EntryEstimate(entry, entry.ClipEnd - entry.ClipStart);
    model.Refresh(entryIndex);
    // Clipping again replaces the old marker. Going backwards keeps the rows still to be checked
    // in place when one is removed.
    for (int row = model.rowCount(entryIndex) - 1; row >= 0; --row)
        if (model.Record(model.index(row, 0, entryIndex))->Kind == TNodeKind::ClipMarker)
            model.RemoveEntry(model.index(row, 0, entryIndex));
    const QModelIndex marker = model.AddChild(entryIndex, MarkerRecord(TNodeKind::ClipMarker), true);
    for (const QString& line : ClipLines(entry))
        model.AddChild(marker, DescriptionRecord(line), false);
}

QStringList ClipLines(const TTree& entry)
{
    return {QStringLiteral("StartTime = ") + clip::TimeText(entry.ClipStart),
        QStringLiteral("EndTime   = ") + clip::TimeText(entry.ClipEnd),
        QStringLiteral("TotalTime = ") + clip::TimeText(entry.ClipEnd - entry.ClipStart)};
}
