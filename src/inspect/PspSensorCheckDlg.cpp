/*
 * Checks keys and sensors in two phases over the scanner's status word. DoCheck picks the bit mask
 * for the model group, then RunPhase polls the word through a hold detector, first inverted to
 * find every bit inactive, then as read to find each one active. The latest word and the bits
 * detected so far go into two atomics, which the display timer reads to draw the indicators while
 * the check runs. Both are cleared between the phases, so the marks start again.
 */
#include "inspect/PspSensorCheckDlg.h"

#include "Scanner/ScannerKorvo.h"
#include "app/base/Log.h"
#include "cdb/MsgBuffer.h"
#include "inspect/CheckTick.h"
#include "inspect/HoldDetector.h"

#include <array>
#include <chrono>

namespace {

// The indicators of the page: which bit each shows, its pictures (active / inactive), and
// the groups (bit 1: first, 2: second, 4: third) whose models have it. The mark beside an
// indicator has its id + 100, the label its id + 200.
struct Indicator {
    int id;
    int bit;
    int active;
    int inactive;
    unsigned groups;
    const char* name;
};

// A bit can mean different things: bit 31 is key 1, the red key or the start key, depending on the
// group. Groups are combined by adding, so 7 means all three.
constexpr std::array<Indicator, 11> kIndicators{{
    {1401, 31, 212, 213, 1, "key 1"},
    {1402, 30, 214, 215, 1, "key 2"},
    {1403, 29, 216, 211, 1, "key 3"},
    {1404, 31, 158, 157, 2, "red key"},
    {1405, 30, 137, 138, 2, "start key"},
    {1406, 29, 225, 226, 2, "power key"},
    {1407, 31, 137, 138, 4, "start key"},
    {1408, 26, 142, 141, 7, "door"},
    {1409, 25, 144, 139, 7, "registration sensor"},
    {1410, 24, 143, 140, 7, "feed sensor"},
    {1411, 10, 224, 223, 4, "flapper"},
}};

constexpr int kMarkOffset = 100;
constexpr int kLabelOffset = 200;

// Between two status reads: the scanner is asked again at once, but through the project
// clock, so a stop request or a test's virtual time is noticed between reads.
constexpr std::chrono::milliseconds kPollPause(10);

// Tests the groups in the same order as GroupOf, so that the indicators shown and the bits waited
// for belong to the same group.
unsigned GroupBit(const CScannerKorvo& s)
{
    if (s.IsModelGroup3())
        return 4;
    if (s.IsModelGroup2())
        return 2;
    if (s.IsModelGroup1())
        return 1;
    return 0;
}

} // namespace

CPspSensorCheckDlg::Group CPspSensorCheckDlg::GroupOf(bool group3, bool group2, bool group1)
{
    // The mask holds the bits kIndicators lists for the group: 0x87000400 is bits 31, 26, 25, 24
    // and 10. A bit added to the table must be added here too, or RunPhase does not wait for it.
    if (group3)
        return {0x87000400u, 1000};
    if (group2)
        return {0xE7000000u, 500};
    if (group1)
        return {0xE7000000u, 1000};
    return {0, 1000};
}

std::uint32_t CPspSensorCheckDlg::StatusWord(const std::uint8_t* bytes, std::size_t size)
{
    std::uint32_t w = 0;
    // The first byte always lands in bits 31 to 24, however short the answer: the two bytes 81 04
    // give 0x81040000. The size test also keeps a null pointer from being read when size is 0.
    for (std::size_t i = 0; i < 4; ++i)
        w = (w << 8) | (i < size ? bytes[i] : 0u);
    return w;
}

CPspSensorCheckDlg::CPspSensorCheckDlg(CResultSet& results)
    : CCheckTemplatePropertyPage(kTemplateId, results), m_messenger(*this)
{
}

std::uint32_t CPspSensorCheckDlg::ReadStatusWord()
{
    CMsgBuffer answer;
    InspectScanner().ReadPaperStatus(answer);
    return StatusWord(answer.GetSize() ? &answer[0] : nullptr, answer.GetSize());
}

bool CPspSensorCheckDlg::RunPhase(CHoldDetector& detector, std::uint32_t mask, bool inverted)
{
    std::uint32_t accumulated = 0;
    while (!IsStopRequested()) {
        const std::uint32_t word = ReadStatusWord();
        // Stored as read, not inverted, so the pictures show the real state in both phases.
        m_current.store(word);
        const std::uint32_t seen = detector.Update(inverted ? ~word : word, CheckTick());
        // Phase I asks for every bit inactive at once; phase II for each one active once.
        accumulated = inverted ? seen : accumulated | seen;
        m_detected.store(accumulated);
        if ((accumulated & mask) == mask)
            return true;
        if (!Pause(kPollPause))
            break;
    }
    // Name what was never seen, so the log says which signal held the unit back.
    for (const Indicator& ind : kIndicators) {
        const std::uint32_t bit = 1u << ind.bit;
        // The group test picks the right name where several indicators share the bit.
        if ((mask & bit) && !(accumulated & bit) && (ind.groups & GroupBit(InspectScanner())))
            LogPrintf("Sensor Check: %s never seen %s\n", ind.name, inverted ? "off" : "on");
    }
    return false;
}

int CPspSensorCheckDlg::DoCheck()
{
    WaitInterval();
    m_current.store(0);
    m_detected.store(0);
    CScannerKorvo& scanner = InspectScanner();
    const Group group = GroupOf(scanner.IsModelGroup3(), scanner.IsModelGroup2(), scanner.IsModelGroup1());
    m_messenger.ShowStatusLines({"Sensor Check I", "Do not touch keys. Remove paper. Close cover."});
    const CInspectSettings settings = Settings();
    // The setting wins over the group's default, which is 500 for the second group and 1000 for
    // the others.
    const auto hold = static_cast<std::uint32_t>(settings.GetInt(GetSection(), "MonitoringTime", group.monitoringTime));
    const auto samples = static_cast<std::uint32_t>(settings.GetInt(GetSection(), "ChataCount", 5));
    CHoldDetector detector(hold, samples);

    if (!RunPhase(detector, group.mask, true))
        return -1;
    m_messenger.ShowStatusLines({"Sensor Check I", "Completed."});
    // Recorded before phase II starts, so it stands even if that phase is stopped.
    SetItemResult("Sensor Off check", "OK");
    WaitInterval();
    m_current.store(0);
    m_detected.store(0);
    m_messenger.ShowStatusLines({"Sensor Check II", "Checking keys and sensors."});

    if (!RunPhase(detector, group.mask, false))
        return -1;
    m_messenger.ShowStatusLines({"Sensor Check II", "Completed."});
    SetItemResult("Sensor ON check", "OK");
    WaitInterval();
    m_current.store(0);
    m_detected.store(0);
    return 0;
}

bool CPspSensorCheckDlg::OnInitDialog()
{
    CCheckTemplatePropertyPage::OnInitDialog();
    unsigned groupBit = 0;
    // If the model cannot be read, groupBit stays 0: the indicators are hidden and the page still
    // opens.
    IgnoreCmdError("reading the model", [&] { groupBit = GroupBit(InspectScanner()); });
    for (const Indicator& ind : kIndicators) {
        const bool shown = (ind.groups & groupBit) != 0;
        for (int id : {ind.id, ind.id + kMarkOffset, ind.id + kLabelOffset})
            if (FindControl(id))
                ShowItem(id, shown);
    }
    m_initialised = true;
    ShowIndicators();
    SetTimer(kDisplayTimer, kDisplayMs);
    return true;
}

void CPspSensorCheckDlg::OnTimer(int id)
{
    if (id == kDisplayTimer && m_initialised)
        ShowIndicators();
}

void CPspSensorCheckDlg::ShowIndicators()
{
    const std::uint32_t current = m_current.load();
    const std::uint32_t detected = m_detected.load();
    for (const Indicator& ind : kIndicators) {
        const std::uint32_t bit = 1u << ind.bit;
        // The picture follows the signal as it is now; the mark below it follows what the running
        // phase has detected.
        if (ui::CControl* c = FindControl(ind.id))
            c->SetPicture(current & bit ? ind.active : ind.inactive);
        if (ui::CControl* c = FindControl(ind.id + kMarkOffset))
            c->SetPicture(detected & bit ? kPictureOK : kPictureNG);
    }
}
