// The one table of texts for an input that cannot be opened, shared by the probe and the engine.
#pragma once

#include <string>

// Old-style error numbers of the open-error table, as the messages were defined for them.
enum TOpenError : int {
    oeUnknownFormat = -42,
    oeImageNumber = -33,
    oeParseHeader = -22,
    oeNoMemory = -12,
    oeIo = -5,
    oeNoFile = -2,
    oeOther = -1,
};

// Maps a library error of opening an input. formatFound tells whether any demuxer claims the
// file: "invalid data" then means a broken header rather than an unknown format.
TOpenError ClassifyOpenError(int libraryError, bool formatFound);
std::string OpenErrorText(TOpenError error, const std::string& fileName);

// The text for a failed open of url (shown as displayName); formatForced: the caller named the
// demuxer. Needs libavformat bound, to tell a broken header from an unknown format.
std::string InputOpenErrorText(int libraryError, const std::string& url, bool formatForced,
    const std::string& displayName);
