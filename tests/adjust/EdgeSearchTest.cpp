// The sheet-edge searches on byte columns, the column's extraction and its text file.
#include "AdjustRig.h"
#include "adjust/EdgeSearch.h"
#include "pipeline/core/Image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// `before` lines of one level, then the other level to the end: a clean step.
CByteColumn Step(int n, int firstOfSecond, std::uint8_t first, std::uint8_t second)
{
    CByteColumn c(static_cast<std::size_t>(n), second);
    for (int i = 0; i < firstOfSecond; ++i)
        c[static_cast<std::size_t>(i)] = first;
    return c;
}

TEST(EdgeSearch, ACleanStepIsFoundExactlyFromEitherEnd)
{
    const int n = 120;
    // Top: the result is the number of lines before the step; from the first line the
    // search can see (start + 2 - span = 2 lines compared before line 6 at start 2, span 2)
    // to the last. Bottom: the number of lines after the step.
    for (int e = 6; e <= n - 3; ++e) {
        SCOPED_TRACE("step at " + std::to_string(e));
        EXPECT_EQ(SearchTopEdge(Step(n, e, 120, 10), kEdgeDarkerInside, 20, 2, 2), e);
        EXPECT_EQ(SearchTopEdge(Step(n, e, 10, 120), kEdgeBrighterInside, 20, 2, 2), e);
        // The same step the other way found as the wrong type: nothing.
        EXPECT_EQ(SearchTopEdge(Step(n, e, 10, 120), kEdgeDarkerInside, 20, 2, 2), 0);
    }
    for (int after = 4; after <= n - 8; ++after) {
        SCOPED_TRACE("lines after the step " + std::to_string(after));
        const int e = n - after;  // first line of the second level
        EXPECT_EQ(SearchBtmEdge(Step(n, e, 200, 90), kEdgeBrighterInside, 20, 2, 2), after);  // a fall, read downwards
        if (after >= 32 && after <= n - 34) {  // clear of the 30 lines skipped at each end
            EXPECT_EQ(SearchBtmEdge(Step(n, e, 10, 90), kEdgeDarkerInside, 50, 30, 2), after);  // a rise
        }
        EXPECT_EQ(SearchBtmEdge(Step(n, e, 90, 10), kEdgeDarkerInside, 20, 2, 2), 0);
    }
    // Wider spans find the same lines.
    for (int span : {1, 3, 5}) {
        SCOPED_TRACE("span " + std::to_string(span));
        EXPECT_EQ(SearchTopEdge(Step(n, 40, 120, 10), kEdgeDarkerInside, 20, 10, span), 40);
        EXPECT_EQ(SearchBtmEdge(Step(n, n - 40, 120, 10), kEdgeBrighterInside, 20, 10, span), 40);
    }
}

TEST(EdgeSearch, TheThresholdIsExceededNotMet)
{
    EXPECT_EQ(SearchTopEdge(Step(60, 30, 70, 50), kEdgeDarkerInside, 20, 2, 2), 0);
    EXPECT_EQ(SearchTopEdge(Step(60, 30, 71, 50), kEdgeDarkerInside, 20, 2, 2), 30);
    EXPECT_EQ(SearchBtmEdge(Step(60, 30, 50, 70), kEdgeDarkerInside, 20, 2, 2), 0);
    EXPECT_EQ(SearchBtmEdge(Step(60, 30, 50, 71), kEdgeDarkerInside, 20, 2, 2), 30);
}

TEST(EdgeSearch, TheStartLinesAtEachEndAreNotSearched)
{
    // An edge inside the skipped lines is passed over; the next one counts.
    CByteColumn c = Step(200, 20, 200, 100);
    for (std::size_t i = 150; i < c.size(); ++i)
        c[i] = 20;
    EXPECT_EQ(SearchTopEdge(c, kEdgeDarkerInside, 50, 30, 2), 150);
    EXPECT_EQ(SearchTopEdge(c, kEdgeDarkerInside, 50, 2, 2), 20);
    // From the bottom (the search also stops `start` lines below the top): steps 20 and 100
    // lines from the end; a start of 30 skips the nearer one.
    CByteColumn b = Step(200, 100, 200, 100);
    for (std::size_t i = 180; i < b.size(); ++i)
        b[i] = 20;
    EXPECT_EQ(SearchBtmEdge(b, kEdgeBrighterInside, 50, 2, 2), 20);
    EXPECT_EQ(SearchBtmEdge(b, kEdgeBrighterInside, 50, 30, 2), 100);
    EXPECT_EQ(SearchBtmEdge(b, kEdgeBrighterInside, 50, 101, 2), 0);
}

TEST(EdgeSearch, ALinearRampIsFoundWithinALineOfItsMiddle)
{
    // A fall of 200 over w lines: line r0 + k holds 200 - 200 (k + 1) / (w + 1); its middle is
    // r0 + (w - 1) / 2. The threshold is half the fall, as a real sheet edge's is.
    const int n = 200, r0 = 80;
    for (int w = 1; w <= 6; ++w) {
        SCOPED_TRACE("ramp of " + std::to_string(w) + " lines");
        CByteColumn fall(n, 0), mirrored(n, 0);
        for (int i = 0; i < n; ++i) {
            const int k = i - r0;
            const int level = k < 0 ? 200 : (k >= w ? 0 : 200 - 200 * (k + 1) / (w + 1));
            fall[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(level);
            mirrored[static_cast<std::size_t>(n - 1 - i)] = static_cast<std::uint8_t>(level);
        }
        const double middle = r0 + (w - 1) / 2.0;
        // From the top the edge's line is the first one of the lower level's side.
        EXPECT_NEAR(SearchTopEdge(fall, kEdgeDarkerInside, 100, 2, 2), middle + 0.5, 1.0);
        // The mirrored column seen from the bottom: the same distance from the end.
        EXPECT_NEAR(SearchBtmEdge(mirrored, kEdgeDarkerInside, 100, 2, 2), middle + 0.5, 1.0);
    }
}

TEST(EdgeSearch, AColumnTooShortForTheSpanOrWithoutAnEdgeGivesZero)
{
    EXPECT_EQ(SearchTopEdge(CByteColumn{200, 0, 0, 0}, kEdgeDarkerInside, 20, 0, 2), 0);
    EXPECT_EQ(SearchBtmEdge(CByteColumn{200, 200, 200, 0}, kEdgeBrighterInside, 20, 0, 2), 0);
    EXPECT_EQ(SearchTopEdge(CByteColumn{}, kEdgeDarkerInside, 20, 2, 2), 0);
    EXPECT_EQ(SearchTopEdge(CByteColumn(100, 128), kEdgeDarkerInside, 20, 2, 2), 0);
    EXPECT_EQ(SearchBtmEdge(CByteColumn(100, 128), kEdgeDarkerInside, 20, 2, 2), 0);
    // An unknown type matches nothing.
    EXPECT_EQ(SearchTopEdge(Step(60, 30, 200, 0), 2, 20, 2, 2), 0);
    EXPECT_EQ(SearchBtmEdge(Step(60, 30, 200, 0), -1, 20, 2, 2), 0);
}

TEST(EdgeSearch, EachSearchLogsWhatItFoundOrItsOwnFailure)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("korvo-edge-" + std::to_string(::getpid()) + ".log");
    {
        adjusttest::LogCapture log(file);
        SearchTopEdge(Step(60, 30, 120, 10), kEdgeDarkerInside, 20, 2, 2);
        SearchBtmEdge(Step(60, 30, 120, 10), kEdgeBrighterInside, 20, 2, 2);
        SearchTopEdge(CByteColumn(60, 9), kEdgeDarkerInside, 20, 2, 2);
        SearchBtmEdge(CByteColumn(60, 9), kEdgeDarkerInside, 20, 2, 2);
        EXPECT_EQ(log.Messages(), (std::vector<std::string>{"SearchTopEdge found an edge 28(diff = 110).\n",
                                                            "SearchBtmEdge found an edge 31(diff = 110).\n",
                                                            "SearchTopEdge failed\n", "SearchBtmEdge failed\n"}));
    }
    std::filesystem::remove(file);
}

CImage Gray(int width, int bytesPerLine, int height)
{
    CImage image;
    EXPECT_TRUE(image.Create(width, bytesPerLine, height, 8, 1, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < bytesPerLine; ++x)
            image.GetLine(y)[x] = static_cast<std::uint8_t>(y * 16 + x);
    return image;
}

TEST(ExtractColumn, TakesOneSampleOfEveryLineTopToBottom)
{
    const CImage image = Gray(10, 12, 7);
    CByteColumn column{9, 9};
    ASSERT_TRUE(ExtractColumn(image, column, 3));
    ASSERT_EQ(column.size(), 7u);
    for (int y = 0; y < 7; ++y)
        EXPECT_EQ(column[static_cast<std::size_t>(y)], y * 16 + 3);
}

TEST(ExtractColumn, RefusesWhatIsNotOneEightBitPlaneAndPlacesOutsideIt)
{
    CByteColumn column;
    CImage deep;
    ASSERT_TRUE(deep.Create(10, 20, 4, 12, 1, 0));
    EXPECT_FALSE(ExtractColumn(deep, column, 1));
    CImage colour;
    ASSERT_TRUE(colour.Create(10, 30, 4, 8, 3, 0));
    EXPECT_FALSE(ExtractColumn(colour, column, 1));
    const CImage gray = Gray(10, 12, 4);
    EXPECT_FALSE(ExtractColumn(gray, column, 10));
    EXPECT_FALSE(ExtractColumn(gray, column, -1));
    EXPECT_FALSE(ExtractColumn(CImage{}, column, 0));
}

TEST(ColumnText, OneDecimalSampleALineWithCarriageReturns)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("korvo-column-" + std::to_string(::getpid()) + ".txt");
    SaveColumnText(CByteColumn{12, 0, 255}, file);
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "12\r\n0\r\n255\r\n");
    std::filesystem::remove(file);
    // A folder that does not exist: skipped, nothing thrown.
    SaveColumnText(CByteColumn{1}, file.parent_path() / "no such folder" / "c.txt");
    EXPECT_FALSE(std::filesystem::exists(file.parent_path() / "no such folder"));
}

} // namespace
