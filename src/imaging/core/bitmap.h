#pragma once
// A 24-bit image: blue, green, red per pixel, rows padded to a multiple of 4 bytes.
// Two storages behind one interface: the modern one is a top-down block of its own; the legacy one
// is a device-independent bitmap, a header followed by the rows bottom-up. ScanLine(r) counts from
// the top in both; it is one multiply-add, with no checks, so inner loops stay tight.

#include "imaging/core/rowbytes.h"

#include <QColor>

#include <cstddef>
#include <cstdint>
#include <memory>

enum TPixelFormat { px24RGB };

// A set of pixel formats.
class TPixelFormats {
public:
    constexpr TPixelFormats() = default;
    constexpr TPixelFormats(std::initializer_list<TPixelFormat> formats)
    {
        for (TPixelFormat f : formats)
            bits_ |= 1u << f;
    }
    constexpr bool Contains(TPixelFormat f) const { return bits_ & (1u << f); }
    constexpr bool IsEmpty() const { return bits_ == 0; }

private:
    unsigned bits_ = 0;
};

enum class TStorage { Modern, Legacy };

// The header of the legacy storage, laid out as a platform bitmap-info header.
struct TDibHeader {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight; // positive: rows are stored bottom-up
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(sizeof(TDibHeader) == 40);

class TImgBitmap {
public:
    explicit TImgBitmap(TStorage storage = TStorage::Modern);
    TImgBitmap(int width, int height, TStorage storage = TStorage::Modern);
    // A copy, in the same storage; assignment gives the same as the copy constructor.
    TImgBitmap(const TImgBitmap& other);
    TImgBitmap& operator=(const TImgBitmap& other);
    TImgBitmap(TImgBitmap&& other) noexcept;
    TImgBitmap& operator=(TImgBitmap&& other) noexcept;
    ~TImgBitmap();

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool IsEmpty() const { return width_ <= 0 || height_ <= 0; }
    TPixelFormat PixelFormat() const { return px24RGB; }
    TStorage Storage() const { return storage_; }
    // Bytes in one row, padding included.
    std::ptrdiff_t RowBytes() const { return rowBytes_; }
    static std::ptrdiff_t RowBytesFor(int width) { return std::ptrdiff_t(RowBytes24(width)); }
    // Bytes the pixel rows take, padding included.
    std::size_t ImageBytes() const { return std::size_t(rowBytes_) * std::size_t(std::max(height_, 0)); }

    // Row r counted from the top, 0 <= r < Height().
    std::uint8_t* ScanLine(int r) { return top_ + std::ptrdiff_t(r) * step_; }
    const std::uint8_t* ScanLine(int r) const { return top_ + std::ptrdiff_t(r) * step_; }
    // ScanLine(r + 1) - ScanLine(r): negative in the legacy storage.
    std::ptrdiff_t Step() const { return step_; }

    // New size; every byte, padding included, is zero afterwards.
    void Resize(int width, int height);
    // New size for a caller that writes every pixel next: the pixel bytes are left as they come
    // (a reused block is not cleared), the padding is zero.
    void ResizeForOverwrite(int width, int height);
    // Every pixel to one colour; the padding stays zero.
    void Fill(QColor color);
    void Fill(std::uint8_t blue, std::uint8_t green, std::uint8_t red);
    // Moves the pixels into the other storage, keeping every one.
    void SetStorage(TStorage storage);
    // Other's size and pixels, padding included, in this bitmap's own storage; its block is reused
    // when the size is the same.
    void AssignPixels(const TImgBitmap& other);
    void Swap(TImgBitmap& other) noexcept;

    // The legacy storage's block: the header, then the bottom-up rows. Null in the modern storage.
    const TDibHeader* DibHeader() const;
    const std::uint8_t* DibBits() const;

    // The whole block that holds the rows (top-down in the modern storage, bottom-up in the legacy).
    const std::uint8_t* Rows() const { return rows_; }
    std::uint8_t* Rows() { return rows_; }

    // Same size and the same bytes in every row, padding included.
    bool SameRows(const TImgBitmap& other) const;

private:
    struct FreeBlock {
        void operator()(std::uint8_t* p) const;
    };
    // Allocates a block for width x height in the given storage, checked against the limit; zeroed
    // unless the caller overwrites every byte.
    void Allocate(int width, int height, TStorage storage, bool zero = true);

    std::unique_ptr<std::uint8_t[], FreeBlock> block_;
    std::uint8_t* rows_ = nullptr; // the first stored row
    std::uint8_t* top_ = nullptr;  // row 0 as the user counts them
    std::ptrdiff_t step_ = 0;
    std::ptrdiff_t rowBytes_ = 0;
    int width_ = 0;
    int height_ = 0;
    TStorage storage_;
};
