// The hostile-input suite runs with the real application object (offscreen), so that window tests
// click through TApplication::Dispatch like the program does.
#include "ui/application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argv[0]);
    Application->Initialize();
    return RUN_ALL_TESTS();
}
