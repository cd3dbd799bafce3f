#pragma once

#include "cdb/ZamArchive.h"
#include "tooldlg/ADConPoll.h"
#include "ui/Dialog.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// The A/D converter monitor (template 156): the sixteen bytes of the sensor status block,
// each the rounded mean of the last "&Average" readings, and the scanner's monitor mode
// ("DFD Adj"). The readings come from a poll thread, which is joined when the window goes.
class CADConDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 156;
    static constexpr int IDC_CHANNEL0 = 1090; // channel i: IDC_CHANNEL0 + i
    static constexpr int kChannels = 16;
    static constexpr int IDC_AVERAGE = 1037;
    static constexpr int IDC_AVERAGE_SPIN = 1039;
    static constexpr int IDC_DFD_ADJ = 1118;
    static constexpr int IDC_GRAPH = 1119;
    static constexpr int IDC_CLOSE = 8;
    static constexpr int kMaxCount = 30;
    // The channels the graph draws: the tray sensor and the paper / double-feed receiver.
    static constexpr int kGraphChannels[] = {2, 3};
    static constexpr std::size_t kGraphPoints = 100;
    static constexpr unsigned kPollMessage = ui::WM_APP + 0x156;

    explicit CADConDlg(ui::CDialog* parent = nullptr);
    ~CADConDlg() override;

    int Count() const { return m_count.Get(); }
    bool MonitorMode() const { return m_monitorMode != 0; }
    // The readings kept for the mean, oldest first.
    const std::vector<std::uint8_t>& History() const { return m_history; }
    // Readings taken since the dialog opened.
    long long Readings() const { return m_readings; }

    // One reading as the poll delivers it: kept, then the means shown.
    void AddReading(const CADConPoll::Reading& reading);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    ui::LResult OnMessage(unsigned msg, ui::WParam, ui::LParam) override;
    void OnClose() override { EndDialog(ui::IDCANCEL); }
    void OnDestroy() override;

private:
    void ShowMeans();
    void ToggleMonitorMode();
    void ScannerLost(const CCmdError& error);

    std::string m_section;
    CZamArchiveLong m_count;
    std::vector<std::uint8_t> m_history;
    std::array<std::deque<double>, std::size(kGraphChannels)> m_graph;
    int m_monitorMode = 0;
    long long m_readings = 0;
    CADConPoll m_poll;
};
