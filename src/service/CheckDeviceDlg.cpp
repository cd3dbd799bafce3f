/*
 * Lists the scanner's firmware modules with their versions and lets the serial number be read and
 * written. Opening the dialog fills the list and then the serial field; the Set button sends the
 * field's text and reads the number back. Failed reads are passed over without a message box,
 * whereas a failed write is shown to the user.
 */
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

} // namespace

CCheckDeviceDlg::CCheckDeviceDlg(ui::CDialog* parent) : CDialog(kTemplateId, parent) {}

bool CCheckDeviceDlg::OnInitDialog()
{
    ui::LocaliseDialog(*this);

    ui::CControl& list = Item(IDC_MODULES);
    const int clientWidth = list.Layout().widthChars * kNominalCharWidth;
    list.InsertColumn(LocalText("Device"), clientWidth / 2);
    // The second column takes the remainder, so the two together fill the client width: 30
    // characters give 180, split 90 and 90.
    list.InsertColumn(LocalText("Version"), clientWidth - clientWidth / 2);

    FillModuleList();
    LoadSerialNumber();
    return true;
}

void CCheckDeviceDlg::FillModuleList()
{
    m_modules.clear();
    // A command error ends the reading but keeps the modules already collected, and the list below
    // is filled with those.
    IgnoreCmdError("reading the firmware modules", [&] {
        CScannerKorvo& scanner = ServiceScanner();
        for (int i = 0; i < kMaxModules; ++i) {
            std::string name, version;
            // A false return ends the list; the indexes asked for run from 0 to 99 at most.
            if (!scanner.ReadFirmwareInfo(static_cast<std::uint16_t>(i), name, version))
                break;
            // Logged before the moves below, which leave both strings with unspecified contents.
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
    std::uint8_t bytes[CServiceData::kSerialLength];
    SerialNumberBytes(GetDlgItemText(IDC_SERIAL), bytes);

    if (const auto error = CatchCmdError([&] { ServiceScanner().SetSerialNumber(bytes); }))
        ShowCommandError(*this, *error);
    // Runs after a failed write too, so the field returns to the number the scanner holds; if this
    // read also fails, the typed text stays.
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
