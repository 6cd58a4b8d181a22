// Pictures between the engine and the windows: a 24-bit bitmap as a Qt image, and the margins
// that fit a picture into a box. Shared by the progress window, the player view and the tools.
#pragma once

#include <QImage>
#include <QMargins>

class Bitmap;

// Copies a 24-bit bitmap into an image of the same size (top row first).
QImage ImageFromBitmap(const Bitmap& picture);

// Margins that fit a w x h picture into a W x H box, keeping its shape and centring it.
QMargins FitMargins(int w, int h, int boxWidth, int boxHeight);
