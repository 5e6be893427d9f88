/*
 * Registers one process-wide factory with Qt, whose interfaces read a form's role and modal state
 * afresh at each query.
 */
#include "ui/formaccessible.h"

#include "ui/form.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace formaccessible {
namespace {

// A form is a plain top-level widget, which Qt would announce as an unnamed filler.
class TFormAccessible : public QAccessibleWidget {
public:
    explicit TFormAccessible(TForm* form)
        : QAccessibleWidget(form, QAccessible::Window)
    {
    }

    QAccessible::Role role() const override
    {
        return Form()->BorderStyle() == TForm::bsDialog ? QAccessible::Dialog : QAccessible::Window;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = Form()->IsModal();
        return s;
    }

private:
    TForm* Form() const { return static_cast<TForm*>(widget()); }
};

QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    // Qt asks again with each base class's name, so a class derived from TForm matches here too;
    // null lets the search go on.
    if (className == QLatin1String("TForm") && object && object->isWidgetType())
        return new TFormAccessible(static_cast<TForm*>(object));
    return nullptr;
}

} // namespace

void Attach(TForm* /*form*/)
{
    // The static's initializer runs only once, so later forms do not install the factory again.
    static const bool installed [[maybe_unused]] = (QAccessible::installFactory(Factory), true);
}

} // namespace formaccessible
