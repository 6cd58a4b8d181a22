// Texts and records for the task-list node kinds and batch states.
#include "TaskKinds.h"

#include "TTree.h"

// Supplies the display words for node kinds and states, and builds the records of nodes below an
// entry. MarkerText() decides what a tool marker is: IsToolMarker() only checks that its text is
// not empty, so giving another kind a text there also makes it a marker. The record builders start
// from a default TTree and set just the kind and the texts or path they are given.
bool IsToolMarker(TNodeKind kind)
{
    return !MarkerText(kind).isEmpty();
}

QString MarkerText(TNodeKind kind)
{
    switch (kind) {
    case TNodeKind::EffectMarker:
        return QStringLiteral("Effect");
    case TNodeKind::MergeMarker:
        return QStringLiteral("Merge");
    case TNodeKind::ClipMarker:
        return QStringLiteral("Clip");
    case TNodeKind::CropMarker:
        return QStringLiteral("Crop");
    // These kinds are listed instead of using a default label, so a compiler that checks enum
    // switches can report a kind added later.
    case TNodeKind::Entry:
    case TNodeKind::Member:
    case TNodeKind::Description:
    case TNodeKind::SubtitleFile:
    case TNodeKind::Tracks:
        break;
    }
    return {};
}

// A kind without a marker word is not rejected: the record keeps that kind and has an empty
// ItemText.
TTree MarkerRecord(TNodeKind kind)
{
    TTree record{};
    record.Kind = kind;
    record.ItemText = MarkerText(kind);
    return record;
}

TTree SubtitleFileRecord(const QString& path, const QString& text)
{
    TTree record{};
    record.Kind = TNodeKind::SubtitleFile;
    record.FilePath = path;
    record.ItemText = text;
    return record;
}

TTree TracksRecord()
{
    TTree record{};
    record.Kind = TNodeKind::Tracks;
    record.ItemText = QStringLiteral("Tracks");
    return record;
}

TTree DescriptionRecord(const QString& text)
{
    TTree record{};
    record.Kind = TNodeKind::Description;
    record.ItemText = text;
    return record;
}

QString StartPauseCaption(TBatchState state)
{
    switch (state) {
    case TBatchState::Idle:
        return QStringLiteral("Start");
    case TBatchState::Running:
        return QStringLiteral("Pause");
    case TBatchState::Paused:
        return QStringLiteral("Resume");
    case TBatchState::Finished:
        return QStringLiteral("Finish");
    }
    return {};
}

QString EntryStateText(TEntryState state, const QString& reason)
{
    switch (state) {
    case TEntryState::None:
        return QStringLiteral("---");
    case TEntryState::Ready:
        return QStringLiteral("Ready");
    case TEntryState::Waiting:
        return QStringLiteral("Waiting");
    case TEntryState::Converting:
        return QStringLiteral("Converting");
    case TEntryState::Done:
        return QStringLiteral("Done");
    case TEntryState::Failed:
        // The one state that shows the reason: "disk full" gives "Failed: disk full", and an empty
        // reason leaves the bare prefix.
        return QStringLiteral("Failed: ") + reason;
    case TEntryState::Stopped:
        return QStringLiteral("Stopped");
    }
    return {};
}

bool WaitsForConversion(TEntryState state)
{
    // TEntryState::Waiting gives false here, as do Done and Stopped; only Ready and Failed entries
    // qualify.
    return state == TEntryState::Ready || state == TEntryState::Failed;
}

QString StateText(const TTree& record)
{
    // Built from the state fields at each call, so the text cannot lag behind SetState().
    return EntryStateText(record.State, record.StateReason);
}
