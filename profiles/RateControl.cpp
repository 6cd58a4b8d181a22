// Rate-control texts and the quality estimate.
#include "RateControl.h"

#include <QRegularExpression>

#include "ProfileRules.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns the one text chosen in a rate box into an entry's rate mode and value, builds that text
// again from the entry, and estimates the output size. ApplyVideoRateText tries the text as a size
// target, then as a quality step, then as a bit rate. The RateMode it stores decides which value
// VideoRateSelection shows and which calculation EntryEstimate uses. Quality mode has no fixed
// rate, so its estimate goes through ExpectedQualityBitrate first.
struct TQualityStep {
    const char* name;
    int rf;
};
constexpr TQualityStep QualitySteps[] = {
    {"Highest", 18}, {"High", 20}, {"Good", 23}, {"Medium", 26}, {"Low", 30},
};

// Frames per second assumed when the profile keeps the source's rate, which the list does not know.
constexpr double AssumedFrameRate = 30.0;

}  // namespace

QStringList QualityStepTexts()
{
    QStringList texts;
    for (const TQualityStep& step : QualitySteps)
        texts << QStringLiteral("%1 (RF %2)").arg(QLatin1String(step.name)).arg(step.rf);
    return texts;
}

QString QualityText(int rf)
{
    // The wording must stay the same as in QualityStepTexts, or the text for a stored step would
    // no longer equal its list item.
    for (const TQualityStep& step : QualitySteps)
        if (step.rf == rf)
            return QStringLiteral("%1 (RF %2)").arg(QLatin1String(step.name)).arg(rf);
    return QStringLiteral("RF %1").arg(rf);
}

std::optional<int> ParseQualityText(const QString& text)
{
    // The closing word boundary stops a longer number from being cut to two digits: "RF 230" gives
    // no match rather than 23.
    static const QRegularExpression rf(QStringLiteral("\\bRF\\s*(\\d{1,2})\\b"));
    const QRegularExpressionMatch m = rf.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int value = m.captured(1).toInt();
    if (value > 51)
        return std::nullopt;
    return value;
}

QStringList SizeStepTexts()
{
    return {QStringLiteral("8 MB"), QStringLiteral("10 MB"), QStringLiteral("25 MB"), QStringLiteral("50 MB"),
            QStringLiteral("100 MB"), QStringLiteral("4 GB")};
}

qint64 ParseTargetSizeText(const QString& text)
{
    // The pattern covers the whole text, so "25 MB" and "700M" match while "25 Mbps" does not and
    // is left for the bit-rate reading.
    static const QRegularExpression size(QStringLiteral("^\\s*(\\d+(?:[.,]\\d+)?)\\s*([MG])B?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = size.match(text);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const double value = m.captured(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    const double scale = m.captured(2).toUpper() == QLatin1String("G") ? 1e9 : 1e6;
    // The negated comparison turns away zero and NaN alike, and the upper bound keeps the product
    // within what qint64 can hold.
    if (!ok || !(value * scale >= 1) || value * scale > 1e15)
        return 0;
    return qint64(value * scale);
}

QString TargetSizeText(qint64 bytes)
{
    // Gigabytes are used only for whole multiples of 100 MB: 1500000000 reads "1.5 GB", but
    // 1250000000 reads "1250 MB".
    const bool giga = bytes >= 1000000000 && bytes % 100000000 == 0;
    const double value = double(bytes) / (giga ? 1e9 : 1e6);
    return QLocale::c().toString(value, 'g', 12) + (giga ? QStringLiteral(" GB") : QStringLiteral(" MB"));
}

void ApplyVideoRateText(TTree& e, const QString& text)
{
    if (const qint64 target = ParseTargetSizeText(text); target > 0) {
        e.RateMode = TRateMode::Size;
        e.TargetBytes = target;
        return;
    }
    if (const auto rf = ParseQualityText(text)) {
        e.RateMode = TRateMode::Quality;
        e.Quality = *rf;
        return;
    }
    // A text such as "RF 60" also arrives here, because ParseQualityText refuses values above 51.
    ApplyVideoBitrateText(e, text);
    e.RateMode = TRateMode::Bitrate;
}

QStringList VideoRateItems(const QString& bitrateList)
{
    return QualityStepTexts() + SplitListText(bitrateList) + SizeStepTexts();
}

QString VideoRateSelection(const TTree& e)
{
    if (e.RateMode == TRateMode::Quality)
        return QualityText(e.Quality);
    if (e.RateMode == TRateMode::Size && e.TargetBytes > 0)
        return TargetSizeText(e.TargetBytes);
    // A size mode without a positive target also ends here. The division drops the remainder, so
    // 768500 shows as "768 kbps".
    return QStringLiteral("%1 kbps").arg(e.Video_Bitrate / 1000);
}

qint64 ExpectedQualityBitrate(const QString& videoEncoder, int rf, int width, int height, double frameRate)
{
    if (width <= 0 || height <= 0)
        return 0;
    const QString name = videoEncoder.toLower();
    // Newer encoders reach the same look with fewer bits; the MPEG-4 family needs more.
    double efficiency = 1.0;
    // Encoders are recognised by a part of their lower-cased name. An empty name or "default"
    // keeps the factor 1.0, as H.264 does.
    if (name.contains(QLatin1String("265")) || name.contains(QLatin1String("hevc")) ||
        name.contains(QLatin1String("vp9")) || name.contains(QLatin1String("av1")))
        efficiency = 0.7;
    else if (!name.contains(QLatin1String("264")) && !name.isEmpty() && name != QLatin1String("default"))
        efficiency = 1.8;
    // At RF 23 the power is 1, so 1280x720 at 25 fps with factor 1.0 gives about 1843200 bit/s; RF
    // 29 gives half of that.
    const double bitsPerPixel = 0.08 * std::pow(2.0, (23.0 - rf) / 6.0) * efficiency;
    const double fps = frameRate > 0 ? frameRate : AssumedFrameRate;
    return qint64(bitsPerPixel * width * height * fps);
}

QString EntryEstimate(const TTree& e, qint64 duration, const QLocale& locale)
{
    const bool video = e.Width + e.Height != 0;
    // The target is what the file comes to at most: the fit never goes over it.
    if (video && e.RateMode == TRateMode::Size && e.TargetBytes > 0)
        return QStringLiteral("<= ") + locale.toString(double(e.TargetBytes) / 1e6, 'f', 2) + QStringLiteral(" MB");
    if (video && e.RateMode == TRateMode::Quality) {
        // A dimension that is not positive is replaced by the source's, as the model needs real
        // pixel counts.
        const int width = e.Width > 0 ? e.Width : e.SourceWidth;
        const int height = e.Height > 0 ? e.Height : e.SourceHeight;
        const qint64 rate = ExpectedQualityBitrate(e.VideoEncoder, e.Quality, width, height, e.Frame_Rate);
        // Without this check a rate of 0 would pass through EstimateSize and show the audio's size
        // alone.
        if (rate <= 0)
            return QStringLiteral("N/A");
        const QString size = EstimateSize(duration, e.Audio_Bitrate, rate, locale);
        return size == QLatin1String("N/A") ? size : QStringLiteral("~") + size;
    }
    return EstimateSize(duration, e.Audio_Bitrate, e.Video_Bitrate, locale);
}
