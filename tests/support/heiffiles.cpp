/*
 * Takes a HEIF file apart into a Parts value and writes such a value back as a file, so that a
 * caller can change items, properties or references in between. Parse walks the nested boxes with
 * Boxes and Reader and collects each item's bytes; Write lays out ftyp, meta and a single mdat.
 * The item locations inside meta are absolute file offsets that depend on the size of meta itself,
 * so DataOffsets measures it first. AnnexB turns an HEVC item into a plain stream with start
 * codes.
 */
#include "support/heiffiles.h"

#include "support/toolrun.h"

#include <algorithm>
#include <cstring>

namespace heiffiles {

namespace {

// Reads big-endian fields from a byte range; any read past its end leaves it failed.
struct Reader {
    // Held by reference, so the array must outlive the reader.
    const QByteArray& d;
    qsizetype at, end;
    // Never set back to true: a caller can read several fields in a row and test this once at the
    // end.
    bool ok = true;
    std::uint64_t Be(int bytes)
    {
        // iloc may declare a field as zero bytes wide; such a field is absent and counts as 0, not
        // as a failure.
        if (bytes == 0)
            return 0;
        if (at + bytes > end) {
            ok = false;
            return 0;
        }
        std::uint64_t v = 0;
        // The most significant byte comes first: 12 34 gives 0x12, then 0x1234.
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | std::uint8_t(d[at + i]);
        at += bytes;
        return v;
    }
    QByteArray Take(qsizetype n)
    {
        if (n < 0 || at + n > end) {
            ok = false;
            return {};
        }
        at += n;
        return d.mid(at - n, n);
    }
};

// Offsets into the whole file: start is the box header, payload the first byte after it, and end
// is one past the last byte.
struct BoxAt {
    QByteArray type;
    qsizetype start = 0, payload = 0, end = 0;
};

// The boxes between `from` and `to`.
std::vector<BoxAt> Boxes(const QByteArray& d, qsizetype from, qsizetype to)
{
    std::vector<BoxAt> boxes;
    // Fewer than 8 bytes left cannot hold a box header and are ignored.
    for (qsizetype at = from; at + 8 <= to;) {
        Reader r{d, at, to};
        std::uint64_t size = r.Be(4);
        const QByteArray type = r.Take(4);
        // Size 1 means that the real size follows the type as 8 bytes, making the header 16 bytes
        // long; size 0 means that the box runs to the end of the range.
        if (size == 1)
            size = r.Be(8);
        else if (size == 0)
            size = std::uint64_t(to - at);
        // The size counts the header, so a box declaring 4 bytes is malformed, as is one of 20
        // bytes with 12 left. The walk stops there and keeps the boxes found before it.
        if (!r.ok || size < std::uint64_t(r.at - at) || at + qsizetype(size) > to)
            break;
        boxes.push_back({type, at, r.at, at + qsizetype(size)});
        at += qsizetype(size);
    }
    return boxes;
}

} // namespace

// The value is cut to its low bytes or padded in front: 0x1234 over 4 bytes gives 00 00 12 34.
// Counts above 8 serve to write runs of zeros, and the test on i avoids shifting by 64 bits or
// more, which is undefined.
void PutBe(QByteArray& out, std::uint64_t v, int bytes)
{
    // Bytes past the value's own 8 are zero.
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char(i < 8 ? v >> (8 * i) : 0));
}

QByteArray Box(const char* type, const QByteArray& payload)
{
    QByteArray out;
    // The size field covers the 8 header bytes too, so a 12-byte payload gives 20.
    PutBe(out, std::uint64_t(payload.size()) + 8, 4);
    out.append(type, 4);
    return out + payload;
}

QByteArray FullBox(const char* type, int version, std::uint32_t flags, const QByteArray& payload)
{
    QByteArray head;
    // The version takes the top byte and the flags the lower 24 bits: version 2 with flags 1 is 02
    // 00 00 01.
    PutBe(head, std::uint64_t(version) << 24 | flags, 4);
    return Box(type, head + payload);
}

QByteArray HeifEnc(const QByteArray& input, const char* inputName, const QStringList& options, QString* error)
{
    return toolrun::OnFile(QStringLiteral("heif-enc"),
                           options + QStringList{QStringLiteral("-o"), QStringLiteral("@OUT@"), QStringLiteral("@IN@")},
                           inputName, input, "heic", error);
}

// One frame only. The planes are appended as given, so their length must already match the width,
// height and chroma.
QByteArray Y4m(int width, int height, const char* chroma, const QByteArray& planes)
{
    return QByteArray("YUV4MPEG2 W") + QByteArray::number(width) + " H" + QByteArray::number(height)
        + " F25:1 Ip A1:1 C" + chroma + "\nFRAME\n" + planes;
}

QByteArray Parts::Property(const Item& item, const char* type) const
{
    // Property indices count from 1, and 0 stands for no property: index 3 reads properties[2].
    // Each stored property is a whole box, so its type sits at bytes 4 to 7.
    for (auto [index, essential] : item.properties)
        if (index >= 1 && std::size_t(index) <= properties.size()
            && properties[std::size_t(index) - 1].mid(4, 4) == QByteArray(type, 4))
            return properties[std::size_t(index) - 1];
    return {};
}

std::vector<std::uint32_t> Parts::Targets(std::uint32_t from, const char* type) const
{
    std::vector<std::uint32_t> to;
    for (const Reference& r : references)
        if (r.from == from && r.type == QByteArray(type, 4))
            to.insert(to.end(), r.to.begin(), r.to.end());
    // Order matters to derived images such as grids, so targets are joined as stored, duplicates
    // included.
    return to;
}

std::vector<std::uint32_t> Parts::Sources(std::uint32_t to, const char* type) const
{
    std::vector<std::uint32_t> from;
    for (const Reference& r : references)
        if (r.type == QByteArray(type, 4) && std::find(r.to.begin(), r.to.end(), to) != r.to.end())
            from.push_back(r.from);
    return from;
}

void Parts::AddProperty(std::uint32_t item, const QByteArray& box, bool essential)
{
    properties.push_back(box);
    // After the push the size is the new box's index counted from 1: with four properties present,
    // the added one is 5. An item id not yet in the map gets a new entry.
    items[item].properties.emplace_back(int(properties.size()), essential);
}

// Needs a meta box and an iloc box; other boxes may be absent. On false, parts may already be
// partly filled.
bool Parse(const QByteArray& file, Parts& parts)
{
    parts = Parts{};
    const std::vector<BoxAt> top = Boxes(file, 0, file.size());
    const BoxAt* meta = nullptr;
    for (const BoxAt& b : top) {
        if (b.type == "ftyp") {
            parts.majorBrand = file.mid(b.payload, 4);
            parts.brands.clear();
            // The brand list starts after the major brand and the 4-byte minor version, which is
            // not kept.
            for (qsizetype at = b.payload + 8; at + 4 <= b.end; at += 4)
                parts.brands.push_back(file.mid(at, 4));
        } else if (b.type == "meta") {
            meta = &b;
        }
    }
    if (!meta)
        return false;
    struct Extent {
        std::uint64_t offset, length;
    };
    struct Location {
        int method = 0;
        std::uint64_t base = 0;
        std::vector<Extent> extents;
    };
    std::map<std::uint32_t, Location> locations;
    QByteArray idat;
    bool haveIloc = false;
    // meta carries 4 bytes of version and flags before its child boxes.
    for (const BoxAt& b : Boxes(file, meta->payload + 4, meta->end)) {
        Reader r{file, b.payload, b.end};
        if (b.type == "pitm") {
            const int version = int(r.Be(1));
            r.Be(3);
            parts.primary = std::uint32_t(r.Be(version == 0 ? 2 : 4));
        } else if (b.type == "iinf") {
            const int version = int(r.Be(1));
            // Skips the flags and the entry count; the entries are found by walking the boxes
            // instead.
            r.Be(3 + (version == 0 ? 2 : 4));
            for (const BoxAt& e : Boxes(file, r.at, b.end)) {
                Reader f{file, e.payload, e.end};
                const int v = int(f.Be(1));
                const std::uint32_t flags = std::uint32_t(f.Be(3));
                // Only from version 2 on does an entry hold a four-character item type; version 2
                // has a 16-bit id, later ones 32-bit.
                if (e.type != "infe" || v < 2)
                    return false;
                Item item;
                item.id = std::uint32_t(f.Be(v == 2 ? 2 : 4));
                // Skips the protection index.
                f.Be(2);
                item.type = f.Take(4);
                item.hidden = flags & 1;
                if (!f.ok)
                    return false;
                parts.items[item.id] = item;
            }
        } else if (b.type == "iloc") {
            haveIloc = true;
            const int version = int(r.Be(1));
            r.Be(3);
            const std::uint64_t sizes = r.Be(2);
            // Each width is one nibble: 0x4480 means 4-byte offsets, 4-byte lengths and an 8-byte
            // base. The lowest nibble is the index width only from version 1 on.
            const int offsetSize = int(sizes >> 12), lengthSize = int(sizes >> 8 & 15), baseSize = int(sizes >> 4 & 15),
                      indexSize = version >= 1 ? int(sizes & 15) : 0;
            const std::uint64_t count = r.Be(version < 2 ? 2 : 4);
            // Testing ok stops a large declared count from adding entries once the data has run
            // out.
            for (std::uint64_t i = 0; i < count && r.ok; ++i) {
                const std::uint32_t id = std::uint32_t(r.Be(version < 2 ? 2 : 4));
                Location& l = locations[id];
                if (version >= 1)
                    l.method = int(r.Be(2) & 15);
                // Skips the data reference index.
                r.Be(2);
                l.base = r.Be(baseSize);
                const std::uint64_t extents = r.Be(2);
                for (std::uint64_t e = 0; e < extents && r.ok; ++e) {
                    r.Be(indexSize);
                    const std::uint64_t offset = r.Be(offsetSize);
                    l.extents.push_back({offset, r.Be(lengthSize)});
                }
            }
            if (!r.ok)
                return false;
        } else if (b.type == "iref") {
            const int version = int(r.Be(1));
            r.Be(3);
            for (const BoxAt& e : Boxes(file, r.at, b.end)) {
                Reader f{file, e.payload, e.end};
                Reference ref;
                ref.type = e.type;
                ref.from = std::uint32_t(f.Be(version == 0 ? 2 : 4));
                const std::uint64_t n = f.Be(2);
                // The count has 16 bits, so even after a failed read the loop ends within 65535
                // turns, and ok is tested afterwards.
                for (std::uint64_t i = 0; i < n; ++i)
                    ref.to.push_back(std::uint32_t(f.Be(version == 0 ? 2 : 4)));
                if (!f.ok)
                    return false;
                parts.references.push_back(ref);
            }
        } else if (b.type == "iprp") {
            for (const BoxAt& p : Boxes(file, b.payload, b.end)) {
                if (p.type == "ipco") {
                    // Properties are kept with their headers so that Meta can copy them back
                    // unchanged; their order must stay, since items refer to them by position.
                    for (const BoxAt& q : Boxes(file, p.payload, p.end))
                        parts.properties.push_back(file.mid(q.start, q.end - q.start));
                } else if (p.type == "ipma") {
                    Reader f{file, p.payload, p.end};
                    const int version = int(f.Be(1));
                    const std::uint32_t flags = std::uint32_t(f.Be(3));
                    const std::uint64_t n = f.Be(4);
                    for (std::uint64_t i = 0; i < n && f.ok; ++i) {
                        const std::uint32_t id = std::uint32_t(f.Be(version == 0 ? 2 : 4));
                        const std::uint64_t count = f.Be(1);
                        for (std::uint64_t k = 0; k < count && f.ok; ++k) {
                            const std::uint64_t v = f.Be(flags & 1 ? 2 : 1);
                            // The top bit marks the property as essential and the rest is its
                            // index: in the one-byte form, 0x83 is property 3, essential.
                            const std::uint64_t high = flags & 1 ? 0x8000 : 0x80;
                            parts.items[id].properties.emplace_back(int(v & (high - 1)), (v & high) != 0);
                        }
                    }
                    if (!f.ok)
                        return false;
                }
            }
        } else if (b.type == "idat") {
            idat = file.mid(b.payload, b.end - b.payload);
        }
    }
    if (!haveIloc)
        return false;
    // Data is gathered only after all boxes are read, because iloc may come before the idat or
    // iinf it depends on.
    for (auto& [id, item] : parts.items) {
        const auto l = locations.find(id);
        if (l == locations.end())
            continue;
        // Method 1 counts offsets from the start of the idat payload, method 0 from the start of
        // the file.
        const QByteArray& from = l->second.method == 1 ? idat : file;
        for (const Extent& e : l->second.extents) {
            const std::uint64_t at = l->second.base + e.offset;
            // Method 2, which takes data from another item, is refused.
            if (l->second.method > 1 || at + e.length > std::uint64_t(from.size()))
                return false;
            // Extents are joined in order, so an item split in the file becomes one run here.
            item.data += from.mid(qsizetype(at), qsizetype(e.length));
        }
    }
    return true;
}

namespace {

// Item ids, references and item counts in iinf and iloc are written in 16 bits, whatever widths
// the parsed file used. The length of the result must not depend on offsets, because DataOffsets
// measures it with an empty map.
QByteArray Meta(const Parts& parts, const std::map<std::uint32_t, std::int64_t>& offsets)
{
    QByteArray hdlr;
    PutBe(hdlr, 0, 4);
    hdlr += "pict";
    PutBe(hdlr, 0, 12);
    hdlr.append('\0');
    QByteArray pitm;
    PutBe(pitm, parts.primary, 2);
    QByteArray iinf;
    PutBe(iinf, parts.items.size(), 2);
    for (const auto& [id, item] : parts.items) {
        QByteArray infe;
        PutBe(infe, id, 2);
        PutBe(infe, 0, 2);
        infe += item.type;
        infe.append('\0');
        iinf += FullBox("infe", 2, item.hidden ? 1 : 0, infe);
    }
    QByteArray iref;
    for (const Reference& r : parts.references) {
        QByteArray ref;
        PutBe(ref, r.from, 2);
        PutBe(ref, r.to.size(), 2);
        for (std::uint32_t t : r.to)
            PutBe(ref, t, 2);
        iref += Box(r.type.constData(), ref);
    }
    QByteArray ipco;
    for (const QByteArray& p : parts.properties)
        ipco += p;
    QByteArray ipma;
    PutBe(ipma, parts.items.size(), 4);
    for (const auto& [id, item] : parts.items) {
        PutBe(ipma, id, 2);
        PutBe(ipma, item.properties.size(), 1);
        // One byte per association leaves 7 bits for the index, so it must not exceed 127.
        for (auto [index, essential] : item.properties)
            PutBe(ipma, std::uint64_t(index) | (essential ? 0x80 : 0), 1);
    }
    QByteArray iloc;
    PutBe(iloc, 0x4400, 2); // 4-byte offsets and lengths, no base offset or index
    PutBe(iloc, parts.items.size(), 2);
    for (const auto& [id, item] : parts.items) {
        PutBe(iloc, id, 2);
        PutBe(iloc, 0, 2); // data in the file
        PutBe(iloc, 0, 2);
        // One extent per item, as Write stores its data in one run.
        PutBe(iloc, 1, 2);
        const auto at = offsets.find(id);
        // An id without an offset gets 0 in the same 4 bytes, which keeps the size unchanged.
        PutBe(iloc, at == offsets.end() ? 0 : std::uint64_t(at->second), 4);
        PutBe(iloc, item.data.size(), 4);
    }
    QByteArray body = FullBox("hdlr", 0, 0, hdlr) + FullBox("pitm", 0, 0, pitm) + FullBox("iinf", 0, 0, iinf);
    if (!iref.isEmpty())
        body += FullBox("iref", 0, 0, iref);
    body += Box("iprp", Box("ipco", ipco) + FullBox("ipma", 0, 0, ipma)) + FullBox("iloc", 1, 0, iloc);
    return FullBox("meta", 0, 0, body);
}

QByteArray Ftyp(const Parts& parts)
{
    QByteArray ftyp = parts.majorBrand;
    // The minor version is written as 0.
    PutBe(ftyp, 0, 4);
    for (const QByteArray& b : parts.brands)
        ftyp += b;
    return Box("ftyp", ftyp);
}

} // namespace

std::map<std::uint32_t, std::int64_t> DataOffsets(const Parts& parts)
{
    std::map<std::uint32_t, std::int64_t> offsets;
    // The 8 is the mdat header. With a 24-byte ftyp and a 300-byte meta, the first item starts at
    // 332; if it holds 100 bytes, the next starts at 432.
    std::int64_t at = Ftyp(parts).size() + Meta(parts, {}).size() + 8;
    for (const auto& [id, item] : parts.items) {
        offsets[id] = at;
        at += item.data.size();
    }
    return offsets;
}

QByteArray Write(const Parts& parts)
{
    QByteArray mdat;
    // Must follow the same map order as DataOffsets, or the offsets would point at other items'
    // data.
    for (const auto& [id, item] : parts.items)
        mdat += item.data;
    return Ftyp(parts) + Meta(parts, DataOffsets(parts)) + Box("mdat", mdat);
}

QByteArray AnnexB(const Parts& parts, const Item& item)
{
    const QByteArray hvcC = parts.Property(item, "hvcC");
    // 8 bytes of box header plus the 23 fixed bytes of the decoder configuration, whose last two
    // are read below.
    if (hvcC.size() < 8 + 23)
        return {};
    Reader r{hvcC, 8 + 21, hvcC.size()};
    // The low two bits hold the length width minus one, so 3 means 4-byte lengths.
    const int lengthSize = int(r.Be(1) & 3) + 1;
    const std::uint64_t arrays = r.Be(1);
    QByteArray out;
    for (std::uint64_t a = 0; a < arrays && r.ok; ++a) {
        r.Be(1);
        const std::uint64_t n = r.Be(2);
        // The parameter sets go first, since a decoder needs them before the picture data. The
        // explicit length 4 keeps the zero bytes of the start code.
        for (std::uint64_t i = 0; i < n && r.ok; ++i)
            out += QByteArray("\0\0\0\1", 4) + r.Take(qsizetype(r.Be(2)));
    }
    Reader d{item.data, 0, item.data.size()};
    // A failed read does not move the position, so ok is what ends the loop on a truncated item.
    while (d.ok && d.at < d.end)
        out += QByteArray("\0\0\0\1", 4) + d.Take(qsizetype(d.Be(lengthSize)));
    return r.ok && d.ok ? out : QByteArray();
}

bool Ispe(const QByteArray& box, int& width, int& height)
{
    // The fields start after the 8-byte header and 4 bytes of version and flags. Width and height
    // are set even when the result is false.
    Reader r{box, 12, box.size()};
    width = int(r.Be(4));
    height = int(r.Be(4));
    return r.ok && box.mid(4, 4) == "ispe";
}

QByteArray IspeBox(int width, int height)
{
    QByteArray p;
    PutBe(p, std::uint32_t(width), 4);
    PutBe(p, std::uint32_t(height), 4);
    return FullBox("ispe", 0, 0, p);
}

} // namespace heiffiles
