#include "ui/form.h"

#include "rtl/colors.h"
#include "rtl/rtl.h"
#include "ui/application.h"
#include "ui/formaccessible.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QWindow>

TForm::TForm(TApplication* Owner)
    : QWidget(nullptr)
    , owner_(Owner)
{
    // The same colour as the image views, so that a blank view does not stand out. A window paints
    // its palette's Window colour under everything unless it fills its own background role.
    setBackgroundRole(rtl::clBtnFace);
    setAutoFillBackground(true);
    if (owner_)
        owner_->InsertForm(this);
    formaccessible::Attach(this);
}

TForm::~TForm()
{
    if (modalLoop_)
        modalLoop_->exit();
    if (owner_)
        owner_->RemoveForm(this);
}

void TForm::setBorderStyle(TBorderStyle style)
{
    borderStyle_ = style;
    if (style == bsDialog)
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                       | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    else
        setWindowFlags(Qt::Window);
}

void TForm::setFontHeight(int height)
{
    fontHeight_ = height;
    if (height < 0) {
        QFont f = font();
        f.setPixelSize(-height);
        setFont(f);
    }
}

void TForm::showEvent(QShowEvent* event)
{
    // A dialog border keeps the stored client size; the window manager is told min = max.
    if (borderStyle_ == bsDialog)
        setFixedSize(size());
    QWidget::showEvent(event);
}

int TForm::ShowModal()
{
    if (isVisible() || modalLoop_)
        throw rtl::Exception(QStringLiteral("Cannot make a visible window modal"));

    modalResult_ = mrNone;
    setWindowModality(Qt::ApplicationModal);
    // The window manager keeps the dialog above the main window and groups it with it.
    TForm* mainForm = Application ? Application->MainForm() : nullptr;
    if (mainForm && mainForm != this && !parentWidget()) {
        winId();
        if (QWindow* main = mainForm->windowHandle())
            windowHandle()->setTransientParent(main);
    }
    show();

    QEventLoop loop;
    modalLoop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;

    hide();
    setWindowModality(Qt::NonModal);
    return modalResult_;
}

void TForm::setModalResult(int result)
{
    modalResult_ = result;
    if (result != mrNone && modalLoop_)
        close();
}

void TForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (modalLoop_) {
        if (modalResult_ == mrNone)
            modalResult_ = mrCancel;
        modalLoop_->exit();
    } else if (Application && Application->MainForm() == this) {
        Application->quit();
    }
}
