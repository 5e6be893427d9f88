#pragma once
// The processing bracket as an operation opens it, for tests: what BeginImageProcessing hands out,
// in one value.

#include "imaging/core/imageproc.h"

#include <QString>

namespace testbracket {

struct Opened {
    bool ok = false;
    TProcRegion region{-1, -1, -1, -1}; // as it was handed out; (-1, -1, -1, -1) when it was not
    TImgBitmap* bitmap = nullptr;
    const TImgMask* mask = nullptr;
};

inline Opened Begin(TImageProc* proc, bool extract = true, const QString& opName = QStringLiteral("WaveletFusion"),
                    int opId = 0, TPixelFormats allowed = {px24RGB})
{
    Opened o;
    o.ok = proc->BeginImageProcessing(allowed, opName, opId, extract, o.region, o.bitmap, o.mask);
    return o;
}

inline void End(TImageProc* proc, const Opened& o)
{
    proc->EndImageProcessing(o.bitmap, o.mask);
}

} // namespace testbracket
