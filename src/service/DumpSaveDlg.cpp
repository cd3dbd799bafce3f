/*
 * Copies a range of scanner memory into a file the user picks. Save parses the two addresses, asks
 * for the path, has ReadRange collect the whole range in memory and only then replaces the file.
 * The addresses and the folder are stored in the profile last, so a bad address, a cancelled file
 * dialog or a failed read or write leaves the dialog open and the stored values unchanged.
 */
#include "service/DumpSaveDlg.h"

#include "Scanner/ScannerKorvo.h"
#include "app/base/Log.h"
#include "cdb/MsgBuffer.h"
#include "link/CmdError.h"
#include "platform/ReplaceFile.h"
#include "service/MemoryText.h"
#include "service/ServiceScanner.h"
#include "ui/FileDialog.h"
#include "ui/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

std::string Hex8(std::uint32_t v)
{
    // Eight digits and the terminating zero.
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

} // namespace

CDumpSaveDlg::CDumpSaveDlg(ui::CDialog* parent) : CDialog(kTemplateId, parent) {}

std::string CDumpSaveDlg::ReadRange(CScannerKorvo& scanner, std::uint32_t first, std::uint32_t end)
{
    std::string bytes;
    std::uint32_t address = first;
    std::uint32_t left = end - first;
    while (left > 0) {
        // Each length is rounded up to a multiple of kReadAlign. For 300 bytes the first pass
        // reads 256; the second has 44 left, reads 64 and keeps 44. kReadChunk is itself a
        // multiple of kReadAlign, so the rounding never exceeds it.
        const std::uint32_t n = (std::min(left, kReadChunk) + kReadAlign - 1) / kReadAlign * kReadAlign;
        CMsgBuffer block(n);
        scanner.ReadMemory(address, block);
        const std::uint32_t keep = std::min(n, left);
        bytes.append(reinterpret_cast<const char*>(block.GetData()), keep);
        address += n;
        left -= keep;
    }
    return bytes;
}

bool CDumpSaveDlg::OnInitDialog()
{
    // The section is the window's caption; this dialog keeps its texts unlocalised.
    m_section = Caption();
    LoadString(m_startAddress, m_section, "StartAddress", "");
    LoadString(m_endAddress, m_section, "EndAddress", "");
    LoadString(m_initialDir, m_section, "InitalDir", "");
    SetDlgItemText(IDC_FIRST, m_startAddress.Get());
    SetDlgItemText(IDC_END, m_endAddress.Get());
    return true;
}

bool CDumpSaveDlg::OnCommand(int id, int code)
{
    if (id != IDC_SAVE || (code != ui::BN_CLICKED && code != ui::ACCEL_COMMAND))
        return false;
    Save();
    return true;
}

void CDumpSaveDlg::Save()
{
    const auto parsedFirst = ParseHexAddress(GetDlgItemText(IDC_FIRST));
    const auto parsedEnd = ParseHexAddress(GetDlgItemText(IDC_END));
    if (!parsedFirst || !parsedEnd)
        return; // an address that does not read: nothing happens, the dialog stays
    // Addresses typed in reverse order are accepted and swapped; ReadRange needs first <= end, or
    // its unsigned subtraction would wrap to a huge length.
    std::uint32_t first = *parsedFirst, end = *parsedEnd;
    if (end < first)
        std::swap(first, end);

    // The suggested name carries both addresses, for example 00001000_00001100.dat; the folder is
    // joined without a separator and so has to end in a slash.
    ui::CFileDialog fd(false, "DAT", m_initialDir.Get() + Hex8(first) + "_" + Hex8(end) + ".dat",
                       "Dat File(*.DAT)|*.Dat|All Files(*.*)|*.*||");
    if (fd.DoModal() != ui::IDOK)
        return;
    const std::string path = fd.GetPathName();

    // An empty range creates no file.
    if (end != first) {
        std::string bytes;
        if (auto error = CatchCmdError([&] { bytes = ReadRange(ServiceScanner(), first, end); })) {
            ShowCommandError(*this, *error);
            return; // the file, if there was one, is untouched; the range stays to retry
        }
        platform::ReplaceOptions options;
        options.mode = 0644;
        if (const auto r = platform::ReplaceFile(path, bytes, options); !r.Ok()) {
            const std::string text = r.Text(path);
            LogPrintf("Memory range not saved: %s\n", text.c_str());
            ui::MessageBox(this, text, "", ui::MB_OK | ui::MB_ICONERROR);
            return;
        }
        LogPrintf("Memory %08X-%08X saved to %s\n", first, end, path.c_str());
    }

    // The slash stays on the stored folder because the next suggested path appends the file name
    // directly. A file straight under the root leaves the folder as it was.
    if (const auto slash = path.rfind('/'); slash != std::string::npos && slash > 0)
        m_initialDir.Set(path.substr(0, slash + 1));
    m_startAddress.Set(Hex8(first));
    m_endAddress.Set(Hex8(end));
    // By now the memory file is done, so a profile that cannot be written is only logged and the
    // dialog still ends with OK.
    if (!SaveString(m_startAddress) || !SaveString(m_endAddress) || !SaveString(m_initialDir))
        LogPrintf("Memory range: the addresses and folder could not be written to the profile\n");
    EndDialog(ui::IDOK);
}
