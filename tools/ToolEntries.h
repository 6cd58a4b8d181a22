// What the Crop and Effects tools write into the task list, and the Crop dialog's rule for its
// number boxes, as plain functions tested without a window.
#pragma once

#include <QStringList>

#include "EffectChain.h"

struct TTree;

// The entry's twelve effect values.
TEffectValues EffectValuesOf(const TTree& entry);
void SetEffectValues(TTree& entry, const TEffectValues& values);
// Lines below the "Effect" item: one per value that is not 0, in the dialog's tab order.
QStringList EffectLines(const TTree& entry);
// Lines below the "Crop" item: the four edges and the kept size.
QStringList CropLines(const TTree& entry);

// The four crop boxes; Changed says which one the user changed.
struct TCropBoxes {
    int Left = 0, Right = 0, Top = 0, Bottom = 0;
    friend bool operator==(const TCropBoxes&, const TCropBoxes&) = default;
};
enum class TCropBox { Left, Right, Top, Bottom };
// Keeps at least 10 pixels between opposite edges: an edge that comes too close to its opposite
// is put 20 pixels from it ("Left" 300 against "Right" 305 becomes 285).
TCropBoxes ApplyCropRule(TCropBoxes boxes, TCropBox changed);
