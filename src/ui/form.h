#pragma once
// A top-level window whose layout comes from a stored .ui file, with an owner and a modal loop.

#include <QWidget>

class QEventLoop;
class TApplication;

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(TBorderStyle BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_PROPERTY(int FontHeight READ FontHeight WRITE setFontHeight)
public:
    enum TBorderStyle { bsSizeable, bsDialog };
    Q_ENUM(TBorderStyle)

    // The owner, when given, frees the form at the latest when it is itself freed.
    explicit TForm(TApplication* Owner);
    ~TForm() override;

    TBorderStyle BorderStyle() const { return borderStyle_; }
    // bsDialog: a fixed-size dialog window with a close box and a system menu only.
    void setBorderStyle(TBorderStyle style);

    // The stored layout's font height: negative is the character height in pixels, which the
    // font takes as its pixel size (a point size would round it: 8 points are 10.67 pixels at 96
    // pixels per inch, not 11). Set after the font's family.
    int FontHeight() const { return fontHeight_; }
    void setFontHeight(int height);

    // Shows the form application-modal and runs a nested message loop until it is closed.
    // Closing it through the window (close box, system menu, Alt+F4) gives mrCancel.
    int ShowModal();
    // A non-zero result ends a running modal loop.
    void setModalResult(int result);
    bool IsModal() const { return modalLoop_ != nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TApplication* owner_;
    TBorderStyle borderStyle_ = bsSizeable;
    int fontHeight_ = 0;
    int modalResult_ = mrNone;
    QEventLoop* modalLoop_ = nullptr;
};
