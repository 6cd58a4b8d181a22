// Apply option: a name of the engine's option table (OptionTable.cpp) applies its row; any other
// name goes to the libraries' option tables (LibraryOptions.cpp).
#include "CustomTask.h"
#include "EngineException.h"
#include "LibraryOptions.h"
#include "OptionTable.h"
#include "OptionValues.h"

void TCustomTask::ApplyOption(const std::string& name, const std::string& value)
{
    if (const TOptionRow* row = TEngineOptions::Find(name))
        row->apply(TOptionCall{*this, opt_, name, value});
    else
        ApplyLibraryOption(name, value);
}

void TCustomTask::ApplyLibraryOption(const std::string& name, const std::string& value)
{
    if (name.empty() || value.empty())
        return;
    bool applied = true;
    if (!Lib().Set(name, value, &applied)) {
        // A name no library knows is ignored (a preset or profile line may carry one for another
        // library version); the log says so, so that a typing error does not pass unseen.
        if (name != "threads")
            Log(llWarning, "Option '" + name + "' is not known to the media libraries: ignored");
        return;
    }
    // The libraries' debug flags print at their debug level: this task's log shows it.
    if (Lib().Codec(0)->debug || Lib().Format()->debug)
        opt_.logLevel = llDebug;
}

void TCustomTask::SetCrop(const std::string& name, const std::string& value)
{
    const int pixels = optval::ToInt(value);
    if (pixels < 0)
        return;
    const bool vertical = name == "croptop" || name == "cropbottom";
    if (vertical) {
        if (pixels >= opt_.frameHeight)
            throw EngineException("Vertical crop dimensions are outside the range of the original image.\n"
                                  "Remember to crop first and scale second.");
        (name == "croptop" ? opt_.cropTop : opt_.cropBottom) = pixels;
        opt_.frameHeight -= pixels;
    } else {
        if (pixels >= opt_.frameWidth)
            throw EngineException("Horizontal crop dimensions are outside the range of the original image.\n"
                                  "Remember to crop first and scale second.");
        (name == "cropleft" ? opt_.cropLeft : opt_.cropRight) = pixels;
        opt_.frameWidth -= pixels;
    }
}

void TCustomTask::MapOption(const std::string& value)
{
    TStreamMap m;
    char* p = nullptr;
    m.file = int(std::strtol(value.c_str(), &p, 0));
    if (*p)
        ++p;
    m.stream = int(std::strtol(p, &p, 0));
    if (*p) {
        ++p;
        m.syncFile = int(std::strtol(p, &p, 0));
        if (*p)
            ++p;
        m.syncStream = int(std::strtol(p, &p, 0));
    } else {
        m.syncFile = m.file;
        m.syncStream = m.stream;
    }
    opt_.streamMaps.push_back(m);
}

void TCustomTask::TracksOption(const std::string& value)
{
    // "all", or stream numbers of the first input separated by commas.
    if (value != "all") {
        const char* p = value.c_str();
        do {
            char* end = nullptr;
            const long n = std::strtol(p, &end, 10);
            if (end == p || n < 0 || (*end && *end != ','))
                throw EngineException("Invalid track list '" + value + "': all, or stream numbers such as 1,3");
            p = *end ? end + 1 : end;
        } while (*p);
    }
    opt_.tracks = value;
}

void TCustomTask::AddBitstreamFilter(TKindOptions& kind, const std::string& value)
{
    const size_t eq = value.find('=');
    const std::string filterName = (eq == std::string::npos || eq == 0) ? value : value.substr(0, eq);
    if (!ff::av_bsf_get_by_name(filterName.c_str()))
        throw EngineException("Unknown bitstream filter " + filterName);
    kind.bitstreamFilters.push_back(value);
}
