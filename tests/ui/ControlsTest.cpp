/*
 * Drives one dialog that holds most kinds of control through simulated input and compares the
 * notifications it gets, in order, with an expected log. A case pairs an action with that log and
 * with a state read back afterwards, so both what the dialog is told and what the control keeps
 * are checked. The action is queued in the step driver before DoModal is entered and runs inside
 * the modal loop, where it also ends the dialog.
 */
#include "ui/Automation.h"
#include "ui/Dialog.h"
#include "ui/headless/HeadlessBackend.h"

#include "ui/StepDriver.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

// Logs every notification in order.
struct LogDlg : CDialog {
    // The spin control has edit 11 as its buddy, so moving it also changes that edit's text and
    // brings the edit's own notifications. The second group mark separates radio button 20 from 18
    // and 19.
    LogDlg()
        : CDialog(ParseDialogTemplate(R"(dialog 3
caption "Controls"
control 10 edit "" number limit=4
control 11 edit "5"
control 12 spin "" buddy=11
control 13 trackbar ""
control 14 scrollbar ""
control 15 combo ""
control 16 listview ""
control 17 check "c"
control 18 radio "r1" group
control 19 radio "r2"
control 20 radio "s1" group checked
)"))
    {
    }
    bool OnInitDialog() override
    {
        // The range spans the whole int, so a step near its top would overflow if it were added
        // without a limit.
        Item(12).SetRange(-2147483647 - 1, 2147483647);
        Item(12).SetPos(5);
        Item(13).SetRange(0, 100);
        Item(13).SetPageStep(10);
        Item(14).SetRange(0, 50);
        Item(15).AddString("A");
        Item(15).AddString("B");
        Item(16).InsertColumn("Name", 80);
        Item(16).InsertItem("x");
        Item(16).InsertItem("y");
        // Filling the controls can notify as well. Clearing the log last leaves just what the
        // case's action causes.
        log.clear();
        return true;
    }
    bool OnCommand(int id, int code) override
    {
        log += "cmd " + std::to_string(id) + "/" + std::to_string(code) + "; ";
        return true;
    }
    void OnScroll(int id, ScrollCode code, int pos) override
    {
        log += "scroll " + std::to_string(id) + "/" + std::to_string(int(code)) + "@" + std::to_string(pos) + "; ";
    }
    void OnNotify(CNotify& n) override
    {
        // An upward step of 1 becomes 1000, so 5 turns into 1005, and 2147483640 stops at the
        // range's end, 2147483647. A downward step at 0 or below is cancelled, and no edit or
        // scroll notification follows.
        if (n.kind == NotifyKind::SpinDelta) {
            if (n.delta > 0)
                n.delta *= 1000; // the handler replaces the step
            else if (n.pos <= 0)
                n.cancel = true;
        }
        log += "notify " + std::to_string(n.id) + "/" + std::to_string(int(n.kind)) + "; ";
    }
    std::string log;
};

TEST(Controls, InputNotifiesAndUpdatesState)
{
    // The expected logs fix the order too: the spin's notification comes first, then its buddy
    // edit's two commands, then the scroll. In the first case the letter is dropped and the limit
    // of four cuts 12345 to 1234.
    struct Case {
        std::function<void(LogDlg&)> act;
        std::string log;
        std::function<std::string(LogDlg&)> state;
        std::string expected;
    } cases[] = {
        {[](LogDlg&) { automation::Type("10", "12a345"); }, "cmd 10/1024; cmd 10/768; ",
         [](LogDlg& d) { return d.GetDlgItemText(10); }, "1234"},
        {[](LogDlg& d) { d.SetDlgItemText(11, "7"); }, "cmd 11/1024; cmd 11/768; ",
         [](LogDlg& d) { return d.GetDlgItemText(11); }, "7"},
        {[](LogDlg& d) { d.InputSpin(12, +1); }, "notify 12/2; cmd 11/1024; cmd 11/768; scroll 12/4@1005; ",
         [](LogDlg& d) { return d.GetDlgItemText(11); }, "1005"},
        {[](LogDlg& d) { d.Item(12).SetPos(2147483640); d.InputSpin(12, +1); }, "notify 12/2; cmd 11/1024; cmd 11/768; scroll 12/4@2147483647; ",
         [](LogDlg& d) { return d.GetDlgItemText(11); }, "2147483647"},
        {[](LogDlg& d) { d.Item(12).SetPos(0); d.InputSpin(12, -1); }, "notify 12/2; ",
         [](LogDlg& d) { return std::to_string(d.Item(12).Pos()); }, "0"},
        {[](LogDlg& d) { d.InputScroll(13, ScrollCode::PageDown, 0); d.InputScroll(13, ScrollCode::LineUp, 0); },
         "scroll 13/3@10; scroll 13/0@9; ", [](LogDlg& d) { return std::to_string(d.Item(13).Pos()); }, "9"},
        {[](LogDlg& d) { d.InputScroll(13, ScrollCode::ThumbTrack, 500); }, "scroll 13/5@100; ",
         [](LogDlg& d) { return std::to_string(d.Item(13).Pos()); }, "100"},
        // A scroll bar leaves moving to the dialog.
        {[](LogDlg& d) { d.InputScroll(14, ScrollCode::LineDown, 0); }, "scroll 14/1@0; ",
         [](LogDlg& d) { return std::to_string(d.Item(14).Pos()); }, "0"},
        {[](LogDlg&) { automation::Select("15", "B"); }, "cmd 15/1; cmd 15/9; ",
         [](LogDlg& d) { return d.GetDlgItemText(15); }, "B"},
        {[](LogDlg&) { automation::Select("16", "y"); }, "notify 16/0; ",
         [](LogDlg& d) { return std::to_string(d.Item(16).SelectedRow()); }, "1"},
        {[](LogDlg&) { automation::Click("17"); automation::Click("17"); automation::Click("17"); },
         "cmd 17/0; cmd 17/0; cmd 17/0; ", [](LogDlg& d) { return std::to_string(d.IsDlgButtonChecked(17)); }, "1"},
        // Radio groups: r2 clears r1, and leaves the next group alone.
        {[](LogDlg&) { automation::Click("18"); automation::Click("19"); }, "cmd 18/0; cmd 19/0; ",
         [](LogDlg& d) {
             return std::to_string(d.IsDlgButtonChecked(18)) + std::to_string(d.IsDlgButtonChecked(19)) +
                    std::to_string(d.IsDlgButtonChecked(20));
         },
         "011"},
        // Disabled controls take no input.
        {[](LogDlg& d) { d.EnableItem(17, false); d.InputClick(17); d.EnableItem(10, false); d.InputText(10, "1"); },
         "", [](LogDlg& d) { return d.GetDlgItemText(10) + std::to_string(d.IsDlgButtonChecked(17)); }, "0"},
    };
    CHeadlessBackend backend;
    StepDriver driver;
    for (auto& c : cases) {
        // A new dialog per case, so positions, checks and disabled controls do not carry over.
        LogDlg dlg;
        std::string state;
        std::string log;
        // Queued before DoModal, which does not return until the step has ended the dialog. The
        // results are copied out while the window still exists.
        driver.Then([&] {
            c.act(dlg);
            log = dlg.log;
            state = c.state(dlg);
            dlg.EndDialog(0);
        });
        dlg.DoModal();
        EXPECT_EQ(log, c.log) << c.expected;
        EXPECT_EQ(state, c.expected);
    }
}

} // namespace
