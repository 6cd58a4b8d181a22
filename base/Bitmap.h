// Bitmap: the 24-bit blue-green-red picture the engine, the player and the tools share. Rows are
// padded to 4 bytes and stored bottom row first, like a device-independent bitmap, so the effect
// routines can walk the storage in the order their formulas are written for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height) { SetSize(width, height); }

    // Resizes; pixel contents are kept only when the size does not change. Negative sizes count as 0.
    void SetSize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    // Bytes per row including the padding to 4 bytes.
    int Stride() const { return stride_; }
    static int StrideFor(int width) { return (width * 3 + 3) & ~3; }

    // Row y of the picture as shown, 0 = top row (the scan-line view).
    std::uint8_t* ScanLine(int y) { return bits_.data() + std::size_t(height_ - 1 - y) * stride_; }
    const std::uint8_t* ScanLine(int y) const { return bits_.data() + std::size_t(height_ - 1 - y) * stride_; }
    // Row i in storage order, 0 = bottom row.
    std::uint8_t* StoredRow(int i) { return bits_.data() + std::size_t(i) * stride_; }
    const std::uint8_t* StoredRow(int i) const { return bits_.data() + std::size_t(i) * stride_; }

    // The whole storage, bottom row first, padding included.
    std::uint8_t* Bits() { return bits_.data(); }
    const std::uint8_t* Bits() const { return bits_.data(); }
    std::size_t SizeInBytes() const { return bits_.size(); }

    void Fill(std::uint8_t blue, std::uint8_t green, std::uint8_t red);
    void Clear() { SetSize(0, 0); }

    bool operator==(const Bitmap& other) const = default;

private:
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    std::vector<std::uint8_t> bits_;
};
