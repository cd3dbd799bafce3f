/*
 * Shows paper sensors and keys as pictures driven by single bits of a polled status word, and lets
 * the user run two motors and switch the LEDs by hand. The poll announces its results by posting a
 * message, and a display timer repaints from the latest sample as well; both paths end in
 * ShowSample. Initialisation picks the indicators for the model and puts motors, LEDs and controls
 * into matching start states before the poll starts. Once the scanner is lost, the display stays
 * frozen with its indicators inactive.
 */
#include "service/DCONCheckDlg.h"

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "service/AnalogDlg.h"
#include "service/FeedSensorAdjustmentDlg.h"
#include "service/ServiceScanner.h"
#include "ui/Localise.h"

#include <array>

namespace {

using Indicator = CDCONCheckDlg::Indicator;

// Every model: door, registration sensor, feed sensor.
const std::vector<Indicator> kCommon = {
    {CDCONCheckDlg::IDC_DOOR, 26, 142, 141},
    {CDCONCheckDlg::IDC_REGIST_SENSOR, 25, 144, 139},
    {CDCONCheckDlg::IDC_FEED_SENSOR, 24, 143, 140},
};

// What one model group adds to the common indicators. A control may be in shown without being an
// indicator, as the feed adjustment button is, but an indicator that starts hidden has to be in
// both lists to be seen.
struct ModelGroup {
    std::vector<int> shown; // controls shown and enabled at initialisation
    std::vector<Indicator> indicators;
};

const ModelGroup kGroup3 = {
    {CDCONCheckDlg::IDC_FEED_ADJ_LABEL, CDCONCheckDlg::IDC_FEED_ADJ, CDCONCheckDlg::IDC_START_KEY,
     CDCONCheckDlg::IDC_FLAPPER},
    {{CDCONCheckDlg::IDC_START_KEY, 31, 137, 138}, {CDCONCheckDlg::IDC_FLAPPER, 10, 224, 223}},
};
// A bit has no fixed meaning across groups: bit 31 is the red key here and the start key in
// kGroup3. Indicators of two groups must therefore not be combined.
const ModelGroup kGroup2 = {
    {CDCONCheckDlg::IDC_START_KEY, CDCONCheckDlg::IDC_RED_KEY, CDCONCheckDlg::IDC_POWER_KEY,
     CDCONCheckDlg::IDC_FEED_DIRECTION},
    {{CDCONCheckDlg::IDC_RED_KEY, 31, 158, 157},
     {CDCONCheckDlg::IDC_START_KEY, 30, 137, 138},
     {CDCONCheckDlg::IDC_POWER_KEY, 29, 225, 226}},
};
const ModelGroup kGroup1 = {
    {CDCONCheckDlg::IDC_KEY1, CDCONCheckDlg::IDC_KEY2, CDCONCheckDlg::IDC_KEY3, CDCONCheckDlg::IDC_FEED_DIRECTION},
    {{CDCONCheckDlg::IDC_KEY1, 31, 212, 213},
     {CDCONCheckDlg::IDC_KEY2, 30, 214, 215},
     {CDCONCheckDlg::IDC_KEY3, 29, 216, 211}},
};

// The model's group, tested in this order; none when no scanner or no group holds.
const ModelGroup* GroupOf(const CScannerKorvo* scanner)
{
    if (!scanner)
        return nullptr;
    if (scanner->IsModelGroup3())
        return &kGroup3;
    if (scanner->IsModelGroup2())
        return &kGroup2;
    if (scanner->IsModelGroup1())
        return &kGroup1;
    return nullptr;
}

// The two arrays run in parallel: the combo box is filled from the texts and its selected index
// picks the speed, so both need the same order and length.
constexpr std::array<std::uint32_t, 5> kSpeeds = {100, 200, 300, 400, 600};
constexpr std::array<const char*, 5> kSpeedTexts = {"100", "200", "300", "400", "600"};

} // namespace

// The callback only posts a message; samples are fetched and controls painted later, in OnMessage.
// m_poll is the last member declared, so everything else is constructed before it.
CDCONCheckDlg::CDCONCheckDlg(ui::CDialog* parent)
    : CDialog(kTemplateId, parent), m_poll("Dcon check", CServicePoll::ScannerRead(&CScanner::ReadPaperStatus), [this] { PostMessage(kPollMessage); })
{
}

// The poll posts to this window; it must have ended before the members go.
CDCONCheckDlg::~CDCONCheckDlg() { m_poll.Stop(); }

// Packs the bytes from the top down, so a short reading keeps its bit positions: the single byte
// 0x04 gives 0x04000000, which is bit 26, the door. Bytes after the fourth are ignored.
std::uint32_t CDCONCheckDlg::StatusWord(const std::vector<std::uint8_t>& bytes)
{
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < 4; ++i)
        w = (w << 8) | (i < bytes.size() ? bytes[i] : 0u);
    return w;
}

bool CDCONCheckDlg::OnInitDialog()
{
    ui::LocaliseDialog(*this);
    SetTimer(kDisplayTimer, kDisplayPeriodMs);
    ShowModelControls();

    // All LEDs dark: neither side takes part until its switch is on.
    m_led.front = 0;
    CheckDlgButton(IDC_LED_FRONT, 0);
    m_led.back = 0;
    CheckDlgButton(IDC_LED_BACK, 0);
    // One call sends the whole LED state, after both sides have been cleared.
    m_led.SendLighting();

    FillCombos();
    // These values match entry 0 of every combo box filled above (100, Gray, Forward), so the
    // first Start does what the dialog shows.
    for (CMotor* motor : {static_cast<CMotor*>(&m_mainMotor), static_cast<CMotor*>(&m_pickMotor)}) {
        motor->speed = kSpeeds[0];
        motor->SetGray();
        motor->SetForward();
    }
    m_poll.Start();
    return true;
}

void CDCONCheckDlg::ShowModelControls()
{
    // Rebuilt from empty, with the group's indicators first and the common ones after. With no
    // scanner or no matching group, only the door and the two sensors are left.
    m_indicators.clear();
    const ModelGroup* group = GroupOf(GetAppScanner());
    if (group) {
        for (int id : group->shown) {
            ShowItem(id, true);
            EnableItem(id, true);
        }
        m_indicators = group->indicators;
    }
    m_indicators.insert(m_indicators.end(), kCommon.begin(), kCommon.end());
}

void CDCONCheckDlg::FillCombos()
{
    for (int id : {IDC_MAIN_SPEED, IDC_FEED_SPEED}) {
        ui::CControl& c = Item(id);
        c.ResetContent();
        for (const char* text : kSpeedTexts)
            c.AddString(text);
        c.SetCurSel(0);
    }
    for (int id : {IDC_MAIN_PROFILE, IDC_FEED_PROFILE}) {
        ui::CControl& c = Item(id);
        c.ResetContent();
        c.AddString("Gray");
        c.AddString("Color");
        c.SetCurSel(0);
    }
    for (int id : {IDC_MAIN_DIRECTION, IDC_FEED_DIRECTION}) {
        ui::CControl& c = Item(id);
        c.ResetContent();
        c.AddString("Forward");
        c.AddString("Reverse");
        c.SetCurSel(0);
    }
}

void CDCONCheckDlg::ShowIndicators(std::uint32_t word)
{
    // With the word 0x04000000, shifting by 26 leaves 1 and the door gets picture 142; the
    // registration sensor's bit 25 is 0, so it gets picture 139.
    for (const Indicator& i : m_indicators)
        Item(i.id).SetPicture((word >> i.bit) & 1u ? i.active : i.inactive);
}

void CDCONCheckDlg::OnTimer(int id)
{
    if (id == kDisplayTimer)
        ShowLatest();
}

ui::LResult CDCONCheckDlg::OnMessage(unsigned msg, ui::WParam, ui::LParam)
{
    if (msg != kPollMessage)
        return 0;
    // A loss is looked at before the samples, so readings still waiting are not painted once the
    // scanner is gone.
    if (auto loss = m_poll.TakeLoss()) {
        ScannerLost(*loss);
    } else {
        // A new reading shows at once, not only at the next tick.
        const std::vector<CServicePoll::Sample> samples = m_poll.TakeSamples();
        // Several samples may have gathered since the last message; only the newest is shown.
        if (!samples.empty())
            ShowSample(samples.back());
    }
    return 1;
}

void CDCONCheckDlg::ShowLatest() { ShowSample(m_poll.Latest()); }

void CDCONCheckDlg::ShowSample(const CServicePoll::Sample& s)
{
    // Keeps a later tick or message from painting an old sample over the inactive display that
    // ScannerLost left.
    if (m_lost)
        return;
    // A failed read shows every indicator inactive.
    ShowIndicators(s.bytes ? StatusWord(*s.bytes) : 0);
}

void CDCONCheckDlg::ScannerLost(const CCmdError& error)
{
    // Set before anything else here, so the display is already locked when the error is shown at
    // the end.
    m_lost = true;
    KillTimer(kDisplayTimer);
    ShowIndicators(0);
    for (const Indicator& i : m_indicators)
        EnableItem(i.id, false);
    ShowCommandError(*this, error);
}

bool CDCONCheckDlg::OnCommand(int id, int code)
{
    // Combo boxes act on a confirmed selection, not on each entry passed over while the list is
    // open.
    if (code == ui::CBN_SELENDOK) {
        switch (id) {
        case IDC_MAIN_SPEED:
        case IDC_MAIN_PROFILE:
        case IDC_MAIN_DIRECTION:
            ApplySelection(m_mainMotor, id);
            return true;
        case IDC_FEED_SPEED:
        case IDC_FEED_PROFILE:
        case IDC_FEED_DIRECTION:
            ApplySelection(m_pickMotor, id);
            return true;
        default:
            return false;
        }
    }
    if (code != ui::BN_CLICKED)
        return false;
    switch (id) {
    case IDC_MAIN_START:
        ToggleMotor(m_mainMotor, IDC_MAIN_START, "&Start", "&Stop");
        return true;
    case IDC_FEED_START:
        ToggleMotor(m_pickMotor, IDC_FEED_START, "S&tart", "S&top");
        return true;
    case IDC_LED_R:
        ToggleLed(m_led.led1, id);
        return true;
    case IDC_LED_G:
        ToggleLed(m_led.led2, id);
        return true;
    case IDC_LED_B:
        ToggleLed(m_led.led3, id);
        return true;
    case IDC_LED_FRONT:
        ToggleLed(m_led.front, id);
        return true;
    case IDC_LED_BACK:
        ToggleLed(m_led.back, id);
        return true;
    case IDC_USS: {
        // The monitor runs modally on top of this dialog; neither the poll nor a running motor is
        // stopped for it.
        CAnalogDlg monitor(this);
        monitor.DoModal();
        return true;
    }
    case IDC_FEED_ADJ: {
        CFeedSensorAdjustmentDlg reference(this);
        reference.DoModal();
        return true;
    }
    case ui::IDOK:
    case ui::IDCANCEL:
    case IDC_CLOSE:
        EndDialog(ui::IDCANCEL);
        return true;
    default:
        return false;
    }
}

void CDCONCheckDlg::ToggleMotor(CMotor& motor, int buttonId, const char* startText, const char* stopText)
{
    // The button names the next action.
    if (motor.running) {
        SetDlgItemText(buttonId, LocalText(startText));
        motor.Stop();
    } else {
        SetDlgItemText(buttonId, LocalText(stopText));
        motor.Start();
    }
}

void CDCONCheckDlg::ApplySelection(CMotor& motor, int comboId)
{
    // The motor takes a new setting only with its run command: a running one is restarted.
    const bool wasRunning = motor.running != 0;
    // Stopping comes before the change and starting after it. If index 3 is chosen while the motor
    // runs at 100, it stops, takes speed 400 and starts again; an idle motor just keeps 400 for
    // its next start.
    if (wasRunning)
        motor.Stop();
    const int sel = Item(comboId).CurSel();
    switch (comboId) {
    case IDC_MAIN_SPEED:
    case IDC_FEED_SPEED:
        // No selection, or an index past the table, falls back to 100, and the combo box is set to
        // match.
        if (sel < 0 || sel >= static_cast<int>(kSpeeds.size())) {
            motor.speed = kSpeeds[0];
            Item(comboId).SetCurSel(0);
        } else {
            motor.speed = kSpeeds[static_cast<std::size_t>(sel)];
        }
        break;
    case IDC_MAIN_PROFILE:
    case IDC_FEED_PROFILE:
        // Without a valid selection the profile stays as it was; the direction below is handled
        // the same way.
        if (sel == 0)
            motor.SetGray();
        else if (sel == 1)
            motor.SetColor();
        break;
    default:
        if (sel == 0)
            motor.SetForward();
        else if (sel == 1)
            motor.SetReverse();
        break;
    }
    if (wasRunning)
        motor.Start();
}

void CDCONCheckDlg::ToggleLed(std::int32_t& field, int checkId)
{
    // The check box is set from the field, so the field is the real state and the box follows it.
    // Each toggle sends all the LED settings again, not just the changed one.
    field = field ? 0 : 1;
    CheckDlgButton(checkId, field);
    m_led.SendLighting();
}

void CDCONCheckDlg::OnDestroy()
{
    // The poll ends before the event records are read, so its status reads do not run alongside
    // them.
    m_poll.Stop();
    KillTimer(kDisplayTimer);
    // The scanner's event records of the session are read off (at most 100, errors dropped).
    if (CScannerKorvo* scanner = GetAppScanner())
        scanner->FlushEventRecords();
}
