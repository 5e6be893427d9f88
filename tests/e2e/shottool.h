#pragma once
// What the end-to-end tests' picture tools share: how they complain, their whole-number arguments,
// and a picture read as RGB32. Each tool sets `Name` first.

#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace shottool {

inline const char* Name = "";

[[noreturn]] inline void Usage(const char* why)
{
    std::fprintf(stderr, "%s: %s\n", Name, why);
    std::exit(2);
}

inline int Int(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0')
        Usage("expected an integer");
    return int(value);
}

inline QImage Load(const char* path)
{
    QImage image(QString::fromLocal8Bit(path));
    if (image.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s\n", Name, path);
        std::exit(2);
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace shottool
