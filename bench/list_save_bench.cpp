// The kept list's cost at 1,000 entries: the list taken on the window's thread (after one change,
// none, or a change of every entry), the JSON text and the flushed write with its rename on the
// keeper's worker, and the load back into a model. Medians of several runs, each printed beside
// its goal.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "ListFile.h"
#include "ListKeeper.h"
#include "TaskListModel.h"

namespace {

// An entry as a user sets one up: a profile, a clip and an effect with their lines.
TListNode SampleEntry(int i)
{
    TTree r;
    r.FilePath = QStringLiteral("/home/user/Videos/holiday/clip %1.mp4").arg(i);
    r.ItemText = QStringLiteral("clip %1.mp4").arg(i);
    r.EntryId = i;
    r.DurationText = "00:03:21";
    r.SizeText = "123.45 MB";
    r.ProfileText = "MP4 - H.264 Video";
    r.EstimateText = "80.20 MB";
    r.State = TEntryState::Ready;
    r.NamePath = r.FilePath;
    r.Duration = 201'000'000;
    r.ProfileIndex = 3;
    r.HasAudio = r.HasVideo = true;
    r.SourceWidth = 1920;
    r.SourceHeight = 1080;
    r.Extension = ".mp4";
    r.Width = 1280;
    r.Height = 720;
    r.Video_Bitrate = 2'000'000;
    r.Frame_Rate = 29.97;
    r.Sample_Rate = 44100;
    r.Audio_Bitrate = 128000;
    r.Channels = 2;
    r.ClipOn = r.EffectsOn = true;
    r.ClipEnd = 60'000'000;
    r.Brightness = 10;
    TListNode entry{r, true, true, {}, {}};
    for (TNodeKind kind : {TNodeKind::ClipMarker, TNodeKind::EffectMarker}) {
        TListNode marker{MarkerRecord(kind), true, true, {}, {}};
        marker.children.push_back({DescriptionRecord("Start Time = 00:00:00"), false, false, {}, {}});
        marker.children.push_back({DescriptionRecord("End Time = 00:01:00"), false, false, {}, {}});
        entry.children.push_back(std::move(marker));
    }
    return entry;
}

double MedianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
    QTemporaryDir folder;
    const QString path = folder.filePath("list.json");

    TaskListModel model;
    std::vector<TListNode> nodes;
    for (int i = 0; i < entries; ++i)
        nodes.push_back(SampleEntry(i));
    model.SetNodes(nodes, entries);

    // What the window's thread does per write: the list taken for the writer. Unchanged entries
    // are the copies of the last write; the typical write follows a change of one entry, the worst
    // a change of every entry (a profile chosen for the whole list).
    ListKeeper keeper(path);
    keeper.Attach(&model, nullptr);
    int touched = 0;
    const auto touch = [&](int row) { model.Record(model.index(row, 0))->EstimateText = QString::number(++touched); };
    const double unchanged = MedianMs(runs, [&] { keeper.SharedSnapshot(true); });
    std::vector<double> one, all;
    for (int i = 0; i < runs; ++i) {
        touch(i % entries);
        one.push_back(MedianMs(1, [&] { keeper.SharedSnapshot(true); }));
        for (int row = 0; row < entries; ++row)
            touch(row);
        all.push_back(MedianMs(1, [&] { keeper.SharedSnapshot(true); }));
    }
    std::sort(one.begin(), one.end());
    std::sort(all.begin(), all.end());
    // The whole copy a write took before entries were shared, for comparison.
    TKeptList list;
    const double copy = MedianMs(runs, [&] { list = keeper.Snapshot(true); });
    // The rest runs on the keeper's worker thread.
    QByteArray bytes;
    const TSharedList shared = keeper.SharedSnapshot(true);
    const double text = MedianMs(runs, [&] { bytes = ListFile::Write(shared); });
    QString error;
    const double write = MedianMs(runs, [&] {
        if (!ListKeeper::WriteAtomically(path, bytes, error))
            std::fprintf(stderr, "write failed: %s\n", qPrintable(error));
    });
    const double load = MedianMs(runs, [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        TKeptList list;
        if (!ListFile::Read(file.readAll(), list, error))
            std::fprintf(stderr, "read failed: %s\n", qPrintable(error));
        TaskListModel loaded;
        loaded.SetNodes(std::move(list.entries), list.nextEntryId);
    });

    std::printf("kept list of %d entries (%lld bytes), median of %d runs\n", entries, qint64(bytes.size()), runs);
    std::printf("  save, window's thread, one entry changed:      %8.2f ms   goal: <= 4 ms\n", one[one.size() / 2]);
    std::printf("  save, window's thread, nothing changed:        %8.2f ms   goal: <= 4 ms\n", unchanged);
    std::printf("  save, window's thread, every entry changed:    %8.2f ms   (a whole copy and the comparison)\n",
        all[all.size() / 2]);
    std::printf("  whole copy of the list, as before sharing:     %8.2f ms\n", copy);
    std::printf("  save, worker: JSON text:                       %8.1f ms\n", text);
    std::printf("  save, worker: flushed write and rename:        %8.1f ms\n", write);
    std::printf("  save, whole:                                   %8.1f ms   goal: < 1 s\n", all[all.size() / 2] + text + write);
    std::printf("  load (read, parse, fill the model):            %8.1f ms   goal: < 1 s\n", double(load));
    return 0;
}
