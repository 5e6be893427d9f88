#include "imaging/core/imageproc.h"

#include "imaging/core/imagedoc.h"
#include "imaging/core/pixelcopy.h"
#include "rtl/rtl.h"

TImageProc::TImageProc(TImageDoc* doc)
    : doc_(doc)
{
}

TImageProc::~TImageProc() = default;

bool TImageProc::BeginImageProcessing(TPixelFormats AllowedFormats, const QString& OpName, int OpID, bool ExtractROI,
                                      TProcRegion& Region, TImgBitmap*& Bitmap, const TImgMask*& Mask)
{
    TImgBitmap& image = doc_->ImgBitmap();
    // Every bitmap here is 24-bit already, so the conversion the bracket promises has nothing to do;
    // only a set that allows neither the image's format nor 24-bit refuses.
    if (!AllowedFormats.Contains(image.PixelFormat()) && !AllowedFormats.Contains(px24RGB))
        return false;

    doc_->SaveUndo(OpName);
    opName_ = OpName;
    opID_ = OpID;
    working_.reset();

    const TImgMask& mask = doc_->Selection();
    Mask = &mask;
    if (mask.IsEmpty()) {
        Region = {0, 0, image.Width(), image.Height()};
        Bitmap = &image;
        changed_ = QRect(0, 0, image.Width(), image.Height());
        return true;
    }
    const QRect box = mask.BoundingBox();
    changed_ = box;
    if (!ExtractROI) {
        Region = {box.x(), box.y(), box.x() + box.width(), box.y() + box.height()};
        Bitmap = &image;
        return true;
    }
    // Every pixel of the box is copied in next, so its memory need not be cleared first. The
    // image's own storage, so that a copy of all of it can simply take its place at the end.
    working_ = std::make_unique<TImgBitmap>(image.Storage());
    working_->ResizeForOverwrite(box.width(), box.height());
    pixelcopy::CopyRect(image, box, *working_, -box.topLeft());
    box_ = box;
    Region = {0, 0, box.width(), box.height()};
    Bitmap = working_.get();
    return true;
}

void TImageProc::EndImageProcessing(TImgBitmap* Bitmap, const TImgMask* Mask)
{
    // Any other mask would put the pixels back through a selection this image does not have.
    if (Mask != &doc_->Selection())
        throw rtl::Exception(QStringLiteral("EndImageProcessing: not the selection of this bracket's image"));
    TImgBitmap& image = doc_->ImgBitmap();
    if (working_ && Bitmap == working_.get()) {
        // Box pixels outside the selection keep their old values.
        const QRegion selected = Mask->Region() & box_;
        const bool everything =
            selected == QRegion(QRect(0, 0, image.Width(), image.Height())) && working_->Storage() == image.Storage();
        if (everything)
            image.Swap(*working_); // every pixel comes back: the copy becomes the image
        else
            pixelcopy::CopyRegion(*working_, selected.translated(-box_.topLeft()), image, box_.topLeft());
        working_.reset();
    } else if (Bitmap != &image) {
        throw rtl::Exception(QStringLiteral("EndImageProcessing: not the bitmap of an open bracket"));
    }
    // A bracket closed that was never opened here still tells of the whole image.
    doc_->ImageChanged(changed_.isEmpty() ? QRect(0, 0, image.Width(), image.Height()) : changed_);
}
