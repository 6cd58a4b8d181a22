// TLibraryOptions: option names the engine does not know itself, checked against the codec, format
// and scaler option tables of the libraries and remembered for the contexts a task creates later.
#pragma once

#include <string>

#include "MediaApi.h"

class TLibraryOptions {
public:
    TLibraryOptions();
    ~TLibraryOptions();
    TLibraryOptions(const TLibraryOptions&) = delete;
    TLibraryOptions& operator=(const TLibraryOptions&) = delete;

    // True when some context knew the name (whether or not it took the value); applied tells
    // whether the value was accepted.
    bool Set(const std::string& name, const std::string& value, bool* applied);

    // Sets an option of one codec kind's context only ("b" of the video or of the audio).
    bool SetForKind(int kind, const std::string& name, const std::string& value, bool* applied);

    // Default context of a kind: 0 video, 1 audio, 2 data, 3 subtitle, 4 attachment.
    AVCodecContext* Codec(int kind) const { return codec_[kind]; }
    AVFormatContext* Format() const { return format_; }
    int SwsFlags() const;

    // Options remembered for an encoder or decoder of a media type; the caller owns the copy.
    AVDictionary* CodecOptions(AVMediaType type) const;
    AVDictionary* FormatOptions() const;

private:
    bool SetInCodec(int kind, const std::string& name, const std::string& value, bool* applied);

    AVCodecContext* codec_[5] = {};
    AVFormatContext* format_ = nullptr;
    void* sws_ = nullptr;                // SwsContext, only its option table is used
    AVDictionary* codecDict_[5] = {};    // names applied per kind
    AVDictionary* formatDict_ = nullptr;
};
