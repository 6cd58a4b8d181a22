// Task-list rules without a window: add filters, report texts, control enabling.
#include "TaskListRules.h"

#include <QFileInfo>

#include "InfoFields.h"
#include "TTree.h"

namespace {

// Extensions of the add dialog's video and audio items, the historic ones first. Today's files
// follow: WebM, M4V, OGV, MTS/M2TS (camcorders), Opus, WebA (WebM audio) ...
const char* const VideoExtensions[] = {"AVI", "AVM", "ASF", "WMV", "AVS", "FLV", "SWF", "MKV", "MOV", "3GP", "MP4",
    "MPG", "MPEG", "DAT", "OGM", "VOB", "RM", "RMVB", "TS", "TP", "IFO", "NSV", "WEBM", "M4V", "OGV", "MTS", "M2TS",
    "M2T", "M2V", "MPE", "3G2", "F4V", "MXF", "DIVX", "QT", "WTV", "Y4M"};
const char* const AudioExtensions[] = {"MP3", "AAC", "WAV", "WMA", "CDA", "FLAC", "M4A", "MID", "MKA", "MP2", "MPA",
    "MPC", "APE", "OFR", "OGG", "RA", "WV", "TTA", "AC3", "DTS", "OPUS", "WEBA", "WEBM", "OGA", "M4B", "AIF", "AIFF",
    "AU", "CAF", "AMR", "EAC3", "SPX"};

// Each extension in both cases: the program's own dialog matches either, but the desktop's file
// dialogs match patterns exactly, and files are named "clip.webm" as often as "MVI_0001.MOV".
template <size_t N>
QStringList Patterns(const char* const (&extensions)[N])
{
    QStringList patterns;
    for (const char* extension : extensions) {
        const QString upper = QStringLiteral("*.") + QLatin1String(extension);
        patterns << upper << upper.toLower();
    }
    return patterns;
}

}  // namespace

QStringList AddFilesFilters()
{
    const QStringList video = Patterns(VideoExtensions);
    const QStringList audio = Patterns(AudioExtensions);
    QStringList media = video;
    for (const QString& pattern : audio)
        if (!media.contains(pattern))
            media << pattern;
    return {
        QStringLiteral("Flash Video (*.SWF *.swf)"),
        QStringLiteral("All Supported Video Formats (%1)").arg(video.join(' ')),
        QStringLiteral("All Supported Audio Formats (%1)").arg(audio.join(' ')),
        QStringLiteral("All Supported Media Files (%1)").arg(media.join(' ')),
        QStringLiteral("All Files (*)"),
    };
}

bool AcceptedByFolderFilter(const QString& fileName)
{
    // The historic list, then the extensions of today's files the add dialog offers too.
    static const QString known = "*.avi*.avm*.avs|*.mpg*.mpeg*.m1v*.mp2*.dat|*.wmv*.wm*.asf|*.vob|*.dvr-ms|"
                                 "*.rm*.rmvb|*.flv|*.mov|*.mp4*.3gp*.mkv*.ogm*.ts*.tp*.ifo*.nsv*.mp3*.aac*.wav*"
                                 ".wma*.cda*.flac*.m4a*.mid*.mka*.mp2*.mpa*.mpc*.ape*.ofr*.ogg*.ra*.wv*.tta*.ac3*"
                                 ".dts|*.webm*.m4v*.ogv*.mts*.m2ts*.m2t*.m2v*.mpe*.3g2*.f4v*.mxf*.divx*.qt*.wtv*"
                                 ".y4m|*.opus*.weba*.oga*.m4b*.aif*.aiff*.au*.caf*.amr*.eac3*.spx";
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0)
        return false;
    return known.contains(name.mid(dot).toLower());
}

QString RefusedFilesText(const QStringList& lines)
{
    constexpr qsizetype Shown = 20;  // a box taller than the screen helps nobody
    QString text = QStringLiteral("These files were not added:\n\n") + lines.mid(0, Shown).join(QLatin1Char('\n'));
    if (lines.size() > Shown)
        text += QStringLiteral("\n... and %1 more").arg(lines.size() - Shown);
    return text;
}

QString RefusalReason(const QString& path, const QString& failure)
{
    QString reason = failure.trimmed();
    for (const QString& name : {path, QFileInfo(path).absoluteFilePath()}) {
        if (!name.isEmpty() && reason.startsWith(name + QStringLiteral(": "))) {
            reason = reason.mid(name.size() + 2);
            break;
        }
    }
    if (reason.isEmpty())
        return QStringLiteral("it cannot be read as video or audio");
    reason[0] = reason[0].toLower();
    return reason;
}

QString WhyNotConverted(const TTree& entry)
{
    if (!entry.HasProfile()) {
        if (!entry.HasVideo && !entry.MergeGroup)
            return QStringLiteral("Not converted: this file has no video, so a video profile does not fit it. "
                                  "Choose an audio profile (Change Profile > Common Audio).");
        return QStringLiteral("Not converted: no profile yet. Choose one with Change Profile.");
    }
    if (entry.State == TEntryState::Failed)
        return StateText(entry);
    return {};
}

QString EntryToolTip(const TTree& entry)
{
    const QString why = WhyNotConverted(entry);
    if (!why.isEmpty())
        return why;
    // A done group says how it was joined; a ready entry why it is ready again ("Interrupted at 43 %").
    if (entry.State == TEntryState::Done || entry.State == TEntryState::Ready)
        return entry.StateReason;
    return {};
}

ReportTexts ReadReportTexts(const QString& report)
{
    ReportTexts texts;
    // The fields end at the line's end: a duration of "N/A" takes nothing of the next line.
    const QString duration = ReportField(report, "Duration: ");
    texts.DurationText = duration.left(8);
    texts.TotalTimeText = duration.left(12);
    texts.SizeText = ReportField(report, "File Size: ", u'\r', 11 + 50).toUpper();
    return texts;
}

ControlStates ControlsAfterRepaint(const ListState& state)
{
    ControlStates c;
    c.clear = c.selectAll = c.checkAll = c.uncheckAll = state.hasEntries;
    if (state.selectedCount > 0) {
        c.remove = c.profile = c.information = c.enableMerge = true;
        c.effect = c.crop = state.firstSelectedHasVideo;
        c.clip = true;
        if (state.firstSelectedIsMergeGroup)
            c.clip = c.effect = c.crop = false;
    }
    c.start = state.anyCheckedReady;
    return c;
}

ContextMenuStates ContextMenuFor(bool onEntry, bool isMergeGroup, bool hasVideo)
{
    ContextMenuStates m;
    m.changeProfile = m.addEffect = m.addClip = m.addCrop = m.remove = m.information = onEntry;
    if (onEntry && isMergeGroup)
        m.addClip = m.addCrop = m.information = false;
    if (onEntry && !hasVideo)
        m.addEffect = m.addCrop = false;
    return m;
}

bool IsSubtitleFileName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("srt") || suffix == QLatin1String("ass") || suffix == QLatin1String("ssa") ||
        suffix == QLatin1String("vtt");
}

QString TracksItemText(const TTree& entry)
{
    QStringList kept;
    for (const QString& part : entry.TrackChoice.split(u',', Qt::SkipEmptyParts))
        kept << u'#' + part.trimmed();
    QString text = QStringLiteral("Tracks: ") + (entry.TrackChoice.isEmpty() ? QStringLiteral("all") : kept.join(QStringLiteral(", ")));
    if (!entry.BurnSubtitle.isEmpty()) {
        bool number = false;
        entry.BurnSubtitle.toInt(&number);
        text += QStringLiteral("; burned: ") + (number ? u'#' + entry.BurnSubtitle : QFileInfo(entry.BurnSubtitle).fileName());
    }
    return text;
}
