// HEIF files cut at their boxes, with lying sizes and offsets, and other formats' brands.

#include "hostile/loadertable.h"
#include "support/heiffiles.h"

#include <QByteArray>
#include <QBuffer>
#include <QColor>
#include <QImage>

namespace loadertable {

namespace {

QByteArray Valid()
{
    // A 4:4:4 picture from heif-enc, put back together as one item with its data last.
    static const QByteArray file = [] {
        QImage image(40, 24, QImage::Format_RGB32);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x)
                image.setPixel(x, y, qRgb(x * 6, y * 10, (x ^ y) * 4));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return heiffiles::HeifEnc(png, "in.png", {"-q", "60", "-p", "chroma=444"});
    }();
    return file;
}

heiffiles::Parts Parts()
{
    heiffiles::Parts p;
    heiffiles::Parse(Valid(), p);
    return p;
}

QByteArray Cut(qsizetype at)
{
    return Valid().left(at);
}

} // namespace

std::vector<Row> HeifRows()
{
    std::vector<Row> r;
    r.push_back({"HeifValid", [] { return Valid(); }, Expect::Loads, 40, 24});
    r.push_back({"HeifCutAfterFtyp", [] { return Cut(Valid().indexOf("meta") - 4); }, Expect::Refused});
    r.push_back({"HeifCutInsideMeta", [] { return Cut(Valid().indexOf("meta") + 60); }, Expect::Refused});
    r.push_back({"HeifCutBeforeMdat", [] { return Cut(Valid().indexOf("mdat") - 4); }, Expect::Refused});
    r.push_back({"HeifCutInsideMdat", [] { return Cut(Valid().indexOf("mdat") + 40); }, Expect::Refused});
    r.push_back({"HeifLastByteMissing", [] { return Cut(Valid().size() - 1); }, Expect::Refused});
    // The picture's data said to lie past the file's end.
    r.push_back({"HeifDataPastEnd",
                 [] {
                     heiffiles::Parts p = Parts();
                     QByteArray file = heiffiles::Write(p);
                     return file.left(file.size() - 10);
                 },
                 Expect::Refused});
    // A side over the limit in the grid's ispe and its own data: refused before decoding.
    r.push_back({"HeifGridSideOverLimit",
                 [] {
                     heiffiles::Parts p = Parts();
                     heiffiles::Item& g = p.items.at(p.primary);
                     if (g.type == "grid" && g.data.size() >= 8) {
                         g.data[1] = 1; // 32-bit sizes
                         g.data = g.data.left(4);
                         heiffiles::PutBe(g.data, 70000, 4);
                         heiffiles::PutBe(g.data, 24, 4);
                     }
                     return heiffiles::Write(p);
                 },
                 Expect::Refused});
    // The brands of an AV1 picture on HEVC data: another format's file.
    r.push_back({"HeifWithAvifBrand",
                 [] {
                     heiffiles::Parts p = Parts();
                     p.majorBrand = "avif";
                     p.brands = {"mif1", "avif"};
                     return heiffiles::Write(p);
                 },
                 Expect::Refused});
    // HEIF brands in front of another format's bytes.
    r.push_back({"HeifFtypOnPng",
                 [] { return Valid().left(Valid().indexOf("meta") - 4) + QByteArray("\x89PNG\r\n\x1A\n", 8); },
                 Expect::Refused});
    r.push_back({"HeifHevcDataZeroed",
                 [] {
                     heiffiles::Parts p = Parts();
                     for (auto& [id, item] : p.items)
                         if (item.type == "hvc1")
                             item.data.fill('\0');
                     return heiffiles::Write(p);
                 },
                 Expect::Refused});
    return r;
}

} // namespace loadertable
