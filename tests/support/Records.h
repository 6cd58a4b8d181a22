// Task-list records and clips for the window-side tests: the entry a user gets for a small AVI
// clip with the AVI profile chosen, and the clip itself.
#pragma once

#include <QString>

#include "TTree.h"

namespace testsupport {

// An entry for the clip at path as the list holds it after adding with the AVI profile (DivX and
// MP3, 160 × 120, 44100 Hz, 128 kbit/s, volume kept), "Ready".
TTree AviEntry(const QString& path);

// Makes an MPEG-4/MP2 AVI clip of testsrc2 pictures and a sine tone at path; returns path.
QString MakeAviClip(const QString& path, int seconds = 1, const QString& size = "160x120");

// The container's duration in seconds as ffprobe reads it; -1 when it gives none.
double DurationOf(const QString& path);

}  // namespace testsupport
