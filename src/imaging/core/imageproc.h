#pragma once
// The processing bracket: BeginImageProcessing hands out a working bitmap and the region to work
// on; EndImageProcessing puts the result back, only inside the selection.

#include "imaging/core/bitmap.h"
#include "imaging/core/mask.h"
#include "imaging/core/procregion.h"

#include <QRect>
#include <QString>

#include <memory>

class TImageDoc;

class TImageProc {
public:
    explicit TImageProc(TImageDoc* doc);
    ~TImageProc();

    // Keeps an undo copy captioned OpName, makes the image 24-bit when that is allowed, and returns
    // the working bitmap: with a selection and ExtractROI a new bitmap holding the selection's
    // bounding box (region (0, 0, box width, box height)); otherwise the image itself (the whole
    // image, or the box without ExtractROI). False only when the image's format is not allowed and
    // cannot be converted. Mask is the selection, to read: only the view changes it.
    bool BeginImageProcessing(TPixelFormats AllowedFormats, const QString& OpName, int OpID, bool ExtractROI,
                              TProcRegion& Region, TImgBitmap*& Bitmap, const TImgMask*& Mask);
    // Writes a working copy back where Mask selects and frees it; then the image is marked changed
    // and its change notified with the rectangle the bracket could have changed (the selection's
    // bounding box, or the whole image without a selection), which is all the view repaints.
    // Mask must be the one BeginImageProcessing gave, the document's own selection: any other
    // raises rtl::Exception before anything changes, and the bracket stays open.
    void EndImageProcessing(TImgBitmap* Bitmap, const TImgMask* Mask);

    QString OpName() const { return opName_; }
    int OpID() const { return opID_; }

private:
    TImageDoc* doc_;
    std::unique_ptr<TImgBitmap> working_;
    QRect box_;     // where the working copy came from
    QRect changed_; // what the open bracket may change
    QString opName_;
    int opID_ = 0;
};
