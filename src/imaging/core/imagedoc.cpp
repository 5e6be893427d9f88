#include "imaging/core/imagedoc.h"

#include "imaging/core/imageio.h"
#include "imaging/core/imageproc.h"
#include "imaging/core/pixelcopy.h"
#include "rtl/colors.h"

#include <QGuiApplication>
#include <QPalette>

QColor ButtonFaceColor()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(rtl::clBtnFace);
    return QColor(0xF0, 0xF0, 0xF0);
}

TImageDoc::TImageDoc(QObject* parent)
    : QObject(parent)
    , background_(ButtonFaceColor())
{
}

TImageDoc::~TImageDoc() = default;

void TImageDoc::SetSelection(const QRegion& region)
{
    const QRegion before = mask_.Region();
    mask_.SetRegion(region);
    if (mask_.Region() != before)
        emit selectionChanged();
}

void TImageDoc::SetLegacyBitmap(bool legacy)
{
    image_.SetStorage(legacy ? TStorage::Legacy : TStorage::Modern);
}

void TImageDoc::SetBlank(int width, int height)
{
    TImgBitmap blank(width, height, image_.Storage());
    blank.Fill(background_);
    SetImage(std::move(blank));
}

void TImageDoc::SetImage(TImgBitmap&& image)
{
    image.SetStorage(image_.Storage());
    image_ = std::move(image);
    const QSize size(image_.Width(), image_.Height());
    if (mask_.Size() != size) {
        const QRegion before = mask_.Region();
        mask_.Resize(size);
        if (mask_.Region() != before)
            emit selectionChanged();
    }
    modified_ = false;
    emit imageChanged(QRect(0, 0, image_.Width(), image_.Height()));
}

TImageIO* TImageDoc::IO()
{
    if (!io_)
        io_ = std::make_unique<TImageIO>(this);
    return io_.get();
}

TImageProc* TImageDoc::Proc()
{
    if (!proc_)
        proc_ = std::make_unique<TImageProc>(this);
    return proc_.get();
}

void TImageDoc::CopySelectionToBitmap(TImgBitmap& DestBitmap, bool FillBackground) const
{
    if (mask_.IsEmpty())
        return;
    const QRect box = mask_.BoundingBox();
    if (DestBitmap.Width() != box.width() || DestBitmap.Height() != box.height()) {
        // When every pixel of the box is written below, the new memory need not be cleared first.
        if (FillBackground || mask_.IsRectangle())
            DestBitmap.ResizeForOverwrite(box.width(), box.height());
        else
            DestBitmap.Resize(box.width(), box.height());
    }
    // A rectangle selection covers the whole box, so there is no background left to fill.
    if (FillBackground && !mask_.IsRectangle())
        DestBitmap.Fill(background_);
    pixelcopy::CopyRegion(image_, mask_.Region(), DestBitmap, -box.topLeft());
}

void TImageDoc::SaveUndo(const QString& caption)
{
    if (image_.Width() < 2 || image_.Height() < 2) {
        undo_.reset();
        undoCaption_.clear();
        return;
    }
    // The previous copy's memory is reused when the size and storage are the same (nothing to
    // allocate, nothing to fail). Otherwise it stays, with its caption, until the new copy exists:
    // should that allocation fail, the view still has the undo copy it had. The image's own
    // storage makes the copy one block copy.
    if (undo_ && undo_->Width() == image_.Width() && undo_->Height() == image_.Height()
        && undo_->Storage() == image_.Storage())
        undo_->AssignPixels(image_);
    else
        undo_ = std::make_unique<TImgBitmap>(image_);
    undoCaption_ = caption;
}

void TImageDoc::ImageChanged(const QRect& changed)
{
    modified_ = true;
    emit imageChanged(changed);
}
