// printf into a std::string.
#include "TextFormat.h"

#include <cstdio>

// Measures the text first, then writes it into a string of that size; a formatting error gives an
// empty one.
std::string VPrintf(const char* format, va_list args)
{
    va_list copy;
    // Measuring uses up the list it reads, so args must stay unread for the second pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

std::string Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = VPrintf(format, args);
    va_end(args);
    return text;
}
