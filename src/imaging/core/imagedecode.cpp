#include "imaging/core/imagedecode.h"

#include "imaging/core/limits.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace decode {

int MaxJpegScansFor(std::int64_t width, std::int64_t height)
{
    const std::int64_t pixels = std::max<std::int64_t>(width * height, 1);
    return int(std::clamp<std::int64_t>(JpegScanPixelBudget / pixels, 1, MaxJpegScans));
}

namespace {

bool StartsWith(const QByteArray& data, const char* magic, int size, int at = 0)
{
    return data.size() >= at + size && std::memcmp(data.constData() + at, magic, size) == 0;
}

// The JPEG decoder's state. Errors come back by longjmp to the function that is running a libjpeg
// call, so those functions hold nothing with a destructor of their own.
struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool inScans; // the header is read: entropy-coded data has begun
    int maxScans; // for this image's size
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

void JpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace messages
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    switch (cinfo->err->msg_code) {
    // Harmless: odd header fields. The pixels are all there.
    case JWRN_ADOBE_XFORM:
    case JWRN_JFIF_MAJOR:
    case JWRN_BOGUS_ICC:
        return;
    case JWRN_EXTRANEOUS_DATA:
        // Stray bytes between two header segments are harmless. Once the scans have begun, bytes
        // before a marker mean the entropy decoder stopped short of its data: damage inside a scan
        // (it decodes into valid-looking codes and the rest of the picture shifts).
        if (!errors->inScans)
            return;
        [[fallthrough]];
    default:
        // Data missing or corrupt: the rest of the image would be made up, so the decode stops.
        std::longjmp(errors->jump, 1);
    }
}

void JpegOutputMessage(j_common_ptr) {}

void JpegProgress(j_common_ptr cinfo)
{
    // Called before each step of reading the input: a file with too many scans is refused early,
    // not decoded pass after pass.
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > errors->maxScans)
        std::longjmp(errors->jump, 1);
}

// The memory libjpeg may use for whole-image buffers (a progressive file keeps every coefficient):
// enough for a four-component 4:4:4 progressive image at the pixel limit.
constexpr long kJpegWorkMemory = long(limits::MaxJpegWorkBytes);

// Bytes from memory. At the end comes an end-of-image marker without a warning, noted in ranOut:
// a scan that still needs data then warns that it hit a marker, while a file that lacks only its
// end marker decodes. libjpeg's own memory source warns in both cases.
struct JpegSource {
    jpeg_source_mgr pub;
    bool ranOut;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void SourceNoop(j_decompress_ptr) {}

boolean SourceFill(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    src->ranOut = true;
    src->pub.next_input_byte = kEndOfImage;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count)
{
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    if (count <= 0)
        return;
    if (std::size_t(count) > src->pub.bytes_in_buffer) {
        SourceFill(cinfo);
        return;
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= std::size_t(count);
}

struct JpegDecoder {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    JpegSource source;
    bool created = false;

    JpegDecoder()
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&progress, 0, sizeof progress);
        errors.inScans = false;
        errors.maxScans = MaxJpegScans;
        cinfo.err = jpeg_std_error(&errors.pub);
        errors.pub.error_exit = JpegErrorExit;
        errors.pub.emit_message = JpegEmitMessage;
        errors.pub.output_message = JpegOutputMessage;
        progress.progress_monitor = JpegProgress;
        std::memset(&source, 0, sizeof source);
        source.pub.init_source = SourceNoop;
        source.pub.fill_input_buffer = SourceFill;
        source.pub.skip_input_data = SourceSkip;
        source.pub.resync_to_restart = jpeg_resync_to_restart;
        source.pub.term_source = SourceNoop;
    }
    ~JpegDecoder()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    bool IsCmyk() const { return cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK; }
};

bool ReadJpegHeader(JpegDecoder& d, const QByteArray& data)
{
    if (setjmp(d.errors.jump))
        return false;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    d.cinfo.mem->max_memory_to_use = kJpegWorkMemory;
    d.cinfo.progress = &d.progress;
    d.source.pub.next_input_byte = reinterpret_cast<const JOCTET*>(data.constData());
    d.source.pub.bytes_in_buffer = std::size_t(data.size());
    d.cinfo.src = &d.source.pub;
    if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    d.errors.inScans = true;
    d.errors.maxScans = MaxJpegScansFor(d.cinfo.image_width, d.cinfo.image_height);
    return true;
}

// The JPEG standard forbids a quantiser of zero; such a file decodes to a flat grey picture. Asked
// once every scan's tables are latched, that is after jpeg_start_decompress.
bool QuantTablesValid(const jpeg_decompress_struct& c)
{
    for (int i = 0; i < c.num_components; ++i) {
        const JQUANT_TBL* table = c.comp_info[i].quant_table;
        if (!c.comp_info[i].component_needed)
            continue;
        if (!table)
            return false;
        for (int k = 0; k < DCTSIZE2; ++k)
            if (table->quantval[k] == 0)
                return false;
    }
    return true;
}

// CMYK rows to B, G, R. Files with an Adobe marker store the inks inverted (255 is no ink), which
// is how nearly every CMYK JPEG is written.
void CmykToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, int width, bool inverted)
{
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        bgr[0] = std::uint8_t((y * k + 127) / 255);
        bgr[1] = std::uint8_t((m * k + 127) / 255);
        bgr[2] = std::uint8_t((c * k + 127) / 255);
    }
}

// rows: the top-down row pointers of the output. cmykRow: room for one CMYK row, or null.
bool ReadJpegPixels(JpegDecoder& d, std::uint8_t** rows, std::uint8_t* cmykRow)
{
    if (setjmp(d.errors.jump))
        return false;
    j_decompress_ptr c = &d.cinfo;
    c->out_color_space = cmykRow ? JCS_CMYK : JCS_EXT_BGR;
    c->scale_num = c->scale_denom = 1;
    if (!jpeg_start_decompress(c))
        return false;
    if (!QuantTablesValid(*c))
        return false;
    while (c->output_scanline < c->output_height) {
        const JDIMENSION r = c->output_scanline;
        if (cmykRow) {
            JSAMPROW row = cmykRow;
            if (jpeg_read_scanlines(c, &row, 1) != 1)
                return false;
            CmykToBgr(cmykRow, rows[r], int(c->output_width), c->saw_Adobe_marker);
        } else if (jpeg_read_scanlines(c, rows + r, c->output_height - r) == 0) {
            return false;
        }
    }
    // Every row is decoded. With several scans, a file that ends early may just lack the later
    // scans, which shows in nothing else.
    if (d.source.ranOut && jpeg_has_multiple_scans(c))
        return false;
    // Reads on to the end marker: bytes the last scan left over, or a further scan, are damage.
    return jpeg_finish_decompress(c) != FALSE;
}

quint32 Le16(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

quint32 Le32(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// The fields of a BMP header that tell where the pixels are and how they are stored.
struct BmpLayout {
    qint64 width = 0, height = 0, bits = 0, compression = 0;
    qint64 colours = 0;    // palette entries
    qint64 palette = 0;    // where the palette starts
    qint64 pixels = 0;     // where the pixel data starts
    int entryBytes = 4;    // bytes per palette entry
};

bool ReadBmpLayout(const QByteArray& data, BmpLayout& b)
{
    if (data.size() < 26 || !StartsWith(data, "BM", 2))
        return false;
    const qint64 offset = Le32(data, 10);
    const qint64 header = Le32(data, 14);
    if (header == 12) {
        b.width = Le16(data, 18);
        b.height = Le16(data, 20);
        b.bits = Le16(data, 24);
        b.entryBytes = 3;
    } else {
        if (header < 40 || data.size() < 50)
            return false;
        b.width = qint32(Le32(data, 18));
        b.height = qint32(Le32(data, 22));
        b.bits = Le16(data, 28);
        b.compression = Le32(data, 30);
        b.colours = Le32(data, 46);
    }
    // Fields no reader takes would overflow the sums below.
    if (b.bits > 64 || std::abs(b.width) > (1 << 24) || std::abs(b.height) > (1 << 24) || b.colours > 1 << 16)
        return false;
    if (b.bits <= 8 && b.colours == 0)
        b.colours = qint64(1) << b.bits;
    if (b.bits > 8)
        b.colours = 0;
    b.palette = 14 + header;
    // Bit-field masks follow a 40-byte header.
    const qint64 masks = header == 40 && b.compression == 3 ? 12 : 0;
    // Qt's reader starts at the offset only where that lies past the header and palette; a smaller
    // one (0 among them) means the pixels follow the palette.
    b.pixels = std::max(offset, b.palette + masks + b.colours * b.entryBytes);
    return true;
}

// Qt's BMP reader takes a file cut short and makes up the missing rows. For uncompressed files the
// pixel data's length is known from the header, so a short one is refused here.
bool BmpIsComplete(const BmpLayout& b, qsizetype size)
{
    const qint64 rowBytes = (std::abs(b.width) * b.bits + 31) / 32 * 4;
    return size >= b.pixels + rowBytes * std::abs(b.height);
}

// Run-length BMPs (8 and 4 bits a pixel), decoded here: Qt's reader leaves the pixels that the runs
// skip as the memory held them, and takes a stream that stops early. The format lets a stream skip
// pixels (a delta, the end of a line or of the bitmap before the last pixel): those show the
// background, as transparent pixels do. Refused: a stream that ends before its end-of-bitmap code,
// a run past the end of its row or above the top row, a palette index the palette lacks.
// One pass over the data, and every pixel is written at most twice.
bool DecodeBmpRle(const QByteArray& data, const BmpLayout& b, TImgBitmap& out, QColor background)
{
    const bool four = b.compression == 2;
    if (b.bits != (four ? 4 : 8) || b.width <= 0 || b.height <= 0 || b.colours > (qint64(1) << b.bits))
        return false;
    if (b.palette + b.colours * b.entryBytes > data.size() || b.pixels >= data.size())
        return false;
    limits::CheckImageSize(b.width, b.height);
    std::array<std::array<std::uint8_t, 3>, 256> palette{};
    for (qint64 i = 0; i < b.colours; ++i)
        for (int k = 0; k < 3; ++k)
            palette[std::size_t(i)][std::size_t(k)] = quint8(data[b.palette + i * b.entryBytes + k]);

    const int width = int(b.width), height = int(b.height);
    TImgBitmap decoded(out.Storage());
    decoded.ResizeForOverwrite(width, height);
    decoded.Fill(background);

    const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData()) + b.pixels;
    const auto* end = reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size();
    int x = 0, y = 0; // y counts from the bottom row
    auto put = [&](unsigned index) {
        if (index >= b.colours)
            return false;
        std::uint8_t* px = decoded.ScanLine(height - 1 - y) + 3 * x++;
        std::memcpy(px, palette[index].data(), 3);
        return true;
    };
    for (;;) {
        if (end - p < 2)
            return false; // no end-of-bitmap code
        const unsigned count = p[0], code = p[1];
        p += 2;
        if (count > 0) {
            if (y >= height || x + int(count) > width)
                return false;
            for (unsigned i = 0; i < count; ++i)
                if (!put(four ? (i % 2 ? code & 15 : code >> 4) : code))
                    return false;
        } else if (code == 0) { // end of line
            x = 0;
            ++y;
            if (y > height)
                return false;
        } else if (code == 1) { // end of bitmap
            break;
        } else if (code == 2) { // delta
            if (end - p < 2)
                return false;
            x += p[0];
            y += p[1];
            p += 2;
            if (x > width || y > height || (y == height && x > 0))
                return false;
        } else { // `code` pixels stored as they are, padded to a whole word
            const qsizetype bytes = four ? (code + 1) / 2 : code;
            const qsizetype padded = (bytes + 1) / 2 * 2;
            if (end - p < padded || y >= height || x + int(code) > width)
                return false;
            for (unsigned i = 0; i < code; ++i)
                if (!put(four ? (i % 2 ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]))
                    return false;
            p += padded;
        }
    }
    out.Swap(decoded);
    return true;
}

// The first frame of a GIF and where its LZW data lies.
struct GifFrame {
    qint64 screenWidth = 0, screenHeight = 0;
    qint64 left = 0, top = 0, width = 0, height = 0;
    qsizetype lzw = 0; // the minimum-code-size byte; the sub-blocks follow
};

qsizetype SkipSubBlocks(const QByteArray& data, qsizetype at)
{
    while (at < data.size()) {
        const int length = quint8(data[at]);
        if (length == 0)
            return at + 1;
        at += 1 + length;
    }
    return -1;
}

bool FindGifFrame(const QByteArray& data, GifFrame& f)
{
    const qsizetype n = data.size();
    if (n < 13)
        return false;
    f.screenWidth = Le16(data, 6);
    f.screenHeight = Le16(data, 8);
    qsizetype at = 13;
    const quint8 screen = quint8(data[10]);
    if (screen & 0x80)
        at += 3 * (qsizetype(2) << (screen & 7));
    while (at >= 0 && at < n) {
        const quint8 block = quint8(data[at]);
        if (block == 0x21) {
            at = at + 2 < n ? SkipSubBlocks(data, at + 2) : -1;
        } else if (block == 0x2C) {
            if (at + 10 > n)
                return false;
            f.left = Le16(data, at + 1);
            f.top = Le16(data, at + 3);
            f.width = Le16(data, at + 5);
            f.height = Le16(data, at + 7);
            const quint8 local = quint8(data[at + 9]);
            at += 10;
            if (local & 0x80)
                at += 3 * (qsizetype(2) << (local & 7));
            f.lzw = at;
            return at + 1 < n;
        } else {
            return false;
        }
    }
    return false;
}

// Runs the first frame's LZW data as a decoder would, counting the pixels each code yields, and
// returns the file cut right after the code that completes the frame (a block terminator and the
// trailer added), so that Qt's reader does no more work than the frame needs. Empty when the data
// yields fewer pixels than the frame has (a file cut short, a frame with almost no data), has a
// code no decoder can know, or the frame does not lie within the logical screen. One pass over the
// data.
QByteArray GifFirstFrameComplete(const QByteArray& data)
{
    GifFrame f;
    if (!FindGifFrame(data, f) || f.width == 0 || f.height == 0)
        return {};
    if (f.left + f.width > f.screenWidth || f.top + f.height > f.screenHeight)
        return {};
    const int minBits = quint8(data[f.lzw]);
    if (minBits < 1 || minBits > 11)
        return {};
    const qint64 needed = f.width * f.height;
    const unsigned clear = 1u << minBits, stop = clear + 1;
    std::vector<std::uint32_t> length(4096, 1);
    QByteArray codes; // the sub-blocks' bytes as one stream
    unsigned next = clear + 2, bits = minBits + 1, prev = 4096;
    qint64 pixels = 0;
    quint32 acc = 0;
    int accBits = 0;
    qsizetype at = f.lzw + 1;
    qsizetype used = 0; // stream bytes that hold the codes read so far
    while (pixels < needed) {
        while (accBits < int(bits)) {
            if (used == codes.size()) {
                if (at >= data.size())
                    return {};
                const int n = quint8(data[at]);
                if (n == 0 || at + 1 + n > data.size())
                    return {};
                codes.append(data.constData() + at + 1, n);
                at += 1 + n;
            }
            acc |= quint32(quint8(codes[used++])) << accBits;
            accBits += 8;
        }
        const unsigned code = acc & ((1u << bits) - 1);
        acc >>= bits;
        accBits -= int(bits);
        if (code == clear) {
            next = clear + 2;
            bits = minBits + 1;
            prev = 4096;
            continue;
        }
        if (code == stop)
            return {};
        if (prev == 4096) {
            if (code >= clear)
                return {};
            pixels += 1;
        } else {
            if (code > next || (code == next && next >= 4096))
                return {};
            const std::uint32_t grown = length[prev] + 1;
            pixels += code == next ? grown : length[code];
            if (next < 4096) {
                length[next++] = grown;
                if (next == (1u << bits) && bits < 12)
                    ++bits;
            }
        }
        prev = code;
    }
    QByteArray cut = data.left(f.lzw + 1);
    for (qsizetype i = 0; i < used; i += 255) {
        const qsizetype n = std::min<qsizetype>(255, used - i);
        cut.append(char(n));
        cut.append(codes.constData() + i, n);
    }
    cut.append('\0');
    cut.append(';');
    return cut;
}

quint32 Be32(const QByteArray& data, qsizetype at)
{
    return qFromBigEndian<quint32>(data.constData() + at);
}

// Qt's PNG path checks every chunk's CRC, but libpng stops inflating once it has the rows, so
// damage inside the compressed data behind a matching CRC (as an editor or a hostile file writes
// it) shows as wrong pixels: the stream's own Adler-32 is never looked at. So the pixel data is
// inflated here once to its end, into nothing. Refused: a stream with an error, one that does not
// end, or one that inflates to more than the header's rows can hold (a bomb). Work: one pass over
// the file and at most the image's own filtered bytes.
bool PngDataIsWhole(const QByteArray& data)
{
    if (data.size() < 33 || data.mid(12, 4) != "IHDR")
        return false;
    const qint64 width = Be32(data, 16), height = Be32(data, 20);
    const int depth = quint8(data[24]), colour = quint8(data[25]);
    const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    if (width > (1 << 24) || height > (1 << 24) || depth > 16)
        return false;
    // Filter bytes and rounding of all seven passes of an interlaced file on top of the rows.
    const qint64 rowBytes = (width * channels * depth + 7) / 8;
    const qint64 most = height * (1 + rowBytes) + 14 * height + 64;

    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    std::vector<unsigned char> sink(1 << 16);
    bool ended = false, failed = false;
    qint64 out = 0;
    for (qsizetype at = 8; !ended && !failed && at + 12 <= data.size();) {
        const qint64 length = Be32(data, at);
        if (length > data.size() - at - 12)
            break;
        const bool idat = std::memcmp(data.constData() + at + 4, "IDAT", 4) == 0;
        if (std::memcmp(data.constData() + at + 4, "IEND", 4) == 0)
            break;
        if (idat) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + at + 8));
            z.avail_in = uInt(length);
            while (z.avail_in > 0 && !ended && !failed) {
                z.next_out = sink.data();
                z.avail_out = uInt(sink.size());
                const int ret = inflate(&z, Z_NO_FLUSH);
                out += qint64(sink.size() - z.avail_out);
                ended = ret == Z_STREAM_END;
                failed = (ret != Z_OK && ret != Z_STREAM_END) || out > most;
            }
        }
        at += 12 + length;
    }
    inflateEnd(&z);
    return ended && !failed;
}

constexpr std::array<const char*, 4> kAccepted = {"jpeg", "png", "bmp", "gif"};

} // namespace

bool IsAccepted(const QByteArray& format)
{
    return std::any_of(kAccepted.begin(), kAccepted.end(), [&](const char* f) { return format == f; });
}

QByteArray FormatFromExtension(const QString& fileName)
{
    const QByteArray suffix = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (suffix == "jpg" || suffix == "jpeg" || suffix == "jpe" || suffix == "jfif")
        return "jpeg";
    if (suffix == "dib")
        return "bmp";
    return IsAccepted(suffix) ? suffix : QByteArray();
}

QByteArray FormatFromContent(const QByteArray& data)
{
    if (StartsWith(data, "\xFF\xD8\xFF", 3))
        return "jpeg";
    if (StartsWith(data, "\x89PNG\r\n\x1A\n", 8))
        return "png";
    if (StartsWith(data, "GIF87a", 6) || StartsWith(data, "GIF89a", 6))
        return "gif";
    if (StartsWith(data, "BM", 2))
        return "bmp";
    return {};
}

QSize DeclaredSize(const QByteArray& data, const QByteArray& format)
{
    if (!IsAccepted(format) || FormatFromContent(data) != format)
        return {};
    if (format == "jpeg") {
        JpegDecoder d;
        if (!ReadJpegHeader(d, data))
            return {};
        return QSize(int(std::min<JDIMENSION>(d.cinfo.image_width, 1 << 30)),
                     int(std::min<JDIMENSION>(d.cinfo.image_height, 1 << 30)));
    }
    if (format == "bmp") {
        // Our own reading of the header: Qt's reader tells no size for files it would not take,
        // some of which our run-length decoder does.
        BmpLayout b;
        if (!ReadBmpLayout(data, b))
            return {};
        return QSize(int(b.width), int(std::abs(b.height)));
    }
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    return reader.canRead() ? reader.size() : QSize();
}

bool Decode(const QByteArray& data, const QByteArray& format, TImgBitmap& out, QColor background)
{
    if (!IsAccepted(format))
        return false;
    if (format == "jpeg")
        return DecodeJpeg(data, out);
    return DecodeWithQt(data, format, out, background);
}

bool DecodeJpeg(const QByteArray& data, TImgBitmap& out)
{
    // A fresh decoder for every attempt: nothing of a failed one can spoil the next.
    JpegDecoder d;
    if (data.isEmpty() || !ReadJpegHeader(d, data))
        return false;
    // Checked from the header, before a single pixel is allocated.
    limits::CheckImageSize(d.cinfo.image_width, d.cinfo.image_height);

    // The decoder writes every pixel; a bitmap it fails on is thrown away.
    TImgBitmap decoded(out.Storage());
    decoded.ResizeForOverwrite(int(d.cinfo.image_width), int(d.cinfo.image_height));
    // Row pointers counted from the top serve either storage: ScanLine knows the order.
    std::vector<std::uint8_t*> rows(std::size_t(decoded.Height()));
    for (int r = 0; r < decoded.Height(); ++r)
        rows[std::size_t(r)] = decoded.ScanLine(r);
    std::vector<std::uint8_t> cmykRow(d.IsCmyk() ? std::size_t(decoded.Width()) * 4 : 0);
    if (!ReadJpegPixels(d, rows.data(), cmykRow.empty() ? nullptr : cmykRow.data()))
        return false;
    out.Swap(decoded);
    return true;
}

bool DecodeWithQt(const QByteArray& data, const QByteArray& format, TImgBitmap& out, QColor background)
{
    // Qt's reader, asked for one format, falls back to any other whose reader takes the bytes: a
    // GIF asked for as PNG would then go through none of the checks below.
    if (!IsAccepted(format) || format == "jpeg" || FormatFromContent(data) != format)
        return false;
    // Qt's own cap, in MiB, lets through what our pixel limit does at 16-bit colour and no more.
    QImageReader::setAllocationLimit(int(limits::MaxQtImageBytes / (1024 * 1024)) + 1);
    QByteArray copy = data;
    if (format == "bmp") {
        BmpLayout layout;
        if (!ReadBmpLayout(data, layout))
            return false;
        limits::CheckImageSize(layout.width, std::abs(layout.height));
        if (layout.compression == 1 || layout.compression == 2)
            return DecodeBmpRle(data, layout, out, background);
        if (layout.compression != 0 && layout.compression != 3)
            return false;
        if (!BmpIsComplete(layout, data.size()))
            return false;
    } else if (format == "png") {
        if (!PngDataIsWhole(data))
            return false;
    } else if (format == "gif") {
        copy = GifFirstFrameComplete(data);
        if (copy.isEmpty())
            return false;
    }
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead())
        return false;
    const QSize declared = reader.size();
    if (!declared.isValid())
        return false;
    limits::CheckImageSize(declared.width(), declared.height());
    // Qt's readers decode into an image of the right size and format when they are given one. So
    // they get one that is filled: a pixel a reader leaves unwritten then has a defined value
    // instead of what the memory held.
    QImage image(declared, reader.imageFormat());
    if (image.isNull() && reader.imageFormat() != QImage::Format_Invalid)
        throw std::bad_alloc();
    if (!image.isNull()) {
        const int fill = limits::UnwrittenFill >= 0 && limits::UnwrittenFill <= 255 ? limits::UnwrittenFill : 0;
        std::memset(image.bits(), fill, std::size_t(image.sizeInBytes()));
    }
    if (!reader.read(&image) || image.isNull())
        return false;
    limits::CheckImageSize(image.width(), image.height());
    if (image.hasAlphaChannel()) {
        // Transparent parts show the view's background, as they would on screen.
        QImage flat(image.size(), QImage::Format_RGB32);
        if (flat.isNull())
            throw std::bad_alloc();
        flat.fill(background);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = std::move(flat);
    }
    image.convertTo(QImage::Format_BGR888);
    if (image.isNull())
        throw std::bad_alloc();

    TImgBitmap decoded(out.Storage());
    decoded.ResizeForOverwrite(image.width(), image.height());
    const std::size_t bytes = std::size_t(image.width()) * 3;
    for (int r = 0; r < image.height(); ++r)
        std::memcpy(decoded.ScanLine(r), image.constScanLine(r), bytes);
    out.Swap(decoded);
    return true;
}

} // namespace decode
