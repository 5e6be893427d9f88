// Faults injected into the real windows (offscreen): a failing allocation at every step of the
// whole road, an exception between the two bracket calls, an image over the limit and a file that
// can't be opened. Each is reported by the application's default handler once, and the program
// carries on with its image, selection and labels as they were.

#include "app/Unit2.h"
#include "app/Unit3.h"
#include "imaging/core/imageio.h"
#include "imaging/core/imageproc.h"
#include "imaging/core/testhooks.h"
#include "imaging/view/imageview.h"
#include "rtl/rtl.h"
#include "support/bracket.h"
#include "support/testimages.h"
#include "support/writers/jpeg.h"
#include "ui/application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

using namespace testimages;

// Dialogs that an exception left to the application; main checks that they are gone at exit.
std::vector<QPointer<QWidget>> leftDialogs;

namespace {

int allocations = 0;
int failAt = 0; // fail the allocation with this number (counted from 1); 0: none

bool CountAndFail(int, int)
{
    return ++allocations == failAt;
}

QStringList Labels(TMainWin* win)
{
    QStringList out;
    for (TLabel* l : {win->lbl1, win->lbl2, win->lbl3, win->lbl4, win->lbl5, win->lbl6, win->lbl7, win->lbl8})
        out << l->Caption();
    return out;
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application->OnException = [this](const QString& message) { reports << message; };
        Application->CreateForm(MainWin);
        win = MainWin;
        ASSERT_TRUE(WriteFile(QStringLiteral("timg.jpg"), EncodeJpeg(Pattern(64, 48))));
        win->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        testhooks::FailAllocation = nullptr;
        failAt = 0;
        delete win;
        MainWin = nullptr;
        Application->OnException = nullptr;
    }

    // Load, select, Test Proc with both noise buttons and update Main Image, close.
    // `dialogOpened` tells whether the dialog came up.
    void Road(bool* dialogOpened = nullptr)
    {
        win->btn1->click();
        win->btn3->click();
        win->img1->SetSelection(QRegion(10, 5, 30, 20));
        bool opened = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TForm3*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            opened = true;
            for (TButton* b : {dialog->btn1, dialog->btn2, dialog->btn3}) {
                const qsizetype before = reports.size();
                b->click();
                // A failing command leaves the dialog open.
                if (reports.size() != before) {
                    EXPECT_TRUE(dialog->isVisible());
                }
            }
            dialog->close();
        });
        win->btn2->click();
        QApplication::processEvents();
        if (dialogOpened)
            *dialogOpened = opened;
    }

    QStringList reports;
    TMainWin* win = nullptr;
    ScopedWorkingDir dir;
};

TEST_F(Windows, EveryFailingAllocationOnTheRoadIsReportedAndTheProgramCarriesOn)
{
    // Count the allocations one whole road makes, from a loaded image on.
    win->btn1->click();
    const TImgBitmap loaded(win->img1->ImgBitmap());
    allocations = 0;
    testhooks::FailAllocation = CountAndFail;
    Road();
    const int total = allocations;
    ASSERT_TRUE(reports.isEmpty());
    ASSERT_GT(total, 5);

    for (failAt = 1; failAt <= total; ++failAt) {
        SCOPED_TRACE(testing::Message() << "allocation " << failAt << " of " << total);
        testhooks::FailAllocation = nullptr;
        win->img1->IO()->LoadFromFile(QStringLiteral("timg.jpg"), true);
        win->img1->SetSelection(QRegion());
        win->lbl6->setCaption(QStringLiteral("lbl6"));
        reports.clear();
        allocations = 0;
        testhooks::FailAllocation = CountAndFail;
        Road();
        testhooks::FailAllocation = nullptr;
        // A later road may reuse a block the first one allocated, and so need fewer.
        if (allocations >= failAt)
            EXPECT_EQ(reports, QStringList{QStringLiteral("Out of memory")});
        else
            EXPECT_TRUE(reports.isEmpty());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        const bool updated = win->lbl6->Caption() != QStringLiteral("lbl6");
        // Until the copy back completes, the main image is exactly the loaded one.
        if (!updated) {
            EXPECT_TRUE(win->img1->ImgBitmap().SameRows(loaded));
        }
        EXPECT_EQ(win->img1->Selection().Region(), QRegion(10, 5, 30, 20));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TForm3*>(w)) {
                EXPECT_FALSE(w->isVisible());
                leftDialogs.push_back(w);
            }
    }

    // Some failure came while the dialog was being filled: it was left to the application.
    EXPECT_FALSE(leftDialogs.empty());

    // With memory back, the whole road works and lands where it should.
    testhooks::FailAllocation = nullptr;
    reports.clear();
    win->img1->IO()->LoadFromFile(QStringLiteral("timg.jpg"), true);
    bool opened = false;
    Road(&opened);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(Labels(win), (QStringList{"0", "30", "0", "20", "0", "30", "0", "20"}));
    const TImgBitmap& image = win->img1->ImgBitmap();
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const bool inside = QRect(10, 5, 30, 20).contains(x, y);
            const std::uint8_t* p = image.ScanLine(y) + 3 * x;
            const std::uint8_t* q = loaded.ScanLine(y) + 3 * x;
            if (!inside)
                ASSERT_TRUE(p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) << x << "," << y;
            else
                ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
        }
}

TEST_F(Windows, AnExceptionBetweenBeginAndEndLeavesTheImageAndTheNextBracketWorks)
{
    win->btn1->click();
    win->img1->SetSelection(QRegion(4, 4, 8, 6));
    const TImgBitmap before(win->img1->ImgBitmap());
    Application->Dispatch([&] {
        const testbracket::Opened opened = testbracket::Begin(win->img1->Proc());
        ASSERT_TRUE(opened.ok);
        opened.bitmap->Fill(1, 2, 3);
        throw rtl::Exception(QStringLiteral("Failed in the middle"));
    });
    EXPECT_EQ(reports, QStringList{QStringLiteral("Failed in the middle")});
    EXPECT_TRUE(win->img1->ImgBitmap().SameRows(before));

    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<TForm3*>(QApplication::activeModalWidget())) {
            opened = true;
            EXPECT_EQ(dialog->img1->ImgBitmap().Width(), 8);
            dialog->close();
        }
    });
    win->btn2->click();
    EXPECT_TRUE(opened);
    EXPECT_EQ(Labels(win).mid(0, 4), (QStringList{"0", "8", "0", "6"}));
    EXPECT_TRUE(win->img1->ImgBitmap().SameRows(before));
    EXPECT_EQ(reports.size(), 1);
}

TEST_F(Windows, AnImageOverTheLimitIsReportedAndTheViewKeepsItsImage)
{
    win->btn1->click();
    win->img1->SetSelection(QRegion(1, 2, 3, 4));
    const TImgBitmap before(win->img1->ImgBitmap());
    ASSERT_TRUE(
        WriteFile(QStringLiteral("timg.jpg"), writers::WithJpegSize(EncodeJpeg(Pattern(16, 16)), 65500, 65500)));
    win->btn1->click();
    EXPECT_EQ(reports,
              QStringList{QStringLiteral("Image too large: 65500 x 65500 pixels; the limit is 100000000 "
                                         "pixels and 65535 pixels a side")});
    EXPECT_TRUE(win->img1->ImgBitmap().SameRows(before));
    EXPECT_EQ(win->img1->Selection().Region(), QRegion(1, 2, 3, 4));
}

TEST_F(Windows, AFileThatCannotBeOpenedIsReportedAndTheViewKeepsItsImage)
{
    win->btn1->click();
    const TImgBitmap before(win->img1->ImgBitmap());
    ASSERT_TRUE(QFile::remove(QStringLiteral("timg.jpg")));
    win->btn1->click();
    EXPECT_EQ(reports,
              QStringList{QStringLiteral("Cannot open file \"%1\". No such file or directory")
                              .arg(dir.File(QStringLiteral("timg.jpg")))});
    EXPECT_TRUE(win->img1->ImgBitmap().SameRows(before));
    // And once it is back, it loads.
    ASSERT_TRUE(WriteFile(QStringLiteral("timg.jpg"), EncodeJpeg(Pattern(20, 10))));
    win->btn1->click();
    EXPECT_EQ(win->img1->ImgBitmap().Width(), 20);
    EXPECT_EQ(reports.size(), 1);
}

} // namespace
