// The page base of the inspection wizard in a sheet, on the headless backend and its virtual
// clock: checks recorded and moving on, "Retry All", "Ski&p" and "Retry".
#include "inspect/CheckTemplatePropertyPage.h"
#include "inspect/PspFinalPageDlg.h"
#include "inspect/ResultSet.h"
#include "ui/Automation.h"
#include "ui/PropertySheet.h"
#include "ui/WindowManager.h"
#include "ui/headless/HeadlessBackend.h"

#include "ui/StepDriver.h"
#include "support/VirtualTime.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;

void Pass(ui::CHeadlessBackend& be, std::chrono::milliseconds d) { testsupport::PassVirtualTime(be.Clock(), d); }

struct TestPage : CCheckTemplatePropertyPage {
    TestPage(int templateId, CResultSet& r, const char* check, int result, bool autoNext)
        : CCheckTemplatePropertyPage(templateId, r), name(check), outcome(result), next(autoNext)
    {
    }
    std::string GetCheckName() const override { return name; }
    bool IsAutoNext() const override { return next; }
    bool IsOkRecorded() const override { return true; }
    int DoCheck() override
    {
        ++runs;
        return outcome;
    }
    std::string name;
    int outcome;
    bool next;
    std::atomic<int> runs{0};
};

TEST(CheckPages, RecordMoveOnRetryAllSkipAndRetry)
{
    ui::CHeadlessBackend backend;
    StepDriver driver;
    CResultSet results;
    TestPage motor(1188, results, "Motor Check", 0, true);
    TestPage cmos(1189, results, "CMOS Check", -1, false);
    CPspFinalPageDlg final(results);
    ui::CPropertySheet sheet("checker");
    for (ui::CPropertyPage* p : std::initializer_list<ui::CPropertyPage*>{&motor, &cmos, &final})
        sheet.AddPage(*p);
    sheet.SetWizardMode();
    auto lines = [&] { return results.Lines(); };
    using Lines = std::vector<std::string>;
    driver
        .Then([&] {
            Pass(backend, 100ms);
            // The first page passed and moved on; the second failed and stays.
            EXPECT_EQ(sheet.GetActiveIndex(), 1);
            EXPECT_EQ(lines(), (Lines{"Motor Check.result=OK", "CMOS Check.result=NG"}));
            EXPECT_EQ(cmos.Item(CCheckTemplatePropertyPage::IDC_RESULTS).Text(),
                      "Motor Check.result=OK\nCMOS Check.result=NG\n");
            EXPECT_EQ(cmos.Item(1304).Picture(), CCheckTemplatePropertyPage::kPictureOK);
            EXPECT_EQ(cmos.Item(1303).Picture(), CCheckTemplatePropertyPage::kPictureNG);
            EXPECT_EQ(cmos.Item(1302).Picture(), CCheckTemplatePropertyPage::kPictureNG); // no result yet
            EXPECT_EQ(ui::automation::Click("Retry All"), "");
        })
        .Then([&] {
            Pass(backend, 100ms);
            EXPECT_EQ(motor.runs, 2);
            EXPECT_EQ(cmos.runs, 2);
            EXPECT_EQ(sheet.GetActiveIndex(), 1);
            // "Retry" reruns this page's check alone.
            EXPECT_EQ(ui::automation::Click("Retry"), "");
        })
        .Then([&] {
            Pass(backend, 100ms);
            EXPECT_EQ(motor.runs, 2);
            EXPECT_EQ(cmos.runs, 3);
            EXPECT_EQ(lines(), (Lines{"Motor Check.result=OK", "CMOS Check.result=NG"}));
            // No check runs: "Ski&p" goes to the next page; there it is disabled.
            EXPECT_EQ(ui::automation::Click("Ski&p"), "");
            EXPECT_EQ(sheet.GetActiveIndex(), 2);
            EXPECT_FALSE(final.Item(CCheckTemplatePropertyPage::IDC_SKIP).Enabled());
            EXPECT_EQ(final.GetDlgItemText(CPspFinalPageDlg::IDC_VERDICT).substr(
                          final.GetDlgItemText(CPspFinalPageDlg::IDC_VERDICT).size() - 4),
                      " NG!");
            // The verdict page's own activation keeps the run's results.
            EXPECT_EQ(lines().size(), 2u);
            EXPECT_EQ(ui::automation::Click("Finish"), "");
        });
    EXPECT_EQ(sheet.DoModal(), ui::ID_WIZFINISH);
    EXPECT_TRUE(ui::CWindowManager::Get().Failures().empty());
}

} // namespace
