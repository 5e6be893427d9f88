/*
 * Builds JPEG, PNG, MNG, BMP and GIF files in memory, either well formed or with chosen header
 * fields that disagree with the data behind them. JPEG goes through libjpeg, whose errors come
 * back by longjmp; the other formats are put together byte by byte, with zlib doing just the
 * deflate work for PNG. The pieces combine: an encoder yields a QByteArray, and a patching
 * function takes such an array by value, changes header bytes and returns the copy. PNG and MNG
 * chunks share one builder that adds length and CRC, and the JPEG patchers share one walk over the
 * markers.
 */
#include "hostile/hostilefiles.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <zlib.h>

extern "C" {
#include <jpeglib.h>
}

namespace hostile {

namespace {

// libjpeg holds only the address of pub. As pub is the first member, the error handler can cast
// that address back to the whole struct and reach jump, so pub must stay first.
struct EncodeErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg does not expect error_exit to return, and its default one ends the process. This one
// prints the message and jumps to the setjmp of the running encoder, which must therefore be set
// before the first library call that can fail.
[[noreturn]] void EncodeErrorExit(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    std::fprintf(stderr, "hostile::EncodeJpeg: %s\n", text);
    std::longjmp(reinterpret_cast<EncodeErrors*>(cinfo->err)->jump, 1);
}

// A valid progressive script: DC for all components in `passes` successive-approximation steps,
// then every AC coefficient of every component alone, again in `passes` steps.
std::vector<jpeg_scan_info> ManyScanScript(int components, int passes)
{
    std::vector<jpeg_scan_info> scans;
    for (int p = 0; p < passes; ++p) {
        jpeg_scan_info dc{};
        dc.comps_in_scan = components;
        for (int c = 0; c < components; ++c)
            dc.component_index[c] = c;
        // Al is the lowest bit sent so far and Ah is the Al of the step before, 0 on the first
        // step. With passes = 3 the pairs (Ah, Al) run (0, 2), (2, 1), (1, 0).
        dc.Ah = p == 0 ? 0 : passes - p;
        dc.Al = passes - 1 - p;
        scans.push_back(dc);
    }
    // A progressive AC scan may carry one component only, and its DC must have come before.
    // Setting Ss = Se = k narrows the band to a single coefficient, so three components in one
    // pass give 189 scans, 190 with the DC scan.
    for (int c = 0; c < components; ++c)
        for (int k = 1; k < 64; ++k)
            for (int p = 0; p < passes; ++p) {
                jpeg_scan_info ac{};
                ac.comps_in_scan = 1;
                ac.component_index[0] = c;
                ac.Ss = ac.Se = k;
                ac.Ah = p == 0 ? 0 : passes - p;
                ac.Al = passes - 1 - p;
                scans.push_back(ac);
            }
    return scans;
}

// The rows to feed libjpeg, in the input colour space of the options.
std::vector<unsigned char> InputRows(const TImgBitmap& bitmap, JpegColor color, int& components)
{
    components = color == JpegColor::Gray ? 1 : color == JpegColor::Rgb ? 3 : 4;
    // Rows are packed without padding, which is the stride Compress steps by.
    std::vector<unsigned char> rows(std::size_t(bitmap.Width()) * bitmap.Height() * components);
    unsigned char* out = rows.data();
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* p = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x, p += 3) {
            switch (color) {
            case JpegColor::Rgb:
                *out++ = p[0];
                *out++ = p[1];
                *out++ = p[2];
                break;
            // The weights are 1 for blue, 6 for green and 3 for red, in that byte order. B, G, R =
            // 10, 20, 30 gives (10 + 120 + 90) / 10 = 22.
            case JpegColor::Gray:
                *out++ = std::uint8_t((p[0] + 6 * p[1] + 3 * p[2]) / 10);
                break;
            default:
                // Inks C = 255 - R, M = 255 - G, Y = 255 - B, K = 0, stored inverted.
                *out++ = p[2];
                *out++ = p[1];
                *out++ = p[0];
                *out++ = 255;
                break;
            }
        }
    }
    return rows;
}

// Runs the whole libjpeg sequence and returns false when an error jumped back. The vectors, the
// buffer and cinfo belong to the caller, so the jump skips no destructor here and the caller can
// clean up the same way after success and failure.
bool Compress(jpeg_compress_struct& cinfo, EncodeErrors& errors, const JpegOptions& o, int width, int height,
              std::vector<unsigned char>& pixels, int components, std::vector<jpeg_scan_info>& script,
              unsigned char** buffer, unsigned long* size)
{
    if (setjmp(errors.jump))
        return false;
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = o.color == JpegColor::Gray ? JCS_GRAYSCALE
        : o.color == JpegColor::Rgb                   ? JCS_EXT_BGR
                                                      : JCS_CMYK;
    // The defaults depend on in_color_space, so that must be set first. They also overwrite
    // sampling factors, quality and scan settings, which is why the options are applied
    // afterwards.
    jpeg_set_defaults(&cinfo);
    if (o.color == JpegColor::Cmyk)
        jpeg_set_colorspace(&cinfo, JCS_CMYK);
    if (o.color == JpegColor::Ycck)
        jpeg_set_colorspace(&cinfo, JCS_YCCK);
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    // The defaults sample luma 2x2 against 1x1 for chroma. Bringing luma down to 1x1 makes all
    // three components equal, so no chroma is averaged away.
    if (o.color == JpegColor::Rgb && !o.subsample420)
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    cinfo.arith_code = o.arithmetic ? TRUE : FALSE;
    cinfo.restart_in_rows = o.restartRows;
    // manyScans wins over progressive. libjpeg keeps just the pointer to the script, so the vector
    // must live, unchanged, until compression has finished.
    if (o.manyScans > 0) {
        cinfo.scan_info = script.data();
        cinfo.num_scans = int(script.size());
    } else if (o.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = std::size_t(cinfo.image_width) * components;
    // jpeg_write_scanlines advances next_scanline itself, so the loop needs no counter of its own.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = pixels.data() + stride * cinfo.next_scanline;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

// Writing the bytes by shifts makes the result independent of the host's byte order: 300 becomes
// 2C 01.
void PutLe16(QByteArray& out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void PutLe32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// The bitwise CRC-32 that PNG uses. 0u - (crc & 1u) is all ones when the low bit is set and zero
// otherwise, so the polynomial is applied without a branch.
quint32 Crc32(const char* data, qsizetype size)
{
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= quint8(data[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace

QByteArray EncodeJpeg(const TImgBitmap& bitmap, const JpegOptions& options)
{
    jpeg_compress_struct cinfo;
    // With cinfo zeroed, jpeg_destroy_compress finds a null memory manager and does nothing if
    // creation failed before setting one up.
    std::memset(&cinfo, 0, sizeof cinfo);
    EncodeErrors errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = EncodeErrorExit;
    int components = 0;
    std::vector<unsigned char> pixels = InputRows(bitmap, options.color, components);
    std::vector<jpeg_scan_info> script;
    if (options.manyScans > 0) {
        // One pass per coefficient gives 1 + 63 * components scans; more passes multiply that.
        const int onePass = 1 + 63 * components;
        // Rounds up to whole passes, so the file has at least the number of scans asked for. For
        // three components onePass is 190; manyScans = 200 gives (200 + 189) / 190 = 2 passes,
        // hence 380 scans.
        script = ManyScanScript(components, std::max(1, (options.manyScans + onePass - 1) / onePass));
    }
    // A null buffer makes jpeg_mem_dest allocate one with malloc and enlarge it as needed. The
    // caller owns it, so it is released with free after its bytes have been copied.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok =
        Compress(cinfo, errors, options, bitmap.Width(), bitmap.Height(), pixels, components, script, &buffer, &size);
    QByteArray out;
    if (ok)
        out = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// Counts FF DA pairs in the raw bytes. Inside entropy-coded data an FF is followed by a stuffed 00
// or a restart marker, so the compressed data adds no pairs.
int CountScans(const QByteArray& jpeg)
{
    int scans = 0;
    for (qsizetype i = 0; i + 1 < jpeg.size(); ++i)
        if (quint8(jpeg[i]) == 0xFF && quint8(jpeg[i + 1]) == 0xDA)
            ++scans;
    return scans;
}

namespace {
// Walks the marker segments from the start of the file up to the first scan.
template <class Visit>
int WalkSegments(const QByteArray& jpeg, Visit visit)
{
    // Starts behind the two bytes of the SOI marker, which has no length field.
    qsizetype i = 2;
    while (i + 4 <= jpeg.size()) {
        if (quint8(jpeg[i]) != 0xFF)
            return -1;
        const unsigned code = quint8(jpeg[i + 1]);
        // A marker may be preceded by fill bytes of FF, so step one byte and look again.
        if (code == 0xFF) {
            ++i;
            continue;
        }
        // The visitor is asked before the scan check, so it can also look for DA itself. The
        // result is the offset of the marker's FF byte.
        if (visit(code))
            return int(i);
        if (code == 0xDA)
            return -1;
        // The stored length counts its own two bytes but not the marker's. A segment at 2 with
        // length 16 puts the next marker at 2 + 2 + 16 = 20.
        i += 2 + ((quint8(jpeg[i + 2]) << 8) | quint8(jpeg[i + 3]));
    }
    return -1;
}
} // namespace

int FindMarker(const QByteArray& jpeg, unsigned char code)
{
    return WalkSegments(jpeg, [code](unsigned c) { return c == code; });
}

int FindFrame(const QByteArray& jpeg)
{
    // The frame headers lie in C0 to CF, but C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // conditioning) share that range and are not frames.
    return WalkSegments(jpeg, [](unsigned c) { return c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC; });
}

// From the FF of the frame header: marker 2 bytes, length 2, then precision at +4. A file without
// a frame header comes back unchanged.
QByteArray WithPrecision(QByteArray jpeg, int bits)
{
    const int sof = FindFrame(jpeg);
    if (sof >= 0)
        jpeg[sof + 4] = char(bits);
    return jpeg;
}

QByteArray WithJpegSize(QByteArray jpeg, int width, int height)
{
    const int sof = FindFrame(jpeg);
    if (sof >= 0) {
        // Height comes before width, both big-endian in 16 bits: 65500 is stored as FF DC. The
        // compressed data is untouched, so the header can claim a size the scans do not fill.
        jpeg[sof + 5] = char(height >> 8);
        jpeg[sof + 6] = char(height & 0xFF);
        jpeg[sof + 7] = char(width >> 8);
        jpeg[sof + 8] = char(width & 0xFF);
    }
    return jpeg;
}

QByteArray WithPngSize(QByteArray png, quint32 width, quint32 height)
{
    // Signature (8), then IHDR: length (4), "IHDR" (4), width, height, 5 more bytes, CRC.
    if (png.size() < 33 || png.mid(12, 4) != "IHDR")
        return png;
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char((width >> (24 - 8 * i)) & 0xFF);
        png[20 + i] = char((height >> (24 - 8 * i)) & 0xFF);
    }
    // The CRC covers the chunk type and its 13 data bytes, 17 from offset 12, but not the length.
    // Without a new one, a reader that checks CRCs would reject the chunk before looking at the
    // size.
    const quint32 crc = Crc32(png.constData() + 12, 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
    return png;
}

// pixelBytes is independent of width and height, so the header can announce far more pixels than
// follow.
QByteArray BmpHeader(int width, int height, int pixelBytes)
{
    // Rows are padded to four bytes: width 5 is 120 bits, (120 + 31) / 32 = 3 by integer
    // division... giving 4 words, 16 bytes.
    const quint32 rowBytes = quint32(((qint64(width) * 24 + 31) / 32) * 4);
    QByteArray out("BM");
    PutLe32(out, quint32(54 + pixelBytes));
    PutLe32(out, 0);
    PutLe32(out, 54);
    PutLe32(out, 40);
    PutLe32(out, quint32(width));
    PutLe32(out, quint32(height));
    PutLe16(out, 1);
    PutLe16(out, 24);
    PutLe32(out, 0);
    PutLe32(out, rowBytes * quint32(height));
    PutLe32(out, 2835);
    PutLe32(out, 2835);
    PutLe32(out, 0);
    PutLe32(out, 0);
    for (int i = 0; i < pixelBytes; ++i)
        out.append(char(i * 37));
    return out;
}

// Each index must be below 1 << bits, or it would read as the clear or end code.
QByteArray EncodeGif(int width, int height, const std::vector<QColor>& palette,
                     const std::vector<unsigned char>& indices, int transparentIndex)
{
    // GIF's LZW needs a minimum code size of 2 even for two colours. Five colours give bits = 3,
    // and the table is filled up to 8 entries with black.
    int bits = 2;
    while ((1 << bits) < int(palette.size()))
        ++bits;
    QByteArray out("GIF89a");
    PutLe16(out, width);
    PutLe16(out, height);
    out.append(char(0x80 | (7 << 4) | (bits - 1)));
    out.append('\0');
    out.append('\0');
    for (int i = 0; i < (1 << bits); ++i) {
        const QColor c = i < int(palette.size()) ? palette[std::size_t(i)] : QColor(Qt::black);
        out.append(char(c.red()));
        out.append(char(c.green()));
        out.append(char(c.blue()));
    }
    if (transparentIndex >= 0) {
        // The length 6 is passed because the literal contains zero bytes, at which a plain C
        // string would end.
        out.append("\x21\xF9\x04\x01\x00\x00", 6);
        out.append(char(transparentIndex));
        out.append('\0');
    }
    out.append(',');
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe16(out, width);
    PutLe16(out, height);
    out.append('\0');

    // LZW without compression: a clear code before the table would make the codes grow.
    const int clear = 1 << bits;
    const int width0 = bits + 1;
    QByteArray codes;
    quint32 acc = 0;
    int accBits = 0;
    // Codes are packed from the low bit up; after each call fewer than 8 bits wait in acc for the
    // next code.
    auto put = [&](int code) {
        acc |= quint32(code) << accBits;
        accBits += width0;
        while (accBits >= 8) {
            codes.append(char(acc & 0xFF));
            acc >>= 8;
            accBits -= 8;
        }
    };
    // A decoder adds one table entry per code after the first, and widens its codes when the table
    // reaches 2 * clear. With clear = 4 the first free entry is 6; two indices fill only that one,
    // so codes stay 3 bits wide.
    const int perBlock = clear - 2;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % std::size_t(perBlock) == 0)
            put(clear);
        put(indices[i]);
    }
    put(clear + 1);
    if (accBits > 0)
        codes.append(char(acc & 0xFF));
    out.append(char(bits));
    // GIF data travels in sub-blocks of at most 255 bytes, each led by its length; a zero length
    // ends the chain.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const qsizetype n = std::min<qsizetype>(255, codes.size() - at);
        out.append(char(n));
        out.append(codes.mid(at, n));
    }
    out.append('\0');
    out.append(';');
    return out;
}

namespace {

void PutBe32(QByteArray& out, quint32 v)
{
    for (int i = 3; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

} // namespace

// Asks the callback for each pixel and holds one input row at a time, so a large picture never
// needs a full bitmap here. The callback fills B, G, R; grey takes the green byte alone, and four
// components are written as inverted inks with K = 255.
QByteArray EncodeLargeJpeg(int width, int height, PixelColour colour, const JpegOptions& o)
{
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    EncodeErrors errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = EncodeErrorExit;
    const int components = o.color == JpegColor::Gray ? 1 : o.color == JpegColor::Rgb ? 3 : 4;
    std::vector<unsigned char> row(std::size_t(width) * std::size_t(components));
    std::vector<jpeg_scan_info> script;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    QByteArray out;
    if (!setjmp(errors.jump)) {
        jpeg_create_compress(&cinfo);
        jpeg_mem_dest(&cinfo, &buffer, &size);
        cinfo.image_width = JDIMENSION(width);
        cinfo.image_height = JDIMENSION(height);
        cinfo.input_components = components;
        cinfo.in_color_space = o.color == JpegColor::Gray ? JCS_GRAYSCALE
            : o.color == JpegColor::Rgb                   ? JCS_EXT_BGR
                                                          : JCS_CMYK;
        jpeg_set_defaults(&cinfo);
        if (o.color == JpegColor::Cmyk)
            jpeg_set_colorspace(&cinfo, JCS_CMYK);
        jpeg_set_quality(&cinfo, o.quality, TRUE);
        if (o.manyScans > 0) {
            const int onePass = 1 + 63 * components;
            script = ManyScanScript(components, std::max(1, (o.manyScans + onePass - 1) / onePass));
            cinfo.scan_info = script.data();
            cinfo.num_scans = int(script.size());
        } else if (o.progressive) {
            jpeg_simple_progression(&cinfo);
        }
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            const int y = int(cinfo.next_scanline);
            unsigned char* p = row.data();
            for (int x = 0; x < width; ++x) {
                unsigned char bgr[3];
                colour(x, y, bgr);
                if (components == 3) {
                    *p++ = bgr[0];
                    *p++ = bgr[1];
                    *p++ = bgr[2];
                } else if (components == 1) {
                    *p++ = bgr[1];
                } else {
                    *p++ = bgr[2];
                    *p++ = bgr[1];
                    *p++ = bgr[0];
                    *p++ = 255;
                }
            }
            JSAMPROW r = row.data();
            jpeg_write_scanlines(&cinfo, &r, 1);
        }
        jpeg_finish_compress(&cinfo);
        out = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    }
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// The length field counts the data only, while the CRC covers type and data. An empty chunk such
// as IEND is thus 12 bytes long.
QByteArray PngChunk(const char type[4], const QByteArray& data)
{
    QByteArray out;
    PutBe32(out, quint32(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    out.append(body);
    PutBe32(out, Crc32(body.constData(), body.size()));
    return out;
}

// Expects 8 or 16 bits per sample. At 16 bits the same byte is written twice, so 255 becomes 65535
// and the full range is kept.
QByteArray EncodeLargePng(int width, int height, int bits, PixelColour colour)
{
    QByteArray ihdr;
    PutBe32(ihdr, quint32(width));
    PutBe32(ihdr, quint32(height));
    ihdr.append(char(bits));
    ihdr.append(char(2)); // RGB
    ihdr.append(3, '\0');
    const int bytes = bits / 8;
    std::vector<unsigned char> row(1 + std::size_t(width) * 3 * bytes);
    z_stream z{};
    deflateInit(&z, 1);
    QByteArray idat;
    std::vector<unsigned char> chunk(1 << 20);
    // The extra turn at y == height brings no new row; it calls deflate with Z_FINISH to flush
    // what zlib still holds.
    for (int y = 0; y <= height; ++y) {
        if (y < height) {
            unsigned char* p = row.data();
            *p++ = 0; // no filter
            for (int x = 0; x < width; ++x) {
                unsigned char bgr[3];
                colour(x, y, bgr);
                for (int c : {2, 1, 0})
                    for (int k = 0; k < bytes; ++k)
                        *p++ = bgr[c];
            }
            z.next_in = row.data();
            z.avail_in = uInt(row.size());
        }
        const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        // A full output chunk may mean that more is waiting, so deflate is called again until it
        // leaves room. By then the row is consumed and its buffer can be reused.
        do {
            z.next_out = chunk.data();
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            idat.append(reinterpret_cast<const char*>(chunk.data()), qsizetype(chunk.size() - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    }
    deflateEnd(&z);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat)
        + PngChunk("IEND", QByteArray());
}

// Values are written unchecked, so combinations PNG forbids can be made. Bytes 10 and 11,
// compression and filter method, stay 0.
QByteArray PngIhdr(int w, int h, int depth, int colour, int interlace)
{
    QByteArray d(13, '\0');
    for (int i = 0; i < 4; ++i) {
        d[i] = char((quint32(w) >> (24 - 8 * i)) & 0xFF);
        d[4 + i] = char((quint32(h) >> (24 - 8 * i)) & 0xFF);
    }
    d[8] = char(depth);
    d[9] = char(colour);
    d[12] = char(interlace);
    return d;
}

QByteArray Zlib(const QByteArray& raw)
{
    // compressBound gives the worst case, so the output fits; compress2 then sets size to the real
    // length for the truncation.
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
              uLong(raw.size()), 9);
    out.truncate(qsizetype(size));
    return out;
}

// before and after must be finished chunks, as they are inserted as they stand. piece must be
// positive or the loop would not advance; 10 bytes with piece = 4 give IDAT chunks of 4, 4 and 2.
QByteArray PngOf(const QByteArray& ihdr, const QByteArray& zlib, const QByteArray& before, const QByteArray& after,
                 int piece)
{
    QByteArray out = QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr) + before;
    for (qsizetype at = 0; at < zlib.size(); at += piece)
        out += PngChunk("IDAT", zlib.mid(at, piece));
    return out + after + PngChunk("IEND", {});
}

// Produces the unfiltered rows of the seven interlace passes, ready for Zlib. A 3x3 image skips
// the second and third passes, and the others carry 1, 1, 2, 2 and 3 pixels, 9 in all.
QByteArray Adam7Rows(int width, int height, int bytesPerPixel, unsigned char (*pixel)(int x, int y, int k))
{
    static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    QByteArray raw;
    for (int p = 0; p < 7; ++p) {
        if (width <= x0[p] || height <= y0[p])
            continue; // an empty pass has no rows at all
        for (int y = y0[p]; y < height; y += dy[p]) {
            // Each row of a pass starts with its own filter byte, 0 for none.
            raw.append('\0');
            for (int x = x0[p]; x < width; x += dx[p])
                for (int k = 0; k < bytesPerPixel; ++k)
                    raw.append(char(pixel(x, y, k)));
        }
    }
    return raw;
}

QByteArray MngLoop(quint32 iterations)
{
    QByteArray mhdr;
    for (quint32 v : {16u, 16u, 1u, 0u, 0u, 0u, 1u})
        PutBe32(mhdr, v);
    // LOOP holds a nesting level, the big-endian count and a termination byte. ENDL repeats level
    // 0 to close this loop, whose body is empty.
    QByteArray loop(1, '\0');
    PutBe32(loop, iterations);
    loop.append('\0');
    return QByteArray("\x8AMNG\r\n\x1A\n", 8) + PngChunk("MHDR", mhdr) + PngChunk("LOOP", loop)
        + PngChunk("ENDL", QByteArray(1, '\0')) + PngChunk("MEND", QByteArray());
}

QByteArray BmpRle(int bits, int width, int height, const std::vector<QColor>& palette, const QByteArray& stream,
                  int pixelOffset)
{
    const int offset = 54 + 4 * int(palette.size());
    QByteArray out("BM");
    PutLe32(out, quint32(offset + stream.size()));
    PutLe32(out, 0);
    // Only the header field follows pixelOffset; the stream still sits right behind the palette. A
    // negative value selects the true offset, for example 54 + 4 * 2 = 62 with two colours.
    PutLe32(out, quint32(pixelOffset < 0 ? offset : pixelOffset));
    PutLe32(out, 40);
    PutLe32(out, quint32(width));
    PutLe32(out, quint32(height));
    PutLe16(out, 1);
    PutLe16(out, bits);
    PutLe32(out, bits == 8 ? 1 : 2);
    PutLe32(out, quint32(stream.size()));
    PutLe32(out, 2835);
    PutLe32(out, 2835);
    PutLe32(out, quint32(palette.size()));
    PutLe32(out, 0);
    for (const QColor& c : palette) {
        out.append(char(c.blue()));
        out.append(char(c.green()));
        out.append(char(c.red()));
        out.append('\0');
    }
    return out + stream;
}

// Overwrites the little-endian pixel offset at bytes 10 to 13, so the array must hold at least 14
// bytes.
QByteArray WithBmpOffset(QByteArray bmp, quint32 offset)
{
    for (int i = 0; i < 4; ++i)
        bmp[10 + i] = char((offset >> (8 * i)) & 0xFF);
    return bmp;
}

// Screen size, frame rectangle, code size and LZW bytes are written as given, without being
// checked against each other, so a frame may lie outside the screen or have too little data.
QByteArray GifWithData(int screenWidth, int screenHeight, int left, int top, int width, int height,
                       const std::vector<QColor>& palette, int minBits, const QByteArray& lzw)
{
    const int tableBits = std::max(minBits, 1);
    QByteArray out("GIF89a");
    PutLe16(out, screenWidth);
    PutLe16(out, screenHeight);
    out.append(char(0x80 | (7 << 4) | (tableBits - 1)));
    out.append('\0');
    out.append('\0');
    for (int i = 0; i < (1 << tableBits); ++i) {
        const QColor c = i < int(palette.size()) ? palette[std::size_t(i)] : QColor(Qt::black);
        out.append(char(c.red()));
        out.append(char(c.green()));
        out.append(char(c.blue()));
    }
    out.append(',');
    PutLe16(out, left);
    PutLe16(out, top);
    PutLe16(out, width);
    PutLe16(out, height);
    out.append('\0');
    out.append(char(minBits));
    for (qsizetype at = 0; at < lzw.size(); at += 255) {
        const qsizetype n = std::min<qsizetype>(255, lzw.size() - at);
        out.append(char(n));
        out.append(lzw.mid(at, n));
    }
    out.append('\0');
    out.append(';');
    return out;
}

// Real LZW compression, with a table of strings seen so far. For indices 0, 0, 0 and minBits = 2
// the codes are 4 (clear), 0, 6 (the new string 0 0) and 5 (stop), 3 bits each, packed as 84 0B. A
// stopAfter of 0 or more encodes only that many indices but still writes the stop code.
QByteArray GifLzw(const std::vector<unsigned char>& indices, int minBits, qsizetype stopAfter)
{
    const int clear = 1 << minBits, stop = clear + 1;
    int next = clear + 2, bits = minBits + 1;
    std::map<std::pair<int, int>, int> table;
    QByteArray out;
    quint32 acc = 0;
    int accBits = 0;
    auto put = [&](int code) {
        acc |= quint32(code) << accBits;
        accBits += bits;
        while (accBits >= 8) {
            out.append(char(acc & 0xFF));
            acc >>= 8;
            accBits -= 8;
        }
    };
    put(clear);
    const qsizetype count =
        stopAfter < 0 ? qsizetype(indices.size()) : std::min<qsizetype>(stopAfter, qsizetype(indices.size()));
    int prefix = -1;
    for (qsizetype i = 0; i < count; ++i) {
        const int k = indices[std::size_t(i)];
        if (prefix < 0) {
            prefix = k;
            continue;
        }
        const auto it = table.find({prefix, k});
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        put(prefix);
        if (next < 4095) {
            table[{prefix, k}] = next++;
            // The encoder's table is one entry ahead of the decoder's, so the width grows when
            // next has passed 1 << bits, not when it equals it.
            if (next > (1 << bits) && bits < 12)
                ++bits;
        } else {
            // The clear code must go out at the old width, before bits is reset, since the decoder
            // narrows its codes only after reading it. The pending index k then starts the first
            // string of the new table.
            put(clear);
            table.clear();
            next = clear + 2;
            bits = minBits + 1;
        }
        prefix = k;
    }
    if (prefix >= 0)
        put(prefix);
    put(stop);
    if (accBits > 0)
        out.append(char(acc & 0xFF));
    return out;
}

} // namespace hostile
