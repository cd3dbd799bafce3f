#pragma once

// The poll dialogs' bench: the service rig on a chosen model, a tick that lets one poll period
// pass and waits until the dialog has the sample, and a run that opens a dialog, runs the
// steps and closes it with "&Close".

#include "ServiceRig.h"

#include "ui/Automation.h"
#include "ui/MessageBox.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace servicetest {

inline vscanner::ScannerConfig ModelConfig(vscanner::Model model)
{
    vscanner::ScannerConfig c;
    c.model = model;
    return c;
}

struct PollRig {
    explicit PollRig(vscanner::Model model = vscanner::Model::QF7410A) : rig(kRoleService, ModelConfig(model)) {}

    static ui::CWindowManager& Wm() { return ui::CWindowManager::Get(); }
    platform::VirtualClock& Clock() { return rig.backend.Clock(); }

    // Delivers the window's messages until done() holds; a real limit only keeps a fault from
    // hanging the test (the reading travels through the transport's thread).
    static bool DeliverUntil(const std::function<bool()>& done,
                             std::chrono::milliseconds limitAfter = std::chrono::seconds(10))
    {
        const auto limit = std::chrono::steady_clock::now() + limitAfter;
        while (!done() && std::chrono::steady_clock::now() < limit) {
            Wm().DeliverAll();
            std::this_thread::yield();
        }
        Wm().DeliverAll();
        return done();
    }

    // One poll period passes; returns when the dialog has the sample and its due timers ran.
    // A poll still finishing its last reading goes to sleep only after the time passed, so it
    // is woken by a further period.
    template <class Dlg> void Tick(Dlg& dlg, int periods = 1)
    {
        for (int i = 0; i < periods; ++i) {
            const auto before = dlg.Samples();
            bool sampled = false;
            for (int attempt = 0; attempt < 20 && !sampled; ++attempt) {
                Clock().Advance(std::chrono::milliseconds(100));
                sampled = DeliverUntil([&] { return dlg.Samples() > before; }, std::chrono::seconds(1));
            }
            ASSERT_TRUE(sampled) << "the poll took no sample";
        }
    }

    static std::string Read(const std::string& target)
    {
        std::string text;
        EXPECT_EQ(ui::automation::Read(target, text), "") << target;
        return text;
    }

    // Opens the dialog, runs the steps, closes it with "&Close"; the poll has ended then.
    template <class Dlg> void Run(Dlg& dlg, std::vector<std::function<void()>> steps)
    {
        ASSERT_TRUE(rig.connected);
        for (auto& s : steps)
            rig.driver.Then(s);
        rig.driver.Then([] { EXPECT_EQ(ui::automation::Click("&Close"), ""); });
        EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
        EXPECT_EQ(rig.driver.Left(), 0u);
        EXPECT_TRUE(Wm().Failures().empty());
        EXPECT_FALSE(dlg.Polling()) << "the poll outlived its window";
    }

    // The scanner is unplugged while the poll runs. The loss reaches the window, whose
    // message box the next step answers (AnswerLossMessage, counting boxes).
    template <class Dlg> void Unplug(Dlg& dlg, const int& boxes)
    {
        rig.device->Unplug();
        Clock().Advance(std::chrono::milliseconds(100));
        EXPECT_TRUE(DeliverUntil([&] { return boxes > 0; })) << "no message";
        EXPECT_FALSE(dlg.Polling()) << "the poll went on";
    }
    // The scanner comes back a second later: a poll still running would read it and show a
    // second message; the window stays on top with the one message counted.
    template <class Dlg> void PlugBack(Dlg& dlg, const int& boxes)
    {
        rig.device->Plug();
        Clock().Advance(std::chrono::seconds(1));
        Wm().DeliverAll();
        EXPECT_EQ(Wm().ActiveDialog(), &dlg) << "no second message";
        EXPECT_EQ(boxes, 1);
    }
    static void AnswerLossMessage(int& boxes)
    {
        auto* box = dynamic_cast<ui::CMessageBoxDlg*>(ui::automation::Active());
        ASSERT_NE(box, nullptr) << "the loss must be shown";
        ++boxes;
        EXPECT_NE(box->Text().find("not connected"), std::string::npos) << box->Text();
        EXPECT_EQ(ui::automation::Answer(ui::IDOK), "");
    }

    ServiceRig rig;
};

} // namespace servicetest
