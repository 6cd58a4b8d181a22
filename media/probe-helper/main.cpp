// clipwright-probe: says "ready" once the libraries are loaded, then probes the files named on
// standard input (one escaped path a line) and answers each with its summary's text form. The program runs it so that a file that
// crashes or hangs the media libraries takes down this process, not the program.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "AVProbe.h"
#include "ProbeSummary.h"

namespace {

std::string ProgramFolder()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

// For the tests: a file whose path holds the variable's text crashes or hangs this helper, as a
// file that breaks the libraries would.
void ActOutFault(const std::string& path)
{
    const auto matches = [&path](const char* name) {
        const char* piece = std::getenv(name);
        return piece && *piece && path.find(piece) != std::string::npos;
    };
    if (matches("CLIPWRIGHT_PROBE_TEST_CRASH"))
        raise(SIGSEGV);
    if (matches("CLIPWRIGHT_PROBE_TEST_HANG"))
        for (;;)
            pause();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        std::fprintf(stderr, "%s is started by Clipwright: it reads file names on its standard input.\n", argv[0]);
        return 2;
    }
    TAVProbe probe;
    const bool loaded = probe.LoadLibraries(ProgramFolder() + "/LibAV");
    const std::string loadFailure = probe.LastFailure();
    // From here on each file's time limit runs: loading the libraries is not the file's fault.
    std::cout << "ready\n" << std::flush;
    std::string line;
    while (std::getline(std::cin, line)) {
        TProbeSummary summary;
        std::string path;
        if (!UnescapeLine(line, path)) {
            summary.Failure = "The file name reached the probe damaged";
        } else if (!loaded) {
            summary.Failure = loadFailure;
        } else {
            ActOutFault(path);
            summary = SummariseFile(probe, path);
        }
        std::cout << SerialiseSummary(summary) << std::flush;
    }
    return 0;
}
