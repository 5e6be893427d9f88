#pragma once
// HEIF files for the tests: heif-enc run on a picture the test made, and a file's items taken
// apart and written back, so that grids, transforms and damage heif-enc does not write can be put
// together from pictures it did encode.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

namespace heiffiles {

// heif-enc on a PNG or Y4M picture (the name's suffix tells which).
QByteArray HeifEnc(const QByteArray& input, const char* inputName, const QStringList& options,
                   QString* error = nullptr);

// A Y4M file of one frame: planes Y, Cb, Cr one after another, `chroma` "444", "422" or "420".
QByteArray Y4m(int width, int height, const char* chroma, const QByteArray& planes);

QByteArray Box(const char* type, const QByteArray& payload);
QByteArray FullBox(const char* type, int version, std::uint32_t flags, const QByteArray& payload);
void PutBe(QByteArray& out, std::uint64_t v, int bytes);

struct Item {
    std::uint32_t id = 0;
    QByteArray type; // "hvc1", "grid", ...
    bool hidden = false;
    QByteArray data;
    // Property numbers into Parts::properties (from 1), each essential or not, in the file's order.
    std::vector<std::pair<int, bool>> properties;
};

struct Reference {
    QByteArray type; // "dimg", "auxl", "thmb", ...
    std::uint32_t from = 0;
    std::vector<std::uint32_t> to;
};

// What a HEIF file is made of: its brands, its items with their data, the properties (whole
// boxes) and the references between items.
struct Parts {
    QByteArray majorBrand = "heic";
    std::vector<QByteArray> brands{"mif1", "heic"};
    std::uint32_t primary = 0;
    std::map<std::uint32_t, Item> items;
    std::vector<QByteArray> properties;
    std::vector<Reference> references;

    // The property box of `type` the item has, or empty.
    QByteArray Property(const Item& item, const char* type) const;
    // The items `from` refers to with `type`.
    std::vector<std::uint32_t> Targets(std::uint32_t from, const char* type) const;
    // Items that refer to `to` with `type`.
    std::vector<std::uint32_t> Sources(std::uint32_t to, const char* type) const;
    // Adds a property box to the item, after those it has.
    void AddProperty(std::uint32_t item, const QByteArray& box, bool essential);
};

// False when the file is not one this simple reader takes (a meta box with iinf, iloc, iprp).
bool Parse(const QByteArray& file, Parts& parts);
// ftyp, meta (the items' data in one mdat after it, iloc version 1 with 4-byte offsets).
QByteArray Write(const Parts& parts);
// Where in Write(parts) each item's data starts.
std::map<std::uint32_t, std::int64_t> DataOffsets(const Parts& parts);

// An HEVC item's decoder configuration and data as an Annex B stream (start codes), which a
// plain HEVC decoder reads.
QByteArray AnnexB(const Parts& parts, const Item& item);

// The width and height an ispe box states.
bool Ispe(const QByteArray& box, int& width, int& height);
QByteArray IspeBox(int width, int height);

} // namespace heiffiles
