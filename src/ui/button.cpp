#include "ui/button.h"

#include "rtl/rtl.h"
#include "ui/application.h"
#include "ui/form.h"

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

bool TButton::HasHandler() const
{
    const TForm* form = Form();
    return form && !onClick_.isEmpty()
        && form->metaObject()->indexOfMethod(Signature(onClick_)) >= 0;
}

void TButton::Click()
{
    if (onClick_.isEmpty())
        return;
    auto run = [this] {
        TForm* form = Form();
        const int index = form ? form->metaObject()->indexOfMethod(Signature(onClick_)) : -1;
        if (index < 0)
            throw rtl::Exception(QStringLiteral("Click handler %1 of %2 not found")
                                     .arg(onClick_, objectName()));
        // A direct call: an exception comes straight back here, never through Qt's event loop.
        form->metaObject()->method(index).invoke(form, Qt::DirectConnection,
                                                 Q_ARG(QObject*, this));
    };
    if (Application)
        Application->Dispatch(run);
    else
        run();
}
