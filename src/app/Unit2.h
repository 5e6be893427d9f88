#pragma once
// The main window: the image view, its three commands, and the copy of another view back into the
// main image's selection.

#include "ui/form.h"
#include "ui_Unit2.h"

class TMainWin : public TForm, public Ui::TMainWin {
    Q_OBJECT
public:
    explicit TMainWin(TApplication* Owner);

    // Copies SrcImg's picture into img1's processing region; it lands only inside the selection.
    void UpdateImg(TImageView* SrcImg);

    Q_INVOKABLE void btn1Click(QObject* Sender); // Load Image
    Q_INVOKABLE void btn2Click(QObject* Sender); // Test Proc
    Q_INVOKABLE void btn3Click(QObject* Sender); // Select
};

extern TMainWin* MainWin;
