#pragma once

// The test-scan settings dialog's bench: the adjustment dialogs' bench (the headless backend,
// the application's scanner on an in-process virtual scanner whose commands are recorded)
// with a healthy sensor, the image bytes kept for comparison, a sheet on the tray and a
// profile of the test's own. Its driver runs the test's steps whenever a dialog waits for the
// user, except while the adjustment step runner is on top: then it lets time pass until the
// runner's job has ended (or a box asks).

#include "adjustui/AdjustmentDlg.h"
#include "adjustui/RunnerRig.h"
#include "platform/Profile.h"
#include "vscanner/OpticsModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tesseltest {

using namespace std::chrono_literals;

class TesselDriver : public ui::IDriver {
public:
    explicit TesselDriver(adjustuitest::RunnerRig& rig) : m_rig(rig) { Wm().SetDriver(this); }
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
            m_rig.Pass(100ms);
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

    std::deque<std::optional<std::string>> fileAnswers;
    std::vector<ui::FileDialogRequest> fileRequests;

private:
    adjustuitest::RunnerRig& m_rig;
    std::deque<std::function<void()>> m_steps;
    std::optional<std::chrono::steady_clock::time_point> m_runnerSince;
};

struct TesselRig : adjustuitest::RunnerRig {
    explicit TesselRig(vscanner::Model model = vscanner::Model::QF7410A)
        : RunnerRig(Config(model)), folder(MakeFolder()), profile(folder / "tool.ini")
    {
        platform::SetAppProfile(&profile);
        device->SetOpticsTruth(vscanner::OpticsTruth::Healthy(vscanner::SensorLayout::A, 3));
        device->SetSheetsOnTray(1);
        target.KeepImageData(true);
        SetUserRole(kRoleAdmin);
    }
    ~TesselRig()
    {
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
            tesselDriver.Then(std::move(s));
        const int result = dlg.DoModal();
        EXPECT_EQ(tesselDriver.Left(), 0u) << "steps were left";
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
    platform::CProfileStore profile;
    // Installed after the bench's own step driver, in its place.
    TesselDriver tesselDriver{*this};
};

} // namespace tesseltest
