#include "ui/button.h"

#include "rtl/rtl.h"
#include "ui/application.h"
#include "ui/form.h"

#include <QApplication>
#include <QMetaMethod>

namespace {
QByteArray Signature(const QString& handler)
{
    return handler.toLatin1() + "(QObject*)";
}
} // namespace

TButton::TButton(QWidget* parent)
    : QPushButton(parent)
{
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &TButton::Click);
}

TForm* TButton::Form() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* form = qobject_cast<TForm*>(w))
            return form;
    return nullptr;
}

void TButton::setOnClick(const QString& handler)
{
    onClick_ = handler;
    LookUp(Form());
}

void TButton::LookUp(const TForm* form) const
{
    handlerClass_ = form ? form->metaObject() : nullptr;
    handler_ = QMetaMethod();
    if (form && !onClick_.isEmpty()) {
        const int index = form->metaObject()->indexOfMethod(Signature(onClick_));
        if (index >= 0)
            handler_ = form->metaObject()->method(index);
    }
}

QMetaMethod TButton::HandlerOn(const TForm* form) const
{
    if (!form)
        return QMetaMethod();
    if (form->metaObject() != handlerClass_)
        LookUp(form);
    return handler_;
}

bool TButton::HasHandler() const
{
    return HandlerOn(Form()).isValid();
}

bool TButton::BlockedByModal() const
{
    const QWidget* modal = QApplication::activeModalWidget();
    return modal && modal != window() && !modal->isAncestorOf(this);
}

void TButton::Click()
{
    // Qt keeps mouse and keys away from a window under a modal one, but a screen reader's press
    // action calls the button directly; it must not run a command behind the modal window either.
    if (onClick_.isEmpty() || BlockedByModal())
        return;
    auto run = [this] {
        TForm* form = Form();
        const QMetaMethod handler = HandlerOn(form);
        if (!handler.isValid())
            throw rtl::Exception(QStringLiteral("Click handler %1 of %2 not found").arg(onClick_, objectName()));
        // A direct call: an exception comes straight back here, never through Qt's event loop.
        handler.invoke(form, Qt::DirectConnection, Q_ARG(QObject*, this));
    };
    if (Application)
        Application->Dispatch(run);
    else
        run();
}
