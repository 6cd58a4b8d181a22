// The profile catalogue: the built-in profiles of format.dat sorted by group, then the saved
// profiles of User.ini (Save_1 .. Save_20), then profiles saved during the run. A profile's
// position is its index; the catalogue only grows, so indices stay valid for the whole run.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

#include "SettingKeys.h"
#include "TFormat.h"

class TSettings;

class TProfileCatalogue {
public:
    std::vector<TFormat> Formats;
    int BuiltinCount = 0;
    int DefaultProfile = 0;         // for a file with video
    int DefaultAudioProfile = -1;   // for a sound-only file; -1: none chosen yet
    // Catalogue index of the record that holds each User.ini slot Save_1 .. Save_20; -1 empty.
    std::array<int, SaveSlotKeys::SlotCount> SavedSlotRecords{};

    TProfileCatalogue() { SavedSlotRecords.fill(-1); }

    int Count() const { return int(Formats.size()); }
    bool IsValidIndex(int index) const { return index >= 0 && index < Count(); }
    bool IsBuiltin(int index) const { return index >= 0 && index < BuiltinCount; }

    // Builds the catalogue from format.dat (the built-in profiles, from text) and the settings.
    // Returns false with a message naming the line when format.dat is malformed or holds no profile.
    bool Load(const QString& formatDatText, const TSettings& settings, QString& error);

    // Appends the saved profiles of User.ini (Save_1 .. Save_20 whose Index is not -1).
    void LoadSavedProfiles(const TSettings& settings);
    // Reads the two default profiles of Setup.ini; one this catalogue does not hold (or an audio
    // default that is no sound-only profile) counts as not chosen.
    void LoadDefaults(const TSettings& settings);
    // The profile a file added next receives: the last one chosen for a file of its kind.
    int DefaultProfileFor(bool hasVideo) const;
};

// Start-up loading: reads format.dat from the program folder. When the file cannot be read the
// error is exactly "Can not find required files, please reinstall!"; a malformed file gives a
// message naming the line.
bool LoadCatalogue(TProfileCatalogue& catalogue, const QString& formatDatPath, const TSettings& settings,
                   QString& error);

// Message for a missing or unreadable program file.
extern const char* const MissingFilesMessage;
