// The band of the Crop and Effects dialogs' picture view, kept in and restored from the entry.
#include "ToolBand.h"

#include <cmath>

#include "BandView.h"
#include "TTree.h"

void RestoreBand(BandView& view, const TEdgeRect& band, bool noArea)
{
    if (noArea)
        view.ResetBand();
    else
        view.SetBand(QRectF(QPointF(band.Left, band.Top), QPointF(band.Right, band.Bottom)));
}

TEdgeRect StoredBand(const BandView& view)
{
    const QRectF band = view.Band();
    return {qint32(std::nearbyint(band.left())), qint32(std::nearbyint(band.top())),
        qint32(std::nearbyint(band.left() + band.width())), qint32(std::nearbyint(band.top() + band.height()))};
}
