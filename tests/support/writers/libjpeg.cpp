/*
 * Runs libjpeg's compressor into a memory buffer and returns the result as a QByteArray.
 * CompressJpeg owns everything that needs releasing, while CompressWith makes the libjpeg calls
 * that can fail. A libjpeg error lands in EncodeErrorExit, which keeps the message and jumps back
 * into CompressWith, which then reports false. Either way CompressJpeg destroys the compressor and
 * frees the buffer.
 */
#include "support/writers/libjpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>

namespace writers {

namespace {

// `pub` must stay the first member: libjpeg knows only its address, and EncodeErrorExit casts that
// back to the whole struct.
struct EncodeErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    std::string text;
};

// Must not return, because libjpeg does not expect to go on after an error; its default handler
// would end the process.
[[noreturn]] void EncodeErrorExit(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    auto* errors = reinterpret_cast<EncodeErrors*>(cinfo->err);
    errors->text = text;
    std::longjmp(errors->jump, 1);
}

bool CompressWith(jpeg_compress_struct& c, EncodeErrors& errors, const Libjpeg& o, J_COLOR_SPACE input, int components,
                  const JpegRow& fill, std::vector<unsigned char>& row, unsigned char** buffer, unsigned long* size)
{
    // The jump skips destructors, so the row vector and the output buffer belong to the caller and
    // no such local is made below.
    if (setjmp(errors.jump))
        return false;
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, buffer, size);
    c.image_width = JDIMENSION(o.width);
    c.image_height = JDIMENSION(o.height);
    c.input_components = components;
    c.in_color_space = input;
    // Order matters: the defaults need the input colour space set, and both this call and
    // jpeg_set_colorspace reset sampling factors and marker flags, so the overrides come after
    // them.
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, o.space);
    jpeg_set_quality(&c, o.quality, TRUE);
    for (std::size_t i = 0; i < o.sampling.size(); ++i) {
        c.comp_info[i].h_samp_factor = o.sampling[i].first;
        c.comp_info[i].v_samp_factor = o.sampling[i].second;
    }
    if (o.adobe >= 0)
        c.write_Adobe_marker = o.adobe ? TRUE : FALSE;
    if (o.jfif >= 0)
        c.write_JFIF_header = o.jfif ? TRUE : FALSE;
    if (!o.scans.empty()) {
        c.scan_info = o.scans.data();
        c.num_scans = int(o.scans.size());
    } else if (o.simpleProgression) {
        jpeg_simple_progression(&c);
    }
    c.arith_code = o.arithmetic ? TRUE : FALSE;
    c.restart_interval = unsigned(o.restartMcus);
    c.restart_in_rows = o.restartRows;
    c.optimize_coding = o.optimize ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop; the one row buffer is
    // refilled each time.
    while (c.next_scanline < c.image_height) {
        fill(int(c.next_scanline), row.data());
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    return true;
}

} // namespace

QByteArray CompressJpeg(const Libjpeg& settings, J_COLOR_SPACE input, int components, const JpegRow& row,
                        std::string* error)
{
    // Zeroed so that jpeg_destroy_compress below can run even if creation itself failed.
    jpeg_compress_struct c{};
    EncodeErrors errors{};
    c.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = EncodeErrorExit;
    std::vector<unsigned char> samples(std::size_t(std::max(settings.width, 0)) * std::size_t(components));
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = CompressWith(c, errors, settings, input, components, row, samples, &buffer, &size);
    jpeg_destroy_compress(&c);
    QByteArray out = ok ? QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size)) : QByteArray();
    // jpeg_mem_dest leaves its malloc'ed buffer to the caller, so it is freed once the bytes are
    // copied.
    std::free(buffer);
    if (!ok && error)
        *error = errors.text;
    return out;
}

} // namespace writers
