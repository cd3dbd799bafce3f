/*
 * Reads and writes single values of scanner memory through a table of rows. OnCommand finds the
 * row whose button was pressed and hands its index to Read or Write, which parse the fields, reach
 * the scanner inside CatchCmdError and report a failure in a message. The same index selects the
 * row's stored address and its last value read. Addresses go to the profile only in OnOK.
 */
#include "service/HardwareDlg.h"

#include "Scanner/ScannerKorvo.h"
#include "app/base/Log.h"
#include "link/CmdError.h"
#include "service/DumpDialog.h"
#include "service/MemoryText.h"
#include "service/ServiceScanner.h"
#include "ui/Localise.h"
#include "ui/MessageBox.h"

#include <cstdio>

// A row's index also picks its element in m_addresses and m_lastRead, so all three arrays need the
// same length. The last column is the profile key: changing it leaves an address saved under the
// old key unread.
const std::array<CHardwareDlg::Row, 9> CHardwareDlg::kRows = {{
    {1026, 1027, 1028, 1029, 1, "Address BYTE(0)"},
    {1030, 1031, 1032, 1033, 2, "Address WORD(1)"},
    {1050, 1051, 1052, 1053, 2, "Address WORD(2)"},
    {1054, 1055, 1056, 1057, 2, "Address WORD(3)"},
    {1058, 1059, 1060, 1061, 2, "Address WORD(4)"},
    {1034, 1035, 1036, 1037, 4, "Address DWORD(1)"},
    {1038, 1039, 1040, 1041, 4, "Address DWORD(2)"},
    {1042, 1043, 1044, 1045, 4, "Address DWORD(3)"},
    {1046, 1047, 1048, 1049, 4, "Address DWORD(4)"},
}};

namespace {

// The value as the row shows it: upper-case digits, two per byte.
std::string RowHex(std::uint32_t value, int bytes)
{
    char buf[9];
    // The width follows the row: the value 10 shows as 0A for one byte, 000A for a word and
    // 0000000A for a long, which just fits the buffer with its terminator.
    std::snprintf(buf, sizeof buf, "%0*X", bytes * 2, value);
    return buf;
}

void InvalidParam(ui::CDialog& owner)
{
    ui::MessageBox(&owner, "Invalid param", ui::ApplicationName(), ui::MB_OK);
}

} // namespace

CHardwareDlg::CHardwareDlg(ui::CDialog* parent) : CDialog(kTemplateId, parent) {}

bool CHardwareDlg::OnInitDialog()
{
    // The section is the caption before localisation.
    m_section = Caption();
    ui::LocaliseDialog(*this);
    // OnOK later passes SaveString nothing but the archive object, so section and key have to be
    // given here.
    for (std::size_t i = 0; i < kRows.size(); ++i)
        SetDlgItemText(kRows[i].address, LoadString(m_addresses[i], m_section, kRows[i].key, ""));
    return true;
}

bool CHardwareDlg::OnCommand(int id, int code)
{
    if (code != ui::BN_CLICKED && code != ui::ACCEL_COMMAND)
        return false;
    if (id == IDC_MEMORY) {
        CDumpDialog dump(this);
        dump.DoModal();
        return true;
    }
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (id == kRows[i].read) {
            Read(i);
            return true;
        }
        if (id == kRows[i].write) {
            Write(i);
            return true;
        }
    }
    return false;
}

void CHardwareDlg::Read(std::size_t i)
{
    const Row& row = kRows[i];
    // An empty address field counts as address 0; only a character that is no hexadecimal digit is
    // refused.
    const auto address = ParseHexField(GetDlgItemText(row.address));
    if (!address) {
        InvalidParam(*this);
        return;
    }
    std::uint32_t value = 0;
    const auto error = CatchCmdError([&] {
        CScannerKorvo& scanner = ServiceScanner();
        switch (row.bytes) {
        case 1: value = scanner.ReadMemoryByte(*address); break;
        case 2: value = scanner.ReadMemoryWord(*address); break;
        default: value = scanner.ReadMemoryLong(*address); break;
        }
    });
    if (error) {
        ShowCommandError(*this, *error);
        return;
    }
    // Set only after a successful read, so a failed one keeps the earlier value for the log line
    // in Write.
    m_lastRead[i] = value;
    SetDlgItemText(row.value, RowHex(value, row.bytes));
}

bool CHardwareDlg::ConfirmWriting(std::uint32_t address, const std::string& value)
{
    if (m_writeConfirmed)
        return true;
    char text[160];
    std::snprintf(text, sizeof text,
                  "Write %sh at address %08Xh?\nValues written here go straight into the scanner's memory.",
                  value.c_str(), address);
    // A Yes holds for every row until the dialog object is gone. A No is not remembered, so the
    // next write asks again.
    m_writeConfirmed = ui::MessageBox(this, text, ui::ApplicationName(), ui::MB_YESNO | ui::MB_ICONWARNING) == ui::IDYES;
    return m_writeConfirmed;
}

void CHardwareDlg::Write(std::size_t i)
{
    const Row& row = kRows[i];
    const auto address = ParseHexField(GetDlgItemText(row.address));
    // The digit limit is twice the row's byte count: a word row takes up to four digits and
    // refuses 12345. The narrowing casts below therefore lose nothing.
    const auto value = ParseHexValue(GetDlgItemText(row.value), static_cast<std::size_t>(row.bytes) * 2);
    if (!address || !value) {
        InvalidParam(*this);
        return;
    }
    // The question and the log show the padded form, so "a" typed in a word row appears as 000A.
    const std::string shown = RowHex(*value, row.bytes);
    if (!ConfirmWriting(*address, shown))
        return;
    const auto error = CatchCmdError([&] {
        CScannerKorvo& scanner = ServiceScanner();
        switch (row.bytes) {
        case 1: scanner.WriteMemoryByte(*address, static_cast<std::uint8_t>(*value)); break;
        case 2: scanner.WriteMemoryWord(*address, static_cast<std::uint16_t>(*value)); break;
        default: scanner.WriteMemoryLong(*address, *value); break;
        }
    });
    // This is the value from the row's last Read, not a fresh reading before the write; the
    // address may have been edited since. Writing does not update it.
    const std::string before = m_lastRead[i] ? RowHex(*m_lastRead[i], row.bytes) + "h" : std::string("not read");
    if (error) {
        LogPrintf("Memory write failed: address %08Xh, value %sh, last read %s\n", *address, shown.c_str(),
                  before.c_str());
        ShowCommandError(*this, *error);
        return;
    }
    LogPrintf("Memory written: address %08Xh, value %sh, last read %s\n", *address, shown.c_str(), before.c_str());
}

void CHardwareDlg::OnOK()
{
    // The texts are stored as typed, without a check that they parse. In the loop below, one
    // address that cannot be saved is logged and the others are still tried.
    for (std::size_t i = 0; i < kRows.size(); ++i)
        m_addresses[i].Set(GetDlgItemText(kRows[i].address));
    for (const auto& a : m_addresses)
        if (!SaveString(a))
            LogPrintf("Hardware: address %s could not be written to the profile\n", a.GetKey().c_str());
    EndDialog(ui::IDOK);
}
