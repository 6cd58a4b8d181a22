// The program's pictures, drawn with QPainter at start-up so they stay sharp at any scale: the
// logo, the splash picture, the empty-list picture and the button icons.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace Artwork {

enum class TIcon {
    AddFiles, Remove, Merge, Clip, Crop, Effect, Folder, Open, Start, Preview, Info, Settings,
    Exit, Web, Help, Mail, About, Play, Pause, Stop, Snapshot, Sound, Muted,
};

QPixmap Logo(int size);                 // the program's mark on transparent ground
QIcon AppIcon();
QPixmap Splash(int width, int height);  // the splash window's picture
QPixmap EmptyList(int width, int height);
QIcon Icon(TIcon which, int size = 20);
// One glyph in one colour, for a ground of its own (the task list stays light in either look).
QIcon Icon(TIcon which, int size, const QColor& colour);
QPixmap IconPixmap(TIcon which, int size, const QColor& colour);

}  // namespace Artwork
