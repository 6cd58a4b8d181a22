// The engine's option names as one table: ApplyOption applies a row, the command line reads which
// names take no value, and the help texts and the manual page list the rows. Names the table does
// not hold go to the libraries' own option tables (LibraryOptions.cpp).
#pragma once

#include <span>
#include <string>
#include <string_view>

class TCustomTask;
struct TOptionState;

enum class TOptionArgument {
    Value,   // -name VALUE
    Switch,  // written alone on a command line, which hands the engine "1"; an option line may say 0
};

// Where the full list and the manual page show a row, in this order.
enum class TOptionTopic { Files, Video, Audio, Subtitles, Sync, Run, Ignored };

// What an apply function gets: the task, its option state, and the option as given.
struct TOptionCall {
    TCustomTask& task;
    TOptionState& opt;
    const std::string& name;
    const std::string& value;
};

struct TOptionRow {
    const char* name;
    TOptionArgument argument;
    const char* valueName;  // what the value is, for the help texts ("TIME", "WxH"); "" for a switch
    TOptionTopic topic;
    bool main;              // shown with its text in the short help; otherwise only in the full list
    const char* help;       // one sentence, no line breaks
    // Throws EngineException with the option's message when it refuses the value.
    void (*apply)(const TOptionCall& call);
};

class TEngineOptions {
public:
    // Every row, grouped by topic; within a topic the most used first.
    static std::span<const TOptionRow> Rows();
    // The row of a name (exact, case-sensitive), or nullptr.
    static const TOptionRow* Find(std::string_view name);
    // The heading of a topic in the full list and the manual page.
    static const char* TopicTitle(TOptionTopic topic);
};
