// GIF frames whose LZW codes giflib would decode but that are not valid LZW: each such stream is
// refused, however far into the frame the bad code lies and at whatever code width. Codes after the
// frame's last pixel are not read, so what follows it does not matter.

#include "hostile/loadertable.h"
#include "support/writers/gif.h"

#include <QColor>

#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace loadertable {

namespace {

const std::vector<QColor> kPalette = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(250, 250, 10)};

// One code of a stream, and the table entry a decoder defines when it reads it (-1: the first code
// after a clear or at the start, which defines none).
struct Code {
    int code;
    int defines;
};

// Indices in runs and noise, so that the codes grow to 12 bits and the table fills.
std::vector<unsigned char> Pixels(int count, int colours)
{
    std::vector<unsigned char> v;
    quint32 s = 7;
    for (int i = 0; i < count; ++i) {
        s = s * 1664525u + 1013904223u;
        v.push_back(std::uint8_t(i % 13 < 5 ? (i / 13) % colours : (s >> 24) % unsigned(colours)));
    }
    return v;
}

// Plain LZW of `pixels` as codes: a leading clear, the table cleared when full, the end code.
std::vector<Code> Encode(const std::vector<unsigned char>& pixels, int minBits)
{
    const int clear = 1 << minBits;
    int next = clear + 2;
    std::map<std::pair<int, int>, int> table;
    std::vector<Code> codes{{clear, -1}};
    bool first = true;
    auto put = [&](int code) {
        codes.push_back({code, first ? -1 : next - 1});
        first = false;
    };
    int prefix = -1;
    for (unsigned char k : pixels) {
        if (prefix < 0) {
            prefix = k;
            continue;
        }
        if (auto it = table.find({prefix, k}); it != table.end()) {
            prefix = it->second;
            continue;
        }
        put(prefix);
        if (next < 4096) {
            table[{prefix, k}] = next++;
        } else {
            codes.push_back({clear, -1});
            table.clear();
            next = clear + 2;
            first = true;
        }
        prefix = k;
    }
    put(prefix);
    codes.push_back({clear + 1, -1});
    return codes;
}

// The codes packed at a decoder's widths: minBits + 1 after a clear, one bit more once the next
// entry no longer fits, at most 12.
QByteArray Pack(const std::vector<int>& codes, int minBits)
{
    const int clear = 1 << minBits;
    int bits = minBits + 1, next = clear + 2;
    bool first = true;
    QByteArray out;
    quint32 acc = 0;
    int accBits = 0;
    for (int code : codes) {
        if (code >= (1 << bits))
            throw std::logic_error("a code wider than its place in the stream");
        acc |= quint32(code) << accBits;
        accBits += bits;
        for (; accBits >= 8; accBits -= 8, acc >>= 8)
            out.append(char(acc & 0xFF));
        if (code == clear) {
            bits = minBits + 1, next = clear + 2, first = true;
            continue;
        }
        if (!first && next < 4096)
            ++next;
        first = false;
        if (next >= (1 << bits) && bits < 12)
            ++bits;
    }
    if (accBits > 0)
        out.append(char(acc & 0xFF));
    return out;
}

std::vector<int> Values(const std::vector<Code>& codes)
{
    std::vector<int> v;
    for (const Code& c : codes)
        v.push_back(c.code);
    return v;
}

// The index of the first code that defines an entry at or above `entry` and is read at a width
// that also holds the entry after it (the one past the next free entry).
std::size_t FirstDefining(const std::vector<Code>& codes, int entry)
{
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int d = codes[i].defines;
        if (d >= entry && ((d + 1) & d) != 0)
            return i;
    }
    return codes.size();
}

constexpr int kWidth = 300, kHeight = 200;

QByteArray Gif(const std::vector<int>& codes, int minBits)
{
    std::vector<QColor> palette;
    for (int i = 0; i < (1 << minBits); ++i)
        palette.push_back(kPalette[std::size_t(i) % kPalette.size()]);
    return writers::GifWithData(kWidth, kHeight, 0, 0, kWidth, kHeight, palette, minBits, Pack(codes, minBits));
}

TImgBitmap Picture(int minBits)
{
    const std::vector<unsigned char> px = Pixels(kWidth * kHeight, 1 << minBits);
    TImgBitmap out(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const QColor c = kPalette[px[std::size_t(y * kWidth + x)] % kPalette.size()];
            std::uint8_t* p = out.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(c.blue()), p[1] = std::uint8_t(c.green()), p[2] = std::uint8_t(c.red());
        }
    return out;
}

std::vector<Code> Valid(int minBits)
{
    return Encode(Pixels(kWidth * kHeight, 1 << minBits), minBits);
}

// `codes`, then literals enough to fill the frame on their own, and the end code: a decoder that
// took a bad code among `codes` would still find pixels enough after it.
std::vector<int> ThenLiterals(std::vector<int> codes, int minBits)
{
    codes.insert(codes.end(), std::size_t(kWidth * kHeight), 0);
    codes.push_back((1 << minBits) + 1);
    return codes;
}

// The frame's codes with code `at` replaced by `code`, or by the entry it defines plus `code`.
std::vector<int> WithCode(int minBits, std::size_t at, int code, bool pastDefined = true)
{
    const std::vector<Code> codes = Valid(minBits);
    std::vector<int> v = Values(codes);
    v.at(at) = pastDefined ? codes.at(at).defines + code : code;
    v.pop_back(); // the end code
    return ThenLiterals(v, minBits);
}

} // namespace

std::vector<Row> GifLzwRows()
{
    std::vector<Row> r;
    static std::deque<std::string> names;
    for (int minBits : {1, 2, 8}) {
        const std::string bits = std::to_string(minBits);
        auto name = [&](const char* what) {
            names.push_back("GifLzw" + std::string(what) + "_CodeSize" + bits);
            return names.back().c_str();
        };
        r.push_back({.name = name("Valid"),
                     .make = [=] { return Gif(Values(Valid(minBits)), minBits); },
                     .expect = Expect::Loads,
                     .width = kWidth,
                     .height = kHeight,
                     .reference = [=](QColor) { return Picture(minBits); }});
        // One past the next free entry: giflib makes it up from the previous code.
        r.push_back({.name = name("PastNextEntryEarly"),
                     .make = [=] { return Gif(WithCode(minBits, FirstDefining(Valid(minBits), 0), 1), minBits); },
                     .expect = Expect::Refused});
        r.push_back({.name = name("PastNextEntryAt12Bits"),
                     .make = [=] { return Gif(WithCode(minBits, FirstDefining(Valid(minBits), 3000), 1), minBits); },
                     .expect = Expect::Refused});
        r.push_back(
            {.name = name("FarPastNextEntry"),
             .make = [=] { return Gif(WithCode(minBits, FirstDefining(Valid(minBits), 2100), 4095, false), minBits); },
             .expect = Expect::Refused});
        // After the table was cleared: the entries it held are gone.
        r.push_back({.name = name("PastNextEntryAfterAClear"),
                     .make =
                         [=] {
                             const std::vector<Code> codes = Valid(minBits);
                             std::size_t clear = 1;
                             while (codes.at(clear).code != (1 << minBits))
                                 ++clear;
                             const std::size_t at =
                                 clear + 2 + FirstDefining({codes.begin() + std::ptrdiff_t(clear) + 2, codes.end()}, 0);
                             return Gif(WithCode(minBits, at, 1), minBits);
                         },
                     .expect = Expect::Refused});
        // The first code after a clear, or at the start, has no previous code: it must be a literal
        // (at code size 1 its 2 bits hold no entry).
        if (minBits > 1) {
            r.push_back({.name = name("NextEntryRightAfterTheClear"),
                         .make =
                             [=] {
                                 return Gif(ThenLiterals({1 << minBits, (1 << minBits) + 2}, minBits), minBits);
                             },
                         .expect = Expect::Refused});
            r.push_back({.name = name("NoLeadingClearFirstCodeAnEntry"),
                         .make = [=] { return Gif(ThenLiterals({(1 << minBits) + 3}, minBits), minBits); },
                         .expect = Expect::Refused});
            r.push_back({.name = name("FirstCodeAfterAClearAnEntryOfTheOldTable"),
                         .make =
                             [=] {
                                 const std::vector<Code> codes = Valid(minBits);
                                 std::vector<int> v = Values(codes);
                                 v.resize(FirstDefining(codes, (1 << minBits) + 40));
                                 v.push_back(1 << minBits);
                                 v.push_back((1 << minBits) + 3); // an entry the cleared table held
                                 return Gif(ThenLiterals(v, minBits), minBits);
                             },
                         .expect = Expect::Refused});
        }
        r.push_back({.name = name("EndCodeFirst"),
                     .make =
                         [=] {
                             return Gif({1 << minBits, (1 << minBits) + 1}, minBits);
                         },
                     .expect = Expect::Refused});
        // Codes after the last pixel are not read: a bad code there, or no end code, still loads.
        r.push_back({.name = name("BadCodeAfterTheLastPixel"),
                     .make =
                         [=] {
                             std::vector<int> v = Values(Valid(minBits));
                             // A clear, a literal, then one past the next free entry.
                             const int clear = 1 << minBits;
                             v.insert(v.end() - 1, {clear, 0, clear + 3});
                             return Gif(v, minBits);
                         },
                     .expect = Expect::Loads,
                     .width = kWidth,
                     .height = kHeight,
                     .reference = [=](QColor) { return Picture(minBits); }});
        r.push_back({.name = name("NoEndCode"),
                     .make =
                         [=] {
                             std::vector<int> v = Values(Valid(minBits));
                             v.pop_back();
                             return Gif(v, minBits);
                         },
                     .expect = Expect::Loads,
                     .width = kWidth,
                     .height = kHeight,
                     .reference = [=](QColor) { return Picture(minBits); }});
        r.push_back({.name = name("PastNextEntryForTheLastPixel"),
                     .make =
                         [=] {
                             const std::vector<Code> codes = Valid(minBits);
                             return Gif(WithCode(minBits, codes.size() - 2, 1), minBits);
                         },
                     .expect = Expect::Refused});
    }
    return r;
}

} // namespace loadertable
