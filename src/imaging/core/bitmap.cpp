/*
 * Owns a 24-bit image's memory and gives the same top-down view of it in either storage. The sized
 * and copy constructors, the resizing methods and SetStorage get memory through Allocate, which
 * sets the block, row pointers, step and sizes together; the copying methods then fill the rows
 * through CopyAllRows. Swap exchanges the whole state, so copy assignment and SetStorage build
 * their result aside and exchange it in. Padding takes part in copies and in SameRows, so it has
 * to hold defined bytes.
 */
#include "imaging/core/bitmap.h"

#include "imaging/core/blockcache.h"
#include "imaging/core/cachesize.h"
#include "imaging/core/kernels/rowcopy.h"
#include "imaging/core/limits.h"
#include "imaging/core/testhooks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Every row of src, padding included, into dst of the same size, whatever the two storages. Rows
// go in the order they lie in the source's memory: bottom-up rows read from the top take half as
// long again.
void CopyAllRows(const TImgBitmap& src, TImgBitmap& dst)
{
    if (src.IsEmpty() || &src == &dst)
        return;
    // Equal storages keep their rows in the same memory order without gaps, so one block copy
    // does; a legacy header lies before Rows() and stays the destination's own.
    if (src.Storage() == dst.Storage()) {
        std::memcpy(dst.Rows(), src.Rows(), src.ImageBytes());
        return;
    }
    const std::size_t bytes = std::size_t(src.RowBytes());
    // With a legacy source of 3 rows, y starts at 2 and dy is -1: the source step becomes positive
    // and the destination's negative, so row 2 of one still lands in row 2 of the other.
    const int y = src.Storage() == TStorage::Legacy ? src.Height() - 1 : 0;
    const std::ptrdiff_t dy = src.Storage() == TStorage::Legacy ? -1 : 1;
    kernels::CopyRows(kernels::ActiveIsa(), src.ScanLine(y), dy * src.Step(), dst.ScanLine(y), dy * dst.Step(), bytes,
                      src.Height(), LargerThanTheCaches(src.ImageBytes()));
}

} // namespace

void TImgBitmap::FreeBlock::operator()(std::uint8_t* p) const
{
    // The pointer has to come from blockcache::New, since Free reads the bookkeeping stored just
    // before it.
    blockcache::Free(p);
}

TImgBitmap::TImgBitmap(TStorage storage)
    : storage_(storage)
{
}

TImgBitmap::TImgBitmap(int width, int height, TStorage storage)
    : storage_(storage)
{
    Allocate(width, height, storage);
}

TImgBitmap::TImgBitmap(const TImgBitmap& other)
    : storage_(other.storage_)
{
    // Every byte, padding included, comes from the copy.
    Allocate(other.width_, other.height_, storage_, false);
    CopyAllRows(other, *this);
}

TImgBitmap& TImgBitmap::operator=(const TImgBitmap& other)
{
    if (this != &other) {
        // The copy is made first, so a throwing allocation leaves this bitmap as it was; the old
        // block goes with the temporary.
        TImgBitmap copy(other);
        Swap(copy);
    }
    return *this;
}

void TImgBitmap::AssignPixels(const TImgBitmap& other)
{
    if (this == &other)
        return;
    if (width_ != other.width_ || height_ != other.height_)
        Allocate(other.width_, other.height_, storage_, false);
    CopyAllRows(other, *this);
}

TImgBitmap::TImgBitmap(TImgBitmap&& other) noexcept
    : storage_(other.storage_)
{
    Swap(other);
}

TImgBitmap& TImgBitmap::operator=(TImgBitmap&& other) noexcept
{
    if (this != &other) {
        // The old pixels move into a local that frees them on return, which leaves other empty
        // instead of holding them.
        TImgBitmap gone(std::move(*this));
        Swap(other);
    }
    return *this;
}

TImgBitmap::~TImgBitmap() = default;

void TImgBitmap::Swap(TImgBitmap& other) noexcept
{
    std::swap(block_, other.block_);
    std::swap(rows_, other.rows_);
    std::swap(top_, other.top_);
    std::swap(step_, other.step_);
    std::swap(rowBytes_, other.rowBytes_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(storage_, other.storage_);
}

void TImgBitmap::Allocate(int width, int height, TStorage storage, bool zero)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    limits::CheckImageSize(width, height);

    const std::ptrdiff_t rowBytes = RowBytesFor(width);
    const std::size_t imageBytes = std::size_t(rowBytes) * std::size_t(height);
    const std::size_t header = storage == TStorage::Legacy ? sizeof(TDibHeader) : 0;
    std::unique_ptr<std::uint8_t[], FreeBlock> block;
    // An empty modern image has no block, while an empty legacy one still gets 40 bytes for its
    // header.
    if (header + imageBytes > 0) {
        if (testhooks::FailAllocation && testhooks::FailAllocation(width, height))
            throw std::bad_alloc();
        block.reset(blockcache::New(header + imageBytes, header, zero));
        if (!block)
            throw std::bad_alloc();
        if (!zero && testhooks::UnwrittenFill >= 0 && testhooks::UnwrittenFill <= 255)
            std::memset(block.get() + header, testhooks::UnwrittenFill, imageBytes);
    }

    // Members change only from here on, past everything that can throw, so a failed resize keeps
    // the old image; both blocks exist until this assignment.
    block_ = std::move(block);
    storage_ = storage;
    width_ = width;
    height_ = height;
    rowBytes_ = rowBytes;
    rows_ = block_ ? block_.get() + header : nullptr;
    if (storage == TStorage::Legacy) {
        if (block_) {
            auto* h = reinterpret_cast<TDibHeader*>(block_.get());
            *h = TDibHeader{};
            h->biSize = sizeof(TDibHeader);
            h->biWidth = width;
            h->biHeight = height;
            h->biPlanes = 1;
            h->biBitCount = 24;
            h->biCompression = 0;
            h->biSizeImage = std::uint32_t(imageBytes);
            h->biXPelsPerMeter = h->biYPelsPerMeter = 3780; // 96 pixels per inch
        }
        // Row 0 is the last one stored: at 5 x 3 a row takes 16 bytes, top_ is rows_ + 32, and two
        // steps of -16 reach rows_.
        top_ = height > 0 ? rows_ + std::ptrdiff_t(height - 1) * rowBytes : rows_;
        step_ = -rowBytes;
    } else {
        top_ = rows_;
        step_ = rowBytes;
    }
}

void TImgBitmap::Resize(int width, int height)
{
    Allocate(width, height, storage_);
}

void TImgBitmap::ResizeForOverwrite(int width, int height)
{
    Allocate(width, height, storage_, false);
    // Width 5 has 15 pixel bytes in a 16-byte row, so one byte is cleared; a width divisible by 4
    // has no padding.
    const std::size_t pixelBytes = std::size_t(width_) * 3;
    if (std::ptrdiff_t(pixelBytes) == rowBytes_)
        return;
    for (int r = 0; r < height_; ++r)
        std::memset(ScanLine(r) + pixelBytes, 0, std::size_t(rowBytes_) - pixelBytes);
}

void TImgBitmap::Fill(QColor color)
{
    const QRgb rgb = color.rgb();
    Fill(std::uint8_t(qBlue(rgb)), std::uint8_t(qGreen(rgb)), std::uint8_t(qRed(rgb)));
}

void TImgBitmap::Fill(std::uint8_t blue, std::uint8_t green, std::uint8_t red)
{
    if (IsEmpty())
        return;
    std::uint8_t* first = rows_;
    std::uint8_t* p = first;
    for (int x = 0; x < width_; ++x, p += 3) {
        p[0] = blue;
        p[1] = green;
        p[2] = red;
    }
    // Every stored row is the same, so the first one is copied to the rest.
    for (int r = 1; r < height_; ++r)
        std::memcpy(first + std::ptrdiff_t(r) * rowBytes_, first, std::size_t(rowBytes_));
}

void TImgBitmap::SetStorage(TStorage storage)
{
    if (storage == storage_)
        return;
    TImgBitmap moved(storage);
    moved.Allocate(width_, height_, storage, false);
    CopyAllRows(*this, moved);
    Swap(moved);
}

const TDibHeader* TImgBitmap::DibHeader() const
{
    return storage_ == TStorage::Legacy && block_ ? reinterpret_cast<const TDibHeader*>(block_.get()) : nullptr;
}

const std::uint8_t* TImgBitmap::DibBits() const
{
    return storage_ == TStorage::Legacy ? rows_ : nullptr;
}

bool TImgBitmap::SameRows(const TImgBitmap& other) const
{
    if (width_ != other.width_ || height_ != other.height_)
        return false;
    // Comparing through ScanLine lets bitmaps of different storages match.
    for (int r = 0; r < height_; ++r)
        if (std::memcmp(ScanLine(r), other.ScanLine(r), std::size_t(rowBytes_)) != 0)
            return false;
    return true;
}
