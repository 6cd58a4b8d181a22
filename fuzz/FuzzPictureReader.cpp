// fuzz_picture_reader: opens the input in the probe, decodes its first pictures into bitmaps,
// seeks to the middle and decodes again, as the Crop and Effects previews do.
#include <cstdlib>

#include "AVProbe.h"
#include "EngineException.h"
#include "FuzzHarness.h"
#include "LibraryLoader.h"
#include "MediaApi.h"

extern "C" {
#include <libavformat/avformat.h>
}

void FuzzFile(const std::string& path)
{
    static const bool loaded = [] {
        if (!TLibraryLoader::Instance().LoadSet(ProbeLibraries))
            return false;
        ff::av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    if (!loaded)
        std::abort();
    TAVProbe probe;
    if (!probe.OpenMedia(path))
        return;
    Bitmap bitmap;
    try {
        if (probe.SelectPictureStream(-1) < 0)
            return;
        for (int i = 0; i < 5 && probe.DecodeNextPicture(); ++i)
            probe.PictureToBitmap(bitmap);
        const AVFormatContext* context = probe.Context();
        const std::int64_t duration = context && context->duration > 0 ? context->duration : 0;
        if (probe.SeekTo(0, duration / 2) && probe.DecodeNextPicture())
            probe.PictureToBitmap(bitmap);
    } catch (const EngineException&) {
        // The documented refusal (an attached probe); not reached with a probe of its own.
    }
    probe.CloseMedia();
}
