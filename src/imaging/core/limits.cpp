/*
 * Decides whether an image may exist at a given size; the yes-or-no test holds the rule and the
 * throwing one only words the message.
 */
#include "imaging/core/limits.h"

#include "imaging/core/rowbytes.h"
#include "rtl/rtl.h"

#include <QString>

namespace limits {

bool ImageSizeAllowed(std::int64_t width, std::int64_t height)
{
    // Empty and negative sizes pass, so callers must handle those themselves.
    if (width <= 0 || height <= 0)
        return true;
    // The side tests run first and keep the products within 64 bits. At 65535 wide, 1525 rows
    // (99,940,875 pixels) pass and 1526 do not.
    return width <= MaxImageSide && height <= MaxImageSide && width * height <= MaxImagePixels
        && RowBytes24(width) * height <= MaxImageBytes;
}

void CheckImageSize(std::int64_t width, std::int64_t height)
{
    if (!ImageSizeAllowed(width, height))
        throw rtl::Exception(QStringLiteral("Image too large: %1 x %2 pixels; the limit is %3 pixels "
                                            "and %4 pixels a side")
                                 .arg(width)
                                 .arg(height)
                                 .arg(MaxImagePixels)
                                 .arg(MaxImageSide));
}

} // namespace limits
