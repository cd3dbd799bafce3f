/*
 * Shows a live, smoothed view of the sensor bytes and can switch the scanner's monitor mode. The
 * poll thread stores readings and only posts kPollMessage; OnMessage then takes them on the
 * dialog's thread, so history, graph and fields need no lock. AddReading trims the history to the
 * chosen count and ShowMeans redraws from it.
 */
#include "tooldlg/ADConDlg.h"

#include "Scanner/ScannerKorvo.h"
#include "app/base/Log.h"
#include "service/ServiceScanner.h"
#include "ui/Localise.h"
#include "ui/MessageBox.h"

#include <cstdio>

CADConDlg::CADConDlg(ui::CDialog* parent)
    : CDialog(kTemplateId, parent), m_poll([this] { PostMessage(kPollMessage); })
{
}

// The poll posts to this window; it must have ended before the members go.
CADConDlg::~CADConDlg() { m_poll.Stop(); }

bool CADConDlg::OnInitDialog()
{
    // Read before LocaliseDialog can translate the caption, so the profile section does not change
    // with the language.
    m_section = Caption();
    ui::LocaliseDialog(*this);
    LoadLong(m_count, m_section, "Chata Count", 1);
    // A stored count outside 1 to 30 would keep no reading (or more than the edit allows).
    if (m_count.Get() < 1 || m_count.Get() > kMaxCount)
        m_count.Set(m_count.Get() < 1 ? 1 : kMaxCount);
    Item(IDC_AVERAGE_SPIN).SetRange(1, kMaxCount);
    SetDlgItemInt(IDC_AVERAGE, m_count.Get());
    m_poll.Start();
    return true;
}

bool CADConDlg::OnCommand(int id, int code)
{
    if (id == IDC_AVERAGE) {
        bool ok = false;
        const long long n = GetDlgItemInt(IDC_AVERAGE, &ok);
        // EN_UPDATE comes before EN_CHANGE: the first puts the last good count back over a bad
        // entry, the second stores a good one. The count put back is itself within 1 to 30, so it
        // passes this test.
        if (code == ui::EN_UPDATE) {
            if (!ok || n <= 0 || n > kMaxCount)
                SetDlgItemInt(IDC_AVERAGE, m_count.Get());
            return true;
        }
        if (code == ui::EN_CHANGE) {
            if (ok && n > 0 && n <= kMaxCount)
                m_count.Set(static_cast<std::int32_t>(n));
            return true;
        }
        return false;
    }
    if (code != ui::BN_CLICKED)
        return false;
    if (id == IDC_DFD_ADJ) {
        ToggleMonitorMode();
        return true;
    }
    if (id == IDC_CLOSE) {
        EndDialog(ui::IDCANCEL);
        return true;
    }
    return false;
}

ui::LResult CADConDlg::OnMessage(unsigned msg, ui::WParam, ui::LParam)
{
    if (msg != kPollMessage)
        return 0;
    // Readings go first, since ScannerLost blanks the fields and a later reading would fill them
    // again.
    for (const CADConPoll::Reading& r : m_poll.TakeReadings())
        AddReading(r);
    if (auto loss = m_poll.TakeLoss())
        ScannerLost(*loss);
    return 1;
}

void CADConDlg::AddReading(const CADConPoll::Reading& reading)
{
    ++m_readings;
    m_history.insert(m_history.end(), reading.begin(), reading.end());
    // With a count of 3, 48 bytes are kept: a fourth reading makes 64 and the oldest 16 go. After
    // the count is lowered, several readings go at once.
    const long long excess =
        static_cast<long long>(m_history.size()) - static_cast<long long>(m_count.Get()) * kChannels;
    if (excess > 0)
        m_history.erase(m_history.begin(), m_history.begin() + excess);
    ShowMeans();
}

void CADConDlg::ShowMeans()
{
    const std::size_t k = m_history.size() / kChannels;
    if (k == 0)
        return;
    std::array<unsigned, kChannels> mean{};
    for (int i = 0; i < kChannels; ++i) {
        unsigned sum = 0;
        for (std::size_t r = 0; r < k; ++r)
            sum += m_history[r * kChannels + static_cast<std::size_t>(i)];
        // Adding k / 2 rounds to nearest: three readings with sum 11 give (11 + 1) / 3 = 4.
        mean[static_cast<std::size_t>(i)] = static_cast<unsigned>((sum + k / 2) / k);
        char text[8];
        std::snprintf(text, sizeof text, "%02Xh", mean[static_cast<std::size_t>(i)]);
        // Unchanged text is not written again, which avoids needless repainting.
        if (GetDlgItemText(IDC_CHANNEL0 + i) != text)
            SetDlgItemText(IDC_CHANNEL0 + i, text);
    }
    ui::GraphData graph;
    for (std::size_t c = 0; c < m_graph.size(); ++c) {
        m_graph[c].push_back(mean[static_cast<std::size_t>(kGraphChannels[c])]);
        if (m_graph[c].size() > kGraphPoints)
            m_graph[c].pop_front();
        graph.curves.emplace_back(m_graph[c].begin(), m_graph[c].end());
    }
    Item(IDC_GRAPH).SetGraph(std::move(graph));
}

void CADConDlg::ToggleMonitorMode()
{
    const int wanted = m_monitorMode ^ 1;
    const bool done = IgnoreCmdError("switching the monitor mode", [&] { ServiceScanner().SetMonitorMode(wanted != 0); });
    if (done)
        m_monitorMode = wanted;
    // The button shows the scanner's mode, whatever the click did to it.
    CheckDlgButton(IDC_DFD_ADJ, m_monitorMode);
}

void CADConDlg::ScannerLost(const CCmdError& error)
{
    for (int i = 0; i < kChannels; ++i) {
        SetDlgItemText(IDC_CHANNEL0 + i, "");
        EnableItem(IDC_CHANNEL0 + i, false);
    }
    EnableItem(IDC_GRAPH, false);
    EnableItem(IDC_DFD_ADJ, false);
    ShowCommandError(*this, error);
}

void CADConDlg::OnDestroy()
{
    // Ends the polling before the remaining clean-up; monitor mode is then switched off so it does
    // not outlast the window.
    m_poll.Stop();
    if (!SaveLong(m_count))
        LogPrintf("The A/D converter monitor's average count could not be stored in the profile\n");
    if (m_monitorMode != 0)
        IgnoreCmdError("switching the monitor mode off", [] { ServiceScanner().SetMonitorMode(false); });
}
