// Task-list texts of the Crop and Effects tools, and the crop boxes' rule.
#include "ToolEntries.h"

#include "TTree.h"

TEffectValues EffectValuesOf(const TTree& e)
{
    // Filled by position, not by name, so this order has to match the fields of TEffectValues.
    return {e.Brightness, e.Mosaic, e.Contrast, e.Saturation, e.Blur, e.Sharpen, e.Emboss, e.Noise, e.OldFilm,
        e.Red, e.Green, e.Blue};
}

void SetEffectValues(TTree& e, const TEffectValues& v)
{
    e.Brightness = v.Brightness;
    e.Mosaic = v.Mosaic;
    e.Contrast = v.Contrast;
    e.Saturation = v.Saturation;
    e.Blur = v.Blur;
    e.Sharpen = v.Sharpen;
    e.Emboss = v.Emboss;
    e.Noise = v.Noise;
    e.OldFilm = v.OldFilm;
    e.Red = v.Red;
    e.Green = v.Green;
    e.Blue = v.Blue;
}

QStringList EffectLines(const TTree& entry)
{
    const TEffectValues values = EffectValuesOf(entry);
    QStringList lines;
    // Each table row holds a pointer to its member of TEffectValues, so the order of EffectTable
    // decides the order of the lines. Negative values are listed as well.
    for (const TEffectInfo& effect : EffectTable)
        if (const int value = values.*effect.Value; value != 0)
            lines << QString::fromLatin1(effect.LineText) + QString::number(value);
    return lines;
}

QStringList CropLines(const TTree& e)
{
    return {QStringLiteral("Left = %1").arg(e.CropLeft), QStringLiteral("Right   = %1").arg(e.CropRight),
        QStringLiteral("Top = %1").arg(e.CropTop), QStringLiteral("Bottom = %1").arg(e.CropBottom),
        QStringLiteral("Cropped area size = %1 X %2").arg(e.CropRight - e.CropLeft).arg(e.CropBottom - e.CropTop)};
}

// Only the changed edge moves; its opposite stays where it is. A gap of exactly 10 already counts
// as too close: Left 290 against Right 300 becomes 280.
TCropBoxes ApplyCropRule(TCropBoxes b, TCropBox changed)
{
    switch (changed) {
    case TCropBox::Left:
        if (b.Left >= b.Right - 10)
            b.Left = b.Right - 20;
        break;
    case TCropBox::Right:
        // Right 25 against Left 20 gives 30 >= 25, so Right becomes 40.
        if (b.Left + 10 >= b.Right)
            b.Right = b.Left + 20;
        break;
    case TCropBox::Top:
        if (b.Top >= b.Bottom - 10)
            b.Top = b.Bottom - 20;
        break;
    case TCropBox::Bottom:
        if (b.Top + 10 >= b.Bottom)
            b.Bottom = b.Top + 20;
        break;
    }
    return b;
}
