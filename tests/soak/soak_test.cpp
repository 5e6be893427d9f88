// The whole road many times in one process (offscreen): load, select with the mouse, "Test Proc",
// both noise buttons, "update Main Image", close. Resident memory at the end must stay within 5 %
// of its level after the first round. Under AddressSanitizer the freed-memory quarantine makes
// resident memory meaningless, so fewer rounds run there and LeakSanitizer checks at exit instead.

#include "app/Unit2.h"
#include "app/Unit3.h"
#include "imaging/view/imageview.h"
#include "support/testimages.h"
#include "ui/application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_UNDER_ASAN 1
#endif
#endif

namespace {

#ifdef SOAK_UNDER_ASAN
constexpr int kRounds = 100;
#else
constexpr int kRounds = 500;
#endif

long ResidentKiB()
{
    // Free blocks go back to the system first, so that only live memory counts.
    malloc_trim(0);
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void DragSelection(TImageView* view, QPoint from, QPoint to)
{
    QWidget* viewport = view->viewport();
    const QPoint a = view->ImageOrigin() + from;
    const QPoint b = view->ImageOrigin() + to;
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(viewport, (a + b) / 2);
    QTest::mouseMove(viewport, b);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, b);
}

TEST(Soak, TheWholeRoadManyTimesKeepsItsMemory)
{
    testimages::ScopedWorkingDir dir;
    ASSERT_TRUE(
        testimages::WriteFile(QStringLiteral("timg.jpg"), testimages::EncodeJpeg(testimages::Pattern(700, 500))));
    QStringList reports;
    Application->OnException = [&](const QString& m) { reports << m; };

    long afterFirst = 0;
    int dialogs = 0;
    for (int round = 0; round < kRounds; ++round) {
        Application->CreateForm(MainWin);
        TMainWin* win = MainWin;
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
        win->btn1->click();
        win->btn3->click();
        // A large selection, so that a copy lost per round would show in resident memory.
        DragSelection(win->img1, QPoint(20, 10), QPoint(420, 310));
        ASSERT_EQ(win->img1->Selection().BoundingBox(), QRect(20, 10, 400, 300)) << round;

        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TForm3*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            ++dialogs;
            dialog->btn1->click();
            dialog->btn2->click();
            dialog->btn3->click();
            QApplication::processEvents();
            dialog->close();
        });
        win->btn2->click();
        ASSERT_EQ(win->lbl6->Caption(), QStringLiteral("400")) << round;
        win->close();
        delete win;
        MainWin = nullptr;
        QApplication::processEvents();
        if (round == 0)
            afterFirst = ResidentKiB();
    }
    const long atEnd = ResidentKiB();
    Application->OnException = nullptr;

    EXPECT_TRUE(reports.isEmpty()) << reports.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dialogs, kRounds);
    std::printf("soak: %d rounds, resident %ld KiB after the first, %ld KiB at the end (%+.2f %%)\n", kRounds,
                afterFirst, atEnd, 100.0 * double(atEnd - afterFirst) / double(afterFirst));
#ifndef SOAK_UNDER_ASAN
    EXPECT_LE(atEnd, afterFirst + afterFirst / 20);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests at build time happens without ctest's environment: never look for a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argv[0]);
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    return RUN_ALL_TESTS();
}
