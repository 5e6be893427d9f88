// The hostile-input suite runs with the real application object (offscreen), so that window tests
// click through TApplication::Dispatch like the program does.
#include "ui/application.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <vector>

extern std::vector<QPointer<QWidget>> leftDialogs;

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests at build time happens without ctest's environment: never look for a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    {
        TApplication app(argv[0]);
        Application->Initialize();
        result = RUN_ALL_TESTS();
    }
    // A dialog an exception left behind belongs to the application, which frees it as it goes.
    for (const QPointer<QWidget>& dialog : leftDialogs)
        if (dialog) {
            std::fprintf(stderr, "a dialog outlived the application\n");
            result = 1;
        }
    return result;
}
