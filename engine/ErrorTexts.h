// Texts of the engine's failures that depend on a library error code or a stream kind; the
// texts of inputs that cannot be opened are in OpenErrors.h.
#pragma once

#include <string>

#include "MediaApi.h"
#include "OpenErrors.h"
#include "TextFormat.h"

const char* KindName(AVMediaType type);     // "Video", "Audio", "Subtitle", "Attachment", "Unknown"
std::string LibraryErrorText(int code);
