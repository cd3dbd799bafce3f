#include "service/CheckDeviceDlg.h"

#include "Scanner/ScannerKorvo.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "cdb/ServiceData.h"
#include "link/CmdError.h"
#include "service/ServiceScanner.h"
#include "ui/Localise.h"
#include "ui/MessageBox.h"

#include <algorithm>
#include <cstring>

namespace {

// The core measures no widgets: the list's client width is its template width in
// characters at the dialog font's nominal character width.
constexpr int kNominalCharWidth = 6;

// How many bytes of the UTF-8 text fit into maxBytes without cutting a character in two.
std::size_t WholeCharacters(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text.size();
    std::size_t n = maxBytes;
    // Back over the continuation bytes of the character that would be cut.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

} // namespace

CCheckDeviceDlg::CCheckDeviceDlg(ui::CDialog* parent) : CDialog(kTemplateId, parent) {}

bool CCheckDeviceDlg::OnInitDialog()
{
    ui::LocaliseDialog(*this);

    ui::CControl& list = Item(IDC_MODULES);
    const int clientWidth = list.Layout().widthChars * kNominalCharWidth;
    list.InsertColumn(LocalText("Device"), clientWidth / 2);
    list.InsertColumn(LocalText("Version"), clientWidth - clientWidth / 2);

    FillModuleList();
    LoadSerialNumber();
    return true;
}

void CCheckDeviceDlg::FillModuleList()
{
    m_modules.clear();
    IgnoreCmdError("reading the firmware modules", [&] {
        CScannerKorvo& scanner = ServiceScanner();
        for (int i = 0; i < kMaxModules; ++i) {
            std::string name, version;
            if (!scanner.ReadFirmwareInfo(static_cast<std::uint16_t>(i), name, version))
                break;
            LogPrintf("DeviceName = %s\n", name.c_str());
            LogPrintf("Version = %s\n", version.c_str());
            m_modules.emplace_back(std::move(name), std::move(version));
        }
    });
    ui::CControl& list = Item(IDC_MODULES);
    list.DeleteAllItems();
    for (const auto& [name, version] : m_modules) {
        const int row = list.InsertItem(name);
        list.SetItemText(row, 1, version);
    }
}

void CCheckDeviceDlg::LoadSerialNumber()
{
    // A failed read leaves the field as it was.
    std::string serial;
    if (IgnoreCmdError("reading the serial number", [&] { serial = ServiceScanner().GetSerialNumber(); }))
        SetDlgItemText(IDC_SERIAL, serial);
}

void CCheckDeviceDlg::SetSerialNumber()
{
    // At most 15 bytes: the field's last byte always stays zero. A character that does not
    // fit whole is left out rather than stored as a broken byte.
    const std::string text = GetDlgItemText(IDC_SERIAL);
    std::uint8_t bytes[CServiceData::kSerialLength] = {};
    std::memcpy(bytes, text.data(), WholeCharacters(text, sizeof bytes - 1));

    if (const auto error = CatchCmdError([&] { ServiceScanner().SetSerialNumber(bytes); }))
        ShowCommandError(*this, *error);
    LoadSerialNumber();
}

bool CCheckDeviceDlg::OnCommand(int id, int code)
{
    if (code != ui::BN_CLICKED)
        return false;
    if (id == IDC_SET_SERIAL) {
        SetSerialNumber();
        return true;
    }
    if (id == IDC_CLOSE) {
        EndDialog(ui::IDCANCEL);
        return true;
    }
    return false;
}

bool CCheckDeviceDlg::PreTranslateKey(ui::Key key, int focusId)
{
    // Enter in the serial number field neither writes it nor closes the dialog.
    return key == ui::Key::Enter && focusId == IDC_SERIAL;
}
