// PacketQueue: a deque of packet references under one lock, with serials for flush markers.
#include "PacketQueue.h"

#include "MediaApi.h"

PacketQueue::~PacketQueue()
{
    std::lock_guard lock(lock_);
    ClearLocked();
}

// The caller holds lock_. The serial is left alone; only FlushAndMark moves it on.
void PacketQueue::ClearLocked()
{
    for (Node& node : nodes_)
        if (node.packet)
            ff::av_packet_free(&node.packet);
    nodes_.clear();
    byteSize_ = 0;
}

// After an abort the caller's packet is blank too, its content freed; only when the allocation
// fails does it keep its data.
int PacketQueue::Put(AVPacket* packet)
{
    AVPacket* owned = ff::av_packet_alloc();
    if (!owned)
        return -1;
    ff::av_packet_move_ref(owned, packet);
    std::lock_guard lock(lock_);
    if (aborted_) {
        ff::av_packet_free(&owned);
        return -1;
    }
    nodes_.push_back({owned, serial_});
    // A packet of 1000 bytes counts as 1072, so even empty packets add to ByteSize.
    byteSize_ += owned->size + NodeOverhead;
    changed_.notify_one();
    return 0;
}

int PacketQueue::PutEndMarker(int streamIndex)
{
    AVPacket* packet = ff::av_packet_alloc();
    if (!packet)
        return -1;
    packet->stream_index = streamIndex;
    const int result = Put(packet);
    // Put has moved the content out, or failed; either way the shell still belongs to this method.
    ff::av_packet_free(&packet);
    return result;
}

void PacketQueue::FlushAndMark()
{
    std::lock_guard lock(lock_);
    // Clearing, raising the serial and queuing the marker happen under one lock, so no packet of
    // the new serial can get in ahead of its marker.
    ClearLocked();
    ++serial_;
    nodes_.push_back({nullptr, serial_});
    byteSize_ += NodeOverhead;
    changed_.notify_one();
}

void PacketQueue::Start()
{
    {
        // Released before FlushAndMark, which takes the same non-recursive lock. A packet put in
        // between is dropped there.
        std::lock_guard lock(lock_);
        aborted_ = false;
    }
    FlushAndMark();
}

int PacketQueue::Get(AVPacket* packet, bool block, bool* isFlush, int* serial)
{
    std::unique_lock lock(lock_);
    for (;;) {
        // Tested before the queue, so after Abort even packets already queued are no longer given
        // out.
        if (aborted_)
            return -1;
        if (!nodes_.empty()) {
            Node node = nodes_.front();
            nodes_.pop_front();
            // Taken off before the move below, which resets the packet's size.
            byteSize_ -= NodeOverhead + (node.packet ? node.packet->size : 0);
            *isFlush = node.packet == nullptr;
            *serial = node.serial;
            // For a flush marker the caller's packet is left untouched.
            if (node.packet) {
                ff::av_packet_move_ref(packet, node.packet);
                ff::av_packet_free(&node.packet);
            }
            return 1;
        }
        if (!block)
            return 0;
        changed_.wait(lock);
    }
}

void PacketQueue::Abort()
{
    std::lock_guard lock(lock_);
    // Lasts until Start; until then Put and Get return -1.
    aborted_ = true;
    changed_.notify_all();
}

std::int64_t PacketQueue::ByteSize() const
{
    std::lock_guard lock(lock_);
    return byteSize_;
}

int PacketQueue::PacketCount() const
{
    std::lock_guard lock(lock_);
    return int(nodes_.size());
}

int PacketQueue::Serial() const
{
    std::lock_guard lock(lock_);
    return serial_;
}

bool PacketQueue::Aborted() const
{
    std::lock_guard lock(lock_);
    return aborted_;
}
