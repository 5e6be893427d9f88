// JPEG through the libjpeg API of libjpeg-turbo, straight into the bitmap's rows.
//
// Grayscale, progressive, arithmetic-coded and CMYK/YCCK files load. Refused: 12-bit and lossless
// files, a height given only in a DNL segment, sampling factors that are no whole multiples of each
// other, more than MaxJpegScansFor(its size) scans, quantisation tables with a zero entry, and any
// data error or missing data (a file cut short, or entropy-coded data that does not end where its
// marker is). Only a file of one Huffman-coded scan may lack its end marker; bytes after the end
// marker are not read.

#include "imaging/core/decode/formats.h"
#include "imaging/core/decode/target.h"
#include "imaging/core/limits.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace decode::detail {

namespace {

// Scans a JPEG may have: more are refused, since each one is a pass over the whole image. At most
// 500, and at most kScanPixelBudget pixels times scans: 50 scans at the pixel limit (a progressive
// file from a common encoder has 6 to 12), which keeps the slowest file the limits let through to a
// few seconds.
constexpr int MaxJpegScans = 500;
constexpr std::int64_t kScanPixelBudget = 5'000'000'000;
int MaxJpegScansFor(std::int64_t width, std::int64_t height)
{
    const std::int64_t pixels = std::max<std::int64_t>(width * height, 1);
    return int(std::clamp<std::int64_t>(kScanPixelBudget / pixels, 1, MaxJpegScans));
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

// CMYK rows to B, G, R. The inks are read inverted (255 is no ink), with or without an Adobe
// marker: that is how nearly every CMYK JPEG is written, and how other readers show them all.
void CmykToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, int width)
{
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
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
            CmykToBgr(cmykRow, rows[r], int(c->output_width));
        } else if (jpeg_read_scanlines(c, rows + r, c->output_height - r) == 0) {
            return false;
        }
    }
    // Every row is decoded. With several scans, a file that ends early may just lack the later
    // scans, which shows in nothing else. An arithmetic decoder that runs into a marker goes on
    // with zeros, as its coding allows, so its data running out shows in nothing else either.
    if (d.source.ranOut && (jpeg_has_multiple_scans(c) || c->arith_code))
        return false;
    // Reads on to the end marker: bytes the last scan left over, or a further scan, are damage.
    return jpeg_finish_decompress(c) != FALSE;
}

} // namespace

QSize JpegDeclaredSize(const QByteArray& data)
{
    JpegDecoder d;
    if (!ReadJpegHeader(d, data))
        return {};
    return QSize(int(std::min<JDIMENSION>(d.cinfo.image_width, 1 << 30)),
                 int(std::min<JDIMENSION>(d.cinfo.image_height, 1 << 30)));
}

bool DecodeJpeg(const QByteArray& data, TImgBitmap& out, QColor background)
{
    // A fresh decoder for every attempt: nothing of a failed one can spoil the next.
    JpegDecoder d;
    if (data.isEmpty() || !ReadJpegHeader(d, data))
        return false;
    // The decoder writes every pixel; a picture it fails on is thrown away.
    Target target(out, background);
    target.Allocate(d.cinfo.image_width, d.cinfo.image_height);
    std::vector<std::uint8_t*> rows = target.RowTable();
    std::vector<std::uint8_t> cmykRow(d.IsCmyk() ? std::size_t(target.Width()) * 4 : 0);
    if (!ReadJpegPixels(d, rows.data(), cmykRow.empty() ? nullptr : cmykRow.data()))
        return false;
    target.Commit();
    return true;
}

} // namespace decode::detail
