// Track choice texts and the profile's track rule.
#include "TrackRules.h"

namespace {

// Works out which audio and subtitle streams an output keeps, and in which order. A choice is a
// comma-separated list of stream numbers, and an empty one stands for all these tracks in source
// order. Keeping none therefore needs a text of its own: the video streams' numbers, which
// ChosenTracks skips when it reads the choice. ChoiceFromTicks writes such a choice from ticks and
// ApplyTrackRule from a profile's rule, which ParseTrackRule and TrackRuleText convert from and to
// its stored text.
bool Choosable(const TStreamEntry& s)
{
    return s.Kind == TStreamKind::Audio || s.Kind == TStreamKind::Subtitle;
}

QString Join(const QList<int>& numbers)
{
    QStringList parts;
    for (int n : numbers)
        parts << QString::number(n);
    return parts.join(u',');
}

}  // namespace

QString TrackLine(const TStreamEntry& stream)
{
    return QString::fromStdString(StreamEntryText(stream));
}

std::vector<TStreamEntry> ChoosableTracks(const std::vector<TStreamEntry>& streams)
{
    std::vector<TStreamEntry> tracks;
    for (const TStreamEntry& s : streams)
        if (Choosable(s))
            tracks.push_back(s);
    return tracks;
}

QList<int> ChosenTracks(const QString& choice, const std::vector<TStreamEntry>& streams)
{
    QList<int> chosen;
    if (choice.trimmed().isEmpty() || choice.trimmed() == QLatin1String("all")) {
        for (const TStreamEntry& s : streams)
            if (Choosable(s))
                chosen << s.Index;
        return chosen;
    }
    // The order of the numbers in the text is kept and repeats are dropped: with video 0 and audio
    // 1 and 2, "2,1,2,0" gives 2, 1.
    for (const QString& part : choice.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok || chosen.contains(n))
            continue;
        for (const TStreamEntry& s : streams)
            if (s.Index == n && Choosable(s))
                chosen << n;
    }
    return chosen;
}

QString ChoiceFromTicks(const std::vector<TStreamEntry>& streams, const QList<int>& ticked)
{
    QList<int> kept;
    QList<int> every;
    QList<int> video;
    // Walking the streams rather than the ticks puts the result in source order, whatever order
    // the ticks come in.
    for (const TStreamEntry& s : streams) {
        if (Choosable(s)) {
            every << s.Index;
            if (ticked.contains(s.Index))
                kept << s.Index;
        } else if (s.Kind == TStreamKind::Video) {
            video << s.Index;
        }
    }
    // With video 0, audio 1 and subtitle 2, ticking both tracks gives an empty text, ticking only
    // 2 gives "2", and ticking none gives "0".
    if (kept == every)
        return {};
    if (kept.isEmpty())
        return Join(video);
    return Join(kept);
}

QString TrackRuleText(const TTrackRule& rule)
{
    switch (rule.Rule) {
    case TTrackRule::FirstOnly: return QStringLiteral("first");
    case TTrackRule::Languages: return QStringLiteral("languages: ") + rule.LanguageOrder.join(QStringLiteral(", "));
    case TTrackRule::KeepAll: break;
    }
    return QStringLiteral("all");
}

bool ParseTrackRule(const QString& text, TTrackRule& rule)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        rule = {};
        return true;
    }
    if (t.compare(QLatin1String("first"), Qt::CaseInsensitive) == 0) {
        rule = {TTrackRule::FirstOnly, {}};
        return true;
    }
    static const QLatin1String prefix("languages:");
    if (!t.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    QStringList languages;
    // Empty parts are skipped, so "eng,,deu" passes, but a part made only of blanks fails the
    // whole text.
    for (const QString& part : t.mid(prefix.size()).split(u',', Qt::SkipEmptyParts)) {
        const QString language = part.trimmed().toLower();
        if (language.isEmpty() || language.contains(u' ') || language.size() > 8)
            return false;
        if (!languages.contains(language))
            languages << language;
    }
    if (languages.isEmpty())
        return false;
    // The rule is assigned only once every part has passed, so a refused text leaves the caller's
    // rule as it was. "Languages: ENG, deu, eng" is stored as eng, deu.
    rule = {TTrackRule::Languages, languages};
    return true;
}

QString ApplyTrackRule(const TTrackRule& rule, const std::vector<TStreamEntry>& streams)
{
    QList<int> kept;
    if (rule.Rule == TTrackRule::KeepAll)
        return {};
    if (rule.Rule == TTrackRule::FirstOnly) {
        bool audio = false, subtitle = false;
        for (const TStreamEntry& s : streams) {
            if (s.Kind == TStreamKind::Audio && !audio) {
                kept << s.Index;
                audio = true;
            } else if (s.Kind == TStreamKind::Subtitle && !subtitle) {
                kept << s.Index;
                subtitle = true;
            }
        }
    } else {
        // Audio is finished before subtitles, so kept audio tracks come first. For "deu, eng" with
        // eng audio 1, deu audio 2 and eng subtitle 3, the result is "2,1,3".
        for (TStreamKind kind : {TStreamKind::Audio, TStreamKind::Subtitle}) {
            const qsizetype before = kept.size();
            for (const QString& language : rule.LanguageOrder)
                for (const TStreamEntry& s : streams)
                    if (s.Kind == kind && QString::fromStdString(s.Language).toLower() == language)
                        kept << s.Index;
            if (kind == TStreamKind::Audio && kept.size() == before) {
                const TStreamEntry* fallback = nullptr;
                for (const TStreamEntry& s : streams)
                    if (s.Kind == TStreamKind::Audio && (!fallback || (s.Default && !fallback->Default)))
                        fallback = &s;
                if (fallback)
                    kept << fallback->Index;
            }
        }
    }
    // The output keeps them in this order; the choice lists them the same way.
    QList<int> every;
    for (const TStreamEntry& s : streams)
        if (Choosable(s))
            every << s.Index;
    // The comparison includes the order, so all tracks in a different order still give an explicit
    // list.
    if (kept == every)
        return {};
    // An empty text here would bring back every track, for example when the only subtitle is in an
    // unlisted language and there is no audio.
    if (kept.isEmpty()) {
        QList<int> video;
        for (const TStreamEntry& s : streams)
            if (s.Kind == TStreamKind::Video)
                video << s.Index;
        return Join(video);
    }
    return Join(kept);
}
