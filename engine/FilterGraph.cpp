// The "vfilters" graph of a video stream: buffer source, the turn that sets a picture stored
// sideways upright, crop and scale to the encoder's picture size inside the pads, the user's
// filter text, and a sink that gives the encoder's pixel format.
#include "CustomTask.h"
#include "EngineException.h"
#include "ErrorTexts.h"
#include "LibraryOptions.h"
#include "VideoPicture.h"

namespace {

// Links one more filter behind last and returns it as the new end of the chain, so each call
// continues from the previous result. The graph owns the filter; the filter's name also serves as
// its instance name.
AVFilterContext* Append(AVFilterGraph* graph, AVFilterContext* last, const char* filter, const std::string& args)
{
    AVFilterContext* ctx = nullptr;
    if (ff::avfilter_graph_create_filter(&ctx, ff::avfilter_get_by_name(filter), filter,
            args.empty() ? nullptr : args.c_str(), nullptr, graph) < 0)
        throw EngineException("Error opening filters!");
    if (ff::avfilter_link(last, 0, ctx, 0) < 0)
        throw EngineException("Error opening filters!");
    return ctx;
}

}  // namespace

void TCustomTask::SetupFilterGraph(OutputStream& ost, InputStream& ist)
{
    AVCodecContext* enc = ost.enc;
    const AVCodecParameters* in = ist.st->codecpar;
    ost.cropping = ost.cropTop || ost.cropBottom || ost.cropLeft || ost.cropRight;
    ost.padding = ost.padTop || ost.padBottom || ost.padLeft || ost.padRight;
    ost.resample = false;
    ost.graph = ff::avfilter_graph_alloc();
    if (!ost.graph)
        Fail("Error opening filters!");
    const int swsFlags = Lib().SwsFlags();
    // These flags reach the scale filters the graph inserts by itself, for example to convert a
    // pixel format; the explicit scale step below passes them in its own arguments.
    ost.graph->scale_sws_opts = ff::av_strdup(Printf("flags=%d", swsFlags).c_str());
    // A numerator of 0 means the aspect is unknown; square pixels are assumed then.
    const AVRational sar = in->sample_aspect_ratio.num ? in->sample_aspect_ratio : AVRational{1, 1};
    // The time base makes timestamps of frames pushed into the graph microseconds.
    if (ff::avfilter_graph_create_filter(&ost.bufferSrc, ff::avfilter_get_by_name("buffer"), "src",
            Printf("video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=%d/%d", in->width, in->height,
                in->format, sar.num, sar.den).c_str(), nullptr, ost.graph) < 0)
        Fail("Error opening filters!");
    if (ff::avfilter_graph_create_filter(&ost.bufferSink, ff::avfilter_get_by_name("buffersink"), "out", nullptr,
            nullptr, ost.graph) < 0)
        Fail("Error opening filters!");
    const AVPixelFormat formats[] = {enc->pix_fmt};
    ff::av_opt_set_bin(ost.bufferSink, "pix_fmts", reinterpret_cast<const uint8_t*>(formats), sizeof formats,
        AV_OPT_SEARCH_CHILDREN);

    AVFilterContext* last = ost.bufferSrc;
    // Upright first, as the ffmpeg tool does: crop, size and pads are the upright picture's.
    const PictureTurn& turn = ist.turn;
    if (turn.transpose) {
        last = Append(ost.graph, last, "transpose", turn.TransposeDirection());
    } else {
        if (turn.hflip)
            last = Append(ost.graph, last, "hflip", "");
        if (turn.vflip)
            last = Append(ost.graph, last, "vflip", "");
    }
    // Size left after turn and crop: 1920x1080 without a turn, cropped by 140 at top and bottom,
    // leaves 1920x800.
    const int w = turn.UprightWidth(in->width, in->height) - ost.cropLeft - ost.cropRight;
    const int h = turn.UprightHeight(in->width, in->height) - ost.cropTop - ost.cropBottom;
    if (ost.cropping)
        last = Append(ost.graph, last, "crop", Printf("%d:%d:%d:%d", w, h, ost.cropLeft, ost.cropTop));
    // The graph does not draw the pads, so it aims at the area inside them: an encoder size of
    // 1280x720 with 60 above and below needs 1280x600.
    const int outW = enc->width - ost.padLeft - ost.padRight, outH = enc->height - ost.padTop - ost.padBottom;
    if (w != outW || h != outH)
        last = Append(ost.graph, last, "scale", Printf("%d:%d:sws_flags=%d", outW, outH, swsFlags));

    int err = 0;
    if (ost.filters.empty()) {
        // Only the turn of a picture stored sideways: nothing to parse.
        err = ff::avfilter_link(last, 0, ost.bufferSink, 0);
    } else {
        // The names look swapped because they are seen from the user's text: the open output of
        // the chain so far feeds its "in" label, and its "out" label ends in the sink.
        AVFilterInOut* outputs = ff::avfilter_inout_alloc();
        AVFilterInOut* inputs = ff::avfilter_inout_alloc();
        outputs->name = ff::av_strdup("in");
        outputs->filter_ctx = last;
        inputs->name = ff::av_strdup("out");
        inputs->filter_ctx = ost.bufferSink;
        err = ff::avfilter_graph_parse_ptr(ost.graph, ost.filters.c_str(), &inputs, &outputs, nullptr);
        // Parsing leaves in these pointers whatever ends stayed unconnected, so both lists are
        // freed here, before the error is looked at.
        ff::avfilter_inout_free(&inputs);
        ff::avfilter_inout_free(&outputs);
    }
    if (err >= 0)
        err = ff::avfilter_graph_config(ost.graph, nullptr);
    if (err < 0)
        Fail("Error opening filters: " + LibraryErrorText(err));
    // The user's filters may change the size, so the encoder takes it from the configured sink and
    // adds the pads: "scale=640:360" with 60 above and below gives 640x480. The pad picture below
    // is allocated from these final figures.
    enc->width = ff::av_buffersink_get_w(ost.bufferSink) + ost.padLeft + ost.padRight;
    enc->height = ff::av_buffersink_get_h(ost.bufferSink) + ost.padTop + ost.padBottom;
    if (ost.padding) {
        ost.picture = AllocPicture(enc->pix_fmt, enc->width, enc->height);
        if (!ost.picture)
            Fail("avpicture_alloc fail");
        FillPadColor(ost.picture, ost.padColor);
    }
}
