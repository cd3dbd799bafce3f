/*
 * Polls the ultrasonic sensor until the judge decides or a stop is requested. DoCheck reads an
 * answer, keeps a copy for the display and passes the sonic and noise bytes to a CLevelJudge built
 * from the settings. The display timer draws from the copy through ShowLevels and sends no command
 * of its own. The mutex guards that copy, the only data the two paths share here.
 */
#include "inspect/PspUssCheckDlg.h"

#include "Scanner/ScannerKorvo.h"
#include "app/base/Log.h"
#include "cdb/MsgBuffer.h"
#include "inspect/CheckTick.h"
#include "inspect/InspectSettings.h"

#include <chrono>
#include <cstdio>

namespace {

// Offsets into an answer; all are below kAnswerSize, so the length tests before their use cover
// them.
constexpr std::size_t kSonicByte = 7, kNoiseByte = 8, kDetectByte = 42;
constexpr std::uint8_t kDetectedBit = 0x04, kByLevelBit = 0x08;
// Between two reads, through the project clock (see the sensor page).
constexpr std::chrono::milliseconds kPollPause(10);

} // namespace

CPspUssCheckDlg::CPspUssCheckDlg(CResultSet& results)
    : CCheckTemplatePropertyPage(kTemplateId, results), m_messenger(*this)
{
}

CLevelJudge::Limits CPspUssCheckDlg::ReadLimits(const CInspectSettings& s, bool group3)
{
    const std::string section = "USS Check";
    auto u = [&](const char* key, int def) { return static_cast<std::uint32_t>(s.GetInt(section, key, def)); };
    CLevelJudge::Limits l;
    l.passHoldMs = u("MonitoringTime", 2000);
    l.passSamples = u("ChataCount", 10);
    l.failMs = u("NgMonitoringTime", 5000);
    l.failSamples = u("NgChataCount", 50);
    l.sonicMin = s.GetInt(section, "Level.Min", 118);
    l.sonicMax = s.GetInt(section, "Level.Max", 138);
    l.noiseMin = s.GetInt(section, "Noise.Min", 0);
    // The third group tolerates twice the noise by default. Its sonic maximum is still read and
    // logged, although sonicMinOnly makes only the minimum count.
    l.noiseMax = s.GetInt(section, "Noise.Max", group3 ? 40 : 20);
    l.sonicMinOnly = group3;
    return l;
}

int CPspUssCheckDlg::DoCheck()
{
    WaitInterval();
    m_messenger.ShowStatusLines({"Ultra-sonic Sensor Check", "Checking sensor."});
    CScannerKorvo& scanner = InspectScanner();
    const CLevelJudge::Limits limits = ReadLimits(Settings(), scanner.IsModelGroup3());
    CLevelJudge judge(limits);
    while (!IsStopRequested()) {
        CMsgBuffer answer;
        scanner.ReadUssData(answer);
        if (answer.GetSize() < kAnswerSize) {
            // A short answer is no sample.
            if (!Pause(kPollPause))
                break;
            continue;
        }
        {
            // Held just for the copy, not during the scanner command, so the display never waits
            // for the scanner.
            std::lock_guard lk(m_copyLock);
            m_copy.assign(&answer[0], &answer[0] + answer.GetSize());
        }
        const int r = judge.Update(answer[kSonicByte], answer[kNoiseByte], CheckTick());
        if (r == 0) {
            m_messenger.ShowStatusLines({"Ultra-sonic Sensor Check", "Completed."});
            WaitInterval();
            return 0;
        }
        if (r < 0) {
            // The levels logged are those of the last sample, the one on which the judge gave up.
            LogPrintf("USS Check: never in range: sonic level %u (%d..%d), noise %u (%d..%d)\n",
                      static_cast<unsigned>(answer[kSonicByte]), limits.sonicMin, limits.sonicMax,
                      static_cast<unsigned>(answer[kNoiseByte]), limits.noiseMin, limits.noiseMax);
            return -1;
        }
        if (!Pause(kPollPause))
            break;
    }
    // A stop request counts as not passed, with the same result as a failure but without the log
    // line.
    return -1;
}

bool CPspUssCheckDlg::OnInitDialog()
{
    CCheckTemplatePropertyPage::OnInitDialog();
    for (int id : {IDC_SONIC_BAR, IDC_NOISE_BAR})
        Item(id).SetRange(0, 255);
    for (int id : {IDC_DETECT, IDC_BY_LEVEL})
        Item(id).SetPicture(kLampGrey);
    SetTimer(kDisplayTimer, kDisplayMs);
    return true;
}

void CPspUssCheckDlg::OnTimer(int id)
{
    if (id == kDisplayTimer)
        ShowLevels();
}

void CPspUssCheckDlg::SetHexText(int id, std::uint8_t value)
{
    // Room for two digits and the end mark, as a byte never needs more: 138 gives "8A".
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
    // The timer comes every 100 ms; writing only a changed text spares the control needless
    // redrawing.
    if (GetDlgItemText(id) != text)
        SetDlgItemText(id, text);
}

void CPspUssCheckDlg::ShowLevels()
{
    std::vector<std::uint8_t> copy;
    {
        std::lock_guard lk(m_copyLock);
        copy = m_copy;
    }
    // Until the first full answer the copy is empty, and the lamps stay grey as OnInitDialog set
    // them.
    if (copy.size() < kAnswerSize)
        return;
    Item(IDC_SONIC_BAR).SetPos(copy[kSonicByte]);
    SetHexText(IDC_SONIC_TEXT, copy[kSonicByte]);
    Item(IDC_NOISE_BAR).SetPos(copy[kNoiseByte]);
    SetHexText(IDC_NOISE_TEXT, copy[kNoiseByte]);
    // The two lamps are independent bits of one byte: 0x0C lights both, 0x04 only this one.
    Item(IDC_DETECT).SetPicture(copy[kDetectByte] & kDetectedBit ? kLampRed : kLampGrey);
    Item(IDC_BY_LEVEL).SetPicture(copy[kDetectByte] & kByLevelBit ? kLampRed : kLampGrey);
}
