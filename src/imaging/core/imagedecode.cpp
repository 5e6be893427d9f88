#include "imaging/core/imagedecode.h"

#include "imaging/core/limits.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace decode {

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
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

void JpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace messages
    switch (cinfo->err->msg_code) {
    // Harmless: stray bytes between markers, odd header fields. The pixels are all there.
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_ADOBE_XFORM:
    case JWRN_JFIF_MAJOR:
    case JWRN_BOGUS_ICC:
        return;
    default:
        // Data missing or corrupt: the rest of the image would be made up, so the decode stops.
        std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
    }
}

void JpegOutputMessage(j_common_ptr) {}

void JpegProgress(j_common_ptr cinfo)
{
    // Called before each step of reading the input: a file with many scans is refused early, not
    // decoded pass after pass.
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > MaxJpegScans)
        std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// The memory libjpeg may use for whole-image buffers (a progressive file keeps every coefficient):
// enough for a 4:4:4 progressive image at the pixel limit.
constexpr long kJpegWorkMemory = 640l * 1024 * 1024;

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
    return jpeg_read_header(&d.cinfo, TRUE) == JPEG_HEADER_OK;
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
    // Every row is decoded. With one scan, all its data was there (or it would have warned); with
    // several, a file that ends early may just lack the later scans, which shows in nothing else.
    return !(d.source.ranOut && jpeg_has_multiple_scans(c));
}

quint32 Le(const QByteArray& data, int at, int bytes)
{
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(data[at + i]);
    return v;
}

// Qt's BMP reader takes a file cut short and makes up the missing rows. For uncompressed files the
// pixel data's length is known from the header, so a short one is refused here.
bool BmpIsComplete(const QByteArray& data)
{
    if (data.size() < 26)
        return false;
    const qint64 offset = Le(data, 10, 4);
    const quint32 header = Le(data, 14, 4);
    qint64 width = 0, height = 0, bits = 0, compression = 0;
    if (header == 12) {
        width = Le(data, 18, 2);
        height = Le(data, 20, 2);
        bits = Le(data, 24, 2);
    } else {
        if (data.size() < 34)
            return false;
        width = qint32(Le(data, 18, 4));
        height = qint32(Le(data, 22, 4));
        bits = Le(data, 28, 2);
        compression = Le(data, 30, 4);
    }
    if (compression != 0 && compression != 3)
        return true; // run-length data: its length isn't known in advance
    // Fields no reader takes would overflow the sum below.
    if (bits > 64 || std::abs(width) > (1 << 24) || std::abs(height) > (1 << 24))
        return false;
    const qint64 rowBytes = (std::abs(width) * bits + 31) / 32 * 4;
    return data.size() >= offset + rowBytes * std::abs(height);
}

// Qt's GIF reader returns what it has of a frame whose data stops early. The first frame is whole
// when its data sub-blocks run to their terminator within the file.
bool GifFirstFrameIsComplete(const QByteArray& data)
{
    const qsizetype n = data.size();
    auto skipSubBlocks = [&](qsizetype at) -> qsizetype {
        while (at < n) {
            const int length = quint8(data[at]);
            if (length == 0)
                return at + 1;
            at += 1 + length;
        }
        return -1;
    };
    if (n < 13)
        return false;
    qsizetype at = 13;
    const quint8 screen = quint8(data[10]);
    if (screen & 0x80)
        at += 3 * (qsizetype(2) << (screen & 7));
    while (at < n) {
        const quint8 block = quint8(data[at]);
        if (block == 0x21) {
            at = at + 2 < n ? skipSubBlocks(at + 2) : -1;
        } else if (block == 0x2C) {
            if (at + 10 > n)
                return false;
            const quint8 local = quint8(data[at + 9]);
            at += 10;
            if (local & 0x80)
                at += 3 * (qsizetype(2) << (local & 7));
            return at + 1 < n && skipSubBlocks(at + 1) > 0;
        } else {
            return false;
        }
        if (at < 0)
            return false;
    }
    return false;
}

} // namespace

QByteArray FormatFromExtension(const QString& fileName)
{
    const QByteArray suffix = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (suffix == "jpg" || suffix == "jpeg" || suffix == "jpe" || suffix == "jfif")
        return "jpeg";
    if (suffix == "tif")
        return "tiff";
    if (!suffix.isEmpty() && QImageReader::supportedImageFormats().contains(suffix))
        return suffix;
    return {};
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
    if (StartsWith(data, "II*\0", 4) || StartsWith(data, "MM\0*", 4))
        return "tiff";
    if (StartsWith(data, "RIFF", 4) && StartsWith(data, "WEBP", 4, 8))
        return "webp";
    // Whatever else Qt's readers recognise by content.
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer);
}

QSize DeclaredSize(const QByteArray& data, const QByteArray& format)
{
    if (format == "jpeg" || format == "jpg") {
        JpegDecoder d;
        if (!ReadJpegHeader(d, data))
            return {};
        return QSize(int(std::min<JDIMENSION>(d.cinfo.image_width, 1 << 30)),
                     int(std::min<JDIMENSION>(d.cinfo.image_height, 1 << 30)));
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
    if (format.isEmpty())
        return false;
    if (format == "jpeg" || format == "jpg")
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
    // Qt's own cap, in MiB at 32 bits a pixel, lets through what our pixel limit does and no more.
    QImageReader::setAllocationLimit(int(limits::MaxImagePixels * 4 / (1024 * 1024)) + 1);
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead())
        return false;
    const QSize declared = reader.size();
    if (declared.isValid())
        limits::CheckImageSize(declared.width(), declared.height());
    if ((format == "bmp" && !BmpIsComplete(data)) || (format == "gif" && !GifFirstFrameIsComplete(data)))
        return false;
    QImage image;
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
