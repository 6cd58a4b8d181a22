// The program's one look: palette colours, the style sheet and the fonts, applied once to the
// whole application.
#pragma once

#include <QColor>

class QApplication;

namespace ProgramStyle {
inline const QColor Window{35, 39, 47};
inline const QColor Panel{43, 48, 58};
inline const QColor Base{30, 33, 40};
inline const QColor Border{62, 69, 82};
inline const QColor Text{228, 232, 240};
inline const QColor TextMuted{150, 158, 174};
inline const QColor TextDisabled{98, 105, 119};
inline const QColor Accent{115, 137, 202};       // also the link colour of the About window
inline const QColor AccentHover{185, 207, 252};  // link under the mouse

void Apply(QApplication& app);
}  // namespace ProgramStyle
