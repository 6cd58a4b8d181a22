// Task-list rules without a window: add filters, report texts, control enabling.
#include "TaskListRules.h"

#include <QFileInfo>

#include "InfoFields.h"

QStringList AddFilesFilters()
{
    return {
        "Flash Video (*.SWF)",
        "All Supported Video Formats (*.AVI *.AVM *.ASF *.WMV *.AVS *.FLV *.SWF *.MKV *.MOV *.3GP *.MP4 "
        "*.MPG *.MPEG *.DAT *.OGM *.VOB *.RM *.RMVB *.TS *.TP *.IFO *.NSV)",
        "All Supported Audio Formats (*.MP3 *.AAC *.WAV *.WMA *.CDA *.FLAC *.M4A *.MID *.MKA *.MP2 *.MPA "
        "*.MPC *.APE *.OFR *.OGG *.RA *.WV *.TTA *.AC3 *.DTS)",
    };
}

bool AcceptedByFolderFilter(const QString& fileName)
{
    static const QString known = "*.avi*.avm*.avs|*.mpg*.mpeg*.m1v*.mp2*.dat|*.wmv*.wm*.asf|*.vob|*.dvr-ms|"
                                 "*.rm*.rmvb|*.flv|*.mov|*.mp4*.3gp*.mkv*.ogm*.ts*.tp*.ifo*.nsv*.mp3*.aac*.wav*"
                                 ".wma*.cda*.flac*.m4a*.mid*.mka*.mp2*.mpa*.mpc*.ape*.ofr*.ogg*.ra*.wv*.tta*.ac3*"
                                 ".dts";
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0)
        return false;
    return known.contains(name.mid(dot).toLower());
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

bool WaitsForConversion(const QString& stateText)
{
    return stateText == QLatin1String("Ready") || stateText.startsWith(QLatin1String("Failed: "));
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
