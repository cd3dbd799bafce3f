#pragma once

#include "inspect/CheckProcStatusManager.h"
#include "inspect/CheckTemplatePropertyPage.h"

#include <atomic>
#include <cstdint>

// The sensor and key page: every key, paper sensor and cover switch of the model must first
// read inactive (phase I) and then each be seen active (phase II), each for long enough.
class CPspSensorCheckDlg : public CCheckTemplatePropertyPage {
public:
    static constexpr int kTemplateId = 217;
    static constexpr int kDisplayTimer = 100;
    static constexpr unsigned kDisplayMs = 100;

    // The monitored bits of a model group, with the default hold time.
    struct Group {
        std::uint32_t mask;
        int monitoringTime;
    };
    static Group GroupOf(bool group3, bool group2, bool group1);
    // The status word from the bytes of a paper-status answer (big-endian, missing bytes 0).
    static std::uint32_t StatusWord(const std::uint8_t* bytes, std::size_t size);

    explicit CPspSensorCheckDlg(CResultSet& results);

    std::string GetCheckName() const override { return "Sensor Check"; }
    bool IsAutoNext() const override { return true; }
    bool IsOkRecorded() const override { return true; }
    int DoCheck() override;

protected:
    bool OnInitDialog() override;
    void OnTimer(int id) override;

private:
    std::uint32_t ReadStatusWord();
    // Polls until the detector has seen every masked bit; false on a stop request.
    bool RunPhase(class CHoldDetector& detector, std::uint32_t mask, bool inverted);
    void ShowIndicators();

    CKeyDetectedStatusMessanger m_messenger;
    Group m_group{0, 1000};
    std::atomic<std::uint32_t> m_current{0};
    std::atomic<std::uint32_t> m_detected{0};
    bool m_initialised = false;
};
