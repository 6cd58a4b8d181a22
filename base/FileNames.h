// Names of media files as the libraries get them and as messages show them. Linux file names are
// UTF-8 bytes already, so both pass names through; a leading "unicode:utf8:" (names written by
// the program's Windows ancestor into settings and job files) is stripped.
#pragma once

#include <string>

std::string OpenName(const std::string& name);
std::string DisplayName(const std::string& name);
