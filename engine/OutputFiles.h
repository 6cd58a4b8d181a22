// Output files on disk: refusing an output that is one of the inputs, writing under a temporary
// name beside the target that is renamed into place at the end, and a journal of those names so
// that the next start removes what a killed process left behind.
#pragma once

#include <string>

// Whether two names lead to the same existing file (same device and inode).
bool SameFile(const std::string& a, const std::string& b);

// The name a finished output gets: the target itself, or the file a symbolic link points to,
// whether that file exists yet or not (the link stays a link either way).
std::string FinalOutputName(const std::string& target);

// Where a stopped output goes beside an earlier file: "out.avi" -> "out.partial.avi".
std::string PartialOutputName(const std::string& final);

// Whether output to target goes through a temporary file: a local file name that is absent or a
// regular file. Devices, pipes and protocol addresses are written directly.
bool UsesTemporaryName(const std::string& target);

// A hidden name in the target's folder, unique within this process.
std::string TemporaryOutputName(const std::string& target);

// Notes a temporary name in the journal, and forgets it once renamed or deleted.
void JournalTemporary(const std::string& temporary);
void ForgetTemporary(const std::string& temporary);

// Deletes the temporary outputs of processes that have ended without cleaning up (a kill, a
// crash, a power cut). Only files named as this program names them are touched. Returns how
// many were removed.
int RemoveLeftoverOutputs();

// The journal folder: $XDG_CACHE_HOME/clipwright/partial or ~/.cache/clipwright/partial.
std::string JournalFolder();

// For the kill tests: with CLIPWRIGHT_TEST_PAUSE_RENAME set to "before:MARKER" or "after:MARKER",
// a finished output's rename into place writes MARKER (the final name in it) at that moment and
// waits there, up to a minute, until MARKER is removed or the process is killed.
void PauseAtRenameForTests(const char* moment, const std::string& final);
