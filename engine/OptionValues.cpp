// Option value parsing shared by the option dispatcher, presets and target presets.
#include "OptionValues.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "EngineException.h"

namespace optval {

namespace {

// The result is cut at 1023 characters, so a very long value shortens the message instead of
// overrunning the buffer. The format may take up to three strings and nothing else.
std::string Format(const char* format, const std::string& a, const std::string& b, const std::string& c)
{
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format, a.c_str(), b.c_str(), c.c_str());
    return buffer;
}

// ParseFrameSize compares the names exactly, so "VGA" does not match "vga".
struct SizeAbbreviation {
    const char* name;
    int width, height;
};

// The size names the library's parser knows.
const SizeAbbreviation kSizes[] = {
    {"ntsc", 720, 480}, {"pal", 720, 576}, {"qntsc", 352, 240}, {"qpal", 352, 288},
    {"sntsc", 640, 480}, {"spal", 768, 576}, {"film", 352, 240}, {"ntsc-film", 352, 240},
    {"sqcif", 128, 96}, {"qcif", 176, 144}, {"cif", 352, 288}, {"4cif", 704, 576},
    {"16cif", 1408, 1152}, {"qqvga", 160, 120}, {"qvga", 320, 240}, {"vga", 640, 480},
    {"svga", 800, 600}, {"xga", 1024, 768}, {"uxga", 1600, 1200}, {"qxga", 2048, 1536},
    {"sxga", 1280, 1024}, {"qsxga", 2560, 2048}, {"hsxga", 5120, 4096}, {"wvga", 852, 480},
    {"wxga", 1366, 768}, {"wsxga", 1600, 1024}, {"wuxga", 1920, 1200}, {"woxga", 2560, 1600},
    {"wqsxga", 3200, 2048}, {"wquxga", 3840, 2400}, {"whsxga", 6400, 4096}, {"whuxga", 7680, 4800},
    {"cga", 320, 200}, {"ega", 640, 350}, {"hd480", 852, 480}, {"hd720", 1280, 720},
    {"hd1080", 1920, 1080}, {"2k", 2048, 1080}, {"2kflat", 1998, 1080}, {"2kscope", 2048, 858},
    {"4k", 4096, 2160}, {"4kflat", 3996, 2160}, {"4kscope", 4096, 1716}, {"nhd", 640, 360},
    {"hqvga", 240, 160}, {"wqvga", 400, 240}, {"fwqvga", 432, 240}, {"hvga", 480, 320},
    {"qhd", 960, 540}, {"2kdci", 2048, 1080}, {"4kdci", 4096, 2160}, {"uhd2160", 3840, 2160},
    {"uhd4320", 7680, 4320},
};

}  // namespace

// The text is compared, not its number, so "00" and an empty value also count as on.
bool IsOn(const std::string& value)
{
    return value != "0";
}

// Base 0 lets the prefix choose the notation: "0x10" gives 16 and "010" gives 8. Text that does
// not start with a number gives 0 without an error.
int ToInt(const std::string& value)
{
    return int(std::strtol(value.c_str(), nullptr, 0));
}

int64_t ToInt64(const std::string& value)
{
    return std::strtoll(value.c_str(), nullptr, 0);
}

// Works on a copy with commas turned into points, so "29,97" and "29.97" read alike. Reading stops
// at the first character that does not fit, and no number at all gives 0.
double ToDouble(const std::string& value)
{
    std::string text = value;
    std::replace(text.begin(), text.end(), ',', '.');
    return std::strtod(text.c_str(), nullptr);
}

// As a duration, "1:30" gives 90000000.
int64_t ParseTime(const std::string& option, const std::string& value, bool duration)
{
    int64_t result = 0;
    if (ff::av_parse_time(&result, value.c_str(), duration ? 1 : 0) < 0)
        throw EngineException(Format("Invalid %s for %s: %s", duration ? "duration" : "date",
            option, value));
    return result;
}

// Tries the names first, then WIDTHxHEIGHT in decimal. Width and height are written only on
// success, so a caller's earlier values survive a refusal.
bool ParseFrameSize(const std::string& value, int* width, int* height)
{
    for (const SizeAbbreviation& s : kSizes)
        if (value == s.name) {
            *width = s.width;
            *height = s.height;
            return true;
        }
    char* end = nullptr;
    const long w = std::strtol(value.c_str(), &end, 10);
    // No digits before the "x", or anything else in its place, refuses the value.
    if (end == value.c_str() || *end != 'x')
        return false;
    const char* rest = end + 1;
    const long h = std::strtol(rest, &end, 10);
    // Text after the height is refused too, so "640x480p" fails. The range check runs on the long
    // values, before they are narrowed to int.
    if (end == rest || *end || w <= 0 || h <= 0 || w > 65535 || h > 65535)
        return false;
    *width = int(w);
    *height = int(h);
    return true;
}

// The library writes straight into rate, so its contents count only when the result is true. The
// sign checks keep a zero or negative rate from passing as valid.
bool ParseFrameRate(const std::string& value, AVRational* rate)
{
    std::string text = value;
    std::replace(text.begin(), text.end(), ',', '.');
    return ff::av_parse_video_rate(rate, text.c_str()) >= 0 && rate->num > 0 && rate->den > 0;
}

// "16:9" gives about 1.778 and "16:0" gives 0. Without a colon the number is returned as read,
// whatever its sign.
double ParseAspect(const std::string& value)
{
    const size_t colon = value.find(':');
    if (colon != std::string::npos) {
        const double x = ToDouble(value.substr(0, colon)), y = ToDouble(value.substr(colon + 1));
        return y > 0 ? x / y : 0.0;
    }
    return ToDouble(value);
}

// The first character lands in the lowest byte: "XVID" becomes 0x44495658. The uint8_t casts keep
// characters above 127 from spreading their sign bit over the other bytes.
uint32_t ParseTag(const std::string& value, const char* kindName)
{
    if (value.size() != 4)
        throw EngineException(std::string(kindName) + " tag parameter must be 4 chars");
    return uint32_t(uint8_t(value[0])) | uint32_t(uint8_t(value[1])) << 8 | uint32_t(uint8_t(value[2])) << 16 |
        uint32_t(uint8_t(value[3])) << 24;
}

// Reads 64 comma-separated numbers in order. An empty place counts as 0, and whatever follows the
// 64th number is ignored.
std::vector<uint16_t> ParseMatrix(const std::string& value)
{
    std::vector<uint16_t> matrix;
    const char* p = value.c_str();
    for (int i = 0; i < 64; ++i) {
        matrix.push_back(uint16_t(std::strtol(p, nullptr, 10)));
        // The last number needs no comma after it, so the loop leaves before looking for one.
        if (i == 63)
            break;
        p = std::strchr(p, ',');
        // The index reported is that of the last number read: "1,2,3" fails at coeff 2.
        if (!p) {
            char buffer[1200];
            std::snprintf(buffer, sizeof buffer, "Syntax error in matrix \"%s\" at coeff %d", value.c_str(), i);
            throw EngineException(buffer);
        }
        ++p;
    }
    return matrix;
}

// Integer arithmetic in 1024ths. Pure red, 0x000000FF, gives Y 76, U 85, V 255.
void PadColorToYuv(uint32_t color, int yuv[3])
{
    const int r = int(color & 0xFF), g = int((color >> 8) & 0xFF), b = int((color >> 16) & 0xFF);
    yuv[0] = ((307 * r + 602 * g + 117 * b + 512) >> 10) & 0xFF;
    // Rounding adds 511 here, not 512: full blue gives (130560 + 511) >> 10 = 127, plus 128 is
    // 255. With 512 it would reach 256, which the mask turns into 0.
    yuv[1] = (((-173 * r - 340 * g + 512 * b + 511) >> 10) + 128) & 0xFF;
    yuv[2] = (((512 * r - 429 * g - 84 * b + 511) >> 10) + 128) & 0xFF;
}

// Text of nothing but white space gives an empty string. The unsigned char casts matter because
// isspace is undefined for negative values.
std::string Trim(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Turns each kind of line break into a line feed, then cuts at those. "a=1<CRLF>b=2" gives "a=1"
// and "b=2".
std::vector<std::string> SplitLines(const std::string& text)
{
    std::string normal;
    const std::string trimmed = Trim(text);
    for (size_t i = 0; i < trimmed.size(); ++i) {
        if (trimmed.compare(i, 6, "<CRLF>") == 0) {
            normal += '\n';
            // The loop's own step skips the sixth character of the mark.
            i += 5;
        } else if (trimmed[i] == '\r') {
            normal += '\n';
            if (i + 1 < trimmed.size() && trimmed[i + 1] == '\n')
                ++i;
        } else {
            normal += trimmed[i];
        }
    }
    std::vector<std::string> lines;
    size_t start = 0;
    // With <= an empty text still gives one empty line, and a closing "<CRLF>" gives an empty last
    // line. Callers must expect empty entries.
    while (start <= normal.size()) {
        size_t end = normal.find('\n', start);
        if (end == std::string::npos)
            end = normal.size();
        lines.push_back(normal.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace optval
