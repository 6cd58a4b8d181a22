// The one table of TTree's fields by name. The list file writes and reads through it and the tests
// compare records through it, so a field added to TTree is either here or a compile error.
#pragma once

#include <cstddef>
#include <type_traits>

#include "TTree.h"

namespace treefields {

// Counts an aggregate's members: the largest N for which T{any, ..., any} compiles.
struct AnyValue {
    // Stands in for a member of whatever type the braces ask for. It needs no body because it is
    // used only inside a requires expression, which is checked and never run.
    template <class T>
    operator T() const;
};

// Tells whether T accepts as many initialisers as there are indices. The index values don't
// matter, only how many there are: void(I) drops each one and leaves an AnyValue in its place.
template <class T, std::size_t... I>
constexpr bool BracesWith(std::index_sequence<I...>)
{
    // T has to stay a template parameter here: too many initialisers then make the expression
    // false, where a fixed type would stop the build.
    return requires { T{(void(I), AnyValue{})...}; };
}

// Tries one more initialiser at each step and returns the last number that fitted. For a struct of
// three ints, 1, 2 and 3 compile and 4 does not, so the result is 3. A raw array member would
// count once per element, since nothing converts to an array.
template <class T, std::size_t N = 0>
constexpr std::size_t MemberCount()
{
    // It must be if constexpr: the branch not taken is not instantiated, which is what ends the
    // recursion.
    if constexpr (!BracesWith<T>(std::make_index_sequence<N + 1>{}))
        return N;
    else
        return MemberCount<T, N + 1>();
}

}  // namespace treefields

// Calls visit(name, &TTree::Field) for every field. Names are the file's
// keys: never rename one, add new ones at the end.
template <class Visitor>
constexpr void ForEachTreeField(Visitor&& visit)
{
    // The key and the member pointer are separate, so a member renamed in TTree needs only its
    // pointer changed here while the string stays. The visitor must accept the pointer type of
    // every field, as a lambda with an auto parameter does.
    visit("Kind", &TTree::Kind);
    visit("FilePath", &TTree::FilePath);
    visit("ItemText", &TTree::ItemText);
    visit("EntryId", &TTree::EntryId);
    visit("DurationText", &TTree::DurationText);
    visit("SizeText", &TTree::SizeText);
    visit("ProfileText", &TTree::ProfileText);
    visit("EstimateText", &TTree::EstimateText);
    visit("State", &TTree::State);
    visit("StateReason", &TTree::StateReason);
    visit("NamePath", &TTree::NamePath);
    visit("Duration", &TTree::Duration);
    visit("ProfileIndex", &TTree::ProfileIndex);
    visit("HasAudio", &TTree::HasAudio);
    visit("HasVideo", &TTree::HasVideo);
    visit("SourceWidth", &TTree::SourceWidth);
    visit("SourceHeight", &TTree::SourceHeight);
    visit("Variant", &TTree::Variant);
    visit("Extension", &TTree::Extension);
    visit("Width", &TTree::Width);
    visit("Height", &TTree::Height);
    visit("AspectRatio", &TTree::AspectRatio);
    visit("Video_Bitrate", &TTree::Video_Bitrate);
    visit("Frame_Rate", &TTree::Frame_Rate);
    visit("Sample_Rate", &TTree::Sample_Rate);
    visit("Audio_Bitrate", &TTree::Audio_Bitrate);
    visit("Channels", &TTree::Channels);
    visit("Interpolation", &TTree::Interpolation);
    visit("ResizeStyle", &TTree::ResizeStyle);
    visit("Zoom", &TTree::Zoom);
    visit("AudioEncoder", &TTree::AudioEncoder);
    visit("VideoEncoder", &TTree::VideoEncoder);
    visit("Norm", &TTree::Norm);
    visit("Volume", &TTree::Volume);
    // The spelling is part of the file's format, so the key stays as it is even if the member is
    // renamed.
    visit("Formate", &TTree::Formate);
    visit("EffectsOn", &TTree::EffectsOn);
    visit("EffectWholeFrame", &TTree::EffectWholeFrame);
    visit("EffectArea", &TTree::EffectArea);
    visit("EffectBand", &TTree::EffectBand);
    visit("Brightness", &TTree::Brightness);
    visit("Mosaic", &TTree::Mosaic);
    visit("Contrast", &TTree::Contrast);
    visit("Saturation", &TTree::Saturation);
    visit("Blur", &TTree::Blur);
    visit("Sharpen", &TTree::Sharpen);
    visit("Emboss", &TTree::Emboss);
    visit("Noise", &TTree::Noise);
    visit("OldFilm", &TTree::OldFilm);
    visit("Red", &TTree::Red);
    visit("Green", &TTree::Green);
    visit("Blue", &TTree::Blue);
    visit("MergeGroup", &TTree::MergeGroup);
    visit("ClipOn", &TTree::ClipOn);
    visit("ClipStart", &TTree::ClipStart);
    visit("ClipEnd", &TTree::ClipEnd);
    visit("CropOn", &TTree::CropOn);
    visit("CropBand", &TTree::CropBand);
    visit("CropArea", &TTree::CropArea);
    visit("CropLeft", &TTree::CropLeft);
    visit("CropRight", &TTree::CropRight);
    visit("CropTop", &TTree::CropTop);
    visit("CropBottom", &TTree::CropBottom);
    visit("LastPercent", &TTree::LastPercent);
    visit("InterruptCount", &TTree::InterruptCount);
    visit("TrackChoice", &TTree::TrackChoice);
    visit("SubtitleFiles", &TTree::SubtitleFiles);
    visit("RateMode", &TTree::RateMode);
    visit("Quality", &TTree::Quality);
    visit("BurnSubtitle", &TTree::BurnSubtitle);
    visit("KeepOriginalQuality", &TTree::KeepOriginalQuality);
    visit("TargetBytes", &TTree::TargetBytes);
}

namespace treefields {
// Counts the table by running it at compile time with a visitor that ignores both arguments; no
// TTree object is needed.
constexpr std::size_t TableSize()
{
    std::size_t n = 0;
    ForEachTreeField([&n](const char*, auto) { ++n; });
    return n;
}
}  // namespace treefields

// Only totals are compared, so list each field exactly once. With the 71 entries above, a 72nd
// member in TTree gives 71 against 72 and the build stops.
static_assert(treefields::TableSize() == treefields::MemberCount<TTree>(),
    "a TTree field is missing from ForEachTreeField: the kept list would lose it");
