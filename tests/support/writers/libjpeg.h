#pragma once
// The libjpeg API's compressor with settings of the test's own: the file's colour space, sampling
// factors, a scan script, arithmetic coding, restarts, Huffman optimisation and markers. The
// JPEG writers of the hostile table and the conformance table both go through it.

#include <QByteArray>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace writers {

struct Libjpeg {
    int width = 40;
    int height = 24;
    J_COLOR_SPACE space = JCS_YCbCr; // JCS_YCbCr, JCS_RGB, JCS_GRAYSCALE, JCS_CMYK or JCS_YCCK in the file
    std::vector<std::pair<int, int>> sampling = {}; // h, v per component; empty: the library's
    std::vector<jpeg_scan_info> scans = {};         // a scan script; empty: one scan or the next field
    bool simpleProgression = false;
    bool arithmetic = false;
    int restartMcus = 0;
    int restartRows = 0;
    bool optimize = false;
    int quality = 90;
    int adobe = -1; // -1: as the library writes it for the colour space; 0: left out; 1: written
    int jfif = -1;  // the same for the JFIF marker
};

// Fills row y of the picture: width x components samples in the compressor's input colour space.
using JpegRow = std::function<void(int y, unsigned char* samples)>;

// The file, from rows of `components` samples a pixel in `input` (JCS_GRAYSCALE, JCS_RGB,
// JCS_EXT_BGR or JCS_CMYK); empty when libjpeg refuses the settings, with its message in `error`.
QByteArray CompressJpeg(const Libjpeg& settings, J_COLOR_SPACE input, int components, const JpegRow& row,
                        std::string* error = nullptr);

} // namespace writers
