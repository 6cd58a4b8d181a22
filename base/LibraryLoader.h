// TLibraryLoader: the process-wide table of run-time loaded media libraries (FFmpeg, the C
// run-time, SDL2), the three library sets of the components that use them, and CodecLock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// Library numbers. The first eight keep their historic numbering; swresample joined later.
enum TLibraryId : int {
    libAvCodec = 0,
    libAvDevice = 1,
    libAvFilter = 2,
    libAvFormat = 3,
    libAvUtil = 4,
    libSwScale = 5,
    libCrt = 6,
    libSdl = 7,
    libSwResample = 8,
    LibraryCount = 9,
};

using TLibrarySet = std::uint32_t;
constexpr TLibrarySet LibraryBit(TLibraryId id) { return TLibrarySet(1) << id; }

// Sets of the three components. swresample is in every set because libavcodec needs it: a bundled
// libavcodec must find the bundled libswresample, not the system's.
constexpr TLibrarySet ConverterLibraries = LibraryBit(libAvCodec) | LibraryBit(libAvFilter) |
    LibraryBit(libAvFormat) | LibraryBit(libAvUtil) | LibraryBit(libSwScale) | LibraryBit(libCrt) |
    LibraryBit(libSwResample);
constexpr TLibrarySet ProbeLibraries = LibraryBit(libAvCodec) | LibraryBit(libAvFormat) |
    LibraryBit(libAvUtil) | LibraryBit(libSwScale) | LibraryBit(libCrt) | LibraryBit(libSwResample);
constexpr TLibrarySet PlayerLibraries = ConverterLibraries | LibraryBit(libSdl);

class TLibraryLoader {
public:
    static TLibraryLoader& Instance();

    // Folder searched first for every library file (the program's "LibAV" folder); empty = none.
    void SetFolder(const std::string& folder);
    std::string Folder() const;
    std::string LastError() const;

    // Override of a library's file name (a bare name or a path); empty restores the soname.
    void SetFileName(TLibraryId id, const std::string& fileName);
    std::string FileName(TLibraryId id) const;
    // Full path of the file the loaded library came from, empty when not loaded.
    std::string LoadedPath(TLibraryId id) const;

    bool LoadLibrary(TLibraryId id);
    bool LoadSet(TLibrarySet set);
    bool IsLoaded(TLibraryId id) const;
    bool IsSetLoaded(TLibrarySet set) const;
    void UnloadLibrary(TLibraryId id);
    void UnloadSet(TLibrarySet set);

    // Whether loading libavutil installs the engine log's line collector (on by default).
    void SetInstallLogCallback(bool install);

private:
    TLibraryLoader() = default;
    bool LoadLibraryLocked(TLibraryId id);
    void UnloadLibraryLocked(TLibraryId id);

    struct Status {
        std::string fileNameOverride;
        void* handle = nullptr;
        bool bound = false;
    };

    mutable std::mutex mutex_;  // guards everything below; loading normally happens on the main thread
    std::string folder_;
    std::string lastError_;
    bool installLogCallback_ = true;
    Status status_[LibraryCount];
};

// Held around every decoder and encoder open and close in the engine, the probe and the player,
// and around stream probing in the engine.
std::mutex& CodecLock();
