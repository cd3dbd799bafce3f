// One page through the whole road: scanner object, CSTIIF, the in-process driver, the
// virtual scanner; reader and converter threads; page assembly.
#include "PageTruth.h"
#include "PipelineRig.h"
#include "link/CmdError.h"
#include "pipeline/core/ControlMessages.h"
#include "pipeline/core/MessageImage.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <set>
#include <string>

namespace pipelinetest {
namespace {

using vscanner::Model;
using vscanner::SensorLayout;

// A scanner whose full length is `lines` at 600 dpi, so that a page stays small: the
// width stays the sensor's.
void ShortenFullLength(CScanner& s, std::int32_t lines600)
{
    s.maxLength = lines600 * s.baseYResolution / 600;
}

// Connects and sets the page: duplex or not, the resolution, a full length of lines600.
[[nodiscard]] bool Ready(PipelineRig& rig, std::int32_t lines600, bool duplex, int dpi)
{
    if (!rig.Connect())
        return false;
    ShortenFullLength(*rig.scanner, lines600);
    rig.scanner->duplex = duplex ? 1 : 0;
    rig.scanner->SetResolution(static_cast<std::uint16_t>(dpi), static_cast<std::uint16_t>(dpi));
    return true;
}

void PostSettings(CScanner& s, std::initializer_list<std::array<std::int32_t, 2>> settings)
{
    for (const auto& v : settings)
        s.ControlQueue().Post(std::make_unique<CMessageLong>(v[0], v[1]));
}

void ExpectPipelineIdle(CScanner& s)
{
    EXPECT_FALSE(s.IsPipelineBusy());
    EXPECT_TRUE(s.ControlQueue().IsEmpty());
    EXPECT_TRUE(s.RawQueue().IsEmpty());
    EXPECT_TRUE(s.ImageQueue().IsEmpty());
    EXPECT_TRUE(s.StatusQueue().IsEmpty());
}

struct PageCase {
    const char* what;
    Model model;
    SensorLayout layout;
    int layoutCode;  // the service page's sensor type
    int dpi;
    bool duplex;
    int width;       // full width of a side at dpi
    std::size_t kept;
};

TEST(ScanPage, EveryActiveSampleOfEachSideIsTheDevicesOwn)
{
    const PageCase cases[] = {
        {"A 600 duplex", Model::QF7410A, SensorLayout::A, 0, 600, true, 5616, 5104},
        {"A 600 simplex", Model::QF7410A, SensorLayout::A, 0, 600, false, 5616, 5104},
        {"A 300 duplex", Model::QF7410A, SensorLayout::A, 0, 300, true, 2808, 2552},
        {"A 300 simplex", Model::QF7410A, SensorLayout::A, 0, 300, false, 2808, 2552},
        {"B 600 duplex", Model::QFM850, SensorLayout::B, 2, 600, true, 5184, 5104},
        {"B 600 simplex", Model::QFM840, SensorLayout::B, 2, 600, false, 5184, 5104},
        {"B 300 duplex", Model::QFM850, SensorLayout::B, 2, 300, true, 2592, 2552},
        {"B 300 simplex", Model::QFM850, SensorLayout::B, 2, 300, false, 2592, 2552},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        PipelineRig rig(Config(c.model, c.layout));
        // More than two blocks of lines that do not divide 1 MiB: lines cross block ends.
        const int bytesPerLine = (c.duplex ? 2 : 1) * c.width;
        ASSERT_TRUE(Ready(rig, (2300000 / bytesPerLine + 1) * 600 / c.dpi, c.duplex, c.dpi));
        CScanner& s = *rig.scanner;
        ASSERT_EQ(s.GetSensorType().first, c.layoutCode);
        CImage page;
        s.ScanPage(page);
        EXPECT_EQ(s.GetSensorLayout(), c.layoutCode);
        const std::vector<std::uint8_t> raw = rig.target.TakeImageData();
        ASSERT_GT(raw.size(), 2 * CScanner::kReadBlockSize);
        ExpectPageIsTheDevicesData(page, raw, c.layout, c.dpi, c.duplex, c.width, c.kept);
        EXPECT_EQ(page.GetBitsPerSample(), 8);
        EXPECT_EQ(page.GetSamplesPerPixel(), 1);
        // The comparison means something only on a picture that varies across the sensor.
        const std::set<std::uint8_t> values(page.GetLine(1), page.GetLine(1) + c.kept);
        EXPECT_GT(values.size(), 10u);
        ExpectPipelineIdle(s);
    }
}

TEST(ScanPage, PagesInARowOfOtherSizesEachComeOutAsTheDevicesOwn)
{
    // The blocks and strips of one page are reused by the next, and a large page's memory
    // by the next large one: nothing of an earlier page may show in a later one.
    const struct {
        std::int32_t lines600;
        bool duplex;
        int dpi, width;
        std::size_t kept;
    } pages[] = {
        {700, true, 600, 5616, 5104},   // beyond the size of a mapping of its own
        {300, false, 300, 2808, 2552},  // smaller lines, fewer blocks
        {650, true, 600, 5616, 5104},   // a large page again, shorter than the first
    };
    PipelineRig rig;
    ASSERT_TRUE(rig.Connect());
    CScanner& s = *rig.scanner;
    CImage page;
    for (const auto& p : pages) {
        SCOPED_TRACE(testing::Message() << p.dpi << (p.duplex ? " duplex " : " simplex ") << p.lines600);
        ShortenFullLength(s, p.lines600);
        s.duplex = p.duplex ? 1 : 0;
        s.SetResolution(static_cast<std::uint16_t>(p.dpi), static_cast<std::uint16_t>(p.dpi));
        s.ScanPage(page);
        ExpectPageIsTheDevicesData(page, rig.target.TakeImageData(), SensorLayout::A, p.dpi, p.duplex, p.width, p.kept);
        ExpectPipelineIdle(s);
    }
    EXPECT_GT(page.GetImageSize(), platform::CBulkMemory::kMappedFrom);
}

TEST(ScanPage, APartialTrailingLineIsReportedAndTheCompleteLinesKept)
{
    auto& wm = ui::CWindowManager::Get();
    wm.ClearFailures();
    PipelineRig rig;
    ASSERT_TRUE(Ready(rig, 200, true, 600));
    CScanner& s = *rig.scanner;
    vscanner::ImageFaults faults;
    faults.partialLineBytes = 700;
    rig.device->SetImageFaults(faults);
    CImage page;
    s.ScanPage(page);
    std::vector<std::uint8_t> raw = rig.target.TakeImageData();
    ASSERT_EQ(raw.size() % 11232, 700u);
    raw.resize(raw.size() - 700);
    ExpectPageIsTheDevicesData(page, raw, SensorLayout::A, 600, true, 5616, 5104);
    // No dialog loop runs in this test, so the converter's box is recorded as unanswered.
    const auto failures = wm.Failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("\"pData->GetSize() = 700\""), std::string::npos) << failures[0];
    wm.ClearFailures();
    ExpectPipelineIdle(s);
}

TEST(ScanPage, AFailedReadReachesTheCallerAndTheNextPageWorks)
{
    const struct {
        const char* what;
        vscanner::ImageFaults faults;
        unsigned key, asc, ascq;
    } cases[] = {
        {"hardware error at the second block", {.errorAtRead = 2}, 4, 0x80, 0x04},
        {"jam at the third block", {.jamAtRead = 3}, 3, 0x80, 0x00},
        {"error at the first block", {.errorAtRead = 1, .errorSense = {3, 0x3A, 0}}, 3, 0x3A, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PipelineRig rig;
        ASSERT_TRUE(Ready(rig, 400, true, 600));
        CScanner& s = *rig.scanner;
        rig.device->SetImageFaults(c.faults);
        CImage page;
        auto error = CatchCmdError([&] { s.ScanPage(page); });
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->Matches(c.key, c.asc, c.ascq)) << error->what();
        EXPECT_EQ(error->GetCommand(), "command 28h") << error->what();
        EXPECT_EQ(page.GetHeight(), 0);
        ExpectPipelineIdle(s);

        rig.device->ClearFaults();
        rig.device->ClearJam();
        rig.target.TakeImageData();
        s.ScanPage(page);
        ExpectPageIsTheDevicesData(page, rig.target.TakeImageData(), SensorLayout::A, 600, true, 5616, 5104);
        ExpectPipelineIdle(s);
    }
}

TEST(Pipeline, ABatchEndedBeforeItsStartScansNothingAndGivesNoImage)
{
    PipelineRig rig;
    ASSERT_TRUE(rig.Connect());
    CScanner& s = *rig.scanner;
    const std::size_t before = rig.target.Count();
    CSetting copy(s);
    s.StartPipeline();
    PostSettings(s, {{2, 300}});
    s.ControlQueue().Post(std::make_unique<CMessageEnd>());
    s.ControlQueue().Post(std::make_unique<CMessageStart>());
    EXPECT_EQ(s.GetPageImage(copy), nullptr);
    EXPECT_EQ(copy.xResolution, 300);  // the setting travelled ahead of the end
    s.StopPipeline();
    EXPECT_EQ(rig.target.Count(), before);  // not one command
    ExpectPipelineIdle(s);
}

TEST(Pipeline, ACancelledBatchLeavesNoThreadAndTheNextPageWorks)
{
    PipelineRig rig;
    ASSERT_TRUE(Ready(rig, 100, false, 300));
    CScanner& s = *rig.scanner;
    // A batch that never gets its start: the reader waits for it until cancelled.
    s.StartPipeline();
    PostSettings(s, {{2, 300}});
    EXPECT_TRUE(s.IsPipelineBusy());
    s.StatusQueue().PostString("left over");
    s.StopPipeline();
    ExpectPipelineIdle(s);

    CImage page;
    s.ScanPage(page);
    ExpectPageIsTheDevicesData(page, rig.target.TakeImageData(), SensorLayout::A, 300, false, 2808, 2552);
    ExpectPipelineIdle(s);
}

TEST(Pipeline, TheImageQueueCarriesTheConvertersOwnBitsAndBytesPerLineBeforeTheFirstStrip)
{
    PipelineRig rig;
    ASSERT_TRUE(rig.Connect());
    CScanner& s = *rig.scanner;
    ShortenFullLength(s, 100);
    s.StartPipeline();
    PostSettings(s, {{1, 1}, {2, 300}, {3, 300}, {4, -1}, {5, -1}, {8, 8}, {9, 1}, {10, 7}});
    s.ControlQueue().Post(std::make_unique<CMessageStart>());
    s.ControlQueue().Post(std::make_unique<CMessageEnd>());
    std::vector<std::string> seen;
    for (;;) {
        auto m = s.ImageQueue().Get(true);
        ASSERT_NE(m, nullptr);
        if (m->GetKind() == CMessageLong::kKind) {
            const auto& l = static_cast<const CMessageLong&>(*m);
            seen.push_back(std::to_string(l.GetId()) + "=" + std::to_string(l.GetValue()));
        } else if (m->GetKind() == CMessageImage::kKind) {
            seen.push_back("strip");
        } else {
            seen.push_back("kind " + std::to_string(m->GetKind()));
            if (m->GetKind() == CMessageEnd::kKind)
                break;
        }
    }
    // 8 and 10 never pass the converter; it posts its own before the first strip. The
    // reader forwards the control queue's settings and then posts the scan's own.
    const std::vector<std::string> head = {"1=1", "2=300", "3=300", "4=-1", "5=-1", "9=1",
                                           "11=0", "2=300", "3=300", "4=2808", "5=50", "9=1", "53=1",
                                           "8=8", "10=5616", "strip"};
    ASSERT_GE(seen.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    EXPECT_EQ(seen.back(), "kind 1");
    EXPECT_EQ(seen[seen.size() - 2], "kind 9");
    s.StopPipeline();
    ExpectPipelineIdle(s);
}

} // namespace
} // namespace pipelinetest
