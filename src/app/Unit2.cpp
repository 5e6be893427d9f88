#include "app/Unit2.h"

#include "app/Unit3.h"
#include "imaging/core/imageio.h"
#include "imaging/core/imageproc.h"
#include "rtl/announce.h"
#include "rtl/rtl.h"
#include "ui/application.h"

#include <algorithm>
#include <cstring>

using rtl::IntToStr;

TMainWin* MainWin = nullptr;

namespace {
const QString kOpName = QStringLiteral("WaveletFusion");

// A region as the label rows show it: x1, x2, y1, y2.
QString RegionText(const TProcRegion& region)
{
    return QStringLiteral("region x %1 to %2, y %3 to %4").arg(region.x1).arg(region.x2).arg(region.y1).arg(region.y2);
}

QString Size(int width, int height)
{
    return QStringLiteral("%1 \u00d7 %2").arg(width).arg(height);
}
} // namespace

TMainWin::TMainWin(TApplication* Owner)
    : TForm(Owner)
{
    setupUi(this);
}

void TMainWin::btn1Click(QObject* /*Sender*/)
{
    const QString fileName = QStringLiteral("timg.jpg");
    if (fileName.isEmpty())
        return;
    // A refused file leaves the picture as it was: nothing to announce.
    if (!img1->IO()->LoadFromFile(fileName, true))
        return;
    const TImgBitmap& image = img1->ImgBitmap();
    announce::Say(this,
                  fileName + QStringLiteral(" loaded, ") + Size(image.Width(), image.Height())
                      + QStringLiteral(" picture"));
}

void TMainWin::btn3Click(QObject* /*Sender*/)
{
    if (img1->MouseInteractGeneral() == TMouseInteract(miSelect))
        return;
    img1->setMouseInteractGeneral(miSelect);
    announce::Say(this, QStringLiteral("Selection mode on"));
}

void TMainWin::btn2Click(QObject* /*Sender*/)
{
    // The region probe: a bracket opened and closed at once.
    TProcRegion region;
    TImgBitmap* bitmap = nullptr;
    const TImgMask* mask = nullptr;
    if (!img1->Proc()->BeginImageProcessing({px24RGB}, kOpName, 0, true, region, bitmap, mask))
        return;
    img1->Proc()->EndImageProcessing(bitmap, mask);
    lbl1->setCaption(IntToStr(region.x1));
    lbl2->setCaption(IntToStr(region.x2));
    lbl3->setCaption(IntToStr(region.y1));
    lbl4->setCaption(IntToStr(region.y2));

    // The comparison dialog, owned by the application: should anything below throw, the dialog is
    // left to it and freed when the program ends.
    auto* dialog = new TForm3(Application);
    img1->CopySelectionToBitmap(dialog->img1->ImgBitmap(), true);
    img1->CopySelectionToBitmap(dialog->img2->ImgBitmap(), true);
    // Said by the dialog itself: a reader reads it with the dialog's caption when the dialog takes
    // the focus, where an announcement of its own would be cut short by that.
    const TImgMask& selection = img1->Selection();
    QString copies = QStringLiteral("no selection, both views blank");
    if (!selection.IsEmpty()) {
        const QRect box = selection.BoundingBox();
        copies =
            QStringLiteral("the selection, ") + Size(box.width(), box.height()) + QStringLiteral(", in both views");
    }
    QString said = RegionText(region) + QStringLiteral("; ") + copies;
    said[0] = said[0].toUpper();
    dialog->setAccessibleDescription(said);
    dialog->ShowModal();
    delete dialog;
}

void TMainWin::UpdateImg(TImageView* SrcImg)
{
    TProcRegion region;
    TImgBitmap* bitmap = nullptr;
    const TImgMask* mask = nullptr;
    if (!img1->Proc()->BeginImageProcessing({px24RGB}, kOpName, 0, true, region, bitmap, mask))
        return;
    // Row r of the source into row r of the region, whole 3-byte pixels. A source smaller than the
    // region gives only the rows and columns both have; the rest of the region keeps its pixels.
    // memmove: without a selection the region is the main image itself, which may be the source.
    for (int r = region.y1; r < region.y2; ++r) {
        const TImgBitmap& source = SrcImg->ImgBitmap();
        if (r >= source.Height())
            break;
        const int pixels = std::min(region.x2 - region.x1, source.Width());
        if (pixels > 0)
            std::memmove(bitmap->ScanLine(r), source.ScanLine(r), std::size_t(pixels) * 3);
    }
    img1->Proc()->EndImageProcessing(bitmap, mask);
    lbl5->setCaption(IntToStr(region.x1));
    lbl6->setCaption(IntToStr(region.x2));
    lbl7->setCaption(IntToStr(region.y1));
    lbl8->setCaption(IntToStr(region.y2));
    announce::Say(this, QStringLiteral("Main image updated in ") + RegionText(region));
}
