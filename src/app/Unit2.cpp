#include "app/Unit2.h"

#include "app/Unit3.h"
#include "imaging/core/imageio.h"
#include "imaging/core/imageproc.h"
#include "rtl/rtl.h"
#include "ui/application.h"

#include <algorithm>
#include <cstring>

using rtl::IntToStr;

TMainWin* MainWin = nullptr;

namespace {
const QString kOpName = QStringLiteral("WaveletFusion");
}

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
    img1->IO()->LoadFromFile(fileName, true);
}

void TMainWin::btn3Click(QObject* /*Sender*/)
{
    img1->setMouseInteractGeneral(miSelect);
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
}
