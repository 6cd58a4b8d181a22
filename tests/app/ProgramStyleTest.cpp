// The look follows the desktop's colour preference, and both style sheets are complete.
#include <gtest/gtest.h>

#include "ProgramStyle.h"

using ProgramStyle::TScheme;

TEST(ProgramStyleTest, SchemeFollowsThePortalThenGtkTheme)
{
    struct Case {
        int portal;  // -1: no portal
        const char* gtkTheme;
        TScheme scheme;
    } const cases[] = {
        {1, "Adwaita", TScheme::Dark},      // the portal wins
        {2, "Adwaita:dark", TScheme::Light},
        {0, "Adwaita", TScheme::Light},     // no preference at the portal: the theme decides
        {-1, "Adwaita:dark", TScheme::Dark},
        {-1, "Yaru-dark", TScheme::Dark},
        {-1, "Breeze", TScheme::Light},
        {-1, "", TScheme::Dark},            // nothing said: the program's own look
        {0, "", TScheme::Dark},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgramStyle::SchemeFrom(c.portal, QString::fromLatin1(c.gtkTheme)), c.scheme)
            << c.portal << " " << c.gtkTheme;
}

TEST(ProgramStyleTest, EveryColourOfTheStyleSheetIsFilledIn)
{
    for (TScheme scheme : {TScheme::Dark, TScheme::Light}) {
        const QString sheet = ProgramStyle::StyleSheet(scheme);
        EXPECT_FALSE(sheet.contains('@')) << int(scheme);
        EXPECT_TRUE(sheet.contains(scheme == TScheme::Dark ? "#23272f" : "#f3f4f7"));
    }
}
