// Video set-up of an encoded stream: crop, pad and scale state, or the filter graph of "vfilters".
#include "CustomTask.h"
#include "EngineException.h"
#include "ErrorTexts.h"
#include "LibraryOptions.h"
#include "VideoPicture.h"

// Decides whether decoded pictures need scaling or conversion on their way to the encoder, and if
// so prepares the scaler and the encoder-size picture. Crop and pad amounts and the encoder's size
// and format must be set before the call. PrepareVideoPicture later works from this state and
// rebuilds the scaler when a picture differs.
void TCustomTask::SetupVideoScaling(OutputStream& ost, InputStream& ist)
{
    AVCodecContext* enc = ost.enc;
    const AVCodecParameters* in = ist.st->codecpar;
    ost.cropping = ost.cropTop || ost.cropBottom || ost.cropLeft || ost.cropRight;
    ost.padding = ost.padTop || ost.padBottom || ost.padLeft || ost.padRight;
    if (in->width <= 0 || in->height <= 0 || in->format < 0)
        return;  // the first decoded picture tells; the video path sets up scaling then
    // Crop and pad can cancel out: 480 lines cropped by 60 at top and bottom leave 360, which fill
    // a 480-line encoder picture padded by 60 twice, so no scaler is needed.
    ost.resample = in->width - ost.cropLeft - ost.cropRight != enc->width - ost.padLeft - ost.padRight ||
        in->height - ost.cropTop - ost.cropBottom != enc->height - ost.padTop - ost.padBottom ||
        in->format != enc->pix_fmt;
    if (ost.padding || ost.resample) {
        ost.picture = AllocPicture(enc->pix_fmt, enc->width, enc->height);
        if (!ost.picture)
            Fail(ost.resample ? "Cannot allocate temp picture, check pix fmt" : "avpicture_alloc fail");
        FillPadColor(ost.picture, ost.padColor);
    }
    if (ost.resample) {
        ost.swsInW = in->width;
        ost.swsInH = in->height;
        ost.swsInFormat = AVPixelFormat(in->format);
        ost.sws = CreateScaler(in->width - ost.cropLeft - ost.cropRight, in->height - ost.cropTop - ost.cropBottom,
            AVPixelFormat(in->format), enc->width - ost.padLeft - ost.padRight,
            enc->height - ost.padTop - ost.padBottom, enc->pix_fmt, Lib().SwsFlags(), ScalerThreads());
        if (!ost.sws)
            Fail("Cannot get resampling context");
    }
}
