// Freeing of the library objects an output stream owns, and the turn a run gives a video input.
#include "RunTables.h"

// Releases the library objects of an output stream and works out the turn of a video input.
// FreeRunState nulls what it frees, so EndRun can call it and the destructor can repeat it without
// a double free.
void OutputStream::FreeRunState()
{
    ff::sws_freeContext(sws);
    sws = nullptr;
    ff::av_frame_free(&picture);
    ff::av_buffer_pool_uninit(&picturePool);
    ff::swr_free(&swr);
    if (fifo)
        ff::av_audio_fifo_free(fifo);
    fifo = nullptr;
    ff::av_frame_free(&audioFrame);
    ff::av_frame_free(&encFrame);
    ff::avfilter_graph_free(&graph);
    ff::av_packet_free(&encPacket);
    ff::av_frame_free(&filtFrame);
    ff::av_frame_free(&cropFrame);
    ff::av_frame_free(&scaleView);
    ff::av_frame_free(&scaleViewDst);
    // Both filters belong to the graph freed above, so the pointers are merely cleared.
    bufferSrc = bufferSink = nullptr;
    if (passLog)
        std::fclose(passLog);
    passLog = nullptr;
    ff::av_freep(&statsIn);
    ff::av_channel_layout_uninit(&swrInLayout);
}

OutputStream::~OutputStream()
{
    FreeRunState();
    ff::avcodec_free_context(&enc);
    ff::av_dict_free(&codecOptions);
    for (AVBSFContext*& bsf : bsfs)
        ff::av_bsf_free(&bsf);
}

PictureTurn RunTurn(const AVStream& stream)
{
    const AVCodecParameters* par = stream.codecpar;
    // Format 0 is a valid pixel format, so just negative values count as unknown; the stream then
    // gets no turn.
    if (par->width <= 0 || par->height <= 0 || par->format < 0)
        return {};
    return PictureTurn::OfStream(stream);
}
