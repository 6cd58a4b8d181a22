// Pictures of the profile menu and bar, drawn at run time so they stay crisp at any scale: one
// badge per profile Icon name and one symbol per group.
#pragma once

#include <QPixmap>
#include <QString>

// The 32x32 badge of a profile's Icon name ("ICONMP4", "ICONFLV" ...); unknown names get a
// neutral badge with the letters after "ICON".
QPixmap ProfileIconPixmap(const QString& iconName, int size = 32);
// Whether the name has a badge of its own.
bool IsKnownProfileIcon(const QString& iconName);
// Symbol of group n (0 Recent, 1 Common Video, 2 Common Audio, 3 SWF Video, 4 User Defined).
QPixmap GroupIconPixmap(int group, int size = 16);
