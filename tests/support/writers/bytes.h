#pragma once
// The byte order helpers the test-file writers share, and the colour callback of the writers that
// make a large picture row by row.

#include <QByteArray>
#include <QtGlobal>

namespace writers {

inline void PutLe16(QByteArray& out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

inline void PutLe32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

inline void PutBe32(QByteArray& out, quint32 v)
{
    for (int i = 3; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// The CRC-32 of PNG chunks and zlib.
inline quint32 Crc32(const char* data, qsizetype size)
{
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= quint8(data[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Pixel (x, y) of a picture made row by row, as B, G, R.
using PixelColour = void (*)(int x, int y, unsigned char bgr[3]);

} // namespace writers
