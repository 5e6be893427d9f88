#pragma once
// The comparison dialog: the selection twice, in the modern storage (img1) and in the legacy one
// (img2), a noise button under each, and the copy of img1 back into the main image.

#include "ui/form.h"
#include "ui_Unit3.h"

class TForm3 : public TForm, public Ui::TForm3 {
    Q_OBJECT
public:
    explicit TForm3(TApplication* Owner);

    // Fills img1 (imgnum = 1) or img2 (any other value) with random grey noise through a bracket.
    void SimpleProc(int imgnum);

    Q_INVOKABLE void btn1Click(QObject* Sender); // leagcy(false) proc
    Q_INVOKABLE void btn2Click(QObject* Sender); // leagcy(tue) proc
    Q_INVOKABLE void btn3Click(QObject* Sender); // update Main Image
};
