#pragma once
// A push button whose click runs the handler its form names in the stored layout (OnClick).

#include <QMetaMethod>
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
    // Setting it (as the stored layout loads) looks the method up on the button's form.
    QString OnClick() const { return onClick_; }
    void setOnClick(const QString& handler);
    // Whether the named handler exists on the button's form.
    bool HasHandler() const;

    // What a click does: runs the handler; the application reports any exception leaving it.
    // Nothing while a modal window other than the button's own is open.
    void Click();
    bool BlockedByModal() const;

private:
    TForm* Form() const;
    // The handler on `form`: the one looked up when the name was set, unless the button has been
    // moved onto another kind of form since. Invalid when the form has no such method.
    QMetaMethod HandlerOn(const TForm* form) const;
    void LookUp(const TForm* form) const;

    QString onClick_;
    mutable QMetaMethod handler_;
    mutable const QMetaObject* handlerClass_ = nullptr; // the form class handler_ belongs to
};
