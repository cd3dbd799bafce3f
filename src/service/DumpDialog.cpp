/*
 * Reads one block of scanner memory at a typed hexadecimal address and shows it as a formatted
 * dump. The block size and the start address come from the profile when the dialog opens, which
 * also triggers a first load, and both are written back when the window is destroyed.
 */
#include "service/DumpDialog.h"

#include "Scanner/ScannerKorvo.h"
#include "app/base/Log.h"
#include "cdb/MsgBuffer.h"
#include "link/CmdError.h"
#include "service/DumpSaveDlg.h"
#include "service/MemoryText.h"
#include "service/ServiceScanner.h"
#include "ui/Localise.h"

CDumpDialog::CDumpDialog(ui::CDialog* parent) : CDialog(kTemplateId, parent) {}

bool CDumpDialog::OnInitDialog()
{
    LoadLong(m_size, kSection, "Dump Memory Size", kDefaultSize);
    LoadString(m_startAddress, kSection, "Start Address", "");
    ui::LocaliseDialog(*this);
    SetDlgItemText(IDC_ADDRESS, m_startAddress.Get());
    Load();
    return true;
}

bool CDumpDialog::OnCommand(int id, int code)
{
    if (code != ui::BN_CLICKED && code != ui::ACCEL_COMMAND)
        return false;
    switch (id) {
    case IDC_LOAD: // also the default button: Enter in the address field loads
        Load();
        return true;
    case IDC_SAVE: {
        CDumpSaveDlg save(this);
        save.DoModal();
        return true;
    }
    case IDC_CLOSE:
        EndDialog(ui::IDCANCEL);
        return true;
    default:
        return false;
    }
}

void CDumpDialog::Load()
{
    const std::string text = GetDlgItemText(IDC_ADDRESS);
    const std::int32_t size = m_size.Get();
    const auto address = ParseHexAddress(text);
    // Both causes clear the dump so that no old block stands under a new address, but only an
    // unusable size is logged. The size comes from the profile, so it is checked before it sizes
    // the buffer.
    if (!address || size <= 0 || size > kMaxSize) {
        if (address)
            LogPrintf("Memory dump: \"Dump Memory Size\" %d is not a size one read can carry\n", size);
        SetDlgItemText(IDC_DUMP, "");
        return;
    }
    CMsgBuffer block(static_cast<std::size_t>(size));
    // A failed read leaves the display as it was; the log keeps the reason.
    if (!IgnoreCmdError("reading the memory dump", [&] { ServiceScanner().ReadMemory(*address, block); }))
        return;
    SetDlgItemText(IDC_DUMP, FormatDump({block.GetData(), block.GetSize()}));
    // Remembered only after a successful read, so a mistyped or unreadable address does not
    // replace the saved one.
    m_startAddress.Set(text);
}

void CDumpDialog::OnDestroy()
{
    if (!SaveLong(m_size) || !SaveString(m_startAddress))
        LogPrintf("Memory dump: its settings could not be written to the profile\n");
}
