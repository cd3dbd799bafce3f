#include "DialogRig.h"

#include "presence/WaitDialog.h"
#include "link/CmdError.h"

#include <algorithm>
#include <thread>

namespace {

using WaitDialog = DialogRig;
using namespace std::chrono_literals;

// Work that takes `d` on the process clock.
int Sleep(std::chrono::milliseconds d, int result)
{
    platform::GetClock().SleepFor(d);
    return result;
}

TEST_F(WaitDialog, ReturnsTheWorkResultOnceTheWorkHasEnded)
{
    CWaitDialog wait;
    wait.SetWaitText("Writing...", false);
    driver.Then([&] {
        ASSERT_TRUE(backend.Clock().WaitForSleepers(1));
        EXPECT_EQ(wait.GetDlgItemText(CWaitDialog::kTextId), "Writing...");
        // Neither the keys nor the close box end it while the work runs.
        ui::automation::PressKey(ui::Key::Escape);
        ui::automation::PressKey(ui::Key::Enter);
        wait.InputClose();
        Pass(999ms);
        EXPECT_FALSE(wait.Ended());
        Pass(1ms);
        EXPECT_TRUE(wait.Ended());
    });
    EXPECT_EQ(wait.RunWork([] { return Sleep(1000ms, 42); }), 42);
    EXPECT_EQ(Elapsed(), 1000);
    EXPECT_TRUE(Wm().Failures().empty());
}

TEST_F(WaitDialog, CommandErrorIsShownAndGivesMinusOne)
{
    const std::string text = CCmdError(std::string("The paper is jammed.")).GetMessageText();
    CWaitDialog wait;
    wait.SetWaitText("Feeding...", false);
    bool answered = false;
    driver
        .Then([&] {
            ASSERT_TRUE(backend.Clock().WaitForSleepers(1));
            Pass(500ms); // the error comes here; its box opens on this thread
        })
        .Then([&] {
            ui::CMessageBoxDlg* box = TopMessageBox();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->Parent(), &wait);
            EXPECT_EQ(box->Caption(), "");
            EXPECT_TRUE(box->TopMost());
            EXPECT_EQ(ui::automation::Answer(ui::IDOK, &text), "");
            answered = true;
        })
        .Then([&] {
            // The worker ends once the box is answered; the next poll closes the window.
            for (int i = 0; i < 100000 && !wait.Ended(); ++i) {
                Pass(100ms);
                std::this_thread::yield();
            }
        });
    const int result = wait.RunWork([]() -> int {
        Sleep(500ms, 0);
        throw CCmdError(std::string("The paper is jammed."));
    });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(Wm().Failures().empty());
}

TEST_F(WaitDialog, BlinkingTextIsEmptyOnEveryFourthTick)
{
    CWaitDialog wait;
    wait.SetWaitText("Please wait", true);
    std::vector<std::string> shown;
    driver.Then([&] {
        ASSERT_TRUE(backend.Clock().WaitForSleepers(1));
        for (int tick = 0; tick < 11; ++tick) {
            Pass(250ms);
            shown.push_back(wait.GetDlgItemText(CWaitDialog::kTextId));
        }
        ui::automation::PressKey(ui::Key::Escape);
        Pass(250ms); // the work ends at 3 s
        EXPECT_TRUE(wait.Ended());
    });
    EXPECT_EQ(wait.RunWork([] { return Sleep(3000ms, 5); }), 5);
    ASSERT_EQ(shown.size(), 11u);
    // The tick counter is the process's, so where the first empty tick falls depends on
    // earlier windows; the rhythm does not.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(shown[i].empty() || shown[i] == "Please wait");
        if (i + 4 < shown.size()) {
            EXPECT_EQ(shown[i].empty(), shown[i + 4].empty());
        }
    }
    for (std::size_t i = 0; i + 4 <= shown.size(); ++i)
        EXPECT_EQ(std::count(shown.begin() + long(i), shown.begin() + long(i) + 4, std::string()), 1) << i;
}

} // namespace
