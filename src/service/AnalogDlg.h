#pragma once

#include "service/AnalogUSSExDlg.h"
#include "service/ServicePoll.h"
#include "ui/Dialog.h"

#include <cstdint>
#include <vector>

// The ultrasonic sensor monitor (template 183): polls the scanner's ultrasonic block every
// 100 ms on a thread of its own and hands each block to the page chosen in the list, which
// covers the frame. The poll is joined when the window goes.
class CAnalogDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 183;
    static constexpr int IDC_PAGES = 1234;
    static constexpr int IDC_PAGE_FRAME = 1233;
    static constexpr int IDC_CLOSE = 8;
    static constexpr unsigned kPollMessage = ui::WM_APP;

    explicit CAnalogDlg(ui::CDialog* parent = nullptr);
    ~CAnalogDlg() override;

    CAnalogUSSExDlg& UssPage() { return m_ussPage; }
    const CAnalogPage* ShownPage() const { return m_shown; }
    // Poll samples taken since the dialog opened.
    std::uint64_t Samples() const { return m_poll.Latest().number; }
    bool Polling() const { return m_poll.Running(); }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    ui::LResult OnMessage(unsigned msg, ui::WParam, ui::LParam) override;
    void OnDestroy() override;

private:
    void SelectPage();
    void ScannerLost(const CCmdError& error);

    CAnalogUSSExDlg m_ussPage;
    std::vector<CAnalogPage*> m_pages; // by list item
    CAnalogPage* m_shown = nullptr;
    CServicePoll m_poll;
};
