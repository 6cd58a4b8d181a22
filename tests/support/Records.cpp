// Record and clip builders shared by the window-side tests.
#include "Records.h"

#include <QFileInfo>

#include "Fixture.h"
#include "Probe.h"

namespace testsupport {

// Builds the list entry and the clip file that window-side tests start from, and measures clips
// through Probe. AviEntry only fills a record from the path's text and fixed values, so the file
// need not exist yet.
TTree AviEntry(const QString& path)
{
    TTree entry{};
    entry.FilePath = entry.NamePath = path;
    entry.ItemText = QFileInfo(path).fileName();
    entry.ProfileText = "AVI";
    entry.SetState(TEntryState::Ready);
    entry.Extension = ".avi";
    entry.Width = 160;
    entry.Height = 120;
    entry.SourceWidth = 160;
    entry.SourceHeight = 120;
    entry.Volume = -1;
    entry.VideoEncoder = "divx";
    entry.AudioEncoder = "mp3";
    entry.Sample_Rate = 44100;
    entry.Audio_Bitrate = 128000;
    return entry;
}

QString MakeAviClip(const QString& path, int seconds, const QString& size)
{
    MakeMedia(path.toStdString(),
        TestClipInputs(size.toStdString(), "25", seconds) + " -c:v mpeg4 -c:a mp2 -shortest");
    return path;
}

double DurationOf(const QString& path)
{
    // The std::string argument selects the overload from Probe.h, so this does not call itself.
    return DurationOf(path.toStdString());
}

}  // namespace testsupport
