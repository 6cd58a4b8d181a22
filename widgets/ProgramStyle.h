// The program's one look: palette colours, the style sheet and the fonts, applied once to the
// whole application, dark or light after the desktop's preference.
#pragma once

#include <QColor>
#include <QString>

class QApplication;

namespace ProgramStyle {

struct TColors {
    QColor Window, Panel, Base, Border, Text, TextMuted, TextDisabled;
    QColor Accent;       // also the link colour of the About window
    QColor AccentHover;  // link under the mouse
};

enum class TScheme { Dark, Light };

// The colours of the scheme applied last (dark before any).
const TColors& Colors();

// The desktop's preference: the settings portal's "color-scheme" (1 dark, 2 light), else a
// GTK_THEME naming a dark or a light theme, else the program's own dark look.
TScheme DesktopScheme();
// portalValue: the portal's answer (-1: none); gtkTheme: the GTK_THEME variable.
TScheme SchemeFrom(int portalValue, const QString& gtkTheme);

// The style sheet of a scheme, its colours filled in.
QString StyleSheet(TScheme scheme);

void Apply(QApplication& app, TScheme scheme = TScheme::Dark);
}  // namespace ProgramStyle
