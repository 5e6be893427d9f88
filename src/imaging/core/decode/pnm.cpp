// PBM, PGM, PPM (plain P1-P3 and raw P4-P6) and PAM (P7): our own decoder. Only the first image of
// a file is read. The header is read with overflow checks, the size checked against the limits and
// the file's length against the samples it must hold before any pixel memory is taken; the rows
// are then decoded in one pass.
//
// The header's rules, as netpbm's tools apply them: whitespace is space, tab, CR and LF; a comment
// runs from '#' to the next CR or LF and counts as whitespace, in the header and, in plain files,
// between samples. A raw raster starts after the one whitespace character that ends the last
// header number; a comment there ends with its CR or LF, and the raster starts after that.
// Stricter than netpbm: a number must end in whitespace, a comment or (the last plain sample) the
// end of the file, not in any other character.

#include "imaging/core/decode/formats.h"
#include "imaging/core/decode/target.h"
#include "imaging/core/kernels/tobgr24.h"

#include <array>
#include <vector>

namespace decode::detail {

namespace {

enum class Tuple { BlackAndWhite, Grey, GreyAlpha, Rgb, RgbAlpha };

struct PnmHeader {
    int kind = 0;       // 1..7, the digit after 'P'
    bool plain = false; // P1 to P3: samples as text
    bool bits = false;  // P1 and P4: bits, 1 black
    qint64 width = 0, height = 0;
    qint64 maxval = 1;
    int depth = 1; // samples a pixel
    Tuple tuple = Tuple::Grey;
    qsizetype raster = 0; // where the samples start
};

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A header number or plain sample fits 18 decimal digits; a longer one refuses the file (a shorter
// one over the limits throws "Image too large").
constexpr int kMaxDigits = 18;

// The text of a header or plain raster, with the format's comments.
class Text {
public:
    explicit Text(const QByteArray& data, qsizetype at = 0)
        : p_(data.constData())
        , size_(data.size())
        , at_(at)
    {
    }
    qsizetype At() const { return at_; }
    qsizetype Size() const { return size_; }
    bool AtEnd() const { return at_ >= size_; }

    void SkipComment()
    {
        while (at_ < size_ && p_[at_] != '\n' && p_[at_] != '\r')
            ++at_;
    }
    // Whitespace and comments.
    void SkipSpace()
    {
        while (at_ < size_) {
            if (IsSpace(p_[at_]))
                ++at_;
            else if (p_[at_] == '#')
                SkipComment();
            else
                break;
        }
    }
    // An unsigned decimal number after whitespace; it must end in whitespace, a comment or (when
    // `endOk`) the end of the data, which is left unread.
    bool Number(qint64& v, bool endOk = false)
    {
        SkipSpace();
        if (at_ >= size_ || !IsDigit(p_[at_]))
            return false;
        v = 0;
        for (int digits = 0; at_ < size_ && IsDigit(p_[at_]); ++at_) {
            if (++digits > kMaxDigits)
                return false;
            v = v * 10 + (p_[at_] - '0');
        }
        return at_ < size_ ? IsSpace(p_[at_]) || p_[at_] == '#' : endOk;
    }
    // The one whitespace character after the last header number, or a comment through its CR or LF.
    bool Delimiter()
    {
        if (at_ >= size_)
            return false;
        if (p_[at_] == '#') {
            SkipComment();
            if (at_ >= size_)
                return false;
        }
        ++at_;
        return true;
    }
    // A plain PBM bit: '0' or '1' after whitespace, no separator needed.
    int Bit()
    {
        SkipSpace();
        if (at_ >= size_ || (p_[at_] != '0' && p_[at_] != '1'))
            return -1;
        return p_[at_++] - '0';
    }
    // The rest of a PAM header line, spaces and tabs at both ends left out; false at the end of
    // the data (the line has no LF).
    bool Line(QByteArray& line)
    {
        const qsizetype from = at_;
        while (at_ < size_ && p_[at_] != '\n')
            ++at_;
        if (at_ >= size_)
            return false;
        line = QByteArray(p_ + from, at_ - from).trimmed();
        ++at_;
        return true;
    }

private:
    const char* p_;
    qsizetype size_;
    qsizetype at_;
};

// ---- the header --------------------------------------------------------------------------------

// What the digit after 'P' says: plain text or raw bytes, PBM's bits (1 is black) or samples, and
// the samples a pixel (PAM's come from its header).
struct PnmKind {
    bool plain;
    bool bits;
    int depth;
};
constexpr PnmKind kKinds[] = {
    {true, true, 1},   {true, false, 1},  {true, false, 3},  // P1 P2 P3
    {false, true, 1},  {false, false, 1}, {false, false, 3}, // P4 P5 P6
    {false, false, 0},                                       // P7
};

// A PAM header's lines, as far as they are read.
struct PamFields {
    enum { Width, Height, Depth, Maxval };
    qint64 number[4] = {-1, -1, -1, -1};
    QByteArray tupleType;
    bool typed = false;
};

// A PAM number: digits only, the whole value.
bool PamNumber(const QByteArray& value, qint64& v)
{
    if (value.isEmpty() || value.size() > kMaxDigits)
        return false;
    v = 0;
    for (char c : value) {
        if (!IsDigit(c))
            return false;
        v = v * 10 + (c - '0');
    }
    return true;
}

// One "KEY value" line; false for a key we do not know or a number that is not one.
bool ReadPamLine(const QByteArray& line, PamFields& f)
{
    qsizetype gap = 0;
    while (gap < line.size() && !IsSpace(line[gap]))
        ++gap;
    const QByteArray key = line.left(gap);
    const QByteArray value = line.mid(gap).trimmed();
    if (key == "TUPLTYPE") {
        // Repeated lines are one type, joined by a space.
        f.tupleType += (f.typed ? " " : "") + value;
        f.typed = true;
        return true;
    }
    static constexpr std::array<const char*, 4> kKeys = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
    for (std::size_t k = 0; k < kKeys.size(); ++k)
        if (key == kKeys[k])
            return PamNumber(value, f.number[k]);
    return false;
}

// The tuple a PAM's type names, which must match its depth (and, bilevel, a maxval of 1); without
// a type, the depth tells: grey, grey and alpha, RGB, RGB and alpha.
bool PamTuple(const PamFields& f, PnmHeader& h)
{
    if (!f.typed) {
        static constexpr Tuple kByDepth[] = {Tuple::Grey, Tuple::GreyAlpha, Tuple::Rgb, Tuple::RgbAlpha};
        h.tuple = kByDepth[h.depth - 1];
        return true;
    }
    struct Named {
        const char* name;
        Tuple tuple;
        int depth;
        bool bilevel; // maxval 1 only
    };
    static constexpr Named kTypes[] = {
        {"BLACKANDWHITE", Tuple::BlackAndWhite, 1, true},
        {"BLACKANDWHITE_ALPHA", Tuple::GreyAlpha, 2, true},
        {"GRAYSCALE", Tuple::Grey, 1, false},
        {"GRAYSCALE_ALPHA", Tuple::GreyAlpha, 2, false},
        {"RGB", Tuple::Rgb, 3, false},
        {"RGB_ALPHA", Tuple::RgbAlpha, 4, false},
    };
    for (const Named& n : kTypes)
        if (f.tupleType == n.name) {
            h.tuple = n.tuple;
            return h.depth == n.depth && (!n.bilevel || h.maxval == 1);
        }
    return false;
}

// P7: lines up to ENDHDR, blank ones and comments skipped.
bool ReadPamHeader(Text& t, PnmHeader& h)
{
    PamFields f;
    QByteArray line;
    for (;;) {
        if (!t.Line(line))
            return false;
        if (line == "ENDHDR")
            break;
        if (!line.isEmpty() && !line.startsWith('#') && !ReadPamLine(line, f))
            return false;
    }
    const qint64* n = f.number;
    h.width = n[PamFields::Width], h.height = n[PamFields::Height], h.maxval = n[PamFields::Maxval];
    if (h.width < 0 || h.height < 0 || n[PamFields::Depth] < 1 || n[PamFields::Depth] > 4 || h.maxval < 0)
        return false;
    h.depth = int(n[PamFields::Depth]);
    return PamTuple(f, h);
}

// P1 to P6: width, height and, but for bits, maxval, as numbers.
bool ReadNumberHeader(const QByteArray& data, Text& t, PnmHeader& h)
{
    if (!IsSpace(data[2]) && data[2] != '#')
        return false;
    if (!t.Number(h.width) || !t.Number(h.height))
        return false;
    if (!h.bits && !t.Number(h.maxval))
        return false;
    h.tuple = h.bits ? Tuple::BlackAndWhite : h.depth == 3 ? Tuple::Rgb : Tuple::Grey;
    // Plain files may start their samples after any whitespace; raw ones after exactly one.
    return h.plain || t.Delimiter();
}

// False when the header is not one we take; the numbers are not yet checked against the limits.
bool ReadPnmHeader(const QByteArray& data, PnmHeader& h)
{
    if (data.size() < 3 || data[0] != 'P' || data[1] < '1' || data[1] > '7')
        return false;
    h.kind = data[1] - '0';
    const PnmKind& kind = kKinds[h.kind - 1];
    h.plain = kind.plain, h.bits = kind.bits, h.depth = kind.depth;
    Text t(data, 2);
    const bool read = h.kind == 7 ? data[2] == '\n' && ReadPamHeader(t, h) : ReadNumberHeader(data, t, h);
    if (!read)
        return false;
    h.raster = t.At();
    return h.width > 0 && h.height > 0 && h.maxval >= 1 && h.maxval <= 65535;
}

// Bytes a raw row takes: PBM's bits 8 a byte, samples of maxval 256 and up 2 bytes, big-endian.
qint64 RawRowBytes(const PnmHeader& h)
{
    if (h.bits)
        return (h.width + 7) / 8;
    return h.width * h.depth * (h.maxval < 256 ? 1 : 2);
}

// Every sample must be there: a plain one takes a character, and but for a bit a separator too.
bool RasterFits(const PnmHeader& h, qint64 size)
{
    const qint64 samples = h.width * h.height * h.depth;
    const qint64 left = size - h.raster;
    if (h.plain)
        return left >= (h.bits ? samples : 2 * samples - 1);
    return left / RawRowBytes(h) >= h.height;
}

// ---- the rows --------------------------------------------------------------------------------

// Samples 0..maxval to 0..255: (v * 255 + maxval / 2) / maxval.
std::vector<std::uint8_t> ScaleTable(qint64 maxval)
{
    std::vector<std::uint8_t> table(std::size_t(maxval) + 1);
    for (qint64 v = 0; v <= maxval; ++v)
        table[std::size_t(v)] = std::uint8_t((v * 255 + maxval / 2) / maxval);
    return table;
}

// One row of samples, scaled, into B, G, R, A.
void ToBgra(const Tuple tuple, const std::uint32_t* s, std::uint8_t* bgra, qint64 width,
            const std::vector<std::uint8_t>& scale)
{
    for (qint64 x = 0; x < width; ++x, bgra += 4) {
        switch (tuple) {
        case Tuple::BlackAndWhite:
        case Tuple::Grey:
            bgra[0] = bgra[1] = bgra[2] = scale[*s++];
            bgra[3] = 255;
            break;
        case Tuple::GreyAlpha:
            bgra[0] = bgra[1] = bgra[2] = scale[s[0]];
            bgra[3] = scale[s[1]];
            s += 2;
            break;
        case Tuple::Rgb:
            bgra[2] = scale[s[0]], bgra[1] = scale[s[1]], bgra[0] = scale[s[2]];
            bgra[3] = 255;
            s += 3;
            break;
        case Tuple::RgbAlpha:
            bgra[2] = scale[s[0]], bgra[1] = scale[s[1]], bgra[0] = scale[s[2]];
            bgra[3] = scale[s[3]];
            s += 4;
            break;
        }
    }
}

// The raster's samples, a row at a time, read the way the file stores them (chosen once).
class Samples {
public:
    Samples(const QByteArray& data, const PnmHeader& h)
        : text_(data, h.raster)
        , raw_(data, h.raster)
        , width_(h.width)
        , rowSamples_(h.width * h.depth)
        , rowBytes_(RawRowBytes(h))
        , maxval_(h.maxval)
        , read_(h.plain              ? (h.bits ? &Samples::PlainBits : &Samples::PlainNumbers)
                    : h.bits         ? &Samples::RawBits
                    : h.maxval < 256 ? &Samples::RawBytes
                                     : &Samples::RawWords)
    {
    }
    // One row's samples; false at one that is missing, not a number, or over maxval.
    bool Row(std::uint32_t* row) { return (this->*read_)(row); }

private:
    bool PlainBits(std::uint32_t* row)
    {
        for (qint64 i = 0; i < rowSamples_; ++i) {
            const int bit = text_.Bit();
            if (bit < 0)
                return false;
            row[i] = std::uint32_t(bit);
        }
        return true;
    }
    bool PlainNumbers(std::uint32_t* row)
    {
        for (qint64 i = 0; i < rowSamples_; ++i) {
            qint64 v = 0;
            if (!text_.Number(v, true) || v > maxval_)
                return false;
            row[i] = std::uint32_t(v);
        }
        return true;
    }
    // The leftmost pixel in the high bit; a row's spare bits are not read.
    bool RawBits(std::uint32_t* row)
    {
        const std::uint8_t* bytes = raw_.Take(rowBytes_);
        for (qint64 x = 0; x < width_; ++x)
            row[x] = (bytes[x / 8] >> (7 - x % 8)) & 1;
        return true;
    }
    // The row is read whole before its largest sample is checked against maxval.
    bool RawBytes(std::uint32_t* row)
    {
        const std::uint8_t* bytes = raw_.Take(rowBytes_);
        std::uint32_t largest = 0;
        for (qint64 i = 0; i < rowSamples_; ++i) {
            largest = std::max<std::uint32_t>(largest, bytes[i]);
            row[i] = bytes[i];
        }
        return largest <= maxval_;
    }
    bool RawWords(std::uint32_t* row)
    {
        const std::uint8_t* bytes = raw_.Take(rowBytes_);
        std::uint32_t largest = 0;
        for (qint64 i = 0; i < rowSamples_; ++i) {
            const std::uint32_t v = std::uint32_t(bytes[2 * i]) << 8 | bytes[2 * i + 1];
            largest = std::max(largest, v);
            row[i] = v;
        }
        return largest <= maxval_;
    }

    Text text_;
    ByteReader raw_;
    qint64 width_, rowSamples_, rowBytes_, maxval_;
    bool (Samples::*read_)(std::uint32_t*);
};

// Raw 8-bit grey or RGB at maxval 255: each sample is its own value, straight into the rows.
bool IsStraight(const PnmHeader& h)
{
    return !h.plain && h.maxval == 255 && (h.tuple == Tuple::Grey || h.tuple == Tuple::Rgb);
}

void CopyStraightRows(const QByteArray& data, const PnmHeader& h, Target& target)
{
    ByteReader raw(data, h.raster);
    const qint64 rowBytes = RawRowBytes(h);
    const kernels::ToBgr24Row copy =
        h.tuple == Tuple::Rgb ? kernels::RgbToBgr24(kernels::ActiveIsa()) : kernels::GreyToBgr24(kernels::ActiveIsa());
    for (int y = 0; y < int(h.height); ++y)
        copy(raw.Take(rowBytes), target.Row(y), std::size_t(h.width));
}

// Every other raster: samples, scaled to 8 bits, laid over the background.
bool DrawRows(const QByteArray& data, const PnmHeader& h, Target& target)
{
    // PBM's 1 is black; a PAM's bilevel samples are intensities, like every other sample.
    const std::vector<std::uint8_t> scale = h.bits ? std::vector<std::uint8_t>{255, 0} : ScaleTable(h.maxval);
    Samples samples(data, h);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(h.width * h.depth));
    std::vector<std::uint8_t> bgra(std::size_t(h.width) * 4);
    for (int y = 0; y < int(h.height); ++y) {
        if (!samples.Row(row.data()))
            return false;
        ToBgra(h.tuple, row.data(), bgra.data(), h.width, scale);
        target.LayOver(bgra.data(), target.Row(y), std::size_t(h.width));
    }
    return true;
}

} // namespace

QSize PnmDeclaredSize(const QByteArray& data)
{
    PnmHeader h;
    if (!ReadPnmHeader(data, h))
        return {};
    return QSize(int(std::min<qint64>(h.width, 0x7FFFFFFF)), int(std::min<qint64>(h.height, 0x7FFFFFFF)));
}

bool DecodePnm(const QByteArray& data, TImgBitmap& out, QColor background)
{
    PnmHeader h;
    if (!ReadPnmHeader(data, h))
        return false;
    limits::CheckImageSize(h.width, h.height);
    if (!RasterFits(h, data.size()))
        return false;
    Target target(out, background);
    target.Allocate(h.width, h.height);
    if (IsStraight(h))
        CopyStraightRows(data, h, target);
    else if (!DrawRows(data, h, target))
        return false;
    target.Commit();
    return true;
}

} // namespace decode::detail
