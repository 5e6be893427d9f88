#pragma once
// What every decoder writes its picture through, and reads its file with. The size is checked
// against the limits before a pixel is allocated, the rows are in the output's storage, and the
// output is replaced only when the decoder commits: a decode either completes or leaves it as it was.

#include "imaging/core/bitmap.h"
#include "imaging/core/kernels/layover.h"
#include "imaging/core/limits.h"

#include <QByteArray>
#include <QColor>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace decode::detail {

// B, G, R of one colour, in the order the rows hold them.
struct Bgr {
    std::uint8_t b = 0, g = 0, r = 0;
};
inline Bgr BgrOf(QColor c)
{
    return {std::uint8_t(c.blue()), std::uint8_t(c.green()), std::uint8_t(c.red())};
}

// A colour of alpha `a` laid over the background, in 8 bits, rounded: the one formula every format's
// transparency goes through (a row at a time in kernels::LayOverRow, which gives the same bytes).
inline std::uint8_t Over(unsigned colour, unsigned a, unsigned background)
{
    return std::uint8_t((colour * a + background * (255 - a) + 127) / 255);
}

class Target {
public:
    Target(TImgBitmap& out, QColor background)
        : out_(out)
        , decoded_(out.Storage())
        , background_(BgrOf(background))
        , isa_(kernels::LayOverIsa(kernels::ActiveIsa()))
    {
    }

    // Throws "Image too large: ..." over the limit, before anything is allocated. The pixels are
    // left as they come: the decoder writes every one, or calls FillBackground first.
    void Allocate(std::int64_t width, std::int64_t height)
    {
        limits::CheckImageSize(width, height);
        decoded_.ResizeForOverwrite(int(width), int(height));
    }
    int Width() const { return decoded_.Width(); }
    int Height() const { return decoded_.Height(); }
    // Row y counted from the top, 3 bytes a pixel.
    std::uint8_t* Row(int y) { return decoded_.ScanLine(y); }
    // Row(y + 1) - Row(y): negative in the legacy storage.
    std::ptrdiff_t Step() const { return decoded_.Step(); }
    // Every row's address, top to bottom, for libraries that take a row table.
    std::vector<std::uint8_t*> RowTable()
    {
        std::vector<std::uint8_t*> rows(static_cast<std::size_t>(Height()));
        for (int y = 0; y < Height(); ++y)
            rows[std::size_t(y)] = Row(y);
        return rows;
    }

    const Bgr& Background() const { return background_; }
    void FillBackground() { decoded_.Fill(background_.b, background_.g, background_.r); }
    // `width` pixels of B, G, R, A laid over the background into `bgr`.
    void LayOver(const std::uint8_t* bgra, std::uint8_t* bgr, std::size_t width) const
    {
        kernels::LayOverRow(isa_, bgra, bgr, width, {background_.b, background_.g, background_.r});
    }

    // The picture is complete: the output takes it.
    void Commit() { out_.Swap(decoded_); }

private:
    TImgBitmap& out_;
    TImgBitmap decoded_;
    Bgr background_;
    kernels::Isa isa_; // the kernels' set, chosen when the decode starts
};

// A file's bytes read in order, little- or big-endian, every read checked against the end. A read
// past the end gives 0 and leaves the reader failed for good, so a header can be read field by field
// and checked once.
class ByteReader {
public:
    explicit ByteReader(const QByteArray& data, qsizetype at = 0)
        : data_(reinterpret_cast<const std::uint8_t*>(data.constData()))
        , size_(data.size())
        , at_(at)
    {
        ok_ = at >= 0 && at <= size_;
    }

    bool Ok() const { return ok_; }
    qsizetype At() const { return at_; }
    qsizetype Size() const { return size_; }
    qsizetype Left() const { return ok_ ? size_ - at_ : 0; }
    bool Has(qsizetype n) const { return ok_ && n >= 0 && n <= size_ - at_; }

    // Moves to `at` (0 .. Size()); false, and failed, past the end.
    bool Seek(qsizetype at)
    {
        if (!ok_ || at < 0 || at > size_)
            return ok_ = false;
        at_ = at;
        return true;
    }
    bool Skip(qsizetype n) { return Has(n) ? (at_ += n, true) : (ok_ = false); }
    // The next n bytes, or null (and failed) when the file has fewer.
    const std::uint8_t* Take(qsizetype n)
    {
        if (!Has(n)) {
            ok_ = false;
            return nullptr;
        }
        const std::uint8_t* p = data_ + at_;
        at_ += n;
        return p;
    }

    std::uint32_t U8() { return Read(1, false); }
    std::uint32_t Le16() { return Read(2, false); }
    std::uint32_t Le32() { return Read(4, false); }
    std::uint32_t Be32() { return Read(4, true); }

private:
    std::uint32_t Read(int n, bool bigEndian)
    {
        const std::uint8_t* p = Take(n);
        if (!p)
            return 0;
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= std::uint32_t(p[bigEndian ? n - 1 - i : i]) << (8 * i);
        return v;
    }

    const std::uint8_t* data_;
    qsizetype size_;
    qsizetype at_;
    bool ok_ = true;
};

} // namespace decode::detail
