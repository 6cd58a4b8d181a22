// Snapshot pictures: the six picture formats of the preferences, the name a snapshot gets, and a
// writer that encodes a 24-bit Bitmap with the media libraries' own image encoders and muxers.
#pragma once

#include <string>

class Bitmap;

// Index of the preferences' format list (key Snapshot_format).
enum TSnapshotFormat : int { sfJpeg, sfBmp, sfTga, sfTiff, sfGif, sfPng };
constexpr int SnapshotFormatCount = 6;

// ".JPG", ".BMP", ".TGA", ".TIFF", ".GIF", ".PNG"; an index out of range counts as JPEG.
const char* SnapshotExtension(int format);

// The media file's name without its folder and extension. Both separators end a folder, so the
// result is one name component and a snapshot named after it stays in the snapshot folder.
std::string SnapshotBaseName(const std::string& mediaFile);

// folder + separator (unless folder ends with one) + base name + "_" + number + extension.
std::string SnapshotFileName(const std::string& folder, const std::string& mediaFile, int number, int format);

// Encodes picture in the format (JPEG at the highest quality, GIF with a palette made for the
// picture) and writes it to path. The picture goes to a temporary file in the same folder first
// and replaces path only when complete, so a failure leaves no partial file and keeps an older
// picture of that name. Needs the converter's library set. False with a failure text.
bool WriteSnapshot(const Bitmap& picture, const std::string& path, int format, std::string& failure);
