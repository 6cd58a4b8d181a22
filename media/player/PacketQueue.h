// PacketQueue: packets between the demultiplexing thread and one decoder. A flush marker tells the
// decoder to forget everything before it; each marker starts a new serial, and every packet and
// decoded picture carries the serial it belongs to, so that leftovers from before a seek are
// recognised wherever they are. Any thread; one lock guards everything.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

struct AVPacket;

class PacketQueue {
public:
    PacketQueue() = default;
    ~PacketQueue();
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    // Bytes counted per queued packet on top of its payload.
    static constexpr std::int64_t NodeOverhead = 72;

    // Takes the packet's reference (the packet is left blank); -1 when out of memory or aborted.
    int Put(AVPacket* packet);
    // An empty packet for streamIndex: asks the decoder to give out what it still holds.
    int PutEndMarker(int streamIndex);
    // Drops everything queued and puts a flush marker, which starts a new serial.
    void FlushAndMark();
    // 1: a packet (or the flush marker: *isFlush), 0: none and not blocking, -1: aborted.
    int Get(AVPacket* packet, bool block, bool* isFlush, int* serial);
    void Abort();
    // Clears the abort, drops everything and puts the first flush marker.
    void Start();

    std::int64_t ByteSize() const;
    int PacketCount() const;
    int Serial() const;
    bool Aborted() const;

private:
    struct Node {
        AVPacket* packet;  // nullptr: flush marker
        int serial;
    };
    void ClearLocked();

    mutable std::mutex lock_;  // guards everything below
    std::condition_variable changed_;
    std::deque<Node> nodes_;
    std::int64_t byteSize_ = 0;
    int serial_ = 0;
    bool aborted_ = true;
};
