// Parsers and converters for option values: durations, sizes, rates, tags, matrices, colours.
// Each throws EngineException with the option's own message when the text is not acceptable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MediaApi.h"

namespace optval {

bool IsOn(const std::string& value);                 // any value but "0"
int ToInt(const std::string& value);                 // C-style integer reader: "12abc" gives 12
int64_t ToInt64(const std::string& value);
double ToDouble(const std::string& value);           // accepts a comma as decimal separator

// A duration (duration) or a date in microseconds, read as the libraries read them; a value it
// cannot read throws the tool's own message, which names the option and the value.
int64_t ParseTime(const std::string& option, const std::string& value, bool duration);
bool ParseFrameSize(const std::string& value, int* width, int* height);
bool ParseFrameRate(const std::string& value, AVRational* rate);
// W:H or a real number; 0 when H <= 0.
double ParseAspect(const std::string& value);
uint32_t ParseTag(const std::string& value, const char* kindName);
std::vector<uint16_t> ParseMatrix(const std::string& value);
// $00BBGGRR to Y, U, V (each kept as its low byte).
void PadColorToYuv(uint32_t color, int yuv[3]);

// Splits "name=value" lines of an option text (line breaks normalised, "<CRLF>" a line feed).
std::vector<std::string> SplitLines(const std::string& text);
std::string Trim(const std::string& text);
std::string Lower(std::string text);

}  // namespace optval
