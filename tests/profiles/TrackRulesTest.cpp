// Track choices and the profile's track rule, over stream lists shaped like real files.
#include <gtest/gtest.h>

#include "TrackRules.h"

namespace {

// Checks how a selection of tracks becomes text and is read back, and how a profile's rule yields
// the same kind of text for a new entry. S builds one stream, filling codec and channels from its
// kind, and the tests pass lists of such streams to the functions under test. A choice is a
// comma-separated list of stream indexes; empty text stands for every track, and "0", the film's
// video, for the picture alone. The stream lists are constant, so the tests do not depend on each
// other's order.
TStreamEntry S(int index, TStreamKind kind, const char* language = "", bool isDefault = false)
{
    TStreamEntry s;
    s.Index = index;
    s.Kind = kind;
    s.Language = language;
    s.CodecName = kind == TStreamKind::Audio ? "aac" : kind == TStreamKind::Subtitle ? "subrip" : "h264";
    s.Channels = kind == TStreamKind::Audio ? 2 : 0;
    s.Default = isDefault;
    return s;
}

constexpr auto V = TStreamKind::Video;
constexpr auto A = TStreamKind::Audio;
constexpr auto T = TStreamKind::Subtitle;

// A film: video, English and German sound (German the default), then English, German and French
// subtitles.
const std::vector<TStreamEntry> kFilm = {S(0, V), S(1, A, "eng"), S(2, A, "ger", true), S(3, T, "eng"),
                                         S(4, T, "ger"), S(5, T, "fre")};
// A song: one stream of sound, no picture.
const std::vector<TStreamEntry> kSong = {S(0, A, "eng")};

}  // namespace

// The film has five tracks beside its video, so ticks 1 to 5 cover everything and give the empty
// text. With no ticks the song gives that same text, so it still keeps its sound.
TEST(TrackRules, ChoiceFromTicks)
{
    struct Case {
        const char* what;
        std::vector<TStreamEntry> streams;
        QList<int> ticked;
        QString choice;
    } cases[] = {
        {"every track ticked is the empty choice", kFilm, {1, 2, 3, 4, 5}, ""},
        {"some ticked keep their numbers in the source's order", kFilm, {4, 1}, "1,4"},
        {"the video's number never enters a choice of tracks", kFilm, {0, 2}, "2"},
        {"nothing ticked keeps the picture only", kFilm, {}, "0"},
        {"a song with nothing ticked has no choice that keeps nothing", kSong, {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChoiceFromTicks(c.streams, c.ticked), c.choice) << c.what;
}

// Unlike ticks, a written choice keeps its own order: "2,1,5" stays 2, 1, 5. In "1, 1,9,x,3" the
// second 1 is a repeat despite its space, 9 is no stream of the film and x is no number, which
// leaves 1 and 3.
TEST(TrackRules, ChosenTracksReadsTheChoiceBack)
{
    struct Case {
        QString choice;
        QList<int> chosen;
    } cases[] = {
        {"", {1, 2, 3, 4, 5}},
        {"all", {1, 2, 3, 4, 5}},
        {"2,1,5", {2, 1, 5}},
        {"0", {}},              // the picture only
        {"1, 1,9,x,3", {1, 3}}, // repeats, streams the file lacks and junk are left out
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChosenTracks(c.choice, kFilm), c.chosen) << c.choice.toStdString();
    // Ticks written by the dialog come back as the same ticks.
    EXPECT_EQ(ChosenTracks(ChoiceFromTicks(kFilm, {2, 5}), kFilm), (QList<int>{2, 5}));
}

TEST(TrackRules, RuleTexts)
{
    struct Case {
        QString text;
        bool valid;
        TTrackRule rule;
    } cases[] = {
        {"all", true, {}},
        {" First ", true, {TTrackRule::FirstOnly, {}}},
        {"languages: ger, eng", true, {TTrackRule::Languages, {"ger", "eng"}}},
        {"Languages:ENG,eng,fre", true, {TTrackRule::Languages, {"eng", "fre"}}},
        {"languages:", false, {}},
        {"languages: en gb", false, {}},
        {"some", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // Starts from a value that no row expects. A refused text must leave it untouched, and an
        // accepted one must clear the old "x" as well as set the kind.
        TTrackRule rule{TTrackRule::FirstOnly, {"x"}};
        const TTrackRule before = rule;
        EXPECT_EQ(ParseTrackRule(c.text, rule), c.valid) << c.text.toStdString();
        EXPECT_EQ(rule, c.valid ? c.rule : before) << c.text.toStdString();
        // Compares rules rather than texts, since "Languages:ENG,eng,fre" is normalised to eng and
        // fre and need not be written back as it was typed.
        if (c.valid) {
            TTrackRule back;
            EXPECT_TRUE(ParseTrackRule(TrackRuleText(rule), back));
            EXPECT_EQ(back, rule) << TrackRuleText(rule).toStdString();
        }
    }
}

// With ger before eng, the film gives sounds 2 and 1, then subtitles 4 and 3. With spa and fre
// only subtitle 5 matches, so the default sound 2 is added to keep the film from going silent.
TEST(TrackRules, RuleMakesTheChoiceOfANewEntry)
{
    // The default sound is the second one here, so a fallback to the first sound would give "1"
    // and fail.
    const std::vector<TStreamEntry> noGermanSound = {S(0, V), S(1, A, "eng"), S(2, A, "fre", true), S(3, T, "eng")};
    const std::vector<TStreamEntry> noLanguages = {S(0, V), S(1, A), S(2, A, "", true), S(3, T)};
    struct Case {
        const char* what;
        TTrackRule rule;
        std::vector<TStreamEntry> streams;
        QString choice;
    } cases[] = {
        {"keep all", {}, kFilm, ""},
        {"first only: the first sound and the first subtitle", {TTrackRule::FirstOnly, {}}, kFilm, "1,3"},
        {"first only of a song is the whole song", {TTrackRule::FirstOnly, {}}, kSong, ""},
        {"languages in the rule's order, sound before subtitles", {TTrackRule::Languages, {"ger", "eng"}}, kFilm,
         "2,1,4,3"},
        {"a language the file lacks is passed over", {TTrackRule::Languages, {"spa", "fre"}}, kFilm, "2,5"},
        {"no sound in the languages keeps the default sound", {TTrackRule::Languages, {"ger"}}, noGermanSound, "2"},
        {"no language tags keep the default sound only", {TTrackRule::Languages, {"eng"}}, noLanguages, "2"},
        {"the rule's order equal to the source's is every track", {TTrackRule::Languages, {"eng"}}, kSong, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplyTrackRule(c.rule, c.streams), c.choice) << c.what;
}

// Whole lines are compared, so order and punctuation count. The subtitle has no channels and no
// title, and both parts vanish from its line, while an empty language is spelled out.
TEST(TrackRules, TrackLineShowsWhatTellsTracksApart)
{
    TStreamEntry s = S(2, A, "ger", true);
    s.Channels = 6;
    s.Title = "Kommentar";
    EXPECT_EQ(TrackLine(s), QStringLiteral("#2 Audio: ger, aac, 6 channels, \"Kommentar\" (Default)"));
    TStreamEntry t = S(4, T);
    t.Forced = true;
    EXPECT_EQ(TrackLine(t), QStringLiteral("#4 Subtitle: unknown language, subrip (Forced)"));
}
