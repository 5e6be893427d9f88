// procbench: a test bench for selection-aware image processing.

#include "app/Unit2.h"
#include "ui/application.h"

#include <QGuiApplication>

int main(int /*argc*/, char** argv)
{
    // The run-time layer seeded its generator from the clock as the process started.
    TApplication application(argv[0]);
    // The menu entry's name (procbench.desktop): Wayland compositors take it as the windows' app id
    // and match them to the entry and its icon, whatever the program file is called.
    QGuiApplication::setDesktopFileName(QStringLiteral("procbench"));
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(MainWin);
    Application->Run();
    return 0;
}
