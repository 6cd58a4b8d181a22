// The help texts of clipwright-cli and the option part of its manual page, made from the engine's
// option table so that every name the engine accepts is listed.
#pragma once

#include <string>

// --help: the main options with their texts, examples, then the names of every other option.
std::string ShortHelpText();
// --help-all: every option with its text, by topic.
std::string FullHelpText();
// --help-man: the engine options as troff sections, for the manual page's OPTIONS.
std::string ManualOptionsText();
