// Loading of external video-hook modules. Each module file is loaded once per process and stays
// loaded: a hook's Release may run late and modules often keep static state.
#include <dlfcn.h>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "CustomTask.h"
#include "EngineException.h"
#include "VideoHook.h"

namespace {

// Turns a hook string into a loaded module with its entry points looked up and its context
// configured. AddVideoHook splits the string, takes the module's handle from a cache shared by the
// whole process, and appends to videoHooks_ only after the other steps have succeeded, so a
// failure throws with the list unchanged. FreeVideoHooks gives the contexts back to their modules
// and empties the list.
std::mutex modulesMutex;                     // guards modules
std::map<std::string, void*> modules;        // module file -> dlopen handle

// The lock is held across dlopen as well, so two callers with the same file cannot both load it. A
// failed load leaves no entry, and the next call tries again.
void* LoadModule(const std::string& file)
{
    std::lock_guard lock(modulesMutex);
    auto found = modules.find(file);
    if (found != modules.end())
        return found->second;
    // The module's own folder goes first in PATH so that helper programs it starts are found.
    const size_t slash = file.rfind('/');
    if (slash != std::string::npos) {
        const char* path = std::getenv("PATH");
        const std::string newPath = file.substr(0, slash) + (path ? std::string(":") + path : "");
        setenv("PATH", newPath.c_str(), 1);
    }
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle)
        modules[file] = handle;
    return handle;
}

std::vector<std::string> SplitWords(const std::string& value)
{
    // One '|' anywhere makes spaces ordinary text: "a.so|my file" gives two words, "a.so my file"
    // gives three.
    const char separator = value.find('|') != std::string::npos ? '|' : ' ';
    std::vector<std::string> words;
    size_t start = 0;
    // Empty pieces are skipped, so repeated separators add no words; anything after the 254th word
    // is dropped.
    while (start <= value.size() && words.size() < 254) {
        size_t end = value.find(separator, start);
        if (end == std::string::npos)
            end = value.size();
        if (end > start)
            words.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

}  // namespace

void TCustomTask::AddVideoHook(const std::string& value)
{
    const std::vector<std::string> words = SplitWords(value);
    const std::string failure = "Failed to add video hook function: " + value;
    if (words.empty())
        throw EngineException(failure);
    void* handle = LoadModule(words[0]);
    if (!handle) {
        LogF(llError, "%s", dlerror());
        throw EngineException(failure);
    }
    auto hook = std::make_unique<TVideoHook>();
    hook->module = words[0];
    hook->process = reinterpret_cast<TVhookProcess>(dlsym(handle, "Process"));
    hook->release = reinterpret_cast<TVhookRelease>(dlsym(handle, "Release"));
    auto configure = reinterpret_cast<TVhookConfigure>(dlsym(handle, "Configure"));
    if (!hook->process) {
        LogF(llError, "Failed to find Process entrypoint in %s\n", words[0].c_str());
        throw EngineException(failure);
    }
    // Configure may be absent only when there are no arguments to hand it.
    if (!configure && words.size() > 1) {
        LogF(llError, "Failed to find Configure entrypoint in %s\n", words[0].c_str());
        throw EngineException(failure);
    }
    if (configure) {
        std::vector<char*> argv;
        for (const std::string& w : words)
            argv.push_back(const_cast<char*>(w.c_str()));
        // As for main, argv[0] is the module file and the closing null is not counted in argc. The
        // pointers lead into words, which ends with this call, so a module must copy what it
        // keeps.
        argv.push_back(nullptr);
        if (configure(&hook->ctx, int(words.size()), argv.data()) != 0) {
            LogF(llError, "Failed to Configure %s\n", words[0].c_str());
            throw EngineException(failure);
        }
    }
    videoHooks_.push_back(std::move(hook));
}

void TCustomTask::FreeVideoHooks()
{
    for (auto& hook : videoHooks_)
        if (hook->release)
            hook->release(hook->ctx);
    videoHooks_.clear();
}
