// The comparison dialog's noise buttons.

#include "guitest.h"

#include "rtl/rtl.h"
#include "ui/application.h"

#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

using namespace guitest;

namespace {

// The grey levels the noise gives for `count` draws after seeding with `seed`, worked out from the
// rule itself: v = round(u * 250); e = 0 below 20, else round((v - 20) * 255 / 230), ties to even.
std::vector<std::uint8_t> ExpectedNoise(std::uint64_t seed, std::size_t count, std::size_t skip = 0)
{
    // ExpectedNoise restarts the same generator the dialog draws from and leaves it advanced, so a
    // test has to seed again after this call and before it starts the noise.
    rtl::RandSeed(seed);
    for (std::size_t i = 0; i < skip; ++i)
        rtl::Random();
    std::vector<std::uint8_t> greys(count);
    for (auto& e : greys) {
        // One draw per pixel. For example, a draw of 0.5 gives v = 125 and 105 * 255 / 230 =
        // 116.4, so grey 116; v = 20 still gives 0, and v = 250 gives 255.
        const double v = std::nearbyint(rtl::Random() * 250.0);
        e = v < 20.0 ? 0 : std::uint8_t(std::nearbyint((v - 20.0) * 255.0 / 230.0));
    }
    return greys;
}

QString NoiseDifference(const TImgBitmap& bitmap, QSize size, const std::vector<std::uint8_t>& greys)
{
    return FirstDifference(bitmap, size, [&](int x, int y) {
        // Draws run row by row from the top left: in a view 305 wide, pixel (2, 1) takes draw 307.
        const std::uint8_t e = greys[std::size_t(y) * std::size_t(size.width()) + std::size_t(x)];
        return Pixel{e, e, e};
    });
}

// The padding after the last pixel of each row stays as the bitmap was made: zero.
bool PaddingIsZero(const TImgBitmap& bitmap)
{
    // A row 305 pixels wide holds 915 bytes of colour, so the check starts at byte 915; where
    // RowBytes() equals that, there is nothing to check.
    for (int r = 0; r < bitmap.Height(); ++r)
        for (std::ptrdiff_t i = std::ptrdiff_t(bitmap.Width()) * 3; i < bitmap.RowBytes(); ++i)
            if (bitmap.ScanLine(r)[i] != 0)
                return false;
    return true;
}

} // namespace

class NoiseProcess : public GuiTest {
    Q_OBJECT
    std::unique_ptr<TForm3> dialog;
    QStringList reports;
    const QSize blank{305, 377};

public:
    NoiseProcess()
        : GuiTest(Begin::Empty)
    {
    }

private:
    void SetUp() override
    {
        reports.clear();
        // Reports are only gathered here, and TearDown fails the test if there were any.
        Application->OnException = [this](const QString& message) { reports << message; };
        dialog.reset(new TForm3(Application));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }
    void TearDown() override
    {
        // The dialog goes while the gathering handler is still set, so a report made during its
        // destruction counts too. The check comes last because a failing QVERIFY2 returns at once
        // and would skip the cleanup.
        dialog.reset();
        FreeStrayForms();
        Application->OnException = FailOnReport;
        QVERIFY2(reports.isEmpty(), qPrintable(reports.join(QStringLiteral("; "))));
    }

private slots:

    void bothStoragesGiveTheSameRows()
    {
        rtl::RandSeed(7);
        Click(dialog->btn1);
        // Without this second seeding the right view would continue with draw 114985 instead of
        // repeating the left view's noise.
        rtl::RandSeed(7);
        Click(dialog->btn2);
        const TImgBitmap& left = dialog->img1->ImgBitmap();
        const TImgBitmap& right = dialog->img2->ImgBitmap();
        QCOMPARE(left.Storage(), TStorage::Modern);
        QCOMPARE(right.Storage(), TStorage::Legacy);
        QVERIFY(left.SameRows(right));
        // Only the left view is compared with the rule; the right one is covered by the equality
        // above.
        const QString difference =
            NoiseDifference(left, blank, ExpectedNoise(7, std::size_t(blank.width()) * blank.height()));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void otherNumbersProcessTheRightView_data()
    {
        // SimpleProc(1) fills the left view; zero, a negative number and larger ones must all fall
        // to the right.
        QTest::addColumn<int>("imgnum");
        QTest::newRow("0") << 0;
        QTest::newRow("2") << 2;
        QTest::newRow("3") << 3;
        QTest::newRow("-1") << -1;
    }
    void otherNumbersProcessTheRightView()
    {
        QFETCH(int, imgnum);
        // Held by value: through a reference, the later check would compare the view's bitmap with
        // itself.
        const TImgBitmap left = dialog->img1->ImgBitmap();
        const std::size_t pixels = std::size_t(blank.width()) * blank.height();
        const auto expected = ExpectedNoise(11, pixels);
        rtl::RandSeed(11);
        dialog->SimpleProc(imgnum);
        QVERIFY(dialog->img1->ImgBitmap().SameRows(left));
        // Every pixel of the blank view is drawn, and no padding byte is touched.
        const QString difference = NoiseDifference(dialog->img2->ImgBitmap(), blank, expected);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QVERIFY(PaddingIsZero(dialog->img2->ImgBitmap()));
    }

    void everyRunDrawsFreshNoise()
    {
        const std::size_t pixels = std::size_t(blank.width()) * blank.height();
        // The first run uses up 305 * 377 = 114985 draws, so the second picture's expected greys
        // skip that many.
        const auto second = ExpectedNoise(5, pixels, pixels);
        rtl::RandSeed(5);
        dialog->SimpleProc(1);
        const TImgBitmap first = dialog->img1->ImgBitmap();
        dialog->SimpleProc(1);
        const TImgBitmap& again = dialog->img1->ImgBitmap();
        QVERIFY(!again.SameRows(first));
        // The second picture is the next draws of the generator, whatever the first left.
        const QString difference = NoiseDifference(again, blank, second);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QVERIFY(PaddingIsZero(again));
    }
};

GUI_TEST_MAIN(NoiseProcess)

#include "noise_process_tests.moc"
