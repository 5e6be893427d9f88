#pragma once
// A row of the loader's hostile table: a file, and the outcome it must have through
// TImageIO::LoadFromFile in both storages. The rows of each format live in a file of their own
// (rows_<format>.cpp) and are listed in loader_table_test.cpp's Rows(), in the order ctest lists
// them. Rows are written with designated initialisers, naming only the fields that differ from
// these defaults.

#include "imaging/core/bitmap.h"

#include <QByteArray>
#include <QColor>

#include <functional>
#include <vector>

namespace loadertable {

enum class Expect { Loads, Refused, Throws };

// What a row's loaded image must look like, given the view's background colour.
using Reference = std::function<TImgBitmap(QColor background)>;

struct Row {
    const char* name;
    std::function<QByteArray()> make;
    Expect expect;
    int width = 0;
    int height = 0;
    Reference reference = {}; // exact pixels, unless tolerance > 0
    int tolerance = 0;
    const char* message = ""; // for Throws
    const char* fileName = "timg.jpg";
};

// The rows of each format, some in groups that the table's order puts apart.
std::vector<Row> NotAPictureRows();    // rows_content.cpp
std::vector<Row> ByContentRows();      // rows_content.cpp
std::vector<Row> OtherFormatRows();    // rows_content.cpp
std::vector<Row> JpegRows();           // rows_jpeg.cpp
std::vector<Row> JpegScanDamageRows(); // rows_jpeg.cpp
std::vector<Row> PngCutAndSizeRows();  // rows_png.cpp
std::vector<Row> PngRows();            // rows_png.cpp
std::vector<Row> BmpSizeRows();        // rows_bmp.cpp
std::vector<Row> BmpCutShortRows();    // rows_bmp.cpp
std::vector<Row> BmpRows();            // rows_bmp.cpp
std::vector<Row> GifCutShortRows();    // rows_gif.cpp
std::vector<Row> GifFrameRows();       // rows_gif.cpp
std::vector<Row> GifRows();            // rows_gif.cpp
std::vector<Row> GifLzwRows();         // rows_giflzw.cpp
std::vector<Row> TiffRows();           // rows_tiff.cpp
std::vector<Row> WebpRows();           // rows_webp.cpp
std::vector<Row> PnmRows();            // rows_pnm.cpp
std::vector<Row> TgaRows();            // rows_tga.cpp
std::vector<Row> AvifRows();           // rows_avif.cpp
std::vector<Row> HeifRows();           // rows_heif.cpp
std::vector<Row> IcoRows();            // rows_ico.cpp
} // namespace loadertable
