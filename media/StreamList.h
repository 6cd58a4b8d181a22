// Every stream of an open file as the track lists show it: kind, language, codec, channels,
// title and the default / forced marks. The numbers are the source's stream numbers, the ones
// an entry's track choice and the engine's -tracks option use.
#pragma once

#include <string>
#include <vector>

struct AVFormatContext;

enum class TStreamKind { Video, Audio, Subtitle, Other };

struct TStreamEntry {
    int Index = -1;
    TStreamKind Kind = TStreamKind::Other;
    std::string Language;   // as the container stores it ("eng"); empty when none or "und"
    std::string CodecName;  // the library's short name ("aac", "subrip"); "unknown" when none
    std::string Title;
    int Channels = 0;       // audio only
    int Width = 0;          // video only
    int Height = 0;
    bool Default = false;
    bool Forced = false;
    bool Bitmap = false;    // a picture subtitle (DVD, PGS, DVB)

    bool operator==(const TStreamEntry&) const = default;
};

std::vector<TStreamEntry> ListStreams(const AVFormatContext& context);
// One line for lists: "#2 Audio: ger, aac, 6 channels, "Commentary" (Default)",
// "#0 Video: mpeg4, 320x240".
std::string StreamEntryText(const TStreamEntry& stream);
