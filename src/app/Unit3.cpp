#include "app/Unit3.h"

#include "app/Unit2.h"
#include "imaging/core/imageproc.h"
#include "imaging/core/noise.h"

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
    if (!proc->BeginImageProcessing({px24RGB}, QStringLiteral("WaveletFusion"), 0, true, region, bitmap, mask))
        return;
    noise::Fill(*bitmap, region);
    proc->EndImageProcessing(bitmap, mask);
}
