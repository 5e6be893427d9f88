// A button's OnClick names a method of its form: looked up when the name is set, which is while the
// stored layout loads, and again only when the button is moved onto another kind of form. A name
// the form does not have is reported when the button is clicked.

#include "guitest.h"

#include "ui/application.h"
#include "ui/button.h"
#include "ui/form.h"

#include <QTest>

#include <memory>

using namespace guitest;

namespace {

// Forms that write down which of their handlers ran, and for which Sender.
class FormA : public TForm {
    Q_OBJECT
public:
    FormA()
        : TForm(nullptr)
    {
    }
    Q_INVOKABLE void goClick(QObject* Sender) { ran << "A.go " + Sender->objectName(); }
    Q_INVOKABLE void stopClick(QObject* Sender) { ran << "A.stop " + Sender->objectName(); }
    QStringList ran;
};

class FormB : public TForm {
    Q_OBJECT
public:
    FormB()
        : TForm(nullptr)
    {
    }
    Q_INVOKABLE void goClick(QObject* Sender) { ran << "B.go " + Sender->objectName(); }
    QStringList ran;
};

// Has no handler at all; a slot without the Sender argument is not one.
class FormC : public TForm {
    Q_OBJECT
public:
    FormC()
        : TForm(nullptr)
    {
    }
    Q_INVOKABLE void goClick() { ran << "C.go"; }
    QStringList ran;
};

} // namespace

class ButtonHandler : public GuiTest {
    Q_OBJECT
public:
    ButtonHandler()
        : GuiTest(Begin::Empty)
    {
    }

private slots:
    void clickRunsTheHandlerOfTheFormItIsOn_data()
    {
        struct Row {
            const char* name;
            const char* first;   // the form the button is made on: A, B, C or none
            const char* handler; // the name set there
            const char* movedTo; // the form it is moved onto afterwards, if any
            const char* renamed; // a name set after the move, if any
            bool found;          // HasHandler
            const char* ran;     // what ran, as "A.go btnGo"
            const char* missing; // the name the application reports as not found, if any
        };
        static const Row rows[] = {
            {"its own form's handler", "A", "goClick", "", "", true, "A.go btnGo", ""},
            {"the form lacks it", "C", "goClick", "", "", false, "", "goClick"},
            // A button without a name does nothing when clicked, and says nothing.
            {"no name", "A", "", "", "", false, "", ""},
            {"moved onto another form class", "A", "goClick", "B", "", true, "B.go btnGo", ""},
            {"moved onto a form without it", "A", "goClick", "C", "", false, "", "goClick"},
            {"named before it is on a form", "none", "goClick", "A", "", true, "A.go btnGo", ""},
            {"named again", "A", "goClick", "", "stopClick", true, "A.stop btnGo", ""},
            {"named again, to nothing the form has", "A", "goClick", "", "haltClick", false, "", "haltClick"},
        };
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QString>("movedTo");
        QTest::addColumn<QString>("renamed");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("ran");
        QTest::addColumn<QString>("report");
        for (const Row& r : rows) {
            const QString report =
                *r.missing ? QStringLiteral("Click handler %1 of btnGo not found").arg(r.missing) : QString();
            QTest::newRow(r.name) << QString(r.first) << QString(r.handler) << QString(r.movedTo) << QString(r.renamed)
                                  << r.found << QString(r.ran) << report;
        }
    }

    void clickRunsTheHandlerOfTheFormItIsOn()
    {
        QFETCH(QString, first);
        QFETCH(QString, handler);
        QFETCH(QString, movedTo);
        QFETCH(QString, renamed);
        QFETCH(bool, found);
        QFETCH(QString, ran);
        QFETCH(QString, report);

        FormA a;
        FormB b;
        FormC c;
        auto form = [&](const QString& name) -> TForm* {
            return name == "A" ? static_cast<TForm*>(&a)
                : name == "B"  ? static_cast<TForm*>(&b)
                : name == "C"  ? static_cast<TForm*>(&c)
                               : nullptr;
        };
        QStringList reports;
        Application->OnException = [&](const QString& message) { reports << message; };

        auto* button = new TButton(form(first));
        std::unique_ptr<TButton> unowned(first == "none" ? button : nullptr);
        button->setObjectName("btnGo");
        button->setOnClick(handler);
        if (!movedTo.isEmpty()) {
            button->setParent(form(movedTo));
            unowned.release();
        }
        if (!renamed.isEmpty())
            button->setOnClick(renamed);
        TForm* on = button->window() == button ? nullptr : qobject_cast<TForm*>(button->window());
        QVERIFY(on);
        on->resize(200, 100);
        button->setGeometry(10, 10, 80, 30);
        on->show();
        QVERIFY(QTest::qWaitForWindowExposed(on));

        QCOMPARE(button->HasHandler(), found);
        Click(button);
        Click(button);
        Application->OnException = FailOnReport;

        const QStringList all = a.ran + b.ran + c.ran;
        QCOMPARE(all, ran.isEmpty() ? QStringList() : QStringList({ran, ran}));
        QCOMPARE(reports, report.isEmpty() ? QStringList() : QStringList({report, report}));
    }
};

GUI_TEST_MAIN(ButtonHandler)

#include "button_handler_tests.moc"
