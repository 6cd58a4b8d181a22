// One fuzz harness: does its work on one input file. Bad input must end in a clear failure or a
// clean run; a crash, a sanitizer report or a hang is a finding.
#pragma once

#include <string>

void FuzzFile(const std::string& path);
