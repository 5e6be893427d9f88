/*
 * The two noise buttons share one path, which opens a bracket on the chosen view, fills its region
 * and closes it, while the third passes img1 to the main window, which opens its own bracket.
 */
#include "app/Unit3.h"

#include "app/Unit2.h"
#include "imaging/core/imageproc.h"
#include "imaging/core/noise.h"
#include "rtl/announce.h"

TForm3::TForm3(TApplication* Owner)
    : TForm(Owner)
{
    setupUi(this);
}

void TForm3::btn1Click(QObject* /*Sender*/)
{
    SimpleProc(1);
}

void TForm3::btn2Click(QObject* /*Sender*/)
{
    SimpleProc(2);
}

void TForm3::btn3Click(QObject* /*Sender*/)
{
    MainWin->UpdateImg(img1);
}

void TForm3::SimpleProc(int imgnum)
{
    TImageView* view = imgnum == 1 ? img1 : img2;
    TImageProc* proc = view->Proc();
    TProcRegion region;
    TImgBitmap* bitmap = nullptr;
    const TImgMask* mask = nullptr;
    // When no bracket opens, there is nothing to fill, close or announce.
    if (!proc->BeginImageProcessing({px24RGB}, QStringLiteral("WaveletFusion"), 0, true, region, bitmap, mask))
        return;
    noise::Fill(*bitmap, region);
    proc->EndImageProcessing(bitmap, mask);
    // The upper bounds are exclusive, so x1 = 10 and x2 = 14 are announced as 4 wide.
    announce::Say(this,
                  QStringLiteral("Noise in %1, %2 \u00d7 %3")
                      .arg(view->accessibleName())
                      .arg(region.x2 - region.x1)
                      .arg(region.y2 - region.y1));
}
