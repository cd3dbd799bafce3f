// The duplex page split by the reading-position distance, and the crop to the wanted width.
#include "adjust/PaperImages.h"
#include "pipeline/core/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A duplex page of `rows` rows: the first two bytes of each half carry the row number
// (big-endian), the rest tell the sides apart.
CImage Page(int rows, int sideWidth)
{
    CImage page;
    EXPECT_TRUE(page.Create(2 * sideWidth, 2 * sideWidth, rows, 8, 1, 0));
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* row = page.GetLine(y);
        for (int side = 0; side < 2; ++side) {
            std::uint8_t* half = row + side * sideWidth;
            // Two bytes are needed because pages here run to 3500 rows: row 3499 is stored as 13
            // and 171, and 13 * 256 + 171 gives it back.
            half[0] = static_cast<std::uint8_t>(y >> 8);
            half[1] = static_cast<std::uint8_t>(y & 0xFF);
            // Starts at 2 so the row number survives. Column 5 then holds 5 on the front and 250
            // on the back, which the split test looks for.
            for (int x = 2; x < sideWidth; ++x)
                half[x] = static_cast<std::uint8_t>(side == 0 ? x : 255 - x);
        }
    }
    return page;
}

int RowOf(const CImage& side, int row) { return side.GetLine(row)[0] << 8 | side.GetLine(row)[1]; }

TEST(SplitDuplexPage, BothSidesShowTheSamePlaceRowForRow)
{
    const int f = 3500, w = 8;
    const CImage page = Page(f, w);
    for (const int d : {5, 0, -3, 1, -1}) {
        SCOPED_TRACE("distance " + std::to_string(d));
        DuplexLayout layout;
        layout.distanceLines = d;
        layout.sideWidth = w;
        layout.pageBytesPerLine = 2 * w;
        CImage front, back;
        ASSERT_TRUE(SplitDuplexPage(page, layout, front, back));
        // Rows without a partner on the other side are dropped, so both images shrink by the
        // distance: 3500 rows at D = 5 leave 3495.
        const int n = f - std::abs(d);
        ASSERT_EQ(front.GetHeight(), n);
        ASSERT_EQ(back.GetHeight(), n);
        EXPECT_EQ(front.GetWidth(), w);
        EXPECT_EQ(front.GetBytesPerLine(), w);
        for (int j = 0; j < n; ++j) {
            // The back reads |D| lines behind the front when D > 0: its line j came later.
            const int frontRow = d >= 0 ? j : j - d;
            // At D = 5 front row 0 pairs with page row 5 on the back; at D = -3 the front starts
            // at page row 3 and the back at row 0.
            const int backRow = d >= 0 ? j + d : j;
            ASSERT_EQ(RowOf(front, j), frontRow) << "front row " << j;
            ASSERT_EQ(RowOf(back, j), backRow) << "back row " << j;
            ASSERT_EQ(front.GetLine(j)[5], 5);
            ASSERT_EQ(back.GetLine(j)[5], 250);
        }
    }
}

TEST(SplitDuplexPage, ADistanceOfTheWholePageLeavesNoRows)
{
    const CImage page = Page(10, 4);
    DuplexLayout layout;
    // Two more lines than the page has: 10 - 12 must end as height 0 and a successful return, not
    // as a negative height or a failure.
    layout.distanceLines = 12;
    layout.sideWidth = 4;
    layout.pageBytesPerLine = 8;
    CImage front, back;
    ASSERT_TRUE(SplitDuplexPage(page, layout, front, back));
    EXPECT_EQ(front.GetHeight(), 0);
    EXPECT_EQ(back.GetHeight(), 0);
}

TEST(DistanceLines, MicrometresBecomeLinesTowardZero)
{
    EXPECT_EQ(DistanceLines(300, 0), 0);
    EXPECT_EQ(DistanceLines(300, 1500), 17);    // 17.71 lines
    // Truncation is symmetric about zero: -17.71 becomes -17, where rounding down would give -18.
    EXPECT_EQ(DistanceLines(300, -1500), -17);
    EXPECT_EQ(DistanceLines(600, 1500), 35);    // 35.43
    EXPECT_EQ(DistanceLines(300, 423), 4);      // 4.996
    EXPECT_EQ(DistanceLines(300, 424), 5);      // 5.008
}

TEST(CropToWidth, At300DpiAPageOf2544PixelsKeeps2548ColumnsFromTheThird)
{
    CImage side;
    ASSERT_TRUE(side.Create(2808, 2808, 3, 8, 1, 0));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2808; ++x)
            side.GetLine(y)[x] = static_cast<std::uint8_t>((x + y) & 0xFF);
    ASSERT_TRUE(CropToWidth(side, 300, 2544));
    EXPECT_EQ(side.GetWidth(), 2548);
    EXPECT_EQ(side.GetBytesPerLine(), 2808);  // rows keep their stride
    ASSERT_EQ(side.GetHeight(), 3);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(side.GetLine(y)[0], (2 + y) & 0xFF);
        // The last kept column is 2 + 2547 = 2549 of the source, so row 0 holds 2549 & 0xFF = 245
        // here.
        EXPECT_EQ(side.GetLine(y)[2547], (2549 + y) & 0xFF);
    }
}

TEST(CropToWidth, NothingIsDroppedWhenTheMarginIsZero)
{
    CImage side;
    ASSERT_TRUE(side.Create(2600, 2600, 1, 8, 1, 0));
    side.GetLine(0)[0] = 7;
    ASSERT_TRUE(CropToWidth(side, 300, 2552));  // M = 0
    // At this width the crop adds no columns: 2552 wanted gives 2552 kept, while 2544 wanted gives
    // 2548 in the test above.
    EXPECT_EQ(side.GetWidth(), 2552);
    EXPECT_EQ(side.GetLine(0)[0], 7);
}

} // namespace
