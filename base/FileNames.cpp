// File names passed through to the libraries and shown in messages.
#include "FileNames.h"

namespace {
constexpr char kUnicodePrefix[] = "unicode:utf8:";
constexpr size_t kUnicodePrefixLength = sizeof kUnicodePrefix - 1;

std::string StripUnicodePrefix(const std::string& name)
{
    if (name.size() > kUnicodePrefixLength && name.compare(0, kUnicodePrefixLength, kUnicodePrefix) == 0)
        return name.substr(kUnicodePrefixLength);
    return name;
}
}  // namespace

std::string OpenName(const std::string& name)
{
    return StripUnicodePrefix(name);
}

std::string DisplayName(const std::string& name)
{
    return StripUnicodePrefix(name);
}
