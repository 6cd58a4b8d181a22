// What the Crop and Effects tools write into the task list, and the crop boxes' rule.
#include <gtest/gtest.h>

#include "TTree.h"
#include "ToolEntries.h"

// Checks the lines the tools write from a TTree entry and the correction applied to crop edges
// that come too close together. PrintTo stands outside the unnamed namespace, beside QString, so
// that GoogleTest finds it by argument-dependent lookup and prints readable text in failures.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

TEST(ToolEntries, EffectLinesListTheValuesThatAreNotZeroInTabOrder)
{
    TTree entry{};
    EXPECT_TRUE(EffectLines(entry).isEmpty());
    // Blue is set first and expected last: the order comes from EffectLines, not from the
    // assignments.
    entry.Blue = -3;
    entry.OldFilm = 30;
    entry.Brightness = 12;
    entry.Mosaic = 5;
    EXPECT_EQ(EffectLines(entry), (QStringList{"Brightness = 12", "Mosaic = 5", "Old Film = 30", "Blue = -3"}));
    SetEffectValues(entry, {});
    EXPECT_TRUE(EffectLines(entry).isEmpty());
}

TEST(ToolEntries, CropLinesGiveTheEdgesAndTheKeptSize)
{
    TTree entry{};
    entry.CropLeft = 10, entry.CropRight = 710, entry.CropTop = 8, entry.CropBottom = 568;
    EXPECT_EQ(CropLines(entry), (QStringList{"Left = 10", "Right   = 710", "Top = 8", "Bottom = 568",
                                    "Cropped area size = 700 X 560"}));
}

TEST(ToolEntries, CropBoxesKeepOppositeEdgesApart)
{
    // A changed edge that comes within 10 of its opposite, or passes it, is moved to 20 away, and
    // the opposite edge stays. Left 300 against Right 305 becomes 305 - 20 = 285, while a gap of
    // 11 (294 to 305) is left alone.
    struct Case {
        const char* name;
        TCropBoxes in;
        TCropBox changed;
        TCropBoxes out;
    } const cases[] = {
        {"Left 300 against Right 305", {300, 305, 0, 576}, TCropBox::Left, {285, 305, 0, 576}},
        {"Left just far enough", {294, 305, 0, 576}, TCropBox::Left, {294, 305, 0, 576}},
        {"Right onto Left", {300, 309, 0, 576}, TCropBox::Right, {300, 320, 0, 576}},
        {"Top past Bottom", {0, 720, 600, 576}, TCropBox::Top, {0, 720, 556, 576}},
        {"Bottom 10 below Top", {0, 720, 100, 110}, TCropBox::Bottom, {0, 720, 100, 120}},
        {"Bottom well below Top", {0, 720, 100, 111}, TCropBox::Bottom, {0, 720, 100, 111}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplyCropRule(c.in, c.changed), c.out) << c.name;
}

}  // namespace
