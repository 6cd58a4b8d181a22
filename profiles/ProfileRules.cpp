// Profile rules without a window: copying into entries, Recent, snapshots, box texts, Save As.
#include "ProfileRules.h"

#include <cmath>

#include "Catalogue.h"
#include "ProfileText.h"
#include "RateControl.h"
#include "Settings.h"

// Carries conversion values between profiles, queue entries, dialog texts and saved slots, with no
// window involved. An entry without video accepts only a profile whose width is 0, which is how an
// audio profile is told apart here. TEntrySnapshot is the common form: it is filled from an entry
// or a profile and written back by RestoreSnapshot. The Apply functions turn box texts into
// numbers, while ComputeEntryFill goes the other way and prepares items and selections for the
// boxes. SaveProfileAs stores an entry's values both in the user settings and as a new catalogue
// record, keeping the two in step.
bool ProfileFitsEntry(const TTree& entry, const TFormat& profile)
{
    return entry.HasVideo || profile.Width == 0;
}

// The estimate is made after the values are in place, because it is computed from the entry.
void CopyProfileToEntry(TTree& e, const TFormat& p, int index)
{
    e.ProfileIndex = index;
    e.ProfileText = p.Name;
    e.Variant = p.Variant;
    e.Extension = p.Extension;
    RestoreSnapshot(e, ProfileValues(p));
    e.EstimateText = EntryEstimate(e, e.Duration);
    e.SetState(TEntryState::Ready);
}

// The values are matched by position, so their order must follow the members of TEntrySnapshot. A
// new member also has to be added to ProfileValues and RestoreSnapshot.
TEntrySnapshot TakeSnapshot(const TTree& e)
{
    return {e.Width, e.Height, e.Video_Bitrate, e.Frame_Rate, e.Sample_Rate, e.Audio_Bitrate, e.Channels,
            e.Interpolation, e.ResizeStyle, e.Zoom, e.AudioEncoder, e.VideoEncoder, e.Norm, e.Formate,
            e.RateMode, e.Quality, e.TargetBytes};
}

// A profile has no size target, so TargetBytes keeps its default here, and copying a profile to an
// entry thereby resets an earlier target.
TEntrySnapshot ProfileValues(const TFormat& p)
{
    return {p.Width, p.Height, p.Video_Bitrate, p.Frame_Rate, p.Sample_Rate, p.Audio_Bitrate, p.Channels,
            p.Interpolation, p.ResizeStyle, p.Zoom, p.AudioEncoder, p.VideoEncoder, p.Norm, p.Formate,
            p.RateMode, p.Quality};
}

void RestoreSnapshot(TTree& e, const TEntrySnapshot& v)
{
    e.Width = v.Width;
    e.Height = v.Height;
    e.Video_Bitrate = v.Video_Bitrate;
    e.Frame_Rate = v.Frame_Rate;
    e.Sample_Rate = v.Sample_Rate;
    e.Audio_Bitrate = v.Audio_Bitrate;
    e.Channels = v.Channels;
    e.Interpolation = v.Interpolation;
    e.ResizeStyle = v.ResizeStyle;
    e.Zoom = v.Zoom;
    e.AudioEncoder = v.AudioEncoder;
    e.VideoEncoder = v.VideoEncoder;
    e.Norm = v.Norm;
    e.Formate = v.Formate;
    e.RateMode = v.RateMode;
    e.Quality = v.Quality;
    e.TargetBytes = v.TargetBytes;
}

// Puts a in front and blanks its old place with -1 instead of closing the gap: 5, 3 with a = 3
// becomes 3, 5, -1. The last place drops out. Reading from the untouched list keeps the steps
// independent of each other.
TRecentList ShiftRecent(const TRecentList& recent, int a)
{
    TRecentList shifted = recent;
    for (int k = ProFilesKeys::RecentCount - 1; k >= 1; --k)
        shifted[size_t(k)] = recent[size_t(k - 1)] == a ? -1 : recent[size_t(k - 1)];
    shifted[0] = a;
    return shifted;
}

// "640*480" sets both sides. A side that does not parse keeps its value, and a text with neither
// form changes nothing. Numbers are applied after "Keep Original", so they win if a text has both.
void ApplyResolutionText(TTree& e, const QString& t)
{
    if (t.contains(QLatin1String("Keep Original"))) {
        // The source's own size, whatever it turns out to be (an unknown size stays unknown).
        e.Width = e.SourceWidth > 0 ? e.SourceWidth : KeepOriginal;
        e.Height = e.SourceHeight > 0 ? e.SourceHeight : KeepOriginal;
    }
    const int star = t.indexOf(QLatin1Char('*'));
    if (star >= 0) {
        if (auto w = ParseInteger(t.left(star)))
            e.Width = qint32(*w);
        if (auto h = ParseInteger(t.mid(star + 1)))
            e.Height = qint32(*h);
    }
}

namespace {
QString BeforeFirstBlank(const QString& t)
{
    const int blank = t.indexOf(QLatin1Char(' '));
    return blank < 0 ? t : t.left(blank);
}
}  // namespace

// "1500 kbps" is stored as 1500000. Text without a readable number falls back to the entry's
// present rate in whole kbps.
void ApplyVideoBitrateText(TTree& e, const QString& text)
{
    const qint64 kbps = ParseInteger(BeforeFirstBlank(text)).value_or(e.Video_Bitrate / 1000);
    e.Video_Bitrate = kbps * 1000;
}

// Accepts fractions, unlike the video rate: 12.2 becomes 12200. The product is rounded because a
// decimal fraction may not be exact in binary.
void ApplyAudioBitrateText(TTree& e, const QString& text)
{
    const double kbps = ParseNumber(BeforeFirstBlank(text)).value_or(double(e.Audio_Bitrate) / 1000.0);
    e.Audio_Bitrate = qint64(std::nearbyint(kbps * 1000.0));  // default rounding mode: halves to even
}

// Strips the unit from a box text, so "44100 Hz" gives "44100". A text of digits alone comes back
// whole.
QString CutAtUnit(const QString& t)
{
    for (int i = 0; i < t.size(); ++i) {
        // A decimal comma belongs to the number too ("23,976 fps" in the user's own form).
        if (!t[i].isDigit() && t[i] != QLatin1Char('.') && t[i] != QLatin1Char(',')) {
            if (i != t.size() - 1)
                return t.left(i);
            break;
        }
    }
    return t;
}

// Numbers that cannot be read leave the entry's value as it was, except the volume, which becomes
// -1. The estimate is last so that it sees the new values.
void ApplyDialogTexts(TTree& e, const TDialogTexts& t)
{
    e.VideoEncoder = t.VideoEncoder;
    if (t.FrameRate.contains(QLatin1String("Keep Original")))
        e.Frame_Rate = 0;  // no rate given: the source's own
    else if (auto rate = ParseNumber(CutAtUnit(t.FrameRate)))
        e.Frame_Rate = *rate;
    e.AspectRatio = t.AspectRatio;
    if (auto norm = ParseInteger(t.Norm))
        e.Norm = qint32(*norm);
    e.AudioEncoder = t.AudioEncoder;
    if (auto rate = ParseInteger(CutAtUnit(t.SampleRate)))
        e.Sample_Rate = *rate;
    // The first character is the count, as in "2 Channels Stereo". isDigit also accepts digits of
    // other scripts, so the range check limits this to ASCII.
    if (!t.Channels.isEmpty() && t.Channels[0].isDigit() && t.Channels[0].unicode() < 128)
        e.Channels = t.Channels[0].digitValue();
    e.Volume = qint32(ParseInteger(t.Volume).value_or(-1));
    e.SetState(TEntryState::Ready);
    e.EstimateText = EntryEstimate(e, e.Duration);
}

// Each text starts with the count, which ApplyDialogTexts reads back from the first character.
QString ChannelItemText(int channels)
{
    switch (channels) {
    case 1: return QStringLiteral("1 Channel Mono");
    case 2: return QStringLiteral("2 Channels Stereo");
    case 6: return QStringLiteral("6 Channels");
    default: return QString::number(channels);
    }
}

namespace {
// The user's number form first; lists in format.dat use a dot, so that form is tried next.
QStringList NumberCandidates(double value, const QString& unit)
{
    // With a decimal comma, 23.976 gives "23,976 fps" and then "23.976 fps"; with a decimal point
    // both forms agree and one is kept.
    QStringList texts{ShortFloatText(value) + unit};
    const QString dotted = ShortFloatText(value, QLocale::c()) + unit;
    if (!texts.contains(dotted))
        texts << dotted;
    return texts;
}

// Writes "Default" back through both references, so filling the boxes also changes the profile's
// empty list and the entry's empty encoder.
TBoxFill EncoderFill(QString& list, QString& encoder)
{
    if (list.isEmpty())
        list = QStringLiteral("Default");
    if (encoder.isEmpty())
        encoder = QStringLiteral("Default");
    return {SplitListText(list), {encoder}, false};
}
}  // namespace

// Returns the list's own wording where there is one, so that the selection matches an existing
// item.
QString KeepOriginalItem(const QStringList& items)
{
    for (const QString& item : items)
        if (item.contains(QLatin1String("Keep Original")))
            return item;
    return QStringLiteral("Keep Original");
}

TEntryFill ComputeEntryFill(TTree& e, TFormat& p, bool forceVideo)
{
    TEntryFill fill;
    fill.Video = forceVideo || p.Width != 0;
    if (fill.Video) {
        const QStringList sizes = SplitListText(p.SizeList);
        fill.Resolution = {sizes, {QStringLiteral("%1*%2").arg(e.Width).arg(e.Height)}, true};
        // The original size is put first when a side is still unknown or the entry has exactly its
        // source's size. For a 1920*1080 source left unchanged, the choices are the "Keep
        // Original" item and then "1920*1080".
        if (e.Width == KeepOriginal || e.Height == KeepOriginal ||
            (e.Width == e.SourceWidth && e.Height == e.SourceHeight && e.Width > 0))
            fill.Resolution.Select.prepend(KeepOriginalItem(sizes));
        fill.VideoBitrate = {VideoRateItems(p.VideoBitrateList), {VideoRateSelection(e)}, false};
        // A typed size target is an item of its own: a box without it would show nothing.
        if (!fill.VideoBitrate.Items.contains(fill.VideoBitrate.Select.front()) && e.RateMode == TRateMode::Size)
            fill.VideoBitrate.Items << fill.VideoBitrate.Select.front();
        // Added after a possible size target, so it stays the last item.
        fill.VideoBitrate.Items << QString::fromLatin1(OtherSizeItem);
        const QStringList rates = SplitListText(p.FrameRateList);
        fill.FrameRate = {rates, NumberCandidates(e.Frame_Rate, QStringLiteral(" fps")), false};
        // No rate means the source's own, the same meaning ApplyDialogTexts gives to 0, so a "0
        // fps" choice is replaced.
        if (e.Frame_Rate <= 0)
            fill.FrameRate.Select = {KeepOriginalItem(rates)};
        fill.VideoEncoder = EncoderFill(p.VideoEnclist, e.VideoEncoder);
    }
    fill.AudioBitrate = {SplitListText(p.AudioBitrateList),
                         NumberCandidates(double(e.Audio_Bitrate) / 1000.0, QStringLiteral(" kbps")), false};
    fill.SampleRate = {SplitListText(p.SampleRateList), {QStringLiteral("%1 Hz").arg(e.Sample_Rate)}, false};
    fill.Channels = {SplitListText(p.ChannelList), {ChannelItemText(e.Channels)}, false};
    fill.AudioEncoder = EncoderFill(p.AudioEnclist, e.AudioEncoder);
    return fill;
}

// One row for the name plus one per 63 characters begun, 17 pixels each, and 10 more: length 0
// gives 27, 63 gives 44 and 64 gives 61.
int SubmenuItemHeight(int descriptionLength)
{
    const int lines = (descriptionLength + 62) / 63;  // ceiling of len / 63
    return 17 * (lines + 1) + 10;
}

QString DescribeProfileValues(const TFormat& p)
{
    // The blank belongs to the name, so a missing or "Default" encoder leaves no double blank:
    // "video 1500 kbps".
    const auto encoder = [](const QString& name) {
        return name.isEmpty() || name.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0
            ? QString()
            : QStringLiteral(" ") + name;
    };
    QStringList parts;
    if (p.Width == 0 && p.Height == 0) {
        parts << QStringLiteral("Audio only");
    } else {
        parts << (p.Width > 0 && p.Height > 0 ? QStringLiteral("%1x%2").arg(p.Width).arg(p.Height)
                                              : QStringLiteral("Original size"));
        parts << (p.Frame_Rate > 0 ? ShortFloatText(p.Frame_Rate) + QStringLiteral(" fps")
                                   : QStringLiteral("original frame rate"));
        const QString rate = p.RateMode == TRateMode::Quality ? QualityText(p.Quality)
                                                              : QStringLiteral("%1 kbps").arg(p.Video_Bitrate / 1000);
        // Passing both texts in one call keeps a percent sign in the encoder name from being taken
        // for a place marker.
        parts << QStringLiteral("video%1 %2").arg(encoder(p.VideoEncoder), rate);
    }
    QString sound = QStringLiteral("sound%1 %2 kbps").arg(encoder(p.AudioEncoder)).arg(ShortFloatText(double(p.Audio_Bitrate) / 1000.0));
    if (p.Sample_Rate > 0)
        sound += QStringLiteral(", %1 Hz").arg(p.Sample_Rate);
    if (p.Channels > 0)
        sound += QStringLiteral(", ") + ChannelItemText(p.Channels);
    parts << sound;
    return parts.join(QStringLiteral(", "));
}

// An empty result means the name can be used. Names go into an INI file, where a line break would
// end the value.
QString ProfileNameProblem(const QString& name)
{
    if (name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')))
        return QStringLiteral("A profile name must be a single line: please remove the line break.");
    return {};
}

// Returns the new record's index, or -1 for an unusable name, before anything has been changed.
int SaveProfileAs(const TSettings& settings, TProfileCatalogue& catalogue, const TTree& e, const QString& name)
{
    using namespace SaveSlotKeys;
    if (!ProfileNameProblem(name).isEmpty())
        return -1;
    settings.User().Edit([&](TIniEditor& ini) {
        // Slots move down one place with their texts unchanged; the old Save_20 is overwritten.
        for (int n = SlotCount - 1; n >= 1; --n) {
            // Copies from the last slot backwards; going upwards would overwrite each slot before
            // it was copied and spread slot 1 over all. Raw text is used so that nothing is
            // reformatted.
            for (const char* key : Names) {
                // A missing key is still written, or the target slot would keep its former value.
                // -1 is also what marks a slot as empty in RebuildUserDefined.
                const QString absent = IsTextKey(key) ? QString() : QStringLiteral("-1");
                ini.SetString(Section(n + 1), key, ini.ReadRaw(Section(n), key).value_or(absent));
            }
        }
        ini.Set(Index(1), e.ProfileIndex);
        ini.Set(Name(1), name);
        ini.Set(categoryid(1), int(pgUserDefined));
        ini.Set(Width(1), e.Width);
        ini.Set(Height(1), e.Height);
        ini.Set(Video_Bitrate(1), qint32(e.Video_Bitrate));
        ini.Set(Frame_Rate(1), e.Frame_Rate);
        ini.Set(Sample_Rate(1), qint32(e.Sample_Rate));
        ini.Set(Audio_Bitrate(1), qint32(e.Audio_Bitrate));
        ini.Set(Channels(1), e.Channels);
        ini.Set(Interpolation(1), e.Interpolation);
        ini.Set(ResizeStyle(1), e.ResizeStyle);
        ini.Set(Zoom(1), e.Zoom);
        ini.Set(AudioEncoder(1), e.AudioEncoder);
        ini.Set(VideoEncoder(1), e.VideoEncoder);
        ini.Set(Norm(1), e.Norm);
        ini.Set(Formate(1), e.Formate);
        ini.Set(RateMode(1), qint32(e.RateMode));
        ini.Set(Quality(1), e.Quality);
    });

    // Starts from the entry's profile so that the fields not set below, such as the icon and the
    // box lists, carry over. An invalid index starts from a blank record.
    TFormat record = catalogue.IsValidIndex(e.ProfileIndex) ? catalogue.Formats[size_t(e.ProfileIndex)] : TFormat{};
    record.Name = name;
    record.categoryid = pgUserDefined;
    const TEntrySnapshot v = TakeSnapshot(e);
    record.Width = v.Width;
    record.Height = v.Height;
    record.Video_Bitrate = v.Video_Bitrate;
    record.Frame_Rate = v.Frame_Rate;
    record.Sample_Rate = v.Sample_Rate;
    record.Audio_Bitrate = v.Audio_Bitrate;
    record.Channels = v.Channels;
    record.Interpolation = v.Interpolation;
    record.ResizeStyle = v.ResizeStyle;
    record.Zoom = v.Zoom;
    record.AudioEncoder = v.AudioEncoder;
    record.VideoEncoder = v.VideoEncoder;
    record.Norm = v.Norm;
    record.Formate = v.Formate;
    record.RateMode = v.RateMode;
    record.Quality = v.Quality;
    record.Description = DescribeProfileValues(record);  // its own values, not its template's
    // Appended at the end, so the indexes held by menu items and saved slots keep pointing at the
    // same records.
    catalogue.Formats.push_back(record);
    const int index = catalogue.Count() - 1;
    // The same shift as in the settings, again from the end, so that element n - 1 still belongs
    // to slot n.
    for (int n = SaveSlotKeys::SlotCount - 1; n >= 1; --n)
        catalogue.SavedSlotRecords[size_t(n)] = catalogue.SavedSlotRecords[size_t(n - 1)];
    catalogue.SavedSlotRecords[0] = index;
    return index;
}
