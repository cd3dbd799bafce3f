#pragma once

#include "cdb/ZamArchive.h"
#include "firmware/FirmwareLoad.h"
#include "ui/Dialog.h"

#include <memory>
#include <string>

// Replaces the scanner's firmware with an image file (template 146, "Firm Load"): asks for
// the file, reads and checks it whole, switches the scanner to its boot program, and shows
// the writing and comparing of the blocks in two progress bars. Ends with OK after a
// verified load (then, with Auto Reset, restarts the scanner and waits for it), with Cancel
// otherwise. It cannot be closed while the load runs.
class CFirmLoadDialog : public ui::CDialog {
public:
    static constexpr int kTemplateId = 146;
    static constexpr int IDC_AUTO_RESET = 1002;
    static constexpr int IDC_WRITE_STAGE = 1043;
    static constexpr int IDC_WRITE_COUNT = 1042;
    static constexpr int IDC_WRITE_PROGRESS = 1041;
    static constexpr int IDC_COMPARE_STAGE = 1044;
    static constexpr int IDC_COMPARE_COUNT = 1045;
    static constexpr int IDC_COMPARE_PROGRESS = 1046;
    static constexpr int kDisplayTimer = 0;
    static constexpr unsigned kDisplayMs = 100;
    static constexpr const char* kFilter = "MOT File(*.MOT)|*.mot|All Files(*.*)|*.*||";

    explicit CFirmLoadDialog(ui::CDialog* parent = nullptr);
    ~CFirmLoadDialog() override;

    // 1 after a complete and verified load.
    int WriterResult() const { return m_writerResult; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnTimer(int id) override;
    void OnDestroy() override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override { OnCancel(); }

private:
    // Ends the dialog with Cancel after showing why the load did not start.
    void Refuse(const std::string& text, const std::string& caption = "");
    void ShowDisplayMessages();
    void Finish();

    std::string m_section;
    CZamArchiveLong m_autoReset;
    CZamArchiveString m_lastFile;
    std::unique_ptr<CFirmwareLoad> m_load;
    bool m_busy = false;    // the worker has not been joined yet
    bool m_running = false; // progress messages are still expected
    long long m_writePos = 0;
    long long m_comparePos = 0;
    long long m_total = 0;
    int m_writerResult = 0;
};
