// Prints the probe's report of each file named on the command line: what the benchmark script
// times against "ffprobe -show_format -show_streams".
#include <cstdio>

#include "AVProbe.h"
#include "LibraryLoader.h"

int main(int argc, char** argv)
{
    if (!TLibraryLoader::Instance().LoadSet(ProbeLibraries)) {
        std::fprintf(stderr, "%s\n", TLibraryLoader::Instance().LastError().c_str());
        return 2;
    }
    TEngineLogger::Instance().SetLogLevel(llError);
    int status = 0;
    TAVProbe probe;
    for (int i = 1; i < argc; ++i) {
        if (!probe.OpenMedia(argv[i])) {
            std::fprintf(stderr, "%s\n", probe.LastFailure().c_str());
            status = 1;
            continue;
        }
        std::printf("%s\n", probe.InfoReport().c_str());
    }
    return status;
}
