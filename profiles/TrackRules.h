// The user's choice of audio and subtitle tracks: the lines the track lists show, the ticks an
// entry's TrackChoice stands for and back, and the profile's rule for the tracks of new entries.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

#include "StreamList.h"

// "#2 Audio: eng, aac, 6 channels, "Commentary" (Default)".
QString TrackLine(const TStreamEntry& stream);
// The audio and subtitle tracks, the ones a choice picks from.
std::vector<TStreamEntry> ChoosableTracks(const std::vector<TStreamEntry>& streams);

// The stream numbers a choice keeps, in output order: every audio and subtitle track for an empty
// choice, else the choice's numbers that name one (others, such as the video's, are skipped).
QList<int> ChosenTracks(const QString& choice, const std::vector<TStreamEntry>& streams);
// The choice for the ticked stream numbers: empty when every audio and subtitle track is ticked in
// the source's order; when none is, the video streams' numbers (the output keeps the picture
// only); empty too when nothing at all would be kept.
QString ChoiceFromTicks(const std::vector<TStreamEntry>& streams, const QList<int>& ticked);

// A profile's rule for the tracks of the entries that take it.
struct TTrackRule {
    enum Kind { KeepAll, FirstOnly, Languages };
    Kind Rule = KeepAll;
    QStringList LanguageOrder;  // Languages: "eng", "deu" ... most wanted first

    bool operator==(const TTrackRule&) const = default;
};
// The stored form: "all", "first", "languages: eng, deu".
QString TrackRuleText(const TTrackRule& rule);
// False for a text that is none of the stored forms (rule then unchanged).
bool ParseTrackRule(const QString& text, TTrackRule& rule);
// The entry's TrackChoice under rule. FirstOnly keeps the first audio track and the first
// subtitle. Languages keeps the audio and subtitle tracks in the listed languages, in the list's
// order (the source's order within one language); with no audio track in any of them, the
// default audio track (else the first) is kept so the output is not silent.
QString ApplyTrackRule(const TTrackRule& rule, const std::vector<TStreamEntry>& streams);
