/*
 * Runs a firmware load from the dialog's side. OnInitDialog does every check that can refuse the
 * load, switches the scanner to its boot program and starts a CFirmwareLoad, whose threads then do
 * the work. A timer drains the load's display queue into the progress bars. Once the End message
 * has been seen and the worker has ended, Finish joins it and closes the dialog. OnDestroy then
 * deals with the restart and the Auto Reset setting.
 */
#include "firmware/FirmLoadDialog.h"

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "app/base/UserRole.h"
#include "cdb/MessageLong.h"
#include "firmware/FirmwareMessages.h"
#include "pipeline/core/ControlMessages.h"
#include "pipeline/core/MessageString.h"
#include "presence/WaitDeviceArrival.h"
#include "ui/FileDialog.h"
#include "ui/Localise.h"
#include "ui/MessageBox.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

std::string Progress(long long pos, long long total)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d / %d", static_cast<int>(pos), static_cast<int>(total));
    return buf;
}

// The error_code overload of exists does not throw; a path that cannot be examined counts as
// absent.
bool FileExists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

CScannerKorvo& Scanner()
{
    CScannerKorvo* s = GetAppScanner();
    if (!s)
        throw std::logic_error("the firmware load needs the application's scanner");
    return *s;
}

} // namespace

CFirmLoadDialog::CFirmLoadDialog(ui::CDialog* parent) : ui::CDialog(kTemplateId, parent) {}

CFirmLoadDialog::~CFirmLoadDialog() = default;

// EndDialog does not leave the calling method, so OnInitDialog returns right after each call.
void CFirmLoadDialog::Refuse(const std::string& text, const std::string& caption)
{
    ui::MessageBox(this, text, caption, ui::MB_OK | ui::MB_ICONERROR);
    EndDialog(ui::IDCANCEL);
}

bool CFirmLoadDialog::OnInitDialog()
{
    // The caption is read before LocaliseDialog runs, so a caption changed there cannot alter the
    // profile section.
    m_section = Caption();
    LoadLong(m_autoReset, m_section, "AutoReset", 0);
    LoadString(m_lastFile, m_section, "LastFile", "");
    if (GetUserRole() == kRoleAdmin) {
        ShowItem(IDC_AUTO_RESET, true);
        EnableItem(IDC_AUTO_RESET, true);
    }
    ui::LocaliseDialog(*this);

    // A remembered file that has since gone is dropped, and the file dialog opens without a
    // suggestion.
    const std::string last = FileExists(m_lastFile.Get()) ? m_lastFile.Get() : std::string();
    ui::CFileDialog files(true, "MOT", last, kFilter);
    if (files.DoModal() != ui::IDOK) {
        EndDialog(ui::IDCANCEL);
        return true;
    }
    const std::string path = files.GetPathName();
    if (!FileExists(path)) {
        Refuse(path + LocalText(" is not available, cause garbled full path to file."));
        return true;
    }
    // Choosing the same file again leaves the value unchanged, so SaveString writes nothing. A
    // failed write is only logged, since the load does not depend on it.
    m_lastFile.Set(path);
    if (!SaveString(m_lastFile))
        LogPrintf("The firmware file's path could not be stored in the profile\n");

    // The whole file is checked while the scanner still runs its firmware: a bad file must
    // not leave it waiting in its boot program.
    CFirmwareImage image;
    if (const auto error = image.Load(path)) {
        Refuse(LocalText("Failure Loading") + "\n" + path + "\n" + error->Text() + "\n" +
                   LocalText("Nothing was sent to the scanner."),
               "CliTool");
        return true;
    }
    CScannerKorvo& scanner = Scanner();
    // Checked before the switch below, so a scanner without a map is left in the mode it was in.
    if (!scanner.GetFlashMap()) {
        Refuse(LocalText("The scanner has no flash map; nothing was sent to it."));
        return true;
    }
    // A scanner already in its boot program skips the switch. The mode is recorded only after
    // EnterBootMode returns without an error.
    if (!scanner.IsBootMode()) {
        if (const auto error = CatchCmdError([&] { scanner.EnterBootMode(); })) {
            LogPrintf("The switch to the boot program failed: %s\n", error->what());
            Refuse(error->GetMessageText());
            return true;
        }
        scanner.SetBootMode(true);
    }

    // The image is moved into the load, so it must not be used here afterwards.
    m_load = std::make_unique<CFirmwareLoad>(scanner, std::move(image), CFirmwareLoad::Times{});
    m_running = true;
    m_writePos = m_comparePos = 0;
    if (!m_load->Start()) {
        m_running = false;
        Refuse(LocalText("The firmware load could not be started; nothing was written."));
        return true;
    }
    // Set only once the worker runs: from here OnOK and OnCancel are ignored until Finish clears
    // it, while a refused start leaves the dialog free to close.
    m_busy = true;
    SetTimer(kDisplayTimer, kDisplayMs);
    SetDlgItemText(IDC_WRITE_STAGE, "");
    CheckDlgButton(IDC_AUTO_RESET, m_autoReset.Get() != 0 ? 1 : 0);
    return true;
}

bool CFirmLoadDialog::OnCommand(int id, int code)
{
    if (id == IDC_AUTO_RESET && code == ui::BN_CLICKED) {
        // Changes the value in memory only; OnDestroy writes it to the profile.
        m_autoReset.Set(IsDlgButtonChecked(IDC_AUTO_RESET) != 0 ? 1 : 0);
        return true;
    }
    return false;
}

void CFirmLoadDialog::OnOK()
{
    if (!m_busy)
        EndDialog(ui::IDOK);
}

void CFirmLoadDialog::OnCancel()
{
    if (!m_busy)
        EndDialog(ui::IDCANCEL);
}

// The second test is not an else: the End message may clear m_running in this very tick. If the
// worker has not ended by then, later ticks repeat the test, so Join does not hold up the user
// interface for long.
void CFirmLoadDialog::OnTimer(int id)
{
    if (id != kDisplayTimer || !m_load)
        return;
    if (m_running)
        ShowDisplayMessages();
    if (!m_running && m_load->WorkerEnded())
        Finish();
}

// Empties the queue in one go, moving the bars for each message but rewriting each count text at
// most once. Three counts of 4096 from position 0 give three bar steps and a single text starting
// with 12288.
void CFirmLoadDialog::ShowDisplayMessages()
{
    const long long writeBefore = m_writePos, compareBefore = m_comparePos;
    while (m_running) {
        std::unique_ptr<CMessage> message = m_load->DisplayQueue().Get(false);
        if (!message)
            break;
        // Ends the loop; m_load stays alive because the worker may still be finishing.
        if (message->GetKind() == CMessageEnd::kKind) {
            m_running = false;
        } else if (const auto* count = dynamic_cast<const CMessageLong*>(message.get())) {
            switch (count->GetId()) {
            case firmwaremsg::kWritten:
                // The messages carry increments, not positions, so a lost or repeated one would
                // shift the bar for the rest of the load.
                m_writePos += count->GetValue();
                Item(IDC_WRITE_PROGRESS).SetPos(static_cast<int>(m_writePos));
                break;
            case firmwaremsg::kCompared:
                m_comparePos += count->GetValue();
                Item(IDC_COMPARE_PROGRESS).SetPos(static_cast<int>(m_comparePos));
                break;
            case firmwaremsg::kRange:
                // Arrives twice in a normal load, first as an estimate and then as the exact
                // total; the later value replaces the earlier one.
                m_total = count->GetValue();
                Item(IDC_WRITE_PROGRESS).SetRange(0, static_cast<int>(m_total));
                Item(IDC_COMPARE_PROGRESS).SetRange(0, static_cast<int>(m_total));
                break;
            default:
                break;
            }
        } else if (const auto* text = dynamic_cast<const CMessageString*>(message.get())) {
            if (text->GetId() == firmwaremsg::kWriteStage)
                SetDlgItemText(IDC_WRITE_STAGE, text->GetText());
            else if (text->GetId() == firmwaremsg::kCompareStage)
                SetDlgItemText(IDC_COMPARE_STAGE, text->GetText());
        }
    }
    if (m_writePos != writeBefore)
        SetDlgItemText(IDC_WRITE_COUNT, Progress(m_writePos, m_total));
    if (m_comparePos != compareBefore)
        SetDlgItemText(IDC_COMPARE_COUNT, Progress(m_comparePos, m_total));
}

// Join must come first: the error and the report belong to the load's threads until then. Clearing
// m_busy allows closing again.
void CFirmLoadDialog::Finish()
{
    KillTimer(kDisplayTimer);
    m_writerResult = m_load->Join();
    m_busy = false;
    if (m_writerResult != 0) {
        EndDialog(ui::IDOK);
        return;
    }
    if (const auto& error = m_load->Error())
        ui::MessageBox(this, FirmwareFailureText(*error, m_load->Report()), "", ui::MB_OK | ui::MB_ICONERROR);
    EndDialog(ui::IDCANCEL);
}

void CFirmLoadDialog::OnDestroy()
{
    KillTimer(kDisplayTimer);
    // Needs the result of a verified load, so a refused, cancelled or failed one never starts the
    // wait. The wait takes this dialog's parent, as this dialog is already going away.
    if (m_writerResult == 1 && m_autoReset.Get() != 0) {
        CWaitDeviceArrival wait(Parent(), CWaitDeviceArrival::kResetMode);
        wait.DoModal();
    }
    if (!SaveLong(m_autoReset))
        LogPrintf("The Auto Reset setting could not be stored in the profile\n");
}
