// The band of the Crop and Effects dialogs' picture view as the entry keeps it: view coordinates
// rounded to whole units, so that reopening a dialog puts the band back where the user left it.
#pragma once

struct TEdgeRect;
class BandView;

// Puts the entry's band back on the view, or the whole picture when the entry has no area yet.
void RestoreBand(BandView& view, const TEdgeRect& band, bool noArea);
// The view's band as the entry keeps it.
TEdgeRect StoredBand(const BandView& view);
