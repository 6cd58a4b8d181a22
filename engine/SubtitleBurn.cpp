// Subtitles drawn into the picture: the filter graph around the libass filter or the overlay of
// decoded subtitle pictures, and the reader of picture subtitles.
#include "SubtitleBurn.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "EngineException.h"
#include "ErrorTexts.h"
#include "FileNames.h"
#include "TextFormat.h"

namespace {

// Draws one subtitle track into decoded frames. The constructor opens the file, settles the stream
// and chooses between two ways: a text track is left to the "subtitles" filter, which opens the
// file itself, while a bitmap track keeps its own reader and decoder here. Burn has Prepare
// rebuild the filter graph when the frame's size or format differs, feeds the frame in and takes
// one drawn picture out. For bitmaps, Advance first moves the cues on to the frame's time and
// PaintCanvas renders the current one. Frame times should not go backwards, because passed cues
// are dropped and the reader is positioned only once.
constexpr AVRational kMicro{1, 1000000};

// A picture subtitle without an end is shown until the next one.
constexpr int64_t kOpenEnd = INT64_MAX;

std::string Named(const std::string& file)
{
    return "'" + DisplayName(file) + "'";
}

// The name a library opens: a relative name with a colon could read as a protocol ("a:b.srt").
std::string LibraryName(const std::string& file)
{
    // Only a relative name needs the "./": "sub/a:b.srt" becomes "./sub/a:b.srt", still the same
    // file, while "/sub/a:b.srt" already starts with a slash and stays as it is.
    const std::string name = OpenName(file);
    return !name.empty() && name[0] != '/' && name.find(':') != std::string::npos ? "./" + name : name;
}

// Filters whose arguments are only numbers and names of ours; a file name never goes through
// an argument string (it is set as an option, so no character of it can change the graph).
AVFilterContext* Filter(AVFilterGraph* graph, const char* filter, const std::string& args)
{
    AVFilterContext* ctx = nullptr;
    const AVFilter* f = ff::avfilter_get_by_name(filter);
    if (!f)
        throw EngineException(Printf("Burning subtitles needs the '%s' filter, which the video libraries lack", filter));
    // The graph owns the new context, so nobody frees it singly; it goes with the graph in
    // FreeGraph. Empty args are passed as null, which leaves the filter at its defaults.
    const int err = ff::avfilter_graph_create_filter(&ctx, f, nullptr, args.empty() ? nullptr : args.c_str(), nullptr, graph);
    if (err < 0)
        throw EngineException("Error opening the subtitle filters: " + LibraryErrorText(err));
    return ctx;
}

void Link(AVFilterContext* from, unsigned fromPad, AVFilterContext* to, unsigned toPad)
{
    if (ff::avfilter_link(from, fromPad, to, toPad) < 0)
        throw EngineException("Error opening the subtitle filters!");
}

// Appends a filter behind last, pad 0 to pad 0, and returns it as the new end, so Prepare can grow
// the graph with last = Chain(...). Filters with a second input or output need a separate Link for
// that pad.
AVFilterContext* Chain(AVFilterGraph* graph, AVFilterContext* last, const char* filter, const std::string& args)
{
    AVFilterContext* ctx = Filter(graph, filter, args);
    Link(last, 0, ctx, 0);
    return ctx;
}

// The transpose that undoes one of the four directions: the flipping ones undo themselves.
const char* InverseTranspose(const char* direction)
{
    if (std::strcmp(direction, "clock") == 0)
        return "cclock";
    if (std::strcmp(direction, "cclock") == 0)
        return "clock";
    return direction;
}

}  // namespace

// One decoded bitmap subtitle with its time span, owned through next_ and then shown_. It must not
// be copied, since two destructors would free the same rectangles. A Cue is made before anything
// is decoded and stays empty when the file ends, hence the held flag.
struct TSubtitleBurner::Cue {
    int64_t start = 0, end = kOpenEnd;  // µs of the file's clock
    AVSubtitle sub{};
    bool held = false;                  // sub holds decoded rectangles
    ~Cue()
    {
        if (held)
            ff::avsubtitle_free(&sub);
    }
};

// With streams video, audio, subtitle, subtitle, stream 3 gives 1 and stream 2 gives 0; stream 1
// gives -1 because it is skipped as no subtitle, and so does a number outside the file.
int TSubtitleBurner::SubtitleOrdinal(const AVFormatContext* fmt, int stream)
{
    int ordinal = 0;
    for (unsigned s = 0; s < fmt->nb_streams; ++s) {
        if (fmt->streams[s]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        if (int(s) == stream)
            return ordinal;
        ++ordinal;
    }
    return -1;
}

TSubtitleBurner::TSubtitleBurner(const std::string& file, int stream, const TBurnPlacement& placement)
    : file_(file), placement_(placement)
{
    const std::string name = LibraryName(file);
    int err = ff::avformat_open_input(&reader_, name.c_str(), nullptr, nullptr);
    // A failed open leaves reader_ null, so these throws before the try block have nothing to
    // release.
    if (err == AVERROR(ENOENT) || err == AVERROR(EACCES))
        throw EngineException("Cannot burn subtitles from " + Named(file) + ": " + LibraryErrorText(err));
    if (err < 0)
        throw EngineException("Cannot burn subtitles from " + Named(file) + ": it is no subtitle file that can be read (" +
            LibraryErrorText(err) + ")");
    try {
        if ((err = ff::avformat_find_stream_info(reader_, nullptr)) < 0)
            throw EngineException("Cannot burn subtitles from " + Named(file) + ": " + LibraryErrorText(err));
        // A negative number asks for the first subtitle stream; from here on stream holds the real
        // index, which the later messages and lookups use.
        if (stream < 0) {
            for (unsigned s = 0; s < reader_->nb_streams && stream < 0; ++s)
                if (reader_->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
                    stream = int(s);
            if (stream < 0)
                throw EngineException("Cannot burn subtitles from " + Named(file) + ": it holds no subtitles");
        }
        // This is the range check too: -1 also comes back for a number the file does not have, so
        // the indexing of streams below stays within bounds.
        ordinal_ = SubtitleOrdinal(reader_, stream);
        if (ordinal_ < 0)
            throw EngineException(Printf("Cannot burn subtitles: stream #0.%d of ", stream) + Named(file) +
                " is no subtitle stream");
        stream_ = stream;
        const AVCodecParameters* par = reader_->streams[stream]->codecpar;
        const AVCodecDescriptor* d = ff::avcodec_descriptor_get(par->codec_id);
        // The codec's properties decide the way for the whole life of the object. A codec marked
        // as neither bitmap nor text is refused.
        pictures_ = d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
        if (!pictures_ && !(d && (d->props & AV_CODEC_PROP_TEXT_SUB)))
            throw EngineException(Printf("Cannot burn subtitles of %s from ", ff::avcodec_get_name(par->codec_id)) +
                Named(file));
        // Text needs only file_ and ordinal_ from now on; decoder_, packet_ and canvas_ stay null.
        if (!pictures_) {
            // The libass filter reads the file itself.
            ff::avformat_close_input(&reader_);
            return;
        }
        const AVCodec* codec = ff::avcodec_find_decoder(par->codec_id);
        if (!codec || !(decoder_ = ff::avcodec_alloc_context3(codec)) ||
            ff::avcodec_parameters_to_context(decoder_, par) < 0)
            throw EngineException(Printf("Cannot burn subtitles: no decoder for %s", ff::avcodec_get_name(par->codec_id)));
        // Tells the decoder in which unit the packets' times are counted.
        decoder_->pkt_timebase = reader_->streams[stream]->time_base;
        if ((err = ff::avcodec_open2(decoder_, codec, nullptr)) < 0)
            throw EngineException("Cannot burn subtitles: " + LibraryErrorText(err));
        // Lets the demuxer skip the other streams' data. ReadCue still compares the stream index,
        // so it does not depend on this.
        for (unsigned s = 0; s < reader_->nb_streams; ++s)
            reader_->streams[s]->discard = int(s) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        // Both may be 0 when the track names no size; Prepare then fills in the upright picture's
        // size.
        planeW_ = decoder_->width;
        planeH_ = decoder_->height;
        packet_ = ff::av_packet_alloc();
        if (!packet_)
            throw EngineException("av_mallocz fail");
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the decoder and
        // reader are released here. packet_ needs no release, as its allocation is the last step
        // that can fail.
        ff::avcodec_free_context(&decoder_);
        ff::avformat_close_input(&reader_);
        throw;
    }
}

TSubtitleBurner::~TSubtitleBurner()
{
    // These calls accept null pointers, so a text track, or an object that never got a graph, goes
    // the same way.
    FreeGraph();
    ff::av_frame_free(&canvas_);
    ff::av_packet_free(&packet_);
    ff::avcodec_free_context(&decoder_);
    ff::avformat_close_input(&reader_);
}

void TSubtitleBurner::FreeGraph()
{
    // Freeing the graph frees its filters too, so the pointers into it are only cleared.
    ff::avfilter_graph_free(&graph_);
    src_ = canvasSrc_ = sink_ = nullptr;
    ff::av_frame_free(&out_);
}

// buffer -> turn upright -> [split: crop -> track -> overlay back at the crop] -> turn back -> sink
void TSubtitleBurner::Prepare(int width, int height, int format, AVRational sampleAspect)
{
    FreeGraph();
    graphW_ = width;
    graphH_ = height;
    graphFormat_ = format;
    graph_ = ff::avfilter_graph_alloc();
    out_ = ff::av_frame_alloc();
    if (!graph_ || !out_)
        throw EngineException("av_mallocz fail");
    // An unknown aspect such as 0/1 is declared as square pixels.
    const AVRational sar = sampleAspect.num > 0 && sampleAspect.den > 0 ? sampleAspect : AVRational{1, 1};
    // The time base makes every timestamp in the graph microseconds, which is why Burn can use
    // timeUs as pts directly.
    src_ = Filter(graph_, "buffer",
        Printf("video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=%d/%d", width, height, format, sar.num,
            sar.den));
    sink_ = Filter(graph_, "buffersink", "");
    // The sink accepts only the format that came in, so the graph converts back whenever a filter
    // worked in another one. The option belongs to the filter's private part, hence the search in
    // children.
    const AVPixelFormat formats[] = {AVPixelFormat(format)};
    ff::av_opt_set_bin(sink_, "pix_fmts", reinterpret_cast<const uint8_t*>(formats), sizeof formats,
        AV_OPT_SEARCH_CHILDREN);

    const PictureTurn& turn = placement_.turn;
    AVFilterContext* last = src_;
    if (turn.transpose) {
        last = Chain(graph_, last, "transpose", turn.TransposeDirection());
    } else {
        if (turn.hflip)
            last = Chain(graph_, last, "hflip", "");
        if (turn.vflip)
            last = Chain(graph_, last, "vflip", "");
    }
    const int uprightW = turn.UprightWidth(width, height);
    const int uprightH = turn.UprightHeight(width, height);
    const TBurnPlacement& p = placement_;
    // For a 1920x1080 picture with 140 cropped at top and bottom this gives 1920x800, and the
    // track is placed inside that region. A crop that would leave no width or height is ignored,
    // and the whole picture is used.
    const int w = uprightW - p.cropLeft - p.cropRight, h = uprightH - p.cropTop - p.cropBottom;
    const bool cropped = (p.cropLeft || p.cropRight || p.cropTop || p.cropBottom) && w > 0 && h > 0;

    AVFilterContext* whole = nullptr;
    if (cropped) {
        // One copy stays whole to keep the pixels outside the crop; the other is cropped, drawn on
        // and laid back, so the frame keeps its full size.
        AVFilterContext* split = Chain(graph_, last, "split", "2");
        whole = split;
        AVFilterContext* crop = Filter(graph_, "crop", Printf("%d:%d:%d:%d", w, h, p.cropLeft, p.cropTop));
        Link(split, 1, crop, 0);
        last = crop;
    }
    const int regionW = cropped ? w : uprightW, regionH = cropped ? h : uprightH;
    if (pictures_) {
        // The track's pictures lie on a plane of their own size (the source picture's when the
        // track names none), shown over the whole visible picture.
        if (planeW_ <= 0 || planeH_ <= 0) {
            planeW_ = uprightW;
            planeH_ = uprightH;
        }
        // RGB32 carries alpha, so the untouched parts of the canvas let the picture through.
        canvasSrc_ = Filter(graph_, "buffer",
            Printf("video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=1/1", planeW_, planeH_,
                int(AV_PIX_FMT_RGB32)));
        AVFilterContext* canvas = canvasSrc_;
        // The plane is stretched to the region in both directions: 720x576 over 1920x800 becomes
        // exactly 1920x800, whatever its proportions.
        if (planeW_ != regionW || planeH_ != regionH)
            canvas = Chain(graph_, canvas, "scale", Printf("%d:%d", regionW, regionH));
        AVFilterContext* overlay = Filter(graph_, "overlay", "x=0:y=0:format=auto:eof_action=pass");
        Link(last, 0, overlay, 0);
        Link(canvas, 0, overlay, 1);
        last = overlay;
        // Burn repaints only when the cue changes, so the canvas must exist before the first
        // frame, and in the plane size just settled.
        PaintCanvas();
    } else {
        // The filter is allocated without being initialised, because its options have to be set
        // before avfilter_init_str opens the subtitle file.
        AVFilterContext* text = ff::avfilter_graph_alloc_filter(graph_, ff::avfilter_get_by_name("subtitles"), "burn");
        if (!text)
            throw EngineException("Burning subtitles needs the 'subtitles' filter (libass), which the video libraries lack");
        const std::string name = LibraryName(file_);
        if (ff::av_opt_set(text, "filename", name.c_str(), AV_OPT_SEARCH_CHILDREN) < 0 ||
            ff::av_opt_set_int(text, "stream_index", ordinal_, AV_OPT_SEARCH_CHILDREN) < 0)
            throw EngineException("Error opening the subtitle filters!");
        const int err = ff::avfilter_init_str(text, nullptr);
        if (err < 0)
            throw EngineException("Cannot burn subtitles from " + Named(file_) + ": " + LibraryErrorText(err));
        Link(last, 0, text, 0);
        last = text;
    }
    if (cropped) {
        AVFilterContext* overlay =
            Filter(graph_, "overlay", Printf("x=%d:y=%d:format=auto:eof_action=pass", p.cropLeft, p.cropTop));
        // Input 0 is the picture underneath and sets the output size; input 1 is the drawn region,
        // placed at the crop's corner.
        Link(whole, 0, overlay, 0);
        Link(last, 0, overlay, 1);
        last = overlay;
    }
    // Turns the picture back to the way it was stored: a flip undoes itself, a transpose needs its
    // inverse.
    if (turn.transpose) {
        last = Chain(graph_, last, "transpose", InverseTranspose(turn.TransposeDirection()));
    } else {
        if (turn.vflip)
            last = Chain(graph_, last, "vflip", "");
        if (turn.hflip)
            last = Chain(graph_, last, "hflip", "");
    }
    Link(last, 0, sink_, 0);
    // Negotiates formats and checks that all pads are linked; frames can pass only after this.
    const int err = ff::avfilter_graph_config(graph_, nullptr);
    if (err < 0)
        throw EngineException("Error opening the subtitle filters: " + LibraryErrorText(err));
}

void TSubtitleBurner::Burn(AVFrame* frame, int64_t timeUs)
{
    if (!graph_ || frame->width != graphW_ || frame->height != graphH_ || frame->format != graphFormat_)
        Prepare(frame->width, frame->height, frame->format, frame->sample_aspect_ratio);
    if (pictures_) {
        if (Advance(timeUs))
            PaintCanvas();
        // The canvas goes in beside every picture, at its time: the overlay never waits for the next cue.
        AVFrame* canvas = ff::av_frame_clone(canvas_);
        // The clone shares the canvas's pixels but has its own pts, so one painting serves all
        // frames until the cue changes.
        if (!canvas)
            throw EngineException("av_mallocz fail");
        canvas->pts = timeUs;
        const int err = ff::av_buffersrc_add_frame_flags(canvasSrc_, canvas, 0);
        ff::av_frame_free(&canvas);
        if (err < 0)
            throw EngineException("Error burning subtitles: " + LibraryErrorText(err));
    }
    const int64_t pts = frame->pts;
    frame->pts = timeUs;
    // The reference is kept because the frame's other fields are read below. Its pts is swapped
    // only for this call and put back before the error check, so a failure leaves the frame on its
    // own clock.
    int err = ff::av_buffersrc_add_frame_flags(src_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    frame->pts = pts;
    if (err < 0)
        throw EngineException("Error burning subtitles: " + LibraryErrorText(err));
    // One picture in must give one out at once; a graph that still asks for input counts as an
    // error here.
    err = ff::av_buffersink_get_frame(sink_, out_);
    if (err < 0)
        throw EngineException("Error burning subtitles: " + LibraryErrorText(err));
    // The drawn picture takes the decoded one's place on the decoder's clock; the filters kept
    // its other properties.
    out_->pts = pts;
    out_->best_effort_timestamp = frame->best_effort_timestamp;
    out_->pkt_dts = frame->pkt_dts;
    out_->pkt_duration = frame->pkt_duration;
    out_->quality = frame->quality;
    // av_frame_move_ref does not release what its target holds, so the old picture goes first. The
    // move leaves out_ blank and ready for the next call.
    ff::av_frame_unref(frame);
    ff::av_frame_move_ref(frame, out_);
}

bool TSubtitleBurner::ReadCue(Cue& cue)
{
    while (!readerEnded_) {
        int err = ff::av_read_frame(reader_, packet_);
        if (err < 0) {
            // Any read error ends the track for good, not just the end of the file; later calls
            // return false without reading.
            readerEnded_ = true;
            break;
        }
        if (packet_->stream_index != stream_) {
            ff::av_packet_unref(packet_);
            continue;
        }
        const AVRational tb = reader_->streams[stream_]->time_base;
        const int64_t at = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
        int got = 0;
        err = ff::avcodec_decode_subtitle2(decoder_, &cue.sub, &got, packet_);
        // Taken before the packet is unreferenced, which resets its fields.
        const int64_t duration = packet_->duration;
        ff::av_packet_unref(packet_);
        if (err < 0 || !got)
            continue;  // a damaged cue is left out, as a player would
        cue.held = true;
        // Packet time plus display offset in ms: pts 900000 at 1/90000 is 10000000 µs, and a start
        // offset of 500 makes the start 10500000. A packet without any time counts from 0.
        const int64_t base = at == AV_NOPTS_VALUE ? 0 : ff::av_rescale_q(at, tb, kMicro);
        cue.start = base + int64_t(cue.sub.start_display_time) * 1000;
        // The decoder's end time comes first, then the packet's duration. With neither, end stays
        // kOpenEnd and only the next cue replaces this one.
        if (cue.sub.end_display_time > cue.sub.start_display_time && cue.sub.end_display_time != UINT32_MAX)
            cue.end = base + int64_t(cue.sub.end_display_time) * 1000;
        else if (duration > 0)
            cue.end = base + ff::av_rescale_q(duration, tb, kMicro);
        return true;
    }
    return false;
}

bool TSubtitleBurner::Advance(int64_t timeUs)
{
    if (!readerStarted_) {
        // A clip late in a film starts reading near its start, not at the film's: a picture
        // subtitle shows for seconds, so one starting more than this before it is long gone.
        constexpr int64_t kLookBack = 30 * 1000000;
        readerStarted_ = true;
        // Stream -1 means the target is in microseconds. The upper limit equals the target, so
        // reading resumes at or before it: a first frame at 2400 s seeks to 2370 s or earlier. If
        // the seek fails, reading goes on from the start, only slower.
        if (timeUs > kLookBack &&
            ff::avformat_seek_file(reader_, -1, INT64_MIN, timeUs - kLookBack, timeUs - kLookBack, 0) >= 0)
            ff::avcodec_flush_buffers(decoder_);
    }
    bool changed = false;
    while (true) {
        // next_ is a look-ahead of one cue, kept between calls until its time comes. With cues at
        // 1, 4 and 9 s and a frame at 5 s, the loop passes the first, shows the second and keeps
        // the third waiting.
        if (!next_) {
            auto cue = std::make_unique<Cue>();
            if (!ReadCue(*cue))
                break;
            next_ = std::move(cue);
        }
        if (next_->start > timeUs)
            break;
        // The new cue replaces the old one even if that one's end is still to come; two cues are
        // not shown together.
        shown_ = std::move(next_);
        changed = true;
    }
    // The end is exclusive, and a cue that began and ended between two frames is dropped here
    // before it is painted.
    if (shown_ && timeUs >= shown_->end) {
        shown_.reset();
        changed = true;
    }
    return changed;
}

void TSubtitleBurner::PaintCanvas()
{
    // A fresh picture each time: the graph may still hold the last one.
    ff::av_frame_free(&canvas_);
    canvas_ = ff::av_frame_alloc();
    if (!canvas_)
        throw EngineException("av_mallocz fail");
    canvas_->format = AV_PIX_FMT_RGB32;
    canvas_->width = planeW_;
    canvas_->height = planeH_;
    canvas_->sample_aspect_ratio = AVRational{1, 1};
    if (ff::av_frame_get_buffer(canvas_, 0) < 0)
        throw EngineException("av_mallocz fail");
    // All zero is fully transparent. Rows are cleared singly because linesize may be wider than
    // the plane's four bytes a pixel.
    for (int y = 0; y < planeH_; ++y)
        std::memset(canvas_->data[0] + y * canvas_->linesize[0], 0, size_t(planeW_) * 4);
    if (!shown_)
        return;
    for (unsigned i = 0; i < shown_->sub.num_rects; ++i) {
        const AVSubtitleRect* r = shown_->sub.rects[i];
        // A bitmap rectangle has one palette index per pixel in data[0] and the palette in
        // data[1]. A cue without rectangles leaves the canvas empty, which clears the screen.
        if (r->type != SUBTITLE_BITMAP || !r->data[0] || !r->data[1])
            continue;
        // Palette entries are 32-bit words laid out like RGB32, alpha included, so they are copied
        // without conversion.
        const auto* palette = reinterpret_cast<const uint32_t*>(r->data[1]);
        // An unset colour count is taken as 256, the most a one-byte index can reach.
        const int colours = r->nb_colors > 0 ? std::min(r->nb_colors, 256) : 256;
        for (int y = 0; y < r->h; ++y) {
            // Rectangles may reach over the plane's edge and are clipped by pixel: with r->x at -4
            // the first four columns are dropped.
            const int cy = r->y + y;
            if (cy < 0 || cy >= planeH_)
                continue;
            auto* row = reinterpret_cast<uint32_t*>(canvas_->data[0] + cy * canvas_->linesize[0]);
            const uint8_t* index = r->data[0] + y * r->linesize[0];
            for (int x = 0; x < r->w; ++x) {
                const int cx = r->x + x;
                // An index beyond the palette leaves the pixel as it was. Overlapping rectangles
                // overwrite each other, they are not blended.
                if (cx >= 0 && cx < planeW_ && index[x] < colours)
                    row[cx] = palette[index[x]];
            }
        }
    }
}
