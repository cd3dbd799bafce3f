#pragma once

#include "cdb/ZamArchive.h"
#include "ui/Dialog.h"

// A block of the scanner's memory at a typed address, shown as rows of hexadecimal bytes
// (template 143). The window is resizable and the dump text follows it. "&Save" opens the
// range dialog that writes an address range into a file.
class CDumpDialog : public ui::CDialog {
public:
    static constexpr int kTemplateId = 143;
    explicit CDumpDialog(ui::CDialog* parent = nullptr);

    static constexpr int IDC_ADDRESS = 1067, IDC_LOAD = 1064, IDC_SAVE = 1065, IDC_CLOSE = 1052, IDC_DUMP = 1066;
    static constexpr const char* kSection = "DumpDialog";
    static constexpr int kDefaultSize = 256;
    // A memory read carries a 24-bit length.
    static constexpr int kMaxSize = 0xFFFFFF;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnDestroy() override;

private:
    void Load();

    CZamArchiveLong m_size;
    CZamArchiveString m_startAddress;
};
