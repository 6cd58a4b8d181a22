// Every key of "Setup.ini" and "User.ini" with its section, type and default. Code reads and
// writes settings through these entries only, so this file is the one list of them.
#pragma once

#include <array>
#include <string>

template <typename T>
struct TSettingKey {
    std::string section;
    std::string key;
    T def;
};
using TIntKey = TSettingKey<int>;
using TBoolKey = TSettingKey<bool>;
using TFloatKey = TSettingKey<double>;
using TTextKey = TSettingKey<const char*>;

// Keys whose default is a folder or file whose place depends on where the program may write
// (TSettings::DefaultPath resolves them).
enum class TPathDefault { OutputFolder, SnapshotFolder, CompleteSound };
struct TPathKey {
    std::string section;
    std::string key;
    TPathDefault def;
};

// "Setup.ini", section Setup.
namespace SetupKeys {
inline const std::string Section = "Setup";
inline const TPathKey OutputDir{Section, "OutputDir", TPathDefault::OutputFolder};
inline const TTextKey Date{Section, "Date", "2010-02-02"};            // "YYYY-MM-DD"
inline const TIntKey Date_count{Section, "Date_count", 0};
inline const TPathKey Snapshot{Section, "Snapshot", TPathDefault::SnapshotFolder};
inline const TPathKey SoundFile{Section, "SoundFile", TPathDefault::CompleteSound};
inline const TIntKey Snapshot_count{Section, "Snapshot_count", 0};
inline const TIntKey Snapshot_format{Section, "Snapshot_format", 0};   // 0 JPEG ... 5 PNG
inline const TIntKey ThreadMode{Section, "ThreadMode", 3};             // 0 idle ... 5 highest
// Conversions a batch runs at once: 0 "Automatic" (from the cores and the encoders), 1 ... 4.
inline const TIntKey SimultaneousConversions{Section, "SimultaneousConversions", 0};
inline const TBoolKey Sound{Section, "Sound", true};
inline const TBoolKey ClipMode{Section, "ClipMode", true};             // true "Accuracy", false "Speed"
inline const TBoolKey Update{Section, "Update", true};
inline const TIntKey Autoupdate{Section, "Autoupdate", 1};             // 0 day, 1 week, 2 month
// The folder the add dialogs last added from; empty: they start in the user's videos folder.
inline const TTextKey AddFolder{Section, "AddFolder", ""};
}  // namespace SetupKeys

// "Setup.ini", section ProFiles.
namespace ProFilesKeys {
inline const std::string Section = "ProFiles";
// The profile a file added next receives, the last one chosen for a file of its kind: Default
// for a file with video, DefaultAudio for a sound-only one (-1: none chosen yet, so Default
// where it fits, as before the key existed).
inline const TIntKey Default{Section, "Default", 0};
inline const TIntKey DefaultAudio{Section, "DefaultAudio", -1};
constexpr int RecentCount = 10;
// Recent_1 (newest) ... Recent_10; -1 marks an empty place.
inline TIntKey Recent(int n) { return {Section, "Recent_" + std::to_string(n), -1}; }
}  // namespace ProFilesKeys

// "Setup.ini", section LastClick.
namespace LastClickKeys {
inline const std::string Section = "LastClick";
inline const TTextKey Root{Section, "Root", ""};                        // "R0" ... "R4"
inline const TIntKey Subitem{Section, "Subitem", -1};
}  // namespace LastClickKeys

// "User.ini", sections Save_1 (newest) ... Save_20: one saved profile each, keys in this order.
namespace SaveSlotKeys {
constexpr int SlotCount = 20;
inline std::string Section(int slot) { return "Save_" + std::to_string(slot); }
// The keys of one slot in their order; a slot moves down as these texts.
inline constexpr std::array<const char*, 19> Names = {
    "Index", "Name", "categoryid", "Width", "Height", "Video_Bitrate", "Frame_Rate", "Sample_Rate",
    "Audio_Bitrate", "Channels", "Interpolation", "ResizeStyle", "Zoom", "AudioEncoder", "VideoEncoder",
    "Norm", "Formate", "RateMode", "Quality"};
// Text keys read as empty when absent, the others as -1.
inline bool IsTextKey(const std::string& name)
{
    return name == "Name" || name == "AudioEncoder" || name == "VideoEncoder";
}
inline TIntKey Index(int slot) { return {Section(slot), "Index", -1}; }  // -1: empty slot
inline TTextKey Name(int slot) { return {Section(slot), "Name", ""}; }
inline TIntKey categoryid(int slot) { return {Section(slot), "categoryid", -1}; }
inline TIntKey Width(int slot) { return {Section(slot), "Width", -1}; }
inline TIntKey Height(int slot) { return {Section(slot), "Height", -1}; }
inline TIntKey Video_Bitrate(int slot) { return {Section(slot), "Video_Bitrate", -1}; }
inline TFloatKey Frame_Rate(int slot) { return {Section(slot), "Frame_Rate", -1.0}; }
inline TIntKey Sample_Rate(int slot) { return {Section(slot), "Sample_Rate", -1}; }
inline TIntKey Audio_Bitrate(int slot) { return {Section(slot), "Audio_Bitrate", -1}; }
inline TIntKey Channels(int slot) { return {Section(slot), "Channels", -1}; }
inline TIntKey Interpolation(int slot) { return {Section(slot), "Interpolation", -1}; }
inline TIntKey ResizeStyle(int slot) { return {Section(slot), "ResizeStyle", -1}; }
inline TIntKey Zoom(int slot) { return {Section(slot), "Zoom", -1}; }
inline TTextKey AudioEncoder(int slot) { return {Section(slot), "AudioEncoder", ""}; }
inline TTextKey VideoEncoder(int slot) { return {Section(slot), "VideoEncoder", ""}; }
inline TIntKey Norm(int slot) { return {Section(slot), "Norm", -1}; }
inline TIntKey Formate(int slot) { return {Section(slot), "Formate", -1}; }
// Rate control: 0 bit rate (also when absent), 1 quality (its RF in Quality).
inline TIntKey RateMode(int slot) { return {Section(slot), "RateMode", 0}; }
inline TIntKey Quality(int slot) { return {Section(slot), "Quality", 23}; }
constexpr int SavedCategory = 4;  // categoryid written for saved profiles
}  // namespace SaveSlotKeys
