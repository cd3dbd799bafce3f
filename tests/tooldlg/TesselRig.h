#pragma once

// The test-scan settings dialog's bench: the headless backend, the application's scanner on
// an in-process virtual scanner (whose image bytes are kept for comparison) with a healthy
// sensor and a sheet on its tray, and a profile of the test's own. The driver runs the
// test's steps whenever a dialog waits for the user, except while the adjustment step runner
// is on top: then it lets time pass until the runner's job has ended (or a box asks).

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "Scanner/VirtualScannerRig.h"
#include "adjustui/AdjustmentDlg.h"
#include "app/base/UserRole.h"
#include "platform/Profile.h"
#include "support/ScopedRuntimeDir.h"
#include "ui/Automation.h"
#include "ui/MessageBox.h"
#include "ui/WindowManager.h"
#include "ui/headless/HeadlessBackend.h"
#include "vscanner/OpticsModel.h"
#include "vscanner/VirtualScanner.h"
#include "vscanner/sti/VirtualStiDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tesseltest {

using namespace std::chrono_literals;

class TesselDriver : public ui::IDriver {
public:
    explicit TesselDriver(platform::VirtualClock& clock) : m_clock(clock) { Wm().SetDriver(this); }
    ~TesselDriver() override { Wm().SetDriver(nullptr); }

    static ui::CWindowManager& Wm() { return ui::CWindowManager::Get(); }

    TesselDriver& Then(std::function<void()> step)
    {
        m_steps.push_back(std::move(step));
        return *this;
    }
    std::size_t Left() const { return m_steps.size(); }

    bool Step() override
    {
        ui::CDialog* top = Wm().ActiveDialog();
        if (top && top->Template().id == CAdjustmentDlg::kTemplateId) {
            // A hang fails the run instead of blocking the test.
            if (!m_runnerSince)
                m_runnerSince = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - *m_runnerSince > 300s) {
                Wm().Fail("the runner's job did not end");
                return false;
            }
            Pass(100ms);
            std::this_thread::yield();
            return true;
        }
        m_runnerSince.reset();
        if (m_steps.empty())
            return false;
        auto s = std::move(m_steps.front());
        m_steps.pop_front();
        s();
        return true;
    }

    // Answers file dialogs in turn: a path, or nothing (the user cancelled).
    std::optional<std::string> AnswerFileDialog(const ui::FileDialogRequest& request) override
    {
        fileRequests.push_back(request);
        if (fileAnswers.empty()) {
            Wm().Fail("file dialog not expected");
            return std::nullopt;
        }
        auto answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }

    // Delivers what is due and moves the clock to the next timer, at most by d.
    void Pass(std::chrono::milliseconds d)
    {
        const auto end = m_clock.Now() + d;
        for (;;) {
            Wm().DeliverAll();
            const auto now = m_clock.Now();
            if (now >= end || Wm().Aborted())
                break;
            auto next = end;
            if (auto due = Wm().NextTimerDue(); due && *due < next && *due > now)
                next = *due;
            m_clock.Advance(next - now);
        }
    }

    std::deque<std::optional<std::string>> fileAnswers;
    std::vector<ui::FileDialogRequest> fileRequests;

private:
    platform::VirtualClock& m_clock;
    std::deque<std::function<void()>> m_steps;
    std::optional<std::chrono::steady_clock::time_point> m_runnerSince;
};

struct TesselRig {
    explicit TesselRig(vscanner::Model model = vscanner::Model::QF7410A)
        : folder(MakeFolder()), device(std::make_unique<vscanner::CVirtualScanner>(Config(model), &backend.Clock())),
          target(*device), profile(folder / "tool.ini")
    {
        platform::SetAppProfile(&profile);
        device->SetOpticsTruth(vscanner::OpticsTruth::Healthy(vscanner::SensorLayout::A, 3));
        device->SetSheetsOnTray(1);
        target.KeepImageData(true);
        const vscanner::DeviceIdentity id = device->Identity();
        stiDriver = std::make_shared<vscanner::CVirtualStiDriver>(
            target, vscanner::CVirtualStiDriver::Identity{id.friendlyName, id.product, id.usbVendorId, id.usbProductId},
            [d = device.get()] { return d->IsPresent(); });
        platform::sti::RegisterStiDriver(stiDriver);
        platform::sg::SetSgSystem(&sg);
        scanner = std::make_unique<CScannerKorvo>();
        connected = scanner->ConnectByName("STI\\" + id.friendlyName);
        SetAppScanner(scanner.get());
        SetUserRole(kRoleAdmin);
    }
    ~TesselRig()
    {
        SetUserRole(kRoleNone);
        SetAppScanner(nullptr);
        // The transport's thread waits on the backend's clock: it ends before the backend.
        scanner.reset();
        platform::sg::SetSgSystem(nullptr);
        platform::sti::UnregisterStiDriver(stiDriver.get());
        platform::SetAppProfile(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    TesselRig(const TesselRig&) = delete;
    TesselRig& operator=(const TesselRig&) = delete;

    // One short sheet of coloured bands on the tray and a short full length, so that a page
    // stays small: `lines600` lines at 600 dpi.
    void ShortPage(std::int32_t lines600 = 900)
    {
        vscanner::Sheet sheet;
        sheet.name = "bands";
        sheet.length = 600;
        for (auto& side : sheet.sides)
            side.bands = {{0, {0.9f, 0.2f, 0.2f}}, {200, {0.2f, 0.8f, 0.3f}}, {400, {0.3f, 0.3f, 0.9f}}};
        device->SetSheetsOnTray(0);
        device->AddSheet(sheet);
        scanner->maxLength = lines600 * scanner->baseYResolution / 600;
    }

    static vscanner::ScannerConfig Config(vscanner::Model model)
    {
        vscanner::ScannerConfig c;
        c.model = model;
        return c;
    }
    static std::filesystem::path MakeFolder()
    {
        char pattern[] = "/tmp/korvo-tessel-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        return made ? std::filesystem::path(made) : std::filesystem::path("/tmp");
    }

    // Runs the dialog modally; each step runs when the innermost dialog waits for the user.
    int Run(ui::CDialog& dlg, std::vector<std::function<void()>> steps)
    {
        EXPECT_TRUE(connected);
        for (auto& s : steps)
            driver.Then(std::move(s));
        const int result = dlg.DoModal();
        EXPECT_EQ(driver.Left(), 0u) << "steps were left";
        for (const auto& f : ui::CWindowManager::Get().Failures())
            ADD_FAILURE() << f;
        ui::CWindowManager::Get().ClearFailures();
        return result;
    }

    // The message box on top must show exactly this text (with `caption`); it is answered.
    static std::function<void()> Box(const std::string& text, const std::string& caption = "")
    {
        return [text, caption] {
            auto* box = dynamic_cast<ui::CMessageBoxDlg*>(ui::automation::Active());
            ASSERT_NE(box, nullptr) << "a message box must show \"" << text << "\"";
            EXPECT_EQ(box->Text(), text);
            EXPECT_EQ(box->Caption(), caption);
            EXPECT_EQ(ui::automation::Answer(ui::IDOK), "");
        };
    }
    static std::function<void()> Click(const std::string& what)
    {
        return [what] { EXPECT_EQ(ui::automation::Click(what), "") << what; };
    }
    static std::function<void()> Select(const std::string& what, const std::string& item)
    {
        return [what, item] { EXPECT_EQ(ui::automation::Select(what, item), "") << what << " " << item; };
    }
    // The innermost dialog must be the one of this template.
    static std::function<void()> ExpectOnTop(int templateId)
    {
        return [templateId] {
            ui::CDialog* top = ui::automation::Active();
            ASSERT_NE(top, nullptr);
            EXPECT_EQ(top->Template().id, templateId) << top->Describe();
        };
    }

    std::filesystem::path folder;
    testsupport::ScopedRuntimeDir runtime; // still-image lock files of this test only
    ui::CHeadlessBackend backend;
    TesselDriver driver{backend.Clock()};
    std::unique_ptr<vscanner::CVirtualScanner> device;
    CRecordingTarget target;
    std::shared_ptr<vscanner::CVirtualStiDriver> stiDriver;
    linktest::FakeSgSystem sg;
    platform::CProfileStore profile;
    std::unique_ptr<CScannerKorvo> scanner;
    bool connected = false;
};

} // namespace tesseltest
