// The loader on bytes in memory: TImageIO::LoadFromMemory into a view-less document, in both
// storages, then each accepted format forced on the same bytes in turn. A refusal must leave image
// and selection as they were; a load must give the same pixels in both storages with zero row
// padding, every output byte is read, and a pixel must not depend on what the memory held before
// the decoder wrote it (each decode runs over two different fills). Images whose header declares
// more than a megapixel are skipped (a GIF's logical screen is its picture), so that each input
// stays quick. Also built without libFuzzer,
// with replay.cpp, to run the kept corpus as a test.

#include "format_fuzz.h"
#include "imaging/core/imagedecode.h"
#include "imaging/core/imagedoc.h"
#include "imaging/core/imageio.h"
#include "imaging/core/testhooks.h"
#include "rtl/rtl.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::int64_t kMaxPixels = 1'000'000;

bool TooLargeToFuzz(const QByteArray& bytes)
{
    // Every accepted format, since each is also forced on the bytes below.
    for (const QByteArray& format : decode::FormatNames()) {
        const QSize size = decode::DeclaredSize(bytes, format);
        if (size.isValid() && std::int64_t(size.width()) * size.height() > kMaxPixels)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_loader";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv); // lives as long as the process
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (TooLargeToFuzz(bytes))
        return 0;

    bool loaded[2] = {false, false};
    TImgBitmap images[2];
    for (int legacy = 0; legacy < 2; ++legacy) {
        // Fills that differ in every bit, one for each storage.
        testhooks::UnwrittenFill = legacy ? 0xFF : 0x00;
        TImageDoc doc;
        doc.SetLegacyBitmap(legacy == 1);
        doc.SetBlank(5, 3);
        doc.SetSelection(QRegion(1, 1, 3, 2));
        const TImgBitmap before(doc.ImgBitmap());
        const TImgMask selection = doc.Selection();
        try {
            loaded[legacy] = doc.IO()->LoadFromMemory(bytes, QStringLiteral("timg.jpg"), true);
        } catch (const rtl::Exception&) {
            // "Image too large": allowed, and the image must be untouched as for a refusal.
        }
        if (!loaded[legacy]) {
            if (!doc.ImgBitmap().SameRows(before) || !(doc.Selection() == selection))
                std::abort();
            continue;
        }
        if (doc.LegacyBitmap() != (legacy == 1))
            std::abort();
        fuzzformat::TouchRows(doc.ImgBitmap());
        images[legacy] = doc.ImgBitmap();
    }
    if (loaded[0] != loaded[1] || (loaded[0] && !images[0].SameRows(images[1])))
        std::abort();

    // Every accepted format on the same bytes, whatever they look like, with each format's own
    // target's checks.
    for (const QByteArray& format : decode::FormatNames())
        fuzzformat::DecodeBothStorages(format.constData(), data, size);
    testhooks::UnwrittenFill = -1;
    return 0;
}
