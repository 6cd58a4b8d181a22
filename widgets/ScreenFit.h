// Windows laid out by hand at a fixed size, on a screen too small for them (a laptop at twice the
// scale): their contents scroll within the room the screen has, so that no control (OK and Cancel
// included) is out of reach. On a screen that holds them nothing changes.
#pragma once

class QWidget;

// Call at the end of the window's constructor, once its controls are made. Windows with a layout
// of their own are left alone (a layout shrinks with its window).
void FitToScreen(QWidget* window);
