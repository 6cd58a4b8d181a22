// Decisions of the task list that need no window: which files the add commands accept, the
// texts an entry takes from the probe's report, and the enabling of controls that follows the list.
#pragma once

#include <QString>
#include <QStringList>

// Filter items of the add-files dialog: Flash, video, audio, all supported media, all files; the
// dialog starts on item AddFilesInitialFilter (video).
QStringList AddFilesFilters();
constexpr int AddFilesInitialFilter = 1;

// The add-folder test: the lower-cased extension with its dot occurs anywhere in the list of
// known extensions (a substring test, so a partial extension passes and the probe decides).
bool AcceptedByFolderFilter(const QString& fileName);

// A subtitle file by its name: .srt, .ass, .ssa or .vtt in any case.
bool IsSubtitleFileName(const QString& path);

// The one message after an add command that left files out, each line "name: reason".
QString RefusedFilesText(const QStringList& lines);

// Why the probe refused a file, from its failure text without the file's own name in front
// ("/a.mp4: Invalid data found when processing input" -> "invalid data found when processing input").
QString RefusalReason(const QString& path, const QString& failure);

struct TTree;
// Why a top-level entry is not converted, for its row's tooltip: no profile (an audio-only file
// under a video profile), or its last start failed. Empty for an entry that will be converted.
QString WhyNotConverted(const TTree& entry);
// The row's tooltip beyond the file name: why it is not converted, or how a merged group that is
// done was joined ("Joined without re-encoding", "Converted: sizes differ").
QString EntryToolTip(const TTree& entry);

// The "Tracks" item's line for an entry: "Tracks: all", "Tracks: #1, #4", and the subtitle burned
// into the picture ("burned: #3", "burned: film.de.srt").
QString TracksItemText(const TTree& entry);

// Texts an added entry takes from the probe's report.
struct ReportTexts {
    QString DurationText;   // "hh:mm:ss"
    QString TotalTimeText;  // "hh:mm:ss.mmm", for the preview's total-time label
    QString SizeText;       // upper case, "12.34 MB"
};
ReportTexts ReadReportTexts(const QString& report);

// What the list's state means for the main window's controls, after each repaint and click.
struct ListState {
    bool hasEntries = false;
    int selectedCount = 0;
    bool firstSelectedHasVideo = false;     // of the top-level entry of the first selected entry
    bool firstSelectedIsMergeGroup = false;
    bool anyCheckedReady = false;           // a checked top-level entry that waits for conversion
};

struct ControlStates {
    bool clear = false, selectAll = false, checkAll = false, uncheckAll = false;
    bool remove = false, profile = false, information = false;
    bool enableMerge = false;  // true enables Merge; false leaves it as it is
    bool effect = false, clip = false, crop = false;
    bool start = false;
};
ControlStates ControlsAfterRepaint(const ListState& state);

// Items of the list's context menu for a right click on an entry (or on no entry).
struct ContextMenuStates {
    bool changeProfile = false, addEffect = false, addClip = false, addCrop = false;
    bool remove = false, information = false;
};
ContextMenuStates ContextMenuFor(bool onEntry, bool isMergeGroup, bool hasVideo);
