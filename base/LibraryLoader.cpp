// Run-time binding of the media libraries: folder-first dlopen by soname, dependency order, the
// major-version check against the headers we were compiled with, and binding of MediaSymbols.inc.
#include "LibraryLoader.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "EngineLog.h"
#include "MediaApi.h"
#include "SdlApi.h"
#include "TextFormat.h"

namespace ff {
// Defines the function pointers of the media libraries and fills them at run time. A load finds
// and opens the file, resolves all listed symbols, compares the major version and only then counts
// the library as bound; a failure at any of these steps leaves it closed and its pointers null.
// LoadSet does this for several libraries in dependency order and takes back its own work on
// failure. The symbol list is included for the pointer definitions and again for the table that
// binds them, so both stay in step. One mutex covers the loader's state, and the Locked methods
// expect it to be held.
#define FF_SYMBOL(library, name) decltype(&::name) name = nullptr;
#define CRT_SYMBOL(name) decltype(&::name) name = nullptr;
#include "MediaSymbols.inc"

// Falls back to the bare number when libavutil is not bound or has no text for the code. Returns
// the caller's buffer, so the call can stand directly among printf arguments.
const char* ErrorText(int code, char* buffer, size_t size)
{
    if (!ff::av_strerror || ff::av_strerror(code, buffer, size) < 0)
        std::snprintf(buffer, size, "Error number %d occurred", code);
    return buffer;
}
}  // namespace ff

namespace sdl {
#define SDL_SYMBOL(name) decltype(&::name) name = nullptr;
#include "MediaSymbols.inc"
}  // namespace sdl

namespace {

struct LibraryItem {
    TLibraryId id;
    const char* soname;
    int expectedMajor;         // -1: no version check
    unsigned (*version)();     // reads the bound library's version, called only after binding
};

// Indexed directly by TLibraryId, so the rows must follow the enum's order. With major 59 the
// first name becomes "libavcodec.so.59". The version functions are wrapped in lambdas because the
// ff pointers are still null when this table is built and must be read at the time of the call.
const LibraryItem kLibraries[LibraryCount] = {
    {libAvCodec, "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), LIBAVCODEC_VERSION_MAJOR,
     [] { return ff::avcodec_version(); }},
    {libAvDevice, "libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR), LIBAVDEVICE_VERSION_MAJOR,
     [] { return ff::avdevice_version(); }},
    {libAvFilter, "libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR), LIBAVFILTER_VERSION_MAJOR,
     [] { return ff::avfilter_version(); }},
    {libAvFormat, "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), LIBAVFORMAT_VERSION_MAJOR,
     [] { return ff::avformat_version(); }},
    {libAvUtil, "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), LIBAVUTIL_VERSION_MAJOR,
     [] { return ff::avutil_version(); }},
    {libSwScale, "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR), LIBSWSCALE_VERSION_MAJOR,
     [] { return ff::swscale_version(); }},
    {libCrt, "libc.so.6", -1, nullptr},
    {libSdl, "libSDL2-2.0.so.0", -1, nullptr},
    {libSwResample, "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
     LIBSWRESAMPLE_VERSION_MAJOR, [] { return ff::swresample_version(); }},
};

// Libraries a set loads, in the order their own dependencies need: a bundled libavcodec then finds
// the bundled libavutil already loaded under its soname.
const TLibraryId kLoadOrder[LibraryCount] = {libAvUtil, libSwResample, libSwScale, libAvCodec,
    libAvFormat, libAvFilter, libAvDevice, libCrt, libSdl};

struct Symbol {
    TLibraryId library;
    const char* name;
    void (*assign)(void* address);  // stores the address, or nullptr, into the named pointer
};

// The names FF_SYMBOL forms by pasting: a library argument of avcodec becomes kLib_avcodec and so
// selects libAvCodec.
constexpr TLibraryId kLib_avutil = libAvUtil, kLib_swresample = libSwResample,
    kLib_swscale = libSwScale, kLib_avcodec = libAvCodec, kLib_avformat = libAvFormat,
    kLib_avfilter = libAvFilter, kLib_avdevice = libAvDevice;

// Each row's lambda captures nothing, so it converts to the plain function pointer in Symbol, and
// it casts the address back to the exact type of its own pointer.
const Symbol kSymbols[] = {
#define FF_SYMBOL(library, name) \
    {kLib_##library, #name, [](void* p) { ff::name = reinterpret_cast<decltype(ff::name)>(p); }},
#define CRT_SYMBOL(name) \
    {libCrt, #name, [](void* p) { ff::name = reinterpret_cast<decltype(ff::name)>(p); }},
#define SDL_SYMBOL(name) \
    {libSdl, #name, [](void* p) { sdl::name = reinterpret_cast<decltype(sdl::name)>(p); }},
#include "MediaSymbols.inc"
};


// stat follows symbolic links, so a soname link to a versioned file counts, while a directory of
// that name does not.
bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string DlErrorText()
{
    const char* text = dlerror();
    return text ? text : "unknown error";
}

void ClearSymbols(TLibraryId id)
{
    for (const Symbol& symbol : kSymbols)
        if (symbol.library == id)
            symbol.assign(nullptr);
}

// Resolves every symbol of one library into a scratch table and commits only when all were found.
// The first missing one fails the library: a wrong build lacks dozens, and one line says enough.
bool BindSymbols(TLibraryId id, void* handle, const std::string& fileName, std::string& error)
{
    std::vector<std::pair<const Symbol*, void*>> resolved;
    for (const Symbol& symbol : kSymbols) {
        if (symbol.library != id)
            continue;
        // Clears any older error, so that the text read after a failed dlsym belongs to this
        // symbol.
        dlerror();
        void* address = dlsym(handle, symbol.name);
        if (!address) {
            error = Printf("Load function %s@%s error: %s", symbol.name, fileName.c_str(), DlErrorText().c_str());
            // Runs with the loader's mutex_ held, so an OnLog handler must not call back into
            // TLibraryLoader from here.
            TEngineLogger::Instance().Log(nullptr, llError, error);
            return false;
        }
        resolved.emplace_back(&symbol, address);
    }
    for (auto& [symbol, address] : resolved)
        symbol->assign(address);
    return true;
}

}  // namespace

TLibraryLoader& TLibraryLoader::Instance()
{
    static TLibraryLoader loader;
    return loader;
}

void TLibraryLoader::SetFolder(const std::string& folder)
{
    std::lock_guard lock(mutex_);
    folder_ = folder;
}

std::string TLibraryLoader::Folder() const
{
    std::lock_guard lock(mutex_);
    return folder_;
}

std::string TLibraryLoader::LastError() const
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

void TLibraryLoader::SetFileName(TLibraryId id, const std::string& fileName)
{
    std::lock_guard lock(mutex_);
    status_[id].fileNameOverride = fileName;
}

std::string TLibraryLoader::FileName(TLibraryId id) const
{
    std::lock_guard lock(mutex_);
    const std::string& name = status_[id].fileNameOverride;
    return name.empty() ? kLibraries[id].soname : name;
}

std::string TLibraryLoader::LoadedPath(TLibraryId id) const
{
    std::lock_guard lock(mutex_);
    link_map* map = nullptr;
    if (!status_[id].handle || dlinfo(status_[id].handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return {};
    return map->l_name ? map->l_name : "";
}

void TLibraryLoader::SetInstallLogCallback(bool install)
{
    std::lock_guard lock(mutex_);
    installLogCallback_ = install;
}

bool TLibraryLoader::LoadLibrary(TLibraryId id)
{
    std::lock_guard lock(mutex_);
    return LoadLibraryLocked(id);
}

bool TLibraryLoader::LoadLibraryLocked(TLibraryId id)
{
    Status& status = status_[id];
    const LibraryItem& item = kLibraries[id];
    if (status.bound)
        return true;

    const std::string fileName = status.fileNameOverride.empty() ? item.soname : status.fileNameOverride;
    if (!status.handle) {
        std::string folder;
        std::string file = fileName;
        // A path in the override takes the place of folder_: "/opt/av/libx.so" splits into folder
        // "/opt/av/" and file "libx.so". If no regular file is there, only "libx.so" goes to
        // dlopen, which then searches the system's usual places.
        if (auto slash = fileName.rfind('/'); slash != std::string::npos) {
            folder = fileName.substr(0, slash + 1);
            file = fileName.substr(slash + 1);
        } else if (!folder_.empty()) {
            folder = folder_;
            if (folder.back() != '/')
                folder += '/';
        }
        const std::string path = folder + file;
        const bool fromFolder = !folder.empty() && IsRegularFile(path);
        dlerror();
        // RTLD_NOW makes a library with unresolved functions fail here instead of at a later call;
        // RTLD_LOCAL keeps its symbols out of the global lookup.
        status.handle = dlopen(fromFolder ? path.c_str() : file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!status.handle) {
            lastError_ = Printf("Load library %s error: %s", path.c_str(), DlErrorText().c_str());
            return false;
        }
    }

    std::string error;
    status.bound = BindSymbols(id, status.handle, fileName, error);
    if (status.bound && item.version) {
        // FFmpeg packs a version as major << 16 | minor << 8 | micro: 59.37.100 is 3876196, and
        // shifted right by 16 gives 59. The call goes through a pointer that BindSymbols has just
        // set.
        const int major = int(item.version() >> 16);
        if (major != item.expectedMajor) {
            error = Printf("Load library %s error: major version %d, expected %d", fileName.c_str(), major,
                item.expectedMajor);
            // The pointers were already committed, and must be null again before dlclose below can
            // unmap the code they point to.
            ClearSymbols(id);
            status.bound = false;
        }
    }
    if (!status.bound) {
        lastError_ = error;
        dlclose(status.handle);
        status.handle = nullptr;
        return false;
    }

    if (id == libAvUtil && installLogCallback_)
        TEngineLogger::Instance().InstallLibraryCallback();
    if (id == libAvDevice)
        ff::avdevice_register_all();
    return true;
}

bool TLibraryLoader::LoadSet(TLibrarySet set)
{
    std::lock_guard lock(mutex_);
    if (set == 0)
        throw std::logic_error("TLibraryLoader::LoadSet: empty library set");
    // Only libraries this call itself bound go in here, hence the look at bound before each load.
    TLibrarySet loadedHere = 0;
    for (TLibraryId id : kLoadOrder) {
        if (!(set & LibraryBit(id)))
            continue;
        const bool wasLoaded = status_[id].bound;
        if (!LoadLibraryLocked(id)) {
            // Free what this call loaded; libraries another set already uses stay.
            for (TLibraryId undo : kLoadOrder)
                if (loadedHere & LibraryBit(undo))
                    UnloadLibraryLocked(undo);
            return false;
        }
        if (!wasLoaded)
            loadedHere |= LibraryBit(id);
    }
    return true;
}

bool TLibraryLoader::IsLoaded(TLibraryId id) const
{
    std::lock_guard lock(mutex_);
    return status_[id].handle && status_[id].bound;
}

// Takes the lock anew for each library through IsLoaded, since mutex_ is not recursive; the answer
// is therefore no single snapshot. An empty set counts as loaded.
bool TLibraryLoader::IsSetLoaded(TLibrarySet set) const
{
    for (int id = 0; id < LibraryCount; ++id)
        if ((set & LibraryBit(TLibraryId(id))) && !IsLoaded(TLibraryId(id)))
            return false;
    return true;
}

void TLibraryLoader::UnloadLibrary(TLibraryId id)
{
    std::lock_guard lock(mutex_);
    UnloadLibraryLocked(id);
}

void TLibraryLoader::UnloadLibraryLocked(TLibraryId id)
{
    Status& status = status_[id];
    if (status.bound) {
        // Must come before ClearSymbols, which sets both of these pointers to null.
        if (id == libAvUtil)
            ff::av_log_set_callback(ff::av_log_default_callback);
        ClearSymbols(id);
        status.bound = false;
    }
    if (status.handle) {
        dlclose(status.handle);
        status.handle = nullptr;
    }
}

// Goes in reverse load order, so dependents close before what they need. No use count is kept:
// unloading one component's set also unbinds the libraries it shares with the other sets, so those
// must not be in use.
void TLibraryLoader::UnloadSet(TLibrarySet set)
{
    std::lock_guard lock(mutex_);
    for (auto it = std::rbegin(kLoadOrder); it != std::rend(kLoadOrder); ++it)
        if (set & LibraryBit(*it))
            UnloadLibraryLocked(*it);
}

// One mutex for the whole process, created on the first call. It is not recursive, so code that
// holds it must not call anything that locks it again.
std::mutex& CodecLock()
{
    static std::mutex lock;
    return lock;
}
