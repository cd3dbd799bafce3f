#include "RunnerRig.h"

#include "adjustui/AdjustmentDlg.h"
#include "link/CmdError.h"
#include "pipeline/core/MessageString.h"
#include "platform/Clock.h"
#include "ui/Pictures.h"
#include "vscanner/SenseData.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace adjustuitest;
using namespace std::chrono_literals;
namespace automation = ui::automation;

namespace {

constexpr std::uint8_t kObjectPosition = 0x31;
constexpr std::uint8_t kRead = 0x28;
constexpr std::uint8_t kScan = 0x1B;

std::vector<WireCommand> WithOpcode(const std::vector<WireCommand>& sent, std::uint8_t opcode)
{
    std::vector<WireCommand> out;
    std::copy_if(sent.begin(), sent.end(), std::back_inserter(out),
                 [&](const WireCommand& c) { return !c.cdb.empty() && c.cdb[0] == opcode; });
    return out;
}

TEST(AdjustmentDlg, WithoutStepsOnlyTheFirstPositioningIsSentAndTheRunnerEndsWithOK)
{
    struct Case {
        bool extra;
        std::vector<std::uint8_t> positions;
    };
    for (const Case& c : {Case{false, {0}}, Case{true, {0, 4}}}) {
        SCOPED_TRACE(c.extra);
        RunnerRig rig;
        ASSERT_TRUE(rig.connected);
        const std::size_t before = rig.target.Count();
        CAdjustmentDlg dlg;
        dlg.m_extraPositioning = c.extra;
        bool hiddenPicture = false;
        rig.driver.Then([&] {
            hiddenPicture = !dlg.Item(CAdjustmentDlg::kPictureId).Visible();
            rig.PassUntilEnded(dlg);
        });
        EXPECT_EQ(dlg.DoModal(), ui::IDOK);
        EXPECT_FALSE(dlg.Failed());
        EXPECT_TRUE(hiddenPicture);
        const std::vector<WireCommand> sent = rig.target.Sent();
        ASSERT_EQ(sent.size() - before, c.positions.size());
        for (std::size_t i = 0; i < c.positions.size(); ++i) {
            const WireCommand& cmd = sent[before + i];
            EXPECT_EQ(cmd.cdb[0], kObjectPosition);
            EXPECT_EQ(cmd.cdb[1], c.positions[i]);
        }
        EXPECT_TRUE(rig.Wm().Failures().empty());
    }
}

// A READ of the connection check fails: the box shows the error on top of everything with
// an empty caption while the progress text names the step; nothing after the check runs
// and the runner ends with Cancel once the box was answered.
TEST(AdjustmentDlg, FailingConnectionCheckIsShownOnceSkipsTheRestAndEndsWithCancel)
{
    struct Case {
        int step;
        std::string shown;
    };
    for (const Case& c : {Case{3, "No.3\n\nCheck Sensor Connected..."}, Case{0, "Check Sensor Connected..."}}) {
        SCOPED_TRACE(c.step);
        RunnerRig rig;
        ASSERT_TRUE(rig.connected);
        rig.device->FailOpcode(kRead, -1, vscanner::sense::kNotReady);
        CAdjustmentDlg dlg;
        dlg.m_stepNumber = c.step;
        dlg.m_connectCheck1 = true;
        dlg.m_registration = true;
        dlg.m_counterClearing = true;
        std::size_t sentAtBox = 0;
        int boxes = 0;
        rig.driver
            .Then([&] {
                // The worker's box opens in a modal loop of its own, which drives the next step.
                rig.PassUntilEnded(dlg);
            })
            .Then([&] {
                ui::CMessageBoxDlg* box = rig.TopMessageBox();
                ASSERT_NE(box, nullptr);
                ++boxes;
                EXPECT_EQ(box->Parent(), &dlg);
                EXPECT_EQ(box->Caption(), "");
                EXPECT_TRUE(box->TopMost());
                EXPECT_FALSE(box->Text().empty());
                EXPECT_EQ(dlg.GetDlgItemText(CAdjustmentDlg::kTextId), c.shown);
                EXPECT_FALSE(dlg.Ended());
                sentAtBox = rig.target.Count();
                EXPECT_EQ(automation::Answer(ui::IDOK), "");
            })
            .Then([&] { rig.PassUntilEnded(dlg); });
        EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
        EXPECT_TRUE(dlg.Failed());
        EXPECT_EQ(boxes, 1);
        EXPECT_EQ(rig.target.Count(), sentAtBox) << "a step after the failed check ran";
        const std::vector<WireCommand> sent = rig.target.Sent();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().cdb[0], kRead);
        EXPECT_TRUE(rig.Wm().Failures().empty());
    }
}

// Each connection-check flag runs the check: with both, every scan of the check is sent twice.
TEST(AdjustmentDlg, BothConnectionCheckFlagsRunTheCheckTwice)
{
    std::size_t scans[2] = {};
    for (int both = 0; both < 2; ++both) {
        SCOPED_TRACE(both);
        RunnerRig rig;
        ASSERT_TRUE(rig.connected);
        CAdjustmentDlg dlg;
        dlg.m_connectCheck1 = true;
        dlg.m_connectCheck2 = both == 1;
        const std::size_t before = WithOpcode(rig.target.Sent(), kScan).size();
        rig.driver.Then([&] { rig.PassUntilEnded(dlg); });
        EXPECT_EQ(dlg.DoModal(), ui::IDOK);
        scans[both] = WithOpcode(rig.target.Sent(), kScan).size() - before;
        EXPECT_TRUE(rig.Wm().Failures().empty());
    }
    EXPECT_GT(scans[0], 0u);
    EXPECT_EQ(scans[1], 2 * scans[0]);
}

// Every tick shows the newest status text only, behind the step prefix, and the worker
// function's result is kept.
TEST(AdjustmentDlg, WorkerFunctionGetsTheOwnerAndEachTickShowsTheNewestStatus)
{
    RunnerRig rig;
    ASSERT_TRUE(rig.connected);
    ui::CDialog owner(CAdjustmentDlg::kTemplateId);
    CAdjustmentDlg dlg;
    dlg.m_owner = &owner;
    dlg.m_stepNumber = 12;
    dlg.m_registration = true; // ignored: the worker function is the job
    ui::CDialog* passed = nullptr;
    // The worker says how far it got: other threads of the transport may sleep on the same
    // clock, so a sleeper alone does not tell that the worker has posted and gone to sleep.
    std::atomic<int> stage{0};
    dlg.m_worker = [&](ui::CDialog* o) {
        passed = o;
        rig.scanner->PostStatus("first");
        rig.scanner->PostStatus("second");
        stage = 1;
        platform::GetClock().SleepFor(1000ms);
        rig.scanner->PostStatus("third");
        stage = 2;
        platform::GetClock().SleepFor(1000ms);
        return 77;
    };
    const int idle = rig.backend.Clock().Sleepers();
    const auto reach = [&](int wanted) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (stage.load() < wanted && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        ASSERT_EQ(stage.load(), wanted);
        ASSERT_TRUE(rig.backend.Clock().WaitForSleepers(idle + 1));
    };
    std::vector<std::string> shown;
    rig.driver.Then([&] {
        reach(1);
        rig.Pass(100ms);
        shown.push_back(dlg.GetDlgItemText(CAdjustmentDlg::kTextId));
        rig.Pass(1000ms);
        reach(2);
        rig.Pass(100ms);
        shown.push_back(dlg.GetDlgItemText(CAdjustmentDlg::kTextId));
        EXPECT_FALSE(dlg.Ended());
        rig.PassUntilEnded(dlg);
    });
    const std::size_t before = rig.target.Count();
    EXPECT_EQ(dlg.DoModal(), ui::IDOK);
    EXPECT_EQ(dlg.WorkerResult(), 77);
    EXPECT_EQ(passed, &owner);
    EXPECT_EQ(shown, (std::vector<std::string>{"No.12\n\nsecond", "No.12\n\nthird"}));
    EXPECT_EQ(rig.target.Count(), before) << "the step flags were run beside the worker function";
    EXPECT_TRUE(rig.Wm().Failures().empty());
}

// Texts an earlier job left in the queue are not shown as this job's progress.
TEST(AdjustmentDlg, TextsOfAnEarlierJobAreNotShown)
{
    RunnerRig rig;
    for (int i = 0; i < 1024; ++i)
        rig.scanner->PostStatus("Read Flash ...");
    rig.scanner->PostStatus("Compare data...");
    CAdjustmentDlg dlg;
    dlg.m_worker = [](ui::CDialog*) {
        platform::GetClock().SleepFor(500ms);
        return 0;
    };
    std::string shown = "(not looked at)";
    rig.driver.Then([&] {
        ASSERT_TRUE(rig.backend.Clock().WaitForSleepers(1));
        rig.Pass(300ms);
        shown = dlg.GetDlgItemText(CAdjustmentDlg::kTextId);
        rig.PassUntilEnded(dlg);
    });
    EXPECT_EQ(dlg.DoModal(), ui::IDOK);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(rig.scanner->PopStatus(), nullptr);
}

TEST(AdjustmentDlg, WorkerFunctionCommandErrorIsShownInAnOrdinaryBoxAndEndsWithCancel)
{
    RunnerRig rig;
    const std::string text = CCmdError(std::string("The paper is jammed.")).GetMessageText();
    CAdjustmentDlg dlg;
    dlg.m_worker = [](ui::CDialog*) -> int { throw CCmdError(std::string("The paper is jammed.")); };
    bool answered = false;
    rig.driver
        .Then([&] { rig.PassUntilEnded(dlg); })
        .Then([&] {
            ui::CMessageBoxDlg* box = rig.TopMessageBox();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->Parent(), &dlg);
            EXPECT_EQ(box->Caption(), "");
            EXPECT_FALSE(box->TopMost());
            EXPECT_EQ(automation::Answer(ui::IDOK, &text), "");
            answered = true;
        })
        .Then([&] { rig.PassUntilEnded(dlg); });
    EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(dlg.Failed());
    EXPECT_EQ(dlg.WorkerResult(), 0);
    EXPECT_TRUE(rig.Wm().Failures().empty());
}

// Neither the keys nor the close box end the runner while its job runs; once the job has
// run a second the busy indicator shows in the picture's place.
TEST(AdjustmentDlg, LongJobShowsTheBusyIndicatorAndIgnoresKeysAndCloseBox)
{
    RunnerRig rig;
    CAdjustmentDlg dlg;
    dlg.m_worker = [](ui::CDialog*) {
        platform::GetClock().SleepFor(3000ms);
        return 1;
    };
    rig.driver.Then([&] {
        ASSERT_TRUE(rig.backend.Clock().WaitForSleepers(1));
        const ui::CControl& picture = dlg.Item(CAdjustmentDlg::kPictureId);
        automation::PressKey(ui::Key::Escape);
        automation::PressKey(ui::Key::Enter);
        dlg.InputClose();
        rig.Pass(900ms);
        EXPECT_FALSE(picture.Visible());
        rig.Pass(100ms);
        EXPECT_TRUE(picture.Visible());
        EXPECT_EQ(picture.Picture(), ui::kPictureBusy);
        rig.Pass(1900ms);
        EXPECT_FALSE(dlg.Ended());
        rig.PassUntilEnded(dlg);
    });
    EXPECT_EQ(dlg.DoModal(), ui::IDOK);
    EXPECT_TRUE(rig.Wm().Failures().empty());
}

} // namespace
