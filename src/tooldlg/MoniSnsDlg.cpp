/*
 * Runs a dialog that shows live sensor profiles and edits the scanner's working gains, offsets and
 * LED values. A timer polls the worker: a loss ends monitoring, a profile goes to ShowProfile, and
 * taking it lets the worker measure again. m_settings holds the choices made in the dialog and
 * reaches the worker through Start or PushSettings, while the scroll bars and the copy, load and
 * save handlers work directly on the scanner's record. Those handlers share that record with the
 * worker, so they hold MeasurementLock around each use. The lock is not recursive: release it
 * before calling GetLed, RefreshBars or anything that stops the worker.
 */
#include "tooldlg/MoniSnsDlg.h"

#include "Scanner/ScannerKorvo.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "app/base/UserRole.h"
#include "platform/TrustedFile.h"
#include "platform/WriteFile.h"
#include "service/ServiceScanner.h"
#include "tooldlg/ADConPoll.h"
#include "tooldlg/LedValuesFile.h"
#include "ui/FileDialog.h"
#include "ui/Localise.h"
#include "ui/MessageBox.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

constexpr int kCurrent = CSetting::kGainCurrent;
constexpr int kLeds = CSetting::kLedCurrent;
// Upper ends of the scroll bars. 255 fills the byte that holds a gain or offset, and 8191 fits the
// 16 bits SetBarValue stores for an LED value.
constexpr int kFrontEndMax = 255;
constexpr int kLedMax = 8191;
constexpr std::uint8_t kFeederBothSides = 0x10;
constexpr std::uint8_t kPositionFeed = 5;
constexpr std::uint8_t kPositionOut = 4;
constexpr std::uint16_t kResolutions[] = {100, 200, 300, 600};
// Has to be one of kResolutions, because InitControls looks it up in the list built from them.
constexpr std::uint16_t kFallbackResolution = 200;

// The value a scroll bar moves: a front-end byte of the working block (gain or offset) or a
// working LED value.
struct Bar {
    // Control id of the scroll bar; the text that shows its value has this id plus 2000, so bar
    // 1008 goes with text 3008.
    int id;
    enum { Gain, Offset, Led } kind;
    // Stays 0 and unread for gain and offset bars, whose byte index alone picks the value.
    int side;  // LED: the side
    int index; // gain/offset: the byte; LED: the value within the side
};

// Ties each control id to its place in the record: the gain and offset bars cover bytes 3 to 8 of
// their block, the LED bars values 0 to 5 of sides 0 and 1. InitControls, OnScroll and RefreshBars
// all go through this table, so a new bar needs an entry here and a matching text control.
constexpr Bar kBars[] = {
    {1008, Bar::Gain, 0, 3},   {1031, Bar::Gain, 0, 4},   {1035, Bar::Gain, 0, 5},
    {1014, Bar::Gain, 0, 6},   {1042, Bar::Gain, 0, 7},   {1046, Bar::Gain, 0, 8},
    {1013, Bar::Offset, 0, 3}, {1033, Bar::Offset, 0, 4}, {1040, Bar::Offset, 0, 5},
    {1015, Bar::Offset, 0, 6}, {1044, Bar::Offset, 0, 7}, {1048, Bar::Offset, 0, 8},
    {1002, Bar::Led, 0, 0},    {1003, Bar::Led, 0, 1},    {1004, Bar::Led, 0, 2},
    {1005, Bar::Led, 1, 0},    {1006, Bar::Led, 1, 1},    {1007, Bar::Led, 1, 2},
    {1054, Bar::Led, 0, 3},    {1056, Bar::Led, 0, 4},    {1058, Bar::Led, 0, 5},
    {1060, Bar::Led, 1, 3},    {1062, Bar::Led, 1, 4},    {1064, Bar::Led, 1, 5},
};

// Gives null for an id outside the table, which OnScroll uses to ignore other scroll bars.
const Bar* FindBar(int id)
{
    for (const Bar& b : kBars)
        if (b.id == id)
            return &b;
    return nullptr;
}

int BarValue(const tagSETTING& s, const Bar& b)
{
    switch (b.kind) {
    case Bar::Gain: return s.gain[kCurrent][b.index];
    case Bar::Offset: return s.offset[kCurrent][b.index];
    case Bar::Led: return s.led[kLeds][b.side][b.index];
    }
    return 0;
}

// The casts narrow without a check, so v must already lie within the bar's range: 256 written to a
// gain would become 0. The caller holds the measurement lock.
void SetBarValue(tagSETTING& s, const Bar& b, int v)
{
    switch (b.kind) {
    case Bar::Gain: s.gain[kCurrent][b.index] = static_cast<std::uint8_t>(v); break;
    case Bar::Offset: s.offset[kCurrent][b.index] = static_cast<std::uint8_t>(v); break;
    case Bar::Led: s.led[kLeds][b.side][b.index] = static_cast<std::uint16_t>(v); break;
    }
}

std::string Stats(char label, const CSumBuf& part)
{
    char text[80];
    // The widths are minimums that keep columns aligned; a four-digit value such as 4000 is still
    // printed whole.
    std::snprintf(text, sizeof text, "%c : Max = %3d, Min = %3d, Avg = %3d", label,
                  static_cast<int>(part.GetMax()), static_cast<int>(part.GetMin()), static_cast<int>(part.GetMean()));
    return text;
}

// Copies the working front-end blocks and LED values into another block.
void CopyWorking(tagSETTING& s, int frontEndBlock, int ledBlock)
{
    // Each sizeof takes element 0 of the outer array, so one whole block is copied, including
    // bytes that have no scroll bar.
    std::memcpy(s.gain[frontEndBlock], s.gain[kCurrent], sizeof s.gain[0]);
    std::memcpy(s.offset[frontEndBlock], s.offset[kCurrent], sizeof s.offset[0]);
    std::memcpy(s.led[ledBlock], s.led[kLeds], sizeof s.led[0]);
}

std::string Lower(std::string s)
{
    // Goes through unsigned char because std::tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII names.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

CMoniSnsDlg::CMoniSnsDlg(ui::CDialog* parent) : CDialog(kTemplateId, parent) {}

// The worker uses the scanner until it is joined.
CMoniSnsDlg::~CMoniSnsDlg() { m_worker.Stop(); }

// Turns a failure to get the scanner into a message box and a null result. Each caller must test
// for null and give up its action; the user has been told by then.
CScannerKorvo* CMoniSnsDlg::Scanner()
{
    try {
        return &ServiceScanner();
    } catch (const CCmdError& e) {
        ShowCommandError(*this, e);
        return nullptr;
    }
}

std::uint32_t CMoniSnsDlg::Shade(std::uint32_t value, std::uint32_t black, std::uint32_t coefficient)
{
    // Tested first because the subtraction below is unsigned and would wrap to a huge value.
    if (value < black)
        return 0;
    // A coefficient of 256 leaves the difference as it is. With value 1000, black 200 and
    // coefficient 512, 800 * 512 / 256 gives 1600; value 3000 would give 5600 and is cut to 4095.
    // The product is formed in 64 bits so that it cannot overflow.
    const std::uint64_t v = std::uint64_t{value - black} * coefficient / 256;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 4095));
}

bool CMoniSnsDlg::OnInitDialog()
{
    ui::LocaliseDialog(*this);
    CScannerKorvo* scanner = Scanner();
    if (!scanner) {
        EndDialog(ui::IDCANCEL);
        return true;
    }
    InitControls(*scanner);
    // This role starts in colour at 300 and begins monitoring by itself. Both m_settings and the
    // list selections are set here, so the controls agree with what SetMonitor later hands to the
    // worker. GetLed takes the measurement lock, which InitControls has released by now.
    if (GetUserRole() == kRoleSensorMonitor) {
        m_settings.channels = 3;
        Item(IDC_COLOUR).SetCurSel(0);
        m_settings.resolution = 300;
        Item(IDC_RESOLUTION).SetCurSel(Item(IDC_RESOLUTION).FindStringExact("300"));
        GetLed();
        PostMessage(kMsgStartMonitor);
    }
    return true;
}

// Fills the controls from the scanner's record and brings the record to values the dialog can
// show. Takes the measurement lock for its whole length, so the caller must not hold it.
void CMoniSnsDlg::InitControls(CScannerKorvo& scanner)
{
    std::lock_guard measuring(m_worker.MeasurementLock());
    ui::CControl& resolution = Item(IDC_RESOLUTION);
    resolution.ResetContent();
    int selected = -1;
    for (std::uint16_t r : kResolutions) {
        const int at = resolution.AddString(std::to_string(r));
        if (r == scanner.xResolution)
            selected = at;
    }
    // The scanner's resolution is not in the list, 400 for example: the record itself is changed
    // to the fallback, so the list and m_settings agree with it.
    if (selected < 0) {
        scanner.xResolution = kFallbackResolution;
        selected = resolution.FindStringExact(std::to_string(kFallbackResolution));
    }
    resolution.SetCurSel(selected);
    scanner.scanSource = kFeederBothSides;
    scanner.duplex = 1;

    ui::CControl& colour = Item(IDC_COLOUR);
    colour.ResetContent();
    colour.AddString("Color");
    colour.AddString("Gray");
    colour.SetCurSel(scanner.channels == 3 ? 0 : 1);

    m_settings.resolution = scanner.xResolution;
    m_settings.channels = scanner.channels;
    m_settings.scanMode = IsDlgButtonChecked(IDC_BLACK) ? MonitorSettings::kModeDark : MonitorSettings::kModeLit;
    // Comes after duplex is set, since ShadingUsable counts one or two sides from it.
    m_worker.SetShadingFlag(ShadingUsable(scanner));

    Item(IDC_GRAPH).SetGraph({0, kGraphTop, {}});
    // Ranges are set in a first pass so that the positions below are applied against the final
    // limits. A page is a tenth of the range: 819 for an LED bar, 25 for a gain or offset.
    for (const Bar& b : kBars) {
        ui::CControl& bar = Item(b.id);
        bar.SetRange(0, b.kind == Bar::Led ? kLedMax : kFrontEndMax);
        bar.SetLineStep(1);
        bar.SetPageStep(std::max(1, (bar.Max() - bar.Min()) / 10));
    }
    for (const Bar& b : kBars) {
        const int v = BarValue(scanner, b);
        Item(b.id).SetPos(v);
        SetDlgItemInt(b.id + kValueTextOffset, v);
    }
}

ui::LResult CMoniSnsDlg::OnMessage(unsigned msg, ui::WParam, ui::LParam)
{
    if (msg != kMsgStartMonitor)
        return 0;
    // Ticked before SetMonitor, which clears the box again when there is no scanner.
    CheckDlgButton(IDC_MONITOR, 1);
    SetMonitor(true);
    return 1;
}

bool CMoniSnsDlg::OnCommand(int id, int code)
{
    if (id == IDC_RESOLUTION || id == IDC_COLOUR) {
        if (code != ui::CBN_SELCHANGE)
            return false;
        const ui::CControl& list = Item(id);
        if (list.CurSel() < 0)
            return true;
        // The resolution is read from the entry's text, so the order of that list is free. The
        // colour choice goes by index and relies on "Color" being added first.
        if (id == IDC_RESOLUTION)
            m_settings.resolution = static_cast<std::uint16_t>(std::stoi(list.Items()[static_cast<std::size_t>(list.CurSel())]));
        else
            m_settings.channels = list.CurSel() == 0 ? 3 : 1;
        PushSettings();
        return true;
    }
    if (code != ui::BN_CLICKED)
        return false;
    switch (id) {
    case ui::IDOK:
    case ui::IDCANCEL:
        EndDialog(id);
        return true;
    case IDC_MONITOR:
        SetMonitor(IsDlgButtonChecked(IDC_MONITOR) != 0);
        return true;
    case IDC_BLACK:
        m_settings.scanMode = IsDlgButtonChecked(IDC_BLACK) ? MonitorSettings::kModeDark : MonitorSettings::kModeLit;
        PushSettings();
        return true;
    case IDC_WITH_SHADING:
        ToggleShading();
        return true;
    case IDC_LIGHT_ADJUST:
        LightAdjust();
        return true;
    case IDC_FEED:
        MovePaper(kPositionFeed);
        return true;
    case IDC_PAPER_OUT:
        MovePaper(kPositionOut);
        return true;
    case IDC_SET_LED:
        SetLed();
        return true;
    case IDC_SAVE_TO_FLASH:
        SaveToFlash();
        return true;
    case IDC_GET_LED:
        GetLed();
        return true;
    case IDC_SAVE_TO_FILE:
        SaveToFile();
        return true;
    case IDC_SAVE_LED:
        SaveLed();
        return true;
    case IDC_READ_LED:
        ReadLed();
        return true;
    default:
        return false;
    }
}

void CMoniSnsDlg::PushSettings()
{
    // The worker applies them before its next measurement.
    m_worker.SetSettings(m_settings);
}

// Switching off waits for a measurement in progress, because Stop joins the thread. Switching on
// while the worker runs changes nothing; without a scanner the box is unticked to match.
void CMoniSnsDlg::SetMonitor(bool on)
{
    if (!on) {
        m_worker.Stop();
        KillTimer(kTimerId);
        return;
    }
    if (m_worker.Running())
        return;
    CScannerKorvo* scanner = Scanner();
    if (!scanner) {
        CheckDlgButton(IDC_MONITOR, 0);
        return;
    }
    m_worker.Start(*scanner, m_settings);
    SetTimer(kTimerId, kTimerPeriodMs);
}

void CMoniSnsDlg::OnTimer(int id)
{
    if (id != kTimerId)
        return;
    // A loss is looked at before any profile, so a lost scanner is reported at once. At most one
    // profile is taken per tick, which limits the display to about ten a second.
    if (auto loss = m_worker.TakeLoss()) {
        ScannerLost(*loss);
        return;
    }
    if (auto profile = m_worker.TakeProfile())
        ShowProfile(*profile);
}

void CMoniSnsDlg::ShowProfile(const MonitorProfile& measured)
{
    // Works on a copy, so the shading correction leaves the measured values alone.
    CSumBuf shown = measured.values;
    if (IsDlgButtonChecked(IDC_WITH_SHADING) && m_worker.ShadingFlag()) {
        if (CScannerKorvo* scanner = Scanner()) {
            const CSumBuf& black = scanner->GetProfile(CScanner::Profile::Black);
            const CSumBuf& coefficient = scanner->GetProfile(CScanner::Profile::Shading);
            // A profile longer than the reference data keeps its values past their end.
            const std::size_t n = std::min({shown.GetSize(), black.GetSize(), coefficient.GetSize()});
            for (std::size_t i = 0; i < n; ++i)
                shown[i] = Shade(shown[i], black[i], coefficient[i]);
        }
    }
    ++m_shown;
    m_lastShown = shown;
    m_lastSettings = measured.settings;

    ui::GraphData graph{0, kGraphTop, {}};
    // Colour profiles hold three planes one after another. With 6000 values each plane has 2000,
    // and plane 1 is cut from 2000 to 4000; its two halves then feed the front and back
    // statistics. A single-plane profile gives one curve, with its halves labelled F and B.
    const std::size_t planes = measured.settings.channels == 3 ? 3 : 1;
    const std::size_t planeSize = shown.GetSize() / planes;
    std::string text[2];
    static constexpr char kColours[] = {'R', 'G', 'B'};
    for (std::size_t p = 0; p < planes; ++p) {
        CSumBuf plane, half[2];
        shown.Extract(plane, p * planeSize, (p + 1) * planeSize);
        graph.curves.emplace_back(plane.Values().begin(), plane.Values().end());
        plane.SplitHalves(half[0], half[1]);
        for (int s = 0; s < 2; ++s) {
            const char label = planes == 1 ? (s == 0 ? 'F' : 'B') : kColours[p];
            if (!text[s].empty())
                text[s] += '\n';
            text[s] += Stats(label, half[s]);
        }
    }
    Item(IDC_GRAPH).SetGraph(std::move(graph));
    SetDlgItemText(IDC_FRONT_STATS, text[0]);
    SetDlgItemText(IDC_BACK_STATS, text[1]);
}

void CMoniSnsDlg::ToggleShading()
{
    const bool on = IsDlgButtonChecked(IDC_WITH_SHADING) != 0;
    // Without usable coefficients the tick is taken back, so a ticked box means the correction was
    // available when it was chosen.
    if (on && !m_worker.ShadingFlag()) {
        ui::MessageBox(this, LocalText("No Shading Data."), " QmTool.exe", ui::MB_OK);
        CheckDlgButton(IDC_WITH_SHADING, 0);
        return;
    }
    // The coefficients fit one width and channel count, so both lists are locked while the
    // correction is shown.
    EnableItem(IDC_RESOLUTION, !on);
    EnableItem(IDC_COLOUR, !on);
}

// Works out the new position from the scroll code, then writes it to the bar, the scanner's
// working value and the text, in that order. Thumb codes use pos; the others start from the bar's
// present position.
void CMoniSnsDlg::OnScroll(int id, ui::ScrollCode code, int pos)
{
    const Bar* b = FindBar(id);
    if (!b)
        return;
    ui::CControl& bar = Item(id);
    int p = bar.Pos();
    switch (code) {
    case ui::ScrollCode::LineUp: p -= 1; break;
    case ui::ScrollCode::LineDown: p += 1; break;
    case ui::ScrollCode::PageUp: p -= std::max(1, (bar.Max() - bar.Min()) / 10); break;
    case ui::ScrollCode::PageDown: p += std::max(1, (bar.Max() - bar.Min()) / 10); break;
    case ui::ScrollCode::Top: p = bar.Min(); break;
    case ui::ScrollCode::Bottom: p = bar.Max(); break;
    case ui::ScrollCode::ThumbPosition:
    case ui::ScrollCode::ThumbTrack: p = pos; break;
    case ui::ScrollCode::EndScroll: return;
    }
    // The position is read back after it is set, so the record and the text get what the bar
    // really holds, for instance after a line step at the end of its range.
    bar.SetPos(p);
    p = bar.Pos();
    if (CScannerKorvo* scanner = Scanner()) {
        // Taken so that a measurement never reads a value half written.
        std::lock_guard measuring(m_worker.MeasurementLock());
        SetBarValue(*scanner, *b, p);
    }
    SetDlgItemInt(id + kValueTextOffset, p);
}

void CMoniSnsDlg::RefreshBars()
{
    CScannerKorvo* scanner = Scanner();
    if (!scanner)
        return;
    std::lock_guard measuring(m_worker.MeasurementLock());
    // The text is taken from the bar and not from v, so the two controls agree even if a stored
    // value lies outside the bar's range.
    for (const Bar& b : kBars) {
        const int v = BarValue(*scanner, b);
        Item(b.id).SetPos(v);
        SetDlgItemInt(b.id + kValueTextOffset, Item(b.id).Pos());
    }
}

void CMoniSnsDlg::LightAdjust()
{
    CScannerKorvo* scanner = Scanner();
    if (!scanner)
        return;
    // Filled only after both the lamp setup and the measurement succeed; a command error on the
    // way leaves it empty and the graph unchanged.
    std::optional<MonitorProfile> measured;
    {
        // Held across setup and measurement, so the worker cannot change the settings between
        // them. The scope ends before GetLed, which locks the same mutex.
        std::lock_guard measuring(m_worker.MeasurementLock());
        scanner->channels = m_settings.channels;
        scanner->SetResolution(m_settings.resolution, m_settings.resolution);
        scanner->scanMode = m_settings.scanMode;
        m_worker.SetShadingFlag(ShadingUsable(*scanner));
        IgnoreCmdError("the sensor monitor's lamp setup", [&] {
            scanner->AdjustLampAnapro();
            // The setup ends on its dark offset step; the measurement shown is the monitor's.
            scanner->scanMode = m_settings.scanMode;
            MonitorProfile p{{}, m_settings};
            scanner->MeasureForLamp(p.values);
            measured = std::move(p);
        });
    }
    if (measured)
        ShowProfile(*measured);
    GetLed();
}

void CMoniSnsDlg::MovePaper(std::uint8_t type)
{
    if (CScannerKorvo* scanner = Scanner())
        scanner->TryObjectPosition(type);
}

void CMoniSnsDlg::SetLed()
{
    CScannerKorvo* scanner = Scanner();
    if (!scanner)
        return;
    // Fills the Color blocks of the record in memory only; no command goes to the scanner here.
    std::lock_guard measuring(m_worker.MeasurementLock());
    CopyWorking(*scanner, CSetting::kGainColor, CSetting::kLedColor);
}

void CMoniSnsDlg::SaveToFlash()
{
    CScannerKorvo* scanner = Scanner();
    if (!scanner)
        return;
    // Carries the error out of the locked scope, so the worker is not held up while the message is
    // on screen.
    std::optional<CCmdError> failed;
    {
        std::lock_guard measuring(m_worker.MeasurementLock());
        // The copy has to precede WriteAdjustData, so that the Gray blocks already hold the
        // working values when the data is written.
        CopyWorking(*scanner, CSetting::kGainGray, CSetting::kLedGray);
        try {
            scanner->WriteAdjustData();
        } catch (const CCmdError& e) {
            failed = e;
        }
    }
    if (failed)
        ShowCommandError(*this, *failed);
}

void CMoniSnsDlg::GetLed()
{
    CScannerKorvo* scanner = Scanner();
    if (!scanner)
        return;
    {
        std::lock_guard measuring(m_worker.MeasurementLock());
        // A failed read leaves the record as it was; the bars then show that.
        IgnoreCmdError("reading the adjustment data", [&] { scanner->ReadAdjustData(); });
    }
    // Called after the lock is released, since RefreshBars takes it too.
    RefreshBars();
}

void CMoniSnsDlg::SaveToFile()
{
    CScannerKorvo* scanner = Scanner();
    if (!scanner)
        return;
    CSumBuf profile;
    {
        // The profile is measured before the file dialog opens, so the lock is not held while the
        // user picks a name. The lit mode set here does not disturb dark monitoring: the worker
        // sees the difference before its next measurement and puts its own mode back.
        std::lock_guard measuring(m_worker.MeasurementLock());
        scanner->scanMode = MonitorSettings::kModeLit;
        try {
            scanner->MeasureForLamp(profile);
        } catch (const CCmdError& e) {
            LogPrintf("Sensor monitor: the profile to save could not be measured: %s\n", e.what());
            return;
        }
    }
    ui::CFileDialog file(false, "txt", "", "Text file (.txt)|*.txt|All files (*.*)|*.*|");
    if (file.DoModal() != ui::IDOK)
        return;
    const std::filesystem::path path = file.GetPathName();
    const std::string name = Lower(path.filename().string());
    // These two names, in any letter case, select an interleaved layout with the thirds in reverse
    // order: values 0, 1 and 2 of the file are c[0], b[0] and a[0]. Other names keep the plane
    // order as measured.
    if (name == "cwhite.txt" || name == "cblack.txt") {
        CSumBuf a, b, c;
        profile.SplitThirds(a, b, c);
        CSumBuf mixed(a.GetSize() * 3);
        mixed.SetLineCount(profile.GetLineCount());
        for (std::size_t i = 0; i < a.GetSize(); ++i) {
            mixed[3 * i] = c[i];
            mixed[3 * i + 1] = b[i];
            mixed[3 * i + 2] = a[i];
        }
        profile = std::move(mixed);
    }
    const platform::WriteFileResult written = profile.SaveText(path);
    if (!written.Ok()) {
        LogPrintf("Sensor monitor: %s\n", written.Text(path).c_str());
        ui::MessageBox(this, written.Text(path), "", ui::MB_OK | ui::MB_ICONERROR);
    }
}

void CMoniSnsDlg::SaveLed()
{
    CScannerKorvo* scanner = Scanner();
    if (!scanner)
        return;
    std::string text;
    {
        // Only the formatting needs the record, so the file is written after the lock is released.
        std::lock_guard measuring(m_worker.MeasurementLock());
        text = ledvalues::Format(*scanner);
    }
    const std::filesystem::path path = ledvalues::DefaultPath();
    // Mode 0600 lets only the file's owner read and write it.
    const platform::WriteFileResult written = platform::WriteWholeFile(path, text, 0600);
    if (path.empty() || !written.Ok()) {
        const std::string why = path.empty() ? "no temporary folder for " + std::string(ledvalues::kFileName)
                                             : written.Text(path);
        LogPrintf("Sensor monitor: %s\n", why.c_str());
        ui::MessageBox(this, why, "", ui::MB_OK | ui::MB_ICONERROR);
    }
}

void CMoniSnsDlg::ReadLed()
{
    CScannerKorvo* scanner = Scanner();
    if (!scanner)
        return;
    const std::filesystem::path path = ledvalues::DefaultPath();
    std::string text;
    // A missing temporary folder is reported as ENOENT, so both failures share the message below.
    // Either way the record is left untouched.
    const int error = path.empty() ? ENOENT : platform::ReadRegularFile(path, text);
    if (error != 0) {
        const std::string why = "cannot read " + (path.empty() ? std::string(ledvalues::kFileName) : path.string()) +
                                ": " + std::strerror(error);
        LogPrintf("Sensor monitor: %s\n", why.c_str());
        ui::MessageBox(this, why, "", ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    {
        std::lock_guard measuring(m_worker.MeasurementLock());
        ledvalues::Apply(text, *scanner);
    }
    RefreshBars();
}

// Ends monitoring for good measure in a fixed order: the timer goes first so no further tick is
// handled, then Stop joins the thread, which has already left its loop. The message comes last,
// when the controls already show the new state.
void CMoniSnsDlg::ScannerLost(const CCmdError& error)
{
    KillTimer(kTimerId);
    m_worker.Stop();
    CheckDlgButton(IDC_MONITOR, 0);
    for (int id : {IDC_FRONT_STATS, IDC_BACK_STATS}) {
        SetDlgItemText(id, "");
        EnableItem(id, false);
    }
    EnableItem(IDC_GRAPH, false);
    EnableItem(IDC_MONITOR, false);
    ShowCommandError(*this, error);
}

void CMoniSnsDlg::OnDestroy()
{
    // The thread is joined here, before the window's controls go; the destructor's second Stop
    // then finds nothing to join.
    KillTimer(kTimerId);
    m_worker.Stop();
}
