// TProfileCatalogue: format.dat's built-in profiles, then the saved profiles of User.ini.
#include "Catalogue.h"

#include "ProfileRules.h"

#include <QFile>

#include "FormatDat.h"
#include "Settings.h"

// Builds one list of profiles in two layers. The parsed and group-sorted built-ins fill the front,
// BuiltinCount marks where they end, and the used User.ini slots are appended behind them. The
// order inside Load matters: a saved slot copies its base from the built-ins by index, and the
// stored defaults are checked against the finished list. LoadCatalogue only adds reading the text
// from disk.
const char* const MissingFilesMessage = "Can not find required files, please reinstall!";

bool TProfileCatalogue::Load(const QString& formatDatText, const TSettings& settings, QString& error)
{
    // Parsed into a local, so a failed parse leaves the catalogue's present content untouched.
    std::vector<TFormat> builtins;
    if (!ParseFormatDat(formatDatText, builtins, error))
        return false;
    if (builtins.empty()) {
        error = QStringLiteral("format.dat holds no profile");
        return false;
    }
    // Sorted before any index is used: the stored Index of a slot and the stored defaults count
    // positions in this order.
    SortAndRenumberGroups(builtins);
    Formats = std::move(builtins);
    BuiltinCount = Count();
    SavedSlotRecords.fill(-1);
    LoadSavedProfiles(settings);
    LoadDefaults(settings);
    return true;
}

void TProfileCatalogue::LoadDefaults(const TSettings& settings)
{
    using ProFilesKeys::DefaultAudio;
    bool oneDefault = false;
    settings.Setup().View([&](const TIniEditor& ini) {
        DefaultProfile = ini.Read(ProFilesKeys::Default);
        DefaultAudioProfile = ini.Read(DefaultAudio);
        oneDefault = !ini.ReadRaw(DefaultAudio.section, DefaultAudio.key);
    });
    // A stored index from an older catalogue must not point past the end.
    if (!IsValidIndex(DefaultProfile))
        DefaultProfile = ProFilesKeys::Default.def;
    // Width 0 marks a sound-only profile.
    const auto soundOnly = [this](int index) { return IsValidIndex(index) && Formats[size_t(index)].Width == 0; };
    // A file written while one default served every file: a sound-only profile there was chosen
    // for a song, and must not turn the next video into sound.
    if (oneDefault && soundOnly(DefaultProfile)) {
        // With a sound-only profile 40 stored as the one default, 40 becomes the audio default and
        // video files go back to the preset default.
        DefaultAudioProfile = DefaultProfile;
        DefaultProfile = ProFilesKeys::Default.def;
    }
    // Also catches an index past the end, as soundOnly tests the range first.
    if (!soundOnly(DefaultAudioProfile))
        DefaultAudioProfile = -1;
}

int TProfileCatalogue::DefaultProfileFor(bool hasVideo) const
{
    // A sound-only file without a default of its own falls back to the general one.
    return !hasVideo && IsValidIndex(DefaultAudioProfile) ? DefaultAudioProfile : DefaultProfile;
}

void TProfileCatalogue::LoadSavedProfiles(const TSettings& settings)
{
    using namespace SaveSlotKeys;
    // All twenty slots in one read of User.ini.
    settings.User().View([&](const TIniEditor& ini) {
        for (int n = 1; n <= SlotCount; ++n) {
            const int index = ini.Read(Index(n));
            if (index == -1)
                continue;
            // Fields that a slot does not store, such as SizeList and Extension, come from this
            // base alone; an Index outside the built-ins leaves them empty.
            TFormat f = index >= 0 && index < BuiltinCount ? Formats[size_t(index)] : TFormat{};
            f.Name = ini.Read(Name(n));
            f.categoryid = ini.Read(categoryid(n));
            f.Width = ini.Read(Width(n));
            f.Height = ini.Read(Height(n));
            f.Video_Bitrate = ini.Read(Video_Bitrate(n));
            f.Frame_Rate = ini.Read(Frame_Rate(n));
            f.Sample_Rate = ini.Read(Sample_Rate(n));
            f.Audio_Bitrate = ini.Read(Audio_Bitrate(n));
            f.Channels = ini.Read(Channels(n));
            f.Interpolation = ini.Read(Interpolation(n));
            f.ResizeStyle = ini.Read(ResizeStyle(n));
            f.Zoom = ini.Read(Zoom(n));
            f.AudioEncoder = ini.Read(AudioEncoder(n));
            f.VideoEncoder = ini.Read(VideoEncoder(n));
            f.Norm = ini.Read(Norm(n));
            f.Formate = ini.Read(Formate(n));
            // Slots written before rate control read as bit rate.
            f.Quality = ini.Read(Quality(n));
            // A quality outside 0 to 51 turns the slot back to bit rate, whatever mode it names.
            const bool quality = ini.Read(RateMode(n)) == int(TRateMode::Quality) && f.Quality >= 0 && f.Quality <= 51;
            f.RateMode = quality ? TRateMode::Quality : TRateMode::Bitrate;
            // Replaces the text copied from the built-in, so it must follow the reads above.
            f.Description = DescribeProfileValues(f);
            Formats.push_back(f);
            SavedSlotRecords[size_t(n - 1)] = Count() - 1;
        }
    });
}

bool LoadCatalogue(TProfileCatalogue& catalogue, const QString& formatDatPath, const TSettings& settings,
                   QString& error)
{
    QFile file(formatDatPath);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QString::fromLatin1(MissingFilesMessage);
        return false;
    }
    return catalogue.Load(QString::fromUtf8(file.readAll()), settings, error);
}
