// Snapshot writer: Bitmap -> library picture (libswscale, or a palette filter graph for GIF) ->
// image encoder -> "image2pipe" or "gif" muxer into a temporary file, renamed into place.
#include "SnapshotWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <unistd.h>

#include "Bitmap.h"
#include "EngineException.h"
#include "LibraryLoader.h"
#include "MediaApi.h"

namespace {

// Encodes one bitmap as a still picture and puts the finished file in place under its final name.
// The format index selects a table row, which decides how the pixels are converted, which encoder
// makes the single packet and which muxer writes it. Encoding finishes before a temporary file is
// created; that file is then written, closed and renamed over the target. Errors travel as
// exceptions through owning pointers that release the library objects, until WriteSnapshot turns
// them into false and a text. The libraries must be loaded before the first library call, which
// WriteOrThrow checks.
struct ImageCodec {
    const char* extension;
    const char* encoder;
    // Also serves as a switch: AV_PIX_FMT_YUV444P turns on the JPEG range and quality settings in
    // Convert and Encode, AV_PIX_FMT_PAL8 the palette path and the GIF loop option. A new row with
    // either format gets that treatment as well.
    AVPixelFormat pixelFormat;  // what the picture is converted to before encoding
    const char* muxer;
};

// Indexed by TSnapshotFormat, so the rows must keep the order of that enum.
const ImageCodec Formats[SnapshotFormatCount] = {
    {".JPG", "mjpeg", AV_PIX_FMT_YUV444P, "image2pipe"},  // full range, no chroma loss
    {".BMP", "bmp", AV_PIX_FMT_BGR24, "image2pipe"},
    {".TGA", "targa", AV_PIX_FMT_BGR24, "image2pipe"},
    {".TIFF", "tiff", AV_PIX_FMT_RGB24, "image2pipe"},
    {".GIF", "gif", AV_PIX_FMT_PAL8, "gif"},
    {".PNG", "png", AV_PIX_FMT_RGB24, "image2pipe"},
};

const ImageCodec& CodecOf(int format)
{
    return Formats[format >= 0 && format < SnapshotFormatCount ? format : sfJpeg];
}

std::string LibraryError(const char* what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    return std::string(what) + ": " + ff::ErrorText(code, text, sizeof text);
}

// The library signals errors with negative codes; zero and positive results pass.
void Check(int code, const char* what)
{
    if (code < 0)
        throw EngineException(LibraryError(what, code));
}

// The library's free function wants the address of a pointer in order to null it. Here it nulls
// the deleter's own copy, which is enough because unique_ptr gives up its pointer as well.
struct FrameFree {
    void operator()(AVFrame* frame) const { ff::av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { ff::av_packet_free(&packet); }
};
struct SwsFree {
    void operator()(SwsContext* context) const { ff::sws_freeContext(context); }
};
struct GraphFree {
    void operator()(AVFilterGraph* graph) const { ff::avfilter_graph_free(&graph); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

FramePtr NewFrame(AVPixelFormat format, int width, int height)
{
    FramePtr frame(ff::av_frame_alloc());
    if (!frame)
        throw EngineException("Could not allocate a picture");
    // Format and size must be set before av_frame_get_buffer, which works out the planes from
    // them. The 0 lets the library choose the alignment, so rows may be longer than their pixels
    // need and have to be walked by linesize.
    frame->format = format;
    frame->width = width;
    frame->height = height;
    Check(ff::av_frame_get_buffer(frame.get(), 0), "Could not allocate a picture");
    return frame;
}

// The bitmap as a library picture of format. The bitmap's rows are stored bottom first, so its
// top row with a negative stride reads it the right way up.
FramePtr Convert(const Bitmap& picture, AVPixelFormat format)
{
    const int w = picture.Width(), h = picture.Height();
    FramePtr frame = NewFrame(format, w, h);
    // Source and target have the same size, so this converts the pixel format without scaling.
    const std::unique_ptr<SwsContext, SwsFree> scaler(ff::sws_getContext(w, h, AV_PIX_FMT_BGR24, w, h, format,
        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    if (!scaler)
        throw EngineException("Could not make a scaler for the picture");
    if (format == AV_PIX_FMT_YUV444P) {
        // JPEG keeps the whole 0-255 range of each component.
        const int* table = ff::sws_getCoefficients(SWS_CS_ITU601);
        // The two ones mark source and target as full range. Brightness 0 and contrast and
        // saturation of 1 << 16, which is 1.0 in 16.16 fixed point, leave the picture's tones
        // alone.
        ff::sws_setColorspaceDetails(scaler.get(), table, 1, table, 1, 0, 1 << 16, 1 << 16);
        frame->color_range = AVCOL_RANGE_JPEG;
    }
    const std::uint8_t* source[4] = {picture.ScanLine(0), nullptr, nullptr, nullptr};
    const int sourceStride[4] = {-picture.Stride(), 0, 0, 0};
    ff::sws_scale(scaler.get(), source, sourceStride, 0, h, frame->data, frame->linesize);
    return frame;
}

// A 256-colour picture with a palette made for this picture and error diffusion, as the
// library's palettegen and paletteuse filters make them.
FramePtr ToPalette(const Bitmap& picture)
{
    const FramePtr source = Convert(picture, AV_PIX_FMT_BGR24);
    // The graph owns the filters made in it, so in and out are plain pointers that must not be
    // used after it is gone.
    const std::unique_ptr<AVFilterGraph, GraphFree> graph(ff::avfilter_graph_alloc());
    if (!graph)
        throw EngineException("Could not allocate a filter graph");
    AVFilterContext* in = nullptr;
    AVFilterContext* out = nullptr;
    char args[128];
    // Size and pixel format have to describe the frame sent in below, which is why Convert was
    // asked for BGR24.
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1",
        picture.Width(), picture.Height(), int(AV_PIX_FMT_BGR24));
    Check(ff::avfilter_graph_create_filter(&in, ff::avfilter_get_by_name("buffer"), "in", args, nullptr, graph.get()),
        "Could not make the palette filters");
    Check(ff::avfilter_graph_create_filter(&out, ff::avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
              graph.get()),
        "Could not make the palette filters");
    AVFilterInOut* outputs = ff::avfilter_inout_alloc();
    AVFilterInOut* inputs = ff::avfilter_inout_alloc();
    // Preset so that a failed allocation skips the parsing, passes through the same clean-up and
    // is reported by the check after it.
    int err = AVERROR(ENOMEM);
    if (outputs && inputs) {
        // The names are seen from the existing filters: the output of the buffer source feeds the
        // parsed chain's open input, and the chain's result goes to the sink's input. That is why
        // outputs carries "in" and inputs carries "out".
        outputs->name = ff::av_strdup("in");
        outputs->filter_ctx = in;
        inputs->name = ff::av_strdup("out");
        inputs->filter_ctx = out;
        err = ff::avfilter_graph_parse_ptr(graph.get(),
            "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=dither=sierra2_4a", &inputs, &outputs,
            nullptr);
    }
    // Both lists are freed before err is checked, since the check may throw.
    ff::avfilter_inout_free(&inputs);
    ff::avfilter_inout_free(&outputs);
    Check(err, "Could not make the palette filters");
    Check(ff::avfilter_graph_config(graph.get(), nullptr), "Could not make the palette filters");
    // The buffer source takes over the frame's data and leaves source an empty shell, so its
    // pixels cannot be read after this call.
    Check(ff::av_buffersrc_add_frame(in, source.get()), "Could not filter the picture");
    Check(ff::av_buffersrc_add_frame(in, nullptr), "Could not filter the picture");  // the palette needs the end
    FramePtr result(ff::av_frame_alloc());
    if (!result)
        throw EngineException("Could not allocate a picture");
    Check(ff::av_buffersink_get_frame(out, result.get()), "Could not filter the picture");
    return result;
}

// Frees the context under the same lock that Encode holds while opening one, so opening and
// closing do not overlap.
struct EncoderFree {
    void operator()(AVCodecContext* context) const
    {
        std::lock_guard lock(CodecLock());
        ff::avcodec_free_context(&context);
    }
};

// One encoded picture.
std::unique_ptr<AVPacket, PacketFree> Encode(AVFrame& frame, const ImageCodec& image,
    std::unique_ptr<AVCodecContext, EncoderFree>& encoder)
{
    const AVCodec* codec = ff::avcodec_find_encoder_by_name(image.encoder);
    if (!codec)
        throw EngineException(std::string("Encoder not found: ") + image.encoder);
    // The caller owns the context because Mux still needs its parameters after the packet is made.
    encoder.reset(ff::avcodec_alloc_context3(codec));
    if (!encoder)
        throw EngineException("Could not allocate the encoder");
    AVCodecContext& enc = *encoder;
    enc.width = frame.width;
    enc.height = frame.height;
    enc.pix_fmt = AVPixelFormat(frame.format);
    enc.time_base = AVRational{1, 25};
    enc.sample_aspect_ratio = AVRational{1, 1};
    enc.thread_count = 1;
    if (image.pixelFormat == AV_PIX_FMT_YUV444P) {
        // Highest JPEG quality: the finest quantiser on every block.
        enc.color_range = AVCOL_RANGE_JPEG;
        // With this flag the encoder works at a fixed quantiser. Quality is counted in lambda
        // units, so quantiser 1 is 1 * FF_QP2LAMBDA; the frame carries the same value, and qmin
        // and qmax leave no other choice.
        enc.flags |= AV_CODEC_FLAG_QSCALE;
        enc.global_quality = FF_QP2LAMBDA;
        enc.qmin = enc.qmax = 1;
        frame.quality = enc.global_quality;
    }
    {
        // The lock covers just the opening. If that throws, the lock is released before the
        // caller's encoder pointer frees the context, which takes the lock again.
        std::lock_guard lock(CodecLock());
        Check(ff::avcodec_open2(&enc, codec, nullptr), "Could not open the encoder");
    }
    frame.pts = 0;
    Check(ff::avcodec_send_frame(&enc, &frame), "Could not encode the picture");
    // A null frame ends the input, so the encoder hands out what it holds instead of asking for
    // more pictures.
    Check(ff::avcodec_send_frame(&enc, nullptr), "Could not encode the picture");
    std::unique_ptr<AVPacket, PacketFree> packet(ff::av_packet_alloc());
    if (!packet)
        throw EngineException("Could not allocate a packet");
    Check(ff::avcodec_receive_packet(&enc, packet.get()), "Could not encode the picture");
    return packet;
}

// Writes the packet through the format's muxer into the open file pb.
void Mux(AVPacket& packet, const AVCodecContext& encoder, const ImageCodec& image, AVIOContext* pb)
{
    AVFormatContext* raw = nullptr;
    Check(ff::avformat_alloc_output_context2(&raw, nullptr, image.muxer, nullptr), "Could not make the muxer");
    const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> muxer(raw, ff::avformat_free_context);
    // The muxer borrows pb: avformat_free_context does not close it, and WriteOrThrow does so on
    // success and on failure.
    muxer->pb = pb;
    AVStream* stream = ff::avformat_new_stream(muxer.get(), nullptr);
    if (!stream)
        throw EngineException("Could not make the muxer");
    Check(ff::avcodec_parameters_from_context(stream->codecpar, &encoder), "Could not make the muxer");
    stream->time_base = encoder.time_base;
    AVDictionary* options = nullptr;
    if (image.pixelFormat == AV_PIX_FMT_PAL8)
        ff::av_dict_set(&options, "loop", "-1", 0);  // a still picture: no animation loop block
    const int err = ff::avformat_write_header(muxer.get(), &options);
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed in
    // either case, before the check can throw.
    ff::av_dict_free(&options);
    Check(err, "Could not write the picture");
    packet.stream_index = 0;
    // The muxer may change the stream's time base while writing the header, but zero is the same
    // moment in any time base, so no rescaling is needed.
    packet.pts = packet.dts = 0;
    packet.duration = 1;
    Check(ff::av_write_frame(muxer.get(), &packet), "Could not write the picture");
    Check(ff::av_write_trailer(muxer.get()), "Could not write the picture");
}

// A new, empty file beside path that only this call uses. Made with the usual permissions (what
// the user's file-creation mask allows), not the owner-only ones of mkstemp.
std::string TemporaryBeside(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // The folder keeps its slash: "/a/b.png" gives "/a/", and a bare "b.png" gives an empty
    // folder, meaning the current one. Staying beside the target keeps the later rename within one
    // directory.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", unsigned(random()));
        const std::string name = folder + ".snapshot-" + suffix;
        // O_EXCL makes the existence test and the creation one step, so two writers cannot get the
        // same name; a taken name fails with EEXIST and the next random one is tried.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            // The empty file stays on disk to hold the name, and the caller has to rename or
            // remove it.
            return name;
        }
        // Other errors, such as a missing folder, would just repeat with a new name.
        if (errno != EEXIST)
            break;
    }
    throw EngineException("Could not write " + path + ": " + std::strerror(errno));
}

void WriteOrThrow(const Bitmap& picture, const std::string& path, const ImageCodec& image)
{
    if (picture.Empty())
        throw EngineException("The picture is empty");
    if (path.empty())
        throw EngineException("No file name for the picture");
    // Has to come before the conversion below, which makes the first library calls.
    if (!TLibraryLoader::Instance().IsSetLoaded(ConverterLibraries))
        throw EngineException("libav not loaded.");

    FramePtr frame = image.pixelFormat == AV_PIX_FMT_PAL8 ? ToPalette(picture) : Convert(picture, image.pixelFormat);
    std::unique_ptr<AVCodecContext, EncoderFree> encoder;
    auto packet = Encode(*frame, image, encoder);

    // Created after encoding, so a picture that cannot be encoded leaves the disk untouched. From
    // here on, any failure must pass through the handler that removes the file.
    const std::string temporary = TemporaryBeside(path);
    try {
        AVIOContext* pb = nullptr;
        Check(ff::avio_open(&pb, temporary.c_str(), AVIO_FLAG_WRITE), "Could not write the picture");
        try {
            Mux(*packet, *encoder, image, pb);
        } catch (...) {
            // Closes the file before the outer handler deletes it; the close result is dropped in
            // favour of the error already on its way.
            ff::avio_closep(&pb);
            throw;
        }
        // Closing flushes: a full disk shows here.
        Check(ff::avio_closep(&pb), "Could not write the picture");
        // rename replaces an existing file in one step, so a reader sees either the old picture or
        // the complete new one.
        if (std::rename(temporary.c_str(), path.c_str()) != 0)
            throw EngineException("Could not write " + path + ": " + std::strerror(errno));
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
}

}  // namespace

const char* SnapshotExtension(int format)
{
    return CodecOf(format).extension;
}

std::string SnapshotBaseName(const std::string& mediaFile)
{
    const std::size_t separator = mediaFile.find_last_of("/\\");
    std::string name = separator == std::string::npos ? mediaFile : mediaFile.substr(separator + 1);
    // Cuts at the last dot only: "clip.part1.mkv" becomes "clip.part1", and ".mkv" becomes an
    // empty name.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

std::string SnapshotFileName(const std::string& folder, const std::string& mediaFile, int number, int format)
{
    std::string path = folder;
    // Emptiness is tested first because back() is undefined on an empty string. Folder "/pics",
    // file "/v/clip.mkv", number 3 and sfPng give "/pics/clip_3.PNG".
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + SnapshotBaseName(mediaFile) + "_" + std::to_string(number) + SnapshotExtension(format);
}

bool WriteSnapshot(const Bitmap& picture, const std::string& path, int format, std::string& failure)
{
    // failure is written in the handler alone, so after success it still holds whatever the caller
    // had in it.
    try {
        WriteOrThrow(picture, path, CodecOf(format));
        return true;
    } catch (const std::exception& error) {
        failure = error.what();
        return false;
    }
}
