/*
 * Tests the bracket that a document's processor opens before an operation and closes after it, and
 * the copying of a selection into a separate bitmap. A typical test sets a selection, keeps a copy
 * of the image, opens the bracket, writes to the bitmap it was given, closes it and compares pixel
 * by pixel with the copy. The fixtures hold the document, and the bracket fixtures also hold the
 * opened state that closing needs, so every Begin that succeeds is paired with an End. The suites
 * run for both bitmap storages, and the same results are expected from each.
 */
#include "imaging/core/imagedoc.h"
#include "imaging/core/imageproc.h"
#include "imaging/core/testhooks.h"
#include "rtl/rtl.h"
#include "support/bracket.h"
#include "support/testimages.h"

#include <QList>

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <tuple>

namespace {

using testimages::Pattern;

const QString kOp = QStringLiteral("WaveletFusion");

// Compares the three bytes of one pixel from each bitmap. Coordinates are not checked, so callers
// must keep them inside both bitmaps.
bool PixelEquals(const TImgBitmap& a, int ax, int ay, const TImgBitmap& b, int bx, int by)
{
    return std::memcmp(a.ScanLine(ay) + 3 * ax, b.ScanLine(by) + 3 * bx, 3) == 0;
}

// Takes the channels in the order the row stores them, blue first, which is also the order of
// Fill: after Fill(7, 8, 9) a pixel matches 7, 8, 9.
bool PixelIs(const TImgBitmap& b, int x, int y, int blue, int green, int red)
{
    const std::uint8_t* p = b.ScanLine(y) + 3 * x;
    return p[0] == blue && p[1] == green && p[2] == red;
}

// A window-less view: a 60 x 40 pattern in the storage under test, counting change notifications.
class BracketTest : public ::testing::TestWithParam<TStorage> {
protected:
    void SetUp() override
    {
        // The document converts incoming images to its own storage, so the flag has to match the
        // parameter before the image is set.
        doc.SetLegacyBitmap(GetParam() == TStorage::Legacy);
        doc.SetImage(Pattern(60, 40, GetParam()));
        ASSERT_EQ(doc.ImgBitmap().Storage(), GetParam());
        // Connected after the first SetImage, which notifies too, so the counters start at zero
        // for the test body.
        QObject::connect(&doc, &TImageDoc::imageChanged, [this] { ++changes; });
        QObject::connect(&doc, &TImageDoc::selectionChanged, [this] { ++selectionChanges; });
    }
    // Keeps the result in `opened`, where End finds the bitmap and mask to hand back. Each
    // successful call overwrites the one before, so only one bracket can be tracked at a time. If
    // opening throws, `opened` still describes the earlier bracket.
    bool Begin(bool extract = true, const QString& opName = kOp, int opId = 0, TPixelFormats allowed = {px24RGB})
    {
        opened = testbracket::Begin(doc.Proc(), extract, opName, opId, allowed);
        return opened.ok;
    }
    void End() { testbracket::End(doc.Proc(), opened); }

    TImageDoc doc;
    testbracket::Opened opened;
    int changes = 0;
    int selectionChanges = 0;
};

TEST_P(BracketTest, WithoutSelectionWorksOnTheImageItself)
{
    ASSERT_TRUE(Begin());
    // Right and bottom are exclusive, so the region of a 60 x 40 image ends at 60 and 40.
    EXPECT_EQ(opened.region, (TProcRegion{0, 0, 60, 40}));
    EXPECT_EQ(opened.bitmap, &doc.ImgBitmap());
    // No selection is shown by an empty mask, not by a null one; closing refuses null.
    ASSERT_NE(opened.mask, nullptr);
    EXPECT_TRUE(opened.mask->IsEmpty());
    // Writes the first byte of the last pixel, offset 177 of the last row. The bitmap is the image
    // itself here, so the value has to be there without any copying back.
    opened.bitmap->ScanLine(39)[3 * 59] = 0x5A;
    End();
    EXPECT_EQ(doc.ImgBitmap().ScanLine(39)[3 * 59], 0x5A);
    EXPECT_EQ(doc.ImgBitmap().Storage(), GetParam());
}

TEST_P(BracketTest, RectangleSelectionGivesACopyOfTheBox)
{
    doc.SetSelection(QRegion(10, 20, 30, 15));
    const TImgBitmap before(doc.ImgBitmap());
    ASSERT_TRUE(Begin());
    // With extraction the region is relative to the copy: it starts at 0, 0 and ends at the box's
    // size, not at its place in the image.
    EXPECT_EQ(opened.region, (TProcRegion{0, 0, 30, 15}));
    ASSERT_NE(opened.bitmap, &doc.ImgBitmap());
    ASSERT_EQ(opened.bitmap->Width(), 30);
    ASSERT_EQ(opened.bitmap->Height(), 15);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_TRUE(PixelEquals(*opened.bitmap, x, y, before, 10 + x, 20 + y)) << x << "," << y;
    // Work on the copy does not reach the image before the bracket closes.
    opened.bitmap->Fill(7, 8, 9);
    EXPECT_TRUE(doc.ImgBitmap().SameRows(before));
    End();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            // The box is 30 wide and 15 high from (10, 20), so columns 10 to 39 and rows 20 to 34
            // must hold the fill.
            const bool inside = x >= 10 && x < 40 && y >= 20 && y < 35;
            if (inside)
                ASSERT_TRUE(PixelIs(doc.ImgBitmap(), x, y, 7, 8, 9)) << x << "," << y;
            else
                ASSERT_TRUE(PixelEquals(doc.ImgBitmap(), x, y, before, x, y)) << x << "," << y;
        }
}

TEST_P(BracketTest, WithoutExtractRoiTheRegionIsTheBoxOnTheImage)
{
    doc.SetSelection(QRegion(10, 20, 30, 15));
    ASSERT_TRUE(Begin(false));
    // In place, the region keeps image coordinates with exclusive ends: 10 + 30 = 40 and 20 + 15 =
    // 35.
    EXPECT_EQ(opened.region, (TProcRegion{10, 20, 40, 35}));
    EXPECT_EQ(opened.bitmap, &doc.ImgBitmap());
    End();
}

TEST_P(BracketTest, WritesBackOnlyWhereSelected)
{
    // Two rectangles: their box holds pixels that are not selected.
    const QRegion selected = QRegion(5, 5, 10, 10) | QRegion(20, 12, 10, 10);
    doc.SetSelection(selected);
    const TImgBitmap before(doc.ImgBitmap());
    ASSERT_TRUE(Begin());
    // The box runs from (5, 5) to the exclusive corner (30, 22), which gives 25 x 17.
    EXPECT_EQ(opened.region, (TProcRegion{0, 0, 25, 17}));
    ASSERT_EQ(opened.bitmap->Width(), 25);
    ASSERT_EQ(opened.bitmap->Height(), 17);
    // The copy holds every pixel of the box, selected or not.
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 25; ++x)
            ASSERT_TRUE(PixelEquals(*opened.bitmap, x, y, before, 5 + x, 5 + y)) << x << "," << y;
    // Fills unselected pixels of the box as well, so a write-back that ignored the mask would show
    // up between the rectangles.
    opened.bitmap->Fill(1, 2, 3);
    End();
    int written = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            if (selected.contains(QPoint(x, y))) {
                ASSERT_TRUE(PixelIs(doc.ImgBitmap(), x, y, 1, 2, 3)) << x << "," << y;
                ++written;
            } else {
                ASSERT_TRUE(PixelEquals(doc.ImgBitmap(), x, y, before, x, y)) << x << "," << y;
            }
        }
    // The two 10 x 10 rectangles do not overlap, so 200 pixels must have been checked as written.
    // The count guards against a selection that is not what the loops assume.
    EXPECT_EQ(written, 200);
}

// Only the document's own selection closes its bracket: a copy of it, another document's, or none is
// refused before anything changes, and the bracket can still be closed with the right one.
TEST_P(BracketTest, EndRefusesAMaskThatIsNotTheDocumentsOwn)
{
    const QRegion selected = QRegion(5, 5, 10, 10) | QRegion(20, 12, 10, 10);
    TImageDoc other;
    other.SetImage(Pattern(60, 40, GetParam()));
    // Same region as the document under test, so the contents of the masks cannot tell them apart;
    // only whose mask it is can.
    other.SetSelection(selected);
    TImgMask copy = doc.Selection();
    for (bool extract : {true, false})
        for (const auto& [name, wrong] : {std::pair<const char*, const TImgMask*>{"none", nullptr},
                                          {"a copy of the selection", &copy},
                                          {"another document's selection", &other.Selection()}}) {
            SCOPED_TRACE(testing::Message() << name << (extract ? ", extracted" : ", on the image"));
            doc.SetSelection(selected);
            // Assigned, not created anew, because the list being looped over already holds the
            // address of `copy`.
            copy = doc.Selection();
            const TImgBitmap before(doc.ImgBitmap());
            ASSERT_TRUE(Begin(extract));
            opened.bitmap->Fill(1, 2, 3);
            const TImgBitmap filled(doc.ImgBitmap()); // what the image holds while the bracket is open
            // The SetImage that ends each round also notifies, so the count is cleared before the
            // refused close.
            changes = 0;
            // Called directly because End would pass the right mask from `opened`.
            EXPECT_THROW(doc.Proc()->EndImageProcessing(opened.bitmap, wrong), rtl::Exception);
            EXPECT_EQ(changes, 0);
            EXPECT_TRUE(doc.ImgBitmap().SameRows(filled));
            // Still open: the right mask writes the copy back inside the selection.
            End();
            EXPECT_EQ(changes, 1);
            // In place, Fill has covered the whole image, and closing does not put unselected
            // pixels back. Keeping to the selection is up to the process in that mode.
            if (!extract) {
                EXPECT_TRUE(doc.ImgBitmap().SameRows(filled)); // the process wrote the image itself
            } else {
                for (int y = 0; y < 40; ++y)
                    for (int x = 0; x < 60; ++x)
                        ASSERT_TRUE(selected.contains(QPoint(x, y)) ? PixelIs(doc.ImgBitmap(), x, y, 1, 2, 3)
                                                                    : PixelEquals(doc.ImgBitmap(), x, y, before, x, y))
                            << x << "," << y;
            }
            // Brings the pattern back. After an in-place round every pixel is 1, 2, 3, and the
            // next round could not tell written pixels from untouched ones.
            doc.SetImage(Pattern(60, 40, GetParam()));
        }
}

TEST_P(BracketTest, UndoCopyHoldsTheImageAsItWas)
{
    doc.SetSelection(QRegion(10, 20, 30, 15));
    const TImgBitmap before(doc.ImgBitmap());
    EXPECT_EQ(doc.UndoBitmap(), nullptr);
    ASSERT_TRUE(Begin());
    opened.bitmap->Fill(0, 0, 0);
    End();
    ASSERT_NE(doc.UndoBitmap(), nullptr);
    EXPECT_EQ(doc.UndoCaption(), kOp);
    // The undo copy is the whole image, although the operation worked only on a 30 x 15 box.
    EXPECT_TRUE(doc.UndoBitmap()->SameRows(before));
    EXPECT_FALSE(doc.ImgBitmap().SameRows(before));

    // Only the latest copy is kept: the second bracket saves the image after the first.
    const TImgBitmap afterFirst(doc.ImgBitmap());
    // Changes no pixels, yet it still replaces the undo copy: the copy belongs to opening a
    // bracket, not to an actual change.
    ASSERT_TRUE(Begin(true, QStringLiteral("Second"), 3));
    End();
    EXPECT_EQ(doc.UndoCaption(), QStringLiteral("Second"));
    EXPECT_TRUE(doc.UndoBitmap()->SameRows(afterFirst));
    // The name and number of the operation stay readable after the bracket has closed.
    EXPECT_EQ(doc.Proc()->OpName(), QStringLiteral("Second"));
    EXPECT_EQ(doc.Proc()->OpID(), 3);
}

TEST_P(BracketTest, NoUndoCopyForImagesUnderTwoByTwo)
{
    // Both sides must be at least 2. The 1 x 5 case has more pixels than 2 x 2 and still gets no
    // copy, so the pixel count is not what decides.
    const struct {
        int w, h;
        bool undo;
    } sizes[] = {{1, 1, false}, {1, 5, false}, {5, 1, false}, {2, 2, true}, {2, 1, false}};
    for (const auto& s : sizes) {
        TImageDoc small;
        small.SetLegacyBitmap(GetParam() == TStorage::Legacy);
        small.SetImage(Pattern(s.w, s.h, GetParam()));
        const testbracket::Opened whole = testbracket::Begin(small.Proc());
        // Tiny images still open normally; only the undo copy is left out.
        ASSERT_TRUE(whole.ok);
        EXPECT_EQ(whole.region, (TProcRegion{0, 0, s.w, s.h}));
        testbracket::End(small.Proc(), whole);
        EXPECT_EQ(small.UndoBitmap() != nullptr, s.undo) << s.w << "x" << s.h;
        if (s.undo) {
            EXPECT_EQ(small.UndoCaption(), kOp);
        }
    }
}

TEST_P(BracketTest, NotifiesOnceForEachBracket)
{
    // The three selections stand for the image used directly, a plain rectangle copied out, and a
    // copy written back through a mask with gaps.
    for (const QRegion& selection : {QRegion(), QRegion(3, 4, 5, 6), QRegion(1, 1, 2, 2) | QRegion(8, 8, 3, 3)}) {
        doc.SetSelection(selection);
        changes = 0;
        ASSERT_TRUE(Begin());
        // Opening must stay silent: the single notification comes with the close.
        EXPECT_EQ(changes, 0);
        End();
        EXPECT_EQ(changes, 1);
        EXPECT_TRUE(doc.Modified());
    }
}

TEST_P(BracketTest, SelectionAndRegionSurviveBrackets)
{
    for (const QRegion& selection : {QRegion(), QRegion(3, 4, 5, 6), QRegion(1, 1, 2, 2) | QRegion(8, 8, 3, 3)}) {
        doc.SetSelection(selection);
        const TImgMask before = doc.Selection();
        // Cleared after SetSelection, so that only what the brackets themselves cause is counted.
        selectionChanges = 0;
        ASSERT_TRUE(Begin());
        const TProcRegion first = opened.region;
        EXPECT_EQ(doc.Selection(), before);
        End();
        EXPECT_EQ(doc.Selection(), before);
        ASSERT_TRUE(Begin());
        // The second bracket must see the same region as the first. A selection moved to the
        // copy's coordinates and not moved back would show here.
        EXPECT_EQ(opened.region, first);
        End();
        EXPECT_EQ(doc.Selection(), before);
        EXPECT_EQ(selectionChanges, 0);
    }
}

TEST_P(BracketTest, AnUnchangedCopyLeavesTheImageAsItWas)
{
    // The box starts at (5, 5), away from the origin, so copying out and back with different
    // offsets would shift the pattern and fail the comparison.
    doc.SetSelection(QRegion(5, 5, 10, 10) | QRegion(20, 12, 10, 10));
    const TImgBitmap before(doc.ImgBitmap());
    ASSERT_TRUE(Begin());
    End();
    EXPECT_TRUE(doc.ImgBitmap().SameRows(before));
}

// A selection of the whole image hands the working copy's memory over instead of copying it back:
// the result must be the same as a copy, in the image's own storage, padding still zero.
TEST_P(BracketTest, WholeImageSelectionComesBackWhole)
{
    doc.SetImage(Pattern(61, 7, GetParam())); // 183 bytes of pixels a row, one byte of padding
    doc.SetSelection(QRegion(0, 0, 61, 7));
    const TImgBitmap before(doc.ImgBitmap());
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(Begin());
        ASSERT_NE(opened.bitmap, &doc.ImgBitmap());
        // Round 0 flips bits in the blue bytes, round 1 in the green ones. The same byte twice
        // would cancel out and give the starting image again. The highest offset reached is 3 * 60
        // + 1 = 181, so the padding byte at 183 is never written here.
        for (int y = 0; y < opened.bitmap->Height(); ++y)
            for (int x = 0; x < opened.bitmap->Width(); ++x)
                opened.bitmap->ScanLine(y)[3 * x + round] ^= 0x5A;
        // Taken before closing, since the working copy's memory may then belong to the image and
        // `opened.bitmap` can no longer be relied on.
        const TImgBitmap expected(*opened.bitmap);
        End();
        const TImgBitmap& image = doc.ImgBitmap();
        EXPECT_EQ(image.Storage(), GetParam());
        EXPECT_TRUE(image.SameRows(expected)) << "round " << round;
        for (int y = 0; y < image.Height(); ++y)
            EXPECT_EQ(image.ScanLine(y)[183], 0) << "padding of row " << y;
    }
    ASSERT_NE(doc.UndoBitmap(), nullptr);
    EXPECT_FALSE(doc.UndoBitmap()->SameRows(before)); // the latest undo is of the first round's result
}

// When memory for a new undo copy runs out, the previous copy and its caption stay until a new one
// exists, and the bracket fails before it touches the image.
TEST_P(BracketTest, AFailedUndoCopyKeepsThePreviousOne)
{
    ASSERT_TRUE(Begin(true, QStringLiteral("First")));
    End();
    const TImgBitmap firstUndo(*doc.UndoBitmap());

    // A new image of another size: its undo copy needs a block of its own.
    doc.SetImage(Pattern(33, 21, GetParam()));
    doc.SetSelection(QRegion(3, 4, 5, 6));
    const TImgBitmap image(doc.ImgBitmap());
    // Only blocks of 33 x 21 fail, so the 5 x 6 working copy is not affected. The hook goes in
    // after `image` was made, because that copy has the same size and would fail too.
    testhooks::FailAllocation = [](int width, int height) { return width == 33 && height == 21; };
    // The hook is global to the test program. The guard clears it even when an ASSERT leaves the
    // test early, so later tests can allocate.
    const auto restore = qScopeGuard([] { testhooks::FailAllocation = nullptr; });
    changes = 0;
    // No bracket is open after the throw, so there is no End here.
    EXPECT_THROW(Begin(true, QStringLiteral("Second")), std::bad_alloc);
    ASSERT_NE(doc.UndoBitmap(), nullptr);
    EXPECT_EQ(doc.UndoCaption(), QStringLiteral("First"));
    // The kept copy is still 60 x 40 while the image is 33 x 21: setting a new image does not drop
    // the old undo.
    EXPECT_TRUE(doc.UndoBitmap()->SameRows(firstUndo));
    EXPECT_EQ(doc.UndoBitmap()->Storage(), GetParam());
    EXPECT_TRUE(doc.ImgBitmap().SameRows(image));
    EXPECT_EQ(changes, 0);

    // With memory back the next bracket replaces it.
    testhooks::FailAllocation = nullptr;
    ASSERT_TRUE(Begin(true, QStringLiteral("Third")));
    End();
    EXPECT_EQ(doc.UndoCaption(), QStringLiteral("Third"));
    // Equals the image as set, since the failed attempt changed nothing.
    EXPECT_TRUE(doc.UndoBitmap()->SameRows(image));
}

TEST_P(BracketTest, RefusesWhenNoFormatIsAllowed)
{
    doc.SetSelection(QRegion(3, 4, 5, 6));
    const TImgBitmap before(doc.ImgBitmap());
    // An empty set of formats makes Begin return false instead of throwing. Nothing was opened, so
    // End must not follow.
    EXPECT_FALSE(Begin(true, kOp, 0, {}));
    EXPECT_EQ(doc.UndoBitmap(), nullptr);
    EXPECT_TRUE(doc.ImgBitmap().SameRows(before));
    EXPECT_EQ(changes, 0);
}

// The view's storage is its own: an image handed in from the other storage is moved into it.
TEST_P(BracketTest, NewImageTakesTheViewsStorage)
{
    // Always the storage the document does not use, so SetImage has to convert.
    const TStorage other = GetParam() == TStorage::Legacy ? TStorage::Modern : TStorage::Legacy;
    doc.SetImage(Pattern(33, 21, other));
    EXPECT_EQ(doc.ImgBitmap().Storage(), GetParam());
    EXPECT_EQ(doc.LegacyBitmap(), GetParam() == TStorage::Legacy);
    EXPECT_TRUE(doc.ImgBitmap().SameRows(Pattern(33, 21)));
    // A blank image has no source bitmap to take a storage from and must follow the document's
    // setting as well.
    doc.SetBlank(7, 5);
    EXPECT_EQ(doc.ImgBitmap().Storage(), GetParam());
}

TEST_P(BracketTest, EndReportsTheRectangleTheBracketMayHaveChanged)
{
    // The view repaints only this rectangle, so it must cover every pixel the bracket can write.
    const QRect whole(0, 0, 60, 40);
    // The parts cover rows 6 to 9 and 10 to 21, and the wider one is 20 across, so the bounding
    // box is 20 x 16 at (5, 6).
    const QRegion lShape = QRegion(5, 6, 20, 4) | QRegion(5, 10, 4, 12);
    // Each selection appears with and without extraction where both matter, because the reported
    // rectangle must not depend on where the process worked.
    const struct {
        const char* name;
        QRegion selection;
        bool extract;
        QRect reported;
    } cases[] = {
        {"no selection", QRegion(), true, whole},
        {"no selection, in place", QRegion(), false, whole},
        {"rectangle", QRegion(10, 20, 30, 15), true, QRect(10, 20, 30, 15)},
        {"rectangle, in place", QRegion(10, 20, 30, 15), false, QRect(10, 20, 30, 15)},
        {"L shape: its bounding box", lShape, true, QRect(5, 6, 20, 16)},
        {"L shape, in place", lShape, false, QRect(5, 6, 20, 16)},
        {"whole image selected", QRegion(whole), true, whole},
    };
    QList<QRect> reports;
    // Added beside the fixture's counter to catch the rectangle itself. The document outlives this
    // local list, so nothing may change the image once the test body has ended.
    QObject::connect(&doc, &TImageDoc::imageChanged, [&](const QRect& changed) { reports << changed; });
    for (const auto& c : cases) {
        doc.SetSelection(c.selection);
        // Cleared for each case so that exactly one report can be asked for after the close.
        reports.clear();
        ASSERT_TRUE(Begin(c.extract)) << c.name;
        EXPECT_TRUE(reports.isEmpty()) << c.name; // nothing is told before the bracket closes
        End();
        ASSERT_EQ(reports.size(), 1) << c.name;
        EXPECT_EQ(reports.front(), c.reported) << c.name;
        EXPECT_TRUE(doc.Modified()) << c.name;
    }
    // A new image is reported whole.
    reports.clear();
    doc.SetImage(Pattern(30, 20, GetParam()));
    ASSERT_EQ(reports.size(), 1);
    // The rectangle has the size of the new image, not that of the 60 x 40 one it replaces.
    EXPECT_EQ(reports.front(), QRect(0, 0, 30, 20));
}

INSTANTIATE_TEST_SUITE_P(Storages, BracketTest, ::testing::Values(TStorage::Modern, TStorage::Legacy),
                         [](const auto& info) { return info.param == TStorage::Legacy ? "Legacy" : "Modern"; });

// Selections that are not one rectangle but whose bounding box is the whole image: the box is the
// image, yet its unselected pixels must keep their values, exactly as for a smaller box.
struct WholeBoxCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    QRegion selection; // on a 60 x 40 image
};

// Every case touches all four edges but leaves pixels out: the overlapping rectangles miss two
// corners, and the third case misses only (59, 39). Tests refer to the entries by index, and the
// instantiation takes its range from the array's size, so a new entry is picked up by itself.
const WholeBoxCase kWholeBoxCases[] = {
    {"TwoOverlappingRectangles", QRegion(0, 0, 40, 25) | QRegion(20, 15, 40, 25)},
    {"LShape", QRegion(0, 0, 60, 10) | QRegion(0, 10, 15, 30)},
    {"AllButOnePixel", QRegion(0, 0, 60, 40) - QRegion(59, 39, 1, 1)},
    {"FourEdgeStrips", QRegion(0, 0, 60, 1) | QRegion(0, 39, 60, 1) | QRegion(0, 0, 1, 40) | QRegion(59, 0, 1, 40)},
};

// The parameter is the storage and an index into kWholeBoxCases.
class WholeBoxTest : public ::testing::TestWithParam<std::tuple<TStorage, int>> {
protected:
    void SetUp() override
    {
        doc.SetLegacyBitmap(Storage() == TStorage::Legacy);
        doc.SetImage(Pattern(60, 40, Storage()));
        doc.SetSelection(Case().selection);
        // Checks that the case belongs here: the box is the whole image, yet the selection is not
        // a rectangle. A new entry that breaks either condition stops before its test body.
        ASSERT_EQ(doc.Selection().BoundingBox(), QRect(0, 0, 60, 40));
        ASSERT_FALSE(doc.Selection().IsRectangle());
    }
    TStorage Storage() const { return std::get<0>(GetParam()); }
    const WholeBoxCase& Case() const { return kWholeBoxCases[std::get<1>(GetParam())]; }
    bool Begin()
    {
        opened = testbracket::Begin(doc.Proc());
        return opened.ok;
    }
    void End() { testbracket::End(doc.Proc(), opened); }

    TImageDoc doc;
    testbracket::Opened opened;
};

TEST_P(WholeBoxTest, WritesBackOnlyTheSelectedPixels)
{
    const TImgBitmap before(doc.ImgBitmap());
    ASSERT_TRUE(Begin());
    EXPECT_EQ(opened.region, (TProcRegion{0, 0, 60, 40}));
    ASSERT_NE(opened.bitmap, &doc.ImgBitmap());
    // The copy is as large as the image and now filled everywhere. Handing it over whole, as is
    // possible for a full rectangle, would leave 1, 2, 3 in unselected pixels.
    opened.bitmap->Fill(1, 2, 3);
    End();
    const TImgBitmap& image = doc.ImgBitmap();
    EXPECT_EQ(image.Storage(), Storage());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            if (Case().selection.contains(QPoint(x, y)))
                ASSERT_TRUE(PixelIs(image, x, y, 1, 2, 3)) << x << "," << y;
            else
                ASSERT_TRUE(PixelEquals(image, x, y, before, x, y)) << x << "," << y;
        }
    EXPECT_EQ(doc.Selection().Region(), Case().selection);
}

// The probe: opened and closed with nothing changed, the image stays exactly as it was.
TEST_P(WholeBoxTest, AnUnchangedBracketLeavesTheImageAsItWas)
{
    const TImgBitmap before(doc.ImgBitmap());
    // The second round starts from whatever the first close left behind, so damage that needs two
    // brackets to appear is caught as well.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(Begin());
        End();
        EXPECT_EQ(doc.ImgBitmap().Storage(), Storage());
        EXPECT_TRUE(doc.ImgBitmap().SameRows(before)) << "round " << round;
    }
}

// Two storages times four cases give eight runs of each test, with names such as Legacy_LShape.
INSTANTIATE_TEST_SUITE_P(Storages, WholeBoxTest,
                         ::testing::Combine(::testing::Values(TStorage::Modern, TStorage::Legacy),
                                            ::testing::Range(0, int(std::size(kWholeBoxCases)))),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == TStorage::Legacy ? "Legacy_" : "Modern_")
                                 + kWholeBoxCases[std::get<1>(info.param)].name;
                         });

// CopySelectionToBitmap: the doc's storage, then the destination's.
class CopySelectionTest : public ::testing::TestWithParam<std::tuple<TStorage, TStorage>> {
protected:
    void SetUp() override
    {
        doc.SetLegacyBitmap(std::get<0>(GetParam()) == TStorage::Legacy);
        doc.SetImage(Pattern(50, 30, std::get<0>(GetParam())));
        // QColor takes red, green, blue, while rows store blue first, so background pixels are
        // expected as 50, 100, 200.
        doc.SetBackground(QColor(200, 100, 50));
    }
    TStorage DestStorage() const { return std::get<1>(GetParam()); }
    TImageDoc doc;
};

TEST_P(CopySelectionTest, RectangleFillsTheWholeBox)
{
    doc.SetSelection(QRegion(10, 20, 30, 8));
    // Starts with the wrong size, so the call must resize it to the box while keeping the
    // destination's own storage.
    TImgBitmap dest = Pattern(3, 3, DestStorage());
    doc.CopySelectionToBitmap(dest, true);
    EXPECT_EQ(dest.Storage(), DestStorage());
    ASSERT_EQ(dest.Width(), 30);
    ASSERT_EQ(dest.Height(), 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_TRUE(PixelEquals(dest, x, y, doc.ImgBitmap(), 10 + x, 20 + y)) << x << "," << y;
}

TEST_P(CopySelectionTest, BackgroundOnlyWhereUnselected)
{
    const QRegion selected = QRegion(5, 5, 10, 10) | QRegion(20, 12, 10, 10);
    doc.SetSelection(selected);
    // Already the box's size, with stale content that must not show through.
    TImgBitmap dest(25, 17, DestStorage());
    // With the size already right, no new block is needed, and the 9s would survive wherever the
    // call failed to write.
    dest.Fill(9, 9, 9);
    doc.CopySelectionToBitmap(dest, true);
    EXPECT_EQ(dest.Storage(), DestStorage());
    ASSERT_EQ(dest.Width(), 25);
    ASSERT_EQ(dest.Height(), 17);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 25; ++x) {
            if (selected.contains(QPoint(5 + x, 5 + y)))
                ASSERT_TRUE(PixelEquals(dest, x, y, doc.ImgBitmap(), 5 + x, 5 + y)) << x << "," << y;
            else
                ASSERT_TRUE(PixelIs(dest, x, y, 50, 100, 200)) << x << "," << y;
        }
    // Without FillBackground the selected pixels still land in place.
    TImgBitmap other(1, 1, DestStorage());
    // Unselected pixels have no promised value without the background fill, so only the selected
    // ones are checked below.
    doc.CopySelectionToBitmap(other, false);
    ASSERT_EQ(other.Width(), 25);
    ASSERT_EQ(other.Height(), 17);
    EXPECT_EQ(other.Storage(), DestStorage());
    // Walks the region's rectangles in image coordinates; subtracting the box's corner (5, 5)
    // gives the place in the destination. The loops add the height and width because QRect's
    // bottom() and right() are inclusive.
    for (const QRect& r : selected)
        for (int y = r.top(); y < r.top() + r.height(); ++y)
            for (int x = r.left(); x < r.left() + r.width(); ++x)
                ASSERT_TRUE(PixelEquals(other, x - 5, y - 5, doc.ImgBitmap(), x, y)) << x << "," << y;
}

TEST_P(CopySelectionTest, WithoutSelectionTheDestinationStaysAsItWas)
{
    const TImgBitmap original = Pattern(7, 5, DestStorage());
    TImgBitmap dest(original);
    const std::uint8_t* row0 = dest.ScanLine(0);
    doc.CopySelectionToBitmap(dest, true);
    EXPECT_EQ(dest.Storage(), DestStorage());
    // The same row address shows that the bitmap was not even reallocated; equal contents alone
    // would not prove that.
    EXPECT_EQ(dest.ScanLine(0), row0);
    EXPECT_TRUE(dest.SameRows(original));
}

TEST_P(CopySelectionTest, SourceIsOnlyRead)
{
    doc.SetSelection(QRegion(0, 0, 4, 4) | QRegion(40, 20, 10, 10));
    const TImgBitmap before(doc.ImgBitmap());
    const TImgMask selection = doc.Selection();
    // Has a storage but no size yet. The two rectangles sit in opposite corners, so their box is
    // the full 50 x 30 image.
    TImgBitmap dest(DestStorage());
    doc.CopySelectionToBitmap(dest, true);
    EXPECT_EQ(dest.Width(), 50);
    EXPECT_EQ(dest.Height(), 30);
    EXPECT_TRUE(doc.ImgBitmap().SameRows(before));
    EXPECT_EQ(doc.Selection(), selection);
    EXPECT_TRUE(PixelEquals(dest, 49, 29, before, 49, 29));
    // (20, 10) lies in neither rectangle and must be background, while (49, 29) is the last pixel
    // of the second one.
    EXPECT_TRUE(PixelIs(dest, 20, 10, 50, 100, 200));
}

// All four pairs of storages run, so copies between unlike storages are covered in both
// directions, for example LegacyDoc_ModernDest.
INSTANTIATE_TEST_SUITE_P(Storages, CopySelectionTest,
                         ::testing::Combine(::testing::Values(TStorage::Modern, TStorage::Legacy),
                                            ::testing::Values(TStorage::Modern, TStorage::Legacy)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == TStorage::Legacy ? "LegacyDoc" : "ModernDoc")
                                 + (std::get<1>(info.param) == TStorage::Legacy ? "_LegacyDest" : "_ModernDest");
                         });

} // namespace
