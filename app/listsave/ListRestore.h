// What a kept list becomes at start: Done stays Done; an entry that was converting when the
// program died is Ready again with a note (or Failed and unticked when that happened twice in a
// row, so that only the user's tick brings it into a batch again); an entry whose file has gone is
// Failed with the reason. Plain functions, tested without a window.
#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "TaskListModel.h"

struct TRestoreSummary {
    int entries = 0;      // top-level entries that came back
    int done = 0;         // of those, already converted
    int interrupted = 0;  // were converting when the program died
};

namespace ListRestore {

// The reason of an entry the program died on twice in a row.
QString StoppedTwiceReason();
// The note of an entry that was converting: "Interrupted at 43 %".
QString InterruptedNote(int percent);
QString MissingFileReason();

using FileExists = std::function<bool(const QString& path)>;
TRestoreSummary Apply(std::vector<TListNode>& entries, const FileExists& exists);

// The one line above the list after a crash.
QString BannerText(const TRestoreSummary& summary);

}  // namespace ListRestore
