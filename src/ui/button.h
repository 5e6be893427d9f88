#pragma once
// A push button whose click runs the handler its form names in the stored layout (OnClick).

#include <QPushButton>

class TForm;

class TButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString OnClick READ OnClick WRITE setOnClick)
public:
    explicit TButton(QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void setCaption(const QString& caption) { setText(caption); }

    // The name of the form's handler, a Q_INVOKABLE method taking the clicked control (Sender).
    QString OnClick() const { return onClick_; }
    void setOnClick(const QString& handler) { onClick_ = handler; }
    // Whether the named handler exists on the button's form.
    bool HasHandler() const;

    // What a click does: runs the handler; the application reports any exception leaving it.
    // Nothing while a modal window other than the button's own is open.
    void Click();
    bool BlockedByModal() const;

private:
    TForm* Form() const;

    QString onClick_;
};
