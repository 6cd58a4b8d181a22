// Whether the members of a merged group can be joined by copying their streams, and which members
// must be re-encoded first to match the others: a plain decision on the members' stream facts and
// the group's output settings, with the text the user is shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the probe found in one member file.
struct TJoinSource {
    std::string name;           // file name as the user knows it, for the log; empty: "member N"
    bool readable = true;       // false: the file could not be opened
    std::string container;      // file extension, lower case, with its dot
    bool hasVideo = false;
    std::string videoCodec;     // library codec name ("h264")
    int width = 0, height = 0;
    int pixelFormat = -1;
    int frameRateNum = 0, frameRateDen = 0;
    int64_t videoBitRate = 0;   // bit/s, 0 when unknown
    // Its first shown pictures need pictures before its start (a copy cut between key frames):
    // copied, they could not be decoded without the pre-roll a join must leave out.
    bool startsBetweenKeys = false;
    bool hasAudio = false;
    std::string audioCodec;
    int sampleRate = 0;
    int channels = 0;
    std::string channelLayout;  // layout description ("stereo")
    int audioTracks = 0;        // every sound and subtitle track, joined track by track
    int subtitleTracks = 0;
};

// What the group's profile asks for. Zero or empty values are taken from the source.
struct TJoinTarget {
    std::string container;      // extension, lower case, with its dot
    bool video = true;          // false: the profile writes sound only
    std::string videoCodec;     // codec name the profile's encoder writes
    int width = 0, height = 0;
    double frameRate = 0.0;
    std::string audioCodec;
    int sampleRate = 0;
    int channels = 0;
    bool changesPictures = false;  // effects or crop work on the decoded pictures
    bool changesSound = false;     // a volume change
};

struct TJoinDecision {
    bool copy = false;   // joined by copying: the members as they are, and those of reencode converted first
    std::string reason;  // "Joined without re-encoding", "Converted: ..." or "Re-encoded ...; joined without re-encoding"
    // Members (by index) that are converted to the others' settings before the copy-join.
    std::vector<size_t> reencode;
    // The member whose settings the re-encoded ones take; -1 without any.
    int model = -1;
    // Every sound and subtitle track is joined track by track (the members share their layout
    // and have more than one sound track or any subtitle).
    bool allTracks = false;
};

inline const char* const JoinedByCopyText = "Joined without re-encoding";

TJoinDecision DecideJoin(const std::vector<TJoinSource>& members, const TJoinTarget& target);
