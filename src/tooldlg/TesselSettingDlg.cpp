/*
 * Edits the service scanner's setting record and starts adjustments, checks and test scans with
 * it. The sensor jobs and TestScan store the controls in the record through WriteChoices first,
 * while TestScan2 takes its choice straight from the controls. Both scans meet in ScanAndShow,
 * which runs the scan on the runner's worker and hands the page or the error back through m_page
 * and m_error. These two members are shared between threads, so they may be touched here only
 * before the runner starts or after it is gone.
 */
#include "tooldlg/TesselSettingDlg.h"

#include "Scanner/ScannerKorvo.h"
#include "adjustui/AdjustmentDlg.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "service/ServiceScanner.h"
#include "tooldlg/TestScanPreviewDlg.h"
#include "ui/Localise.h"
#include "ui/MessageBox.h"

#include <iterator>
#include <string>

namespace {

constexpr std::int32_t kCompositionGray = 2;
constexpr std::int32_t kCompositionColour = 5;

// A box owned by the dialog, without caption, in the default style.
void Tell(ui::CDialog& owner, const std::string& text)
{
    ui::MessageBox(&owner, LocalText(text), "", ui::MB_OK);
}

} // namespace

CTesselSettingDlg::CTesselSettingDlg(ui::CDialog* parent) : CDialog(kTemplateId, parent) {}

CScannerKorvo& CTesselSettingDlg::Scanner() { return ServiceScanner(); }

bool CTesselSettingDlg::OnInitDialog()
{
    ui::LocaliseDialog(*this);
    CScannerKorvo& s = Scanner();
    // Any composition other than colour shows as gray.
    CheckRadioButton(IDC_COLOR, IDC_GRAY, s.composition == kCompositionColour ? IDC_COLOR : IDC_GRAY);

    // A resolution the list does not offer shows as its first entry.
    ui::CControl& resolutions = Item(IDC_RESOLUTION);
    int selected = 0;
    for (std::size_t i = 0; i < std::size(kResolutions); ++i) {
        resolutions.AddString(std::to_string(kResolutions[i]));
        if (kResolutions[i] == s.xResolution)
            selected = static_cast<int>(i);
    }
    resolutions.SetCurSel(selected);

    // Only the feeder reads both sides.
    ui::CControl& sides = Item(IDC_SIDE);
    sides.AddString("Simplex");
    sides.AddString("Duplex");
    if (s.scanSource == kFeeder) {
        sides.Enable(true);
        sides.SetCurSel(s.duplex != 0 ? 1 : 0);
    } else {
        // The record changes as soon as the dialog opens, without waiting for OK.
        s.duplex = 0;
        sides.SetCurSel(0);
        sides.Enable(false);
    }
    // Needs the radio button set above, so that ColorIndex agrees with the controls from the
    // start.
    UpdateData();
    // The first two arguments bound the group by control id (1284 to 1288), so the five option ids
    // must stay consecutive. The third, 1286, is the one checked.
    CheckRadioButton(IDC_WITH_SHADING, IDC_TENCHO, IDC_NO_OPTION);
    return true;
}

bool CTesselSettingDlg::OnCommand(int id, int code)
{
    if (id == IDC_RESOLUTION) {
        if (code == ui::CBN_SELENDOK)
            UpdateData();
        return true;
    }
    if (code != ui::BN_CLICKED)
        return false;
    switch (id) {
    case IDC_ALL_ADJUST:
        RunStage([](CScannerKorvo& s) { s.SensorAdjustment(); });
        return true;
    case IDC_LIGHT_ADJUST:
        RunStage([](CScannerKorvo& s) { s.SensorStageAlone(CScanner::SensorStage::LED); });
        return true;
    case IDC_ANAPRO_ADJUST:
        RunStage([](CScannerKorvo& s) { s.SensorStageAlone(CScanner::SensorStage::Anapro); });
        return true;
    case IDC_SHADING_ADJUST:
        RunStage([](CScannerKorvo& s) { s.SensorStageAlone(CScanner::SensorStage::Bit); });
        return true;
    case IDC_CONNECT_CHECK:
        RunStage([](CScannerKorvo& s) { s.ConnectCheck(); });
        return true;
    case IDC_TEST_SCAN:
        TestScan();
        return true;
    case IDC_TEST_SCAN2:
        TestScan2();
        return true;
    default:
        return false;
    }
}

void CTesselSettingDlg::OnOK()
{
    // The record is edited in place and no earlier copy is kept here, so choices already written
    // by a job button remain however the dialog is closed.
    WriteChoices();
    EndDialog(ui::IDOK);
}

int CTesselSettingDlg::ShadingOption() const
{
    // The first checked in this order decides.
    static constexpr int kOptions[][2] = {
        {IDC_WITH_SHADING, 11}, {IDC_SHADING_ONLY, 22}, {IDC_NO_OPTION, 0}, {IDC_HSOT, 33}, {IDC_TENCHO, 44}};
    for (const auto& o : kOptions)
        if (IsDlgButtonChecked(o[0]))
            return o[1];
    return 0;
}

void CTesselSettingDlg::UpdateData()
{
    m_colorIndex = IsDlgButtonChecked(IDC_COLOR) ? 0 : 1;
}

void CTesselSettingDlg::WriteChoices()
{
    CScannerKorvo& s = Scanner();
    // Set whatever the source was before, so a job started here runs with the feeder selected.
    s.scanSource = kFeeder;
    // The front side's dropout colour, red emphasis and emboss.
    s.filter[0] = 0;
    s.filter[2] = 0;
    s.filter[4] = 0;
    if (IsDlgButtonChecked(IDC_COLOR)) {
        s.composition = kCompositionColour;
        s.channels = 3;
    } else {
        s.composition = kCompositionGray;
        s.channels = 1;
    }
    const int resolution = Item(IDC_RESOLUTION).CurSel();
    // An index outside the table leaves the previously chosen resolution in force.
    if (resolution >= 0 && resolution < static_cast<int>(std::size(kResolutions)))
        m_resolution = kResolutions[resolution];
    s.xResolution = m_resolution;
    // Index 1 means duplex; any other, including -1 for no selection, counts as simplex.
    m_sideFlag = Item(IDC_SIDE).CurSel() == 1 ? 1 : 0;
    s.duplex = m_sideFlag;
}

void CTesselSettingDlg::RunStage(std::function<void(CScannerKorvo&)> stage)
{
    // Must come before the runner starts, because the stage works from the record.
    WriteChoices();
    CScannerKorvo& s = Scanner();
    CAdjustmentDlg runner(this);
    runner.m_owner = this;
    // The stage is moved into the worker, while the scanner is captured by reference and must
    // outlive the runner. A command error is not caught here but passes to the runner.
    runner.m_worker = [&s, stage = std::move(stage)](ui::CDialog*) {
        stage(s);
        return 1;
    };
    runner.DoModal();
}

void CTesselSettingDlg::TestScan()
{
    WriteChoices();
    // WriteChoices has just set this flag from the side list, so the test sees the current
    // selection. The record keeps the choices even when the scan is refused.
    if (m_sideFlag == 1) {
        Tell(*this, "Duplex is not support");
        return;
    }
    const CScannerKorvo& s = Scanner();
    ScanAndShow({s.composition == kCompositionColour, s.xResolution, false});
}

void CTesselSettingDlg::TestScan2()
{
    // The choices are not written: the scan takes them from the controls.
    Scanner().scanOptionFlag = 1;
    // Clicks on the colour radios are not handled in OnCommand, so m_colorIndex may be out of date
    // until this exchange.
    UpdateData();
    const int side = Item(IDC_SIDE).CurSel();
    if (side < 0) {
        Tell(*this, "select side");
        return;
    }
    if (side > 1) {
        Tell(*this, "invalid side");
        return;
    }
    const int resolution = Item(IDC_RESOLUTION).CurSel();
    if (resolution < 0) {
        Tell(*this, "select resolution");
        return;
    }
    // 3 is the last index of kResolutions (100, 200, 300, 600); this bound has to follow the table
    // if entries are added or removed.
    if (resolution > 3) {
        Tell(*this, "invalid resolution");
        return;
    }
    LogPrintf("TestScan2: %s, %d dpi, %s, shading option %d\n", m_colorIndex == 0 ? "colour" : "gray",
              kResolutions[resolution], side == 1 ? "duplex" : "simplex", ShadingOption());
    ScanAndShow({m_colorIndex == 0, kResolutions[resolution], side == 1});
}

void CTesselSettingDlg::ScanAndShow(const TestScanChoice& choice)
{
    CScannerKorvo& s = Scanner();
    // Clears what an earlier scan left, so a set m_error afterwards can only come from this one.
    m_error.reset();
    m_page.Destroy();
    {
        CAdjustmentDlg runner(this);
        runner.m_owner = this;
        runner.m_worker = [this, &s, choice](ui::CDialog*) {
            // The exception is turned into a value on the worker and shown later by the dialog's
            // own thread.
            if (auto error = CatchCmdError([&] { ScanTestPage(s, choice, m_page); }))
                m_error = std::move(error);
            return 0;
        };
        runner.DoModal();
        // The runner waits for its worker when it goes; only then are the page and the
        // error this thread's.
    }
    if (m_error) {
        LogPrintf("Test scan failed: %s\n", m_error->what());
        ui::MessageBox(this, m_error->GetMessageText(), "", ui::MB_OK);
        m_error.reset();
        return;
    }
    // The preview holds a reference to m_page, not a copy, so the page may be destroyed only after
    // DoModal has returned.
    CTestScanPreviewDlg preview(m_page, choice.duplex, this);
    preview.DoModal();
    // A preview closed without saving keeps the path of an earlier save.
    if (!preview.SavedPath().empty())
        m_path = preview.SavedPath();
    m_page.Destroy();
}
