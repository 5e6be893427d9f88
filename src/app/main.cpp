// procbench: a test bench for selection-aware image processing.

#include "app/Unit2.h"
#include "ui/application.h"

int main(int /*argc*/, char** argv)
{
    // The run-time layer seeded its generator from the clock as the process started.
    TApplication application(argv[0]);
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(MainWin);
    Application->Run();
    return 0;
}
