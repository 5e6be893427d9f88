/*
 * Each edit cuts what it brings in, or on a resize what is already held, to the image, so no
 * selected pixel lies outside size_.
 */
#include "imaging/core/mask.h"

void TImgMask::Resize(QSize imageSize)
{
    size_ = imageSize;
    region_ &= QRect(QPoint(0, 0), size_);
}

void TImgMask::Replace(const QRect& rect)
{
    region_ = QRegion(Clip(rect));
}

void TImgMask::Add(const QRect& rect)
{
    region_ |= Clip(rect);
}

void TImgMask::Subtract(const QRect& rect)
{
    region_ -= Clip(rect);
}

void TImgMask::SetRegion(const QRegion& region)
{
    region_ = region & QRect(QPoint(0, 0), size_);
}
