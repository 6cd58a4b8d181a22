// ListRestore: the states of a kept list as the new run starts.
#include "ListRestore.h"

namespace ListRestore {

QString StoppedTwiceReason()
{
    return QStringLiteral("the program stopped twice while converting this file; tick it to try again");
}

QString InterruptedNote(int percent)
{
    return QStringLiteral("Interrupted at %1 %").arg(percent);
}

QString MissingFileReason()
{
    return QStringLiteral("the file is no longer there");
}

namespace {

// The first input file of the entry that is gone: the entry's own, or a group member's.
QString MissingInput(const TListNode& entry, const FileExists& exists)
{
    if (!entry.record.MergeGroup)
        return entry.record.FilePath.isEmpty() || exists(entry.record.FilePath) ? QString() : entry.record.FilePath;
    for (const TListNode& child : entry.children)
        if (child.record.Kind == TNodeKind::Member && !child.record.FilePath.isEmpty() && !exists(child.record.FilePath))
            return child.record.FilePath;
    return {};
}

}  // namespace

TRestoreSummary Apply(std::vector<TListNode>& entries, const FileExists& exists)
{
    TRestoreSummary summary;
    for (TListNode& entry : entries) {
        TTree& r = entry.record;
        ++summary.entries;
        switch (r.State) {
        case TEntryState::Done:
            // Its output is made: the input may go, the entry stays done.
            ++summary.done;
            r.InterruptCount = 0;
            continue;
        case TEntryState::Converting:
            ++summary.interrupted;
            ++r.InterruptCount;
            if (r.InterruptCount >= 2) {
                // Unticked, so that a plain Start of the rest cannot take the program down a third
                // time; ticking it again runs it, as any failed entry.
                r.SetState(TEntryState::Failed, StoppedTwiceReason());
                entry.checked = false;
            } else
                r.SetState(TEntryState::Ready, InterruptedNote(r.LastPercent));
            break;
        case TEntryState::Waiting:
            // Queued but never started in that run: nothing of it was written.
            r.SetState(TEntryState::Ready);
            break;
        case TEntryState::Stopped:
            r.InterruptCount = 0;
            break;
        default:
            break;
        }
        const QString missing = MissingInput(entry, exists);
        if (!missing.isEmpty())
            r.SetState(TEntryState::Failed, MissingFileReason() + QStringLiteral(" (") + missing + QStringLiteral(")"));
    }
    return summary;
}

QString BannerText(const TRestoreSummary& summary)
{
    return QStringLiteral("The program did not end normally last time: %1 %2 came back, %3 already done.")
        .arg(summary.entries)
        .arg(summary.entries == 1 ? QStringLiteral("entry") : QStringLiteral("entries"))
        .arg(summary.done);
}

}  // namespace ListRestore
