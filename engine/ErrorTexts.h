// Texts of the engine's failures that depend on a library error code or a stream kind.
#pragma once

#include <string>

#include "MediaApi.h"
#include "TextFormat.h"

std::string OpenErrorText(int code, const std::string& fileName);
const char* KindName(AVMediaType type);     // "Video", "Audio", "Subtitle", "Attachment", "Unknown"
std::string LibraryErrorText(int code);
