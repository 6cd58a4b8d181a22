// printf into a std::string of whatever length the text needs: the one formatting helper of
// the libraries below the windows.
#pragma once

#include <cstdarg>
#include <string>

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VPrintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
