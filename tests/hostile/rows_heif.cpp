// HEIF files cut at their boxes, with lying sizes and offsets, and other formats' brands.

#include "hostile/loadertable.h"
#include "support/heiffiles.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <functional>

#include <tuple>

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
    r.push_back(
        {.name = "HeifValid", .make = [] { return Valid(); }, .expect = Expect::Loads, .width = 40, .height = 24});
    r.push_back({.name = "HeifCutAfterFtyp",
                 .make = [] { return Cut(Valid().indexOf("meta") - 4); },
                 .expect = Expect::Refused});
    r.push_back({.name = "HeifCutInsideMeta",
                 .make = [] { return Cut(Valid().indexOf("meta") + 60); },
                 .expect = Expect::Refused});
    r.push_back({.name = "HeifCutBeforeMdat",
                 .make = [] { return Cut(Valid().indexOf("mdat") - 4); },
                 .expect = Expect::Refused});
    r.push_back({.name = "HeifCutInsideMdat",
                 .make = [] { return Cut(Valid().indexOf("mdat") + 40); },
                 .expect = Expect::Refused});
    r.push_back(
        {.name = "HeifLastByteMissing", .make = [] { return Cut(Valid().size() - 1); }, .expect = Expect::Refused});
    // The picture's data said to run on past the file's end.
    r.push_back({.name = "HeifDataPastEnd",
                 .make =
                     [] {
                         const heiffiles::Parts p = Parts();
                         QByteArray file = heiffiles::Write(p);
                         for (const auto& [id, at] : heiffiles::DataOffsets(p))
                             if (p.items.at(id).type == "hvc1") {
                                 QByteArray entry;
                                 heiffiles::PutBe(entry, std::uint64_t(at), 4);
                                 heiffiles::PutBe(entry, std::uint64_t(p.items.at(id).data.size()), 4);
                                 QByteArray longer;
                                 heiffiles::PutBe(longer, std::uint64_t(at), 4);
                                 heiffiles::PutBe(longer, std::uint64_t(p.items.at(id).data.size()) + 1000, 4);
                                 file.replace(file.indexOf(entry), entry.size(), longer);
                             }
                         return file;
                     },
                 .expect = Expect::Refused});
    // A grid that says it is larger than the limit, in its data and its ispe.
    // libheif refuses a side over 65535 as it reads the boxes; a picture within that but over the
    // pixel limit is ours to refuse, before anything is decoded.
    for (auto [name, w, h, expect, message] :
         {std::tuple{"HeifGridSideOverLimit", 70000, 24, Expect::Refused, ""},
          std::tuple{"HeifGridOverPixelLimit", 20000, 20000, Expect::Throws,
                     "Image too large: 20000 x 20000 pixels; the limit is 100000000 pixels and 65535 pixels a side"}})
        r.push_back({.name = name,
                     .make =
                         [w = w, h = h] {
                             heiffiles::Parts p = Parts();
                             heiffiles::Item& g = p.items.at(p.primary);
                             g.data = QByteArray("\0\1\0\0", 4); // 32-bit sizes, one tile
                             heiffiles::PutBe(g.data, std::uint64_t(w), 4);
                             heiffiles::PutBe(g.data, std::uint64_t(h), 4);
                             for (auto& [index, essential] : g.properties)
                                 if (p.properties[std::size_t(index) - 1].mid(4, 4) == "ispe")
                                     p.properties[std::size_t(index) - 1] = heiffiles::IspeBox(w, h);
                             return heiffiles::Write(p);
                         },
                     .expect = expect,
                     .message = message});
    // A grid of more tiles than it refers to.
    r.push_back({.name = "HeifGridTilesMissing",
                 .make =
                     [] {
                         heiffiles::Parts p = Parts();
                         p.items.at(p.primary).data[2] = 1; // two rows
                         return heiffiles::Write(p);
                     },
                 .expect = Expect::Refused});
    // A small file that makes a large picture, inside the limits: one tile repeated 20 x 20 times.
    r.push_back({.name = "HeifGridOfOneTileRepeated",
                 .make =
                     [] {
                         heiffiles::Parts p = Parts();
                         heiffiles::Item& g = p.items.at(p.primary);
                         int tw = 0, th = 0;
                         const std::uint32_t tile = p.Targets(p.primary, "dimg").at(0);
                         heiffiles::Ispe(p.Property(p.items.at(tile), "ispe"), tw, th);
                         g.data = QByteArray("\0\0\x13\x13", 4); // 20 rows and columns
                         heiffiles::PutBe(g.data, std::uint64_t(20 * tw), 2);
                         heiffiles::PutBe(g.data, std::uint64_t(20 * th), 2);
                         for (auto& [index, essential] : g.properties)
                             if (p.properties[std::size_t(index) - 1].mid(4, 4) == "ispe")
                                 p.properties[std::size_t(index) - 1] = heiffiles::IspeBox(20 * tw, 20 * th);
                         for (heiffiles::Reference& ref : p.references)
                             if (ref.type == "dimg" && ref.from == p.primary)
                                 ref.to.assign(20 * 20, tile);
                         return heiffiles::Write(p);
                     },
                 .expect = Expect::Loads,
                 .width = 1280,
                 .height = 1280});
    // The picture's HEVC data: NAL units whose length prefix lies, one that is no slice, and slice
    // data damaged. HEVC carries no checksum: damage that still parses as slice data loads, as
    // libde265 reports neither error nor warning for it.
    const auto withPicture = [](std::function<void(QByteArray&)> change) {
        return [change] {
            heiffiles::Parts p = Parts();
            for (auto& [id, item] : p.items)
                if (item.type == "hvc1")
                    change(item.data);
            return heiffiles::Write(p);
        };
    };
    r.push_back({.name = "HeifNalLengthTooLong",
                 .make = withPicture([](QByteArray& d) { d[3] = char(d[3] + 1); }),
                 .expect = Expect::Refused});
    r.push_back({.name = "HeifNalLengthTooShort",
                 .make = withPicture([](QByteArray& d) { d[3] = char(d[3] - 1); }),
                 .expect = Expect::Refused});
    r.push_back({.name = "HeifNalNotASlice",
                 .make = withPicture([](QByteArray& d) { d[4] = char((d[4] & 0x81) | 35 << 1); }),
                 .expect = Expect::Refused});
    r.push_back({.name = "HeifSliceDataDamagedLoads",
                 .make = withPicture([](QByteArray& d) {
                     d.replace(d.size() / 2, d.size() - d.size() / 2, QByteArray(d.size() - d.size() / 2, '\0'));
                 }),
                 .expect = Expect::Loads,
                 .width = 40,
                 .height = 24});
    // The brands of an AV1 picture on HEVC data: another format's file.
    r.push_back({.name = "HeifWithAvifBrand",
                 .make =
                     [] {
                         heiffiles::Parts p = Parts();
                         p.majorBrand = "avif";
                         p.brands = {"mif1", "avif"};
                         return heiffiles::Write(p);
                     },
                 .expect = Expect::Refused});
    // HEIF brands in front of another format's bytes.
    r.push_back({.name = "HeifFtypOnPng",
                 .make = [] { return Valid().left(Valid().indexOf("meta") - 4) + QByteArray("\x89PNG\r\n\x1A\n", 8); },
                 .expect = Expect::Refused});
    r.push_back({.name = "HeifHevcDataZeroed",
                 .make =
                     [] {
                         heiffiles::Parts p = Parts();
                         for (auto& [id, item] : p.items)
                             if (item.type == "hvc1")
                                 item.data.fill('\0');
                         return heiffiles::Write(p);
                     },
                 .expect = Expect::Refused});
    return r;
}

} // namespace loadertable
