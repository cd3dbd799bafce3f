#pragma once

// The adjustment rig with what the paper adjustments need besides: sheets on the tray, the
// registration words and reading distance the device holds, a private settings file for the
// scale-rate edge search, and the message boxes the adjustments showed (no dialog loop runs
// in these tests, so each box is recorded by the dialog framework with its text).

#include "AdjustRig.h"
#include "adjust/ScaleRate.h"
#include "cdb/ServiceData.h"
#include "ui/WindowManager.h"
#include "vscanner/Sheet.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace adjusttest {

struct PaperRig : AdjustRig {
    explicit PaperRig(Model model = Model::QF7410A, SensorLayout layout = SensorLayout::A, bool noise = true)
        : AdjustRig(Unit(model, layout), noise)
    {
        SetScaleAdjustSettingsFile(folder / "korvotool.ini");
        ui::CWindowManager::Get().ClearFailures();
        device->SetSheetsOnTray(0);  // each test puts the sheets it feeds
    }
    ~PaperRig()
    {
        SetScaleAdjustSettingsFile(std::nullopt);
        ui::CWindowManager::Get().ClearFailures();
    }

    // The device's registration words, as the scan reads them: first the trailing ("off")
    // dots, then the leading ("on") dots added to the page, both signed.
    void SetRegist(int off, int on)
    {
        scanner->SetRegistData(0, static_cast<std::uint16_t>(off), static_cast<std::uint16_t>(on));
    }
    std::pair<int, int> Regist()
    {
        const auto r = scanner->GetRegistData(0);
        return {static_cast<std::int16_t>(r.first), static_cast<std::int16_t>(r.second)};
    }
    // The reading-position distance in micrometres, on the service page (the unit's own).
    void SetDistance(std::int32_t micrometres)
    {
        CServiceData page;
        scanner->ReadServicePage(page);
        page.SetLong(CServiceData::kReadingDistance, static_cast<std::uint32_t>(micrometres));
        scanner->WriteServicePage(page);
    }
    void Errors(int lead, int trail, double feed = 0.0)
    {
        vscanner::UnitErrors e;
        e.leadError = lead;
        e.trailError = trail;
        e.feedError = feed;
        device->SetUnitErrors(e);
    }
    void ScaleSettings(const std::string& lines)
    {
        std::ofstream(folder / "korvotool.ini") << "[ScaleAdjust]\n" << lines;
    }

    // The texts of the message boxes shown since the last call.
    std::vector<std::string> TakeBoxes()
    {
        auto& wm = ui::CWindowManager::Get();
        std::vector<std::string> texts;
        const std::string head = "message box that no dialog loop could show: \"";
        for (const std::string& f : wm.Failures())
            if (f.rfind(head, 0) == 0 && f.size() > head.size())
                texts.push_back(f.substr(head.size(), f.size() - head.size() - 1));
        wm.ClearFailures();
        return texts;
    }
};

// The registration sheet of a given length: dark in its leading half, white in its trailing.
inline vscanner::Sheet RegistrationSheet(std::int32_t length)
{
    vscanner::Sheet s = vscanner::Sheet::Registration();
    s.length = length;
    for (auto& side : s.sides)
        side.bands[1].start = length / 2;
    return s;
}

inline vscanner::Sheet ScaleSheet(std::int32_t length)
{
    vscanner::Sheet s = vscanner::Sheet::ScaleRate();
    s.length = length;
    return s;
}

} // namespace adjusttest
