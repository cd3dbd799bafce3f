/*
 * Runs low-level scanner commands from buttons and shows their answers. OnCommand maps a button
 * click to one method, which as a rule fetches the scanner through ServiceScanner(), runs its
 * commands inside a CatchCmdError lambda and hands an error to ShowCommandError, so that the throw
 * does not leave the handler. The restart test and the EEPROM read before a save run as work of a
 * CWaitDialog instead. The scale, serial number and EEPROM last read stay in members so that a
 * later write can log what was known before it; the confirmation flags beside them last as long as
 * the dialog object.
 */
#include "service/TestDlg.h"

#include "Scanner/ScannerKorvo.h"
#include "Scanner/ScannerPrompt.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "cdb/CommandSet.h"
#include "cdb/ServiceData.h"
#include "link/CmdError.h"
#include "platform/Clock.h"
#include "platform/HexText.h"
#include "platform/WriteFile.h"
#include "presence/WaitDeviceArrival.h"
#include "presence/WaitDialog.h"
#include "service/GpioEeprom.h"
#include "service/RegistDataDlg.h"
#include "service/ServiceScanner.h"
#include "service/TempDescriptorIDDlg.h"
#include "ui/FileDialog.h"
#include "ui/MessageBox.h"

#include <chrono>
#include <climits>
#include <cstdio>

namespace {

using Ms = std::chrono::milliseconds;

// The power LED's blink state lives as long as the process: a dialog opened again goes on
// from where the last one left it.
bool g_blinkFlag = false;

void Pause(unsigned ms)
{
    platform::GetClock().SleepFor(Ms(ms));
}

// A decimal number of 0 .. max with blanks around it; nothing else is one.
std::optional<unsigned long> ParseNumber(const std::string& text, unsigned long max)
{
    const auto first = text.find_first_not_of(" \t");
    // Empty or blank text gives no number; it is not taken as 0.
    if (first == std::string::npos)
        return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    unsigned long long v = 0;
    for (auto i = first; i <= last; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Testing after every digit keeps v at or below max before the next multiplication, so a
        // long row of digits is refused before v could overflow. With max 10000, "10001" fails at
        // its fifth digit, while "000123" gives 123.
        if (v > max)
            return std::nullopt;
    }
    return static_cast<unsigned long>(v);
}

// The three values are passed as long long whatever the caller had, so a format may use only
// conversions of that size, such as %lld or %llX. Values the format does not name are ignored, and
// text beyond 159 characters is cut off.
std::string Format(const char* format, long long a, long long b = 0, long long c = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// The restart sequences' boxes, owned by the dialog.
class CDialogPrompt final : public IScannerPrompt {
public:
    explicit CDialogPrompt(ui::CDialog& owner) : m_owner(owner) {}
    void Acknowledge(const std::string& text) override
    {
        ui::MessageBox(&m_owner, text, ui::ApplicationName(), ui::MB_OK);
    }
    void ShowError(const std::string& text) override
    {
        LogPrintf("Restart step failed: %s\n", text.c_str());
        ui::MessageBox(&m_owner, text, "", ui::MB_OK | ui::MB_TOPMOST);
        m_errorShown = true;
    }
    // Stays true once ShowError has run, which lets RestartWithPrompt leave out its own "not back"
    // box after a step that has already been reported.
    bool ErrorShown() const { return m_errorShown; }

private:
    ui::CDialog& m_owner;
    bool m_errorShown = false;
};

} // namespace

CTestDlg::CTestDlg(ui::CDialog* parent) : CDialog(kTemplateId, parent) {}

bool CTestDlg::BlinkFlag()
{
    return g_blinkFlag;
}

bool CTestDlg::OnInitDialog()
{
    // The template's texts stay as they are: this dialog is not translated.
    Item(IDC_BYTES_SPIN).SetRange(0, static_cast<int>(kMaxReadBytes));
    Item(IDC_READS_SPIN).SetRange(0, static_cast<int>(kMaxReads));
    // Fills the serial field at once. A failure is ignored there, so the dialog also opens when no
    // scanner answers.
    GetSerial();
    return true;
}

bool CTestDlg::OnCommand(int id, int code)
{
    // Other notifications, such as those of the edit fields while text is typed, are left
    // unhandled, so only a click starts a command.
    if (code != ui::BN_CLICKED)
        return false;
    switch (id) {
    case IDC_TEST: RestartTest(); return true;
    case IDC_RESELECT_4S: RestartWithPause(false); return true;
    case IDC_BOOT_4S: RestartWithPause(true); return true;
    case IDC_RESELECT:
    case IDC_BOOT:
    case IDC_UNLOAD: RestartWithPrompt(id); return true;
    case IDC_RESET_PROBE: ResetAndProbe(); return true;
    case IDC_TEST_UNIT_READY: TestUnitReady(); return true;
    case IDC_INQUIRY: Inquiry(); return true;
    case IDC_READ_BUFFER: ReadBuffer(); return true;
    case IDC_SET_SCALE: SetScale(); return true;
    case IDC_ADJUST_SCALE: AdjustScale(); return true;
    case IDC_GET_SERIAL: GetSerial(); return true;
    case IDC_SET_SERIAL: SetSerial(); return true;
    case IDC_BLINK: BlinkPowerLed(); return true;
    case IDC_DFD_WAVE: SaveWave(); return true;
    case IDC_READ_EEPROM: ReadEeprom(); return true;
    case IDC_SAVE_EEPROM: SaveEeprom(); return true;
    case IDC_ERASE_EEPROM: EraseEeprom(); return true;
    case IDC_TEMP_DESCRIPTOR: {
        CTempDescriptorIDDlg entry(this);
        entry.DoModal();
        return true;
    }
    case IDC_REGIST_DATA: {
        CRegistDataDlg regist(this);
        regist.DoModal();
        return true;
    }
    case IDC_CLOSE: EndDialog(ui::IDCANCEL); return true;
    default: return false;
    }
}

// Receives what RestartTest posts from its worker and writes the field on the dialog's own thread.
ui::LResult CTestDlg::OnMessage(unsigned msg, ui::WParam wParam, ui::LParam)
{
    // The restart test's worker tells which attempt it is at.
    if (msg == kMsgAttempt)
        SetDlgItemText(IDC_ATTEMPTS, std::to_string(wParam));
    return 0;
}

void CTestDlg::ShowNotBack()
{
    ui::MessageBox(this, LocalText(CWaitDeviceArrival::kNotBackText), ui::ApplicationName(),
                   ui::MB_OK | ui::MB_ICONWARNING);
}

// ---------------------------------------------------------------------------------------
// Restart sequences

void CTestDlg::RestartTest()
{
    // Resets the scanner, waits six seconds, then tries to connect up to ten times with a second
    // after each failed try. The work gives 1 when connected and 0 when the last try found no
    // scanner without raising an error.
    CWaitDialog wait(this);
    wait.SetWaitText(LocalText("Wait..."), false);
    // Runs on the wait window's thread: it reaches the field only through a posted message.
    const int result = wait.RunWork([this] {
        CScannerKorvo& scanner = ServiceScanner();
        scanner.ResetScanner();
        scanner.Close();
        Pause(kTestSettleMs);
        // n is the number of tries still left after this one, so the field counts 9, 8 and so on
        // down to 0, and n == 0 marks the last try.
        for (int n = kTestAttempts - 1; n >= 0; --n) {
            PostMessage(kMsgAttempt, static_cast<ui::WParam>(n));
            bool connected = false;
            if (auto error = CatchCmdError([&] { connected = scanner.Connect(0); })) {
                // Errors of the earlier tries are only logged, since a restarting scanner may not
                // answer yet. The last one is thrown on, so that the work ends with that error and
                // not with the result 0.
                if (n == 0)
                    throw *error;
                LogPrintf("Restart test: attempt %d failed: %s\n", n, error->what());
            } else if (connected) {
                return 1;
            }
            Pause(kTestRetryMs);
        }
        return 0;
    });
    // Ten attempts that found no scanner end quietly in the field's 0 otherwise.
    if (result == 0)
        ShowNotBack();
}

// Restarts with a fixed pause of four seconds and a single try to connect. There are three
// outcomes: an error is shown as such, a connect that gives false leads to the "not back" box, and
// success says nothing.
void CTestDlg::RestartWithPause(bool boot)
{
    bool connected = false;
    const auto error = CatchCmdError([&] {
        CScannerKorvo& scanner = ServiceScanner();
        if (boot)
            scanner.EnterBootMode();
        else
            scanner.ResetScanner();
        // The old connection is closed before the pause, because the restart ends it; Connect then
        // opens a new one.
        scanner.Close();
        Pause(kRestartPauseMs);
        connected = scanner.Connect(boot ? 3 : 0);
    });
    if (error)
        ShowCommandError(*this, *error);
    else if (!connected)
        ShowNotBack();
}

// Lets the scanner class lead the user through the restart with the boxes of CDialogPrompt. An
// error that was thrown is shown first of all; a plain false gets the "not back" box only if the
// prompt has not shown an error of its own, so one failure gives one final message.
void CTestDlg::RestartWithPrompt(int id)
{
    CDialogPrompt prompt(*this);
    bool done = false;
    if (const auto error = CatchCmdError([&] {
            CScannerKorvo& scanner = ServiceScanner();
            if (id == IDC_RESELECT)
                done = scanner.RestartScanner(prompt);
            else if (id == IDC_BOOT)
                done = scanner.RestartIntoBootProgram(prompt);
            else
                done = scanner.ReloadScanner(prompt);
        }))
        ShowCommandError(*this, *error);
    else if (!done && !prompt.ErrorShown())
        ShowNotBack();
}

void CTestDlg::ResetAndProbe()
{
    // The wait resets the scanner and connects it again once it is back; given up, it has
    // said so itself.
    CWaitDeviceArrival wait(this, CWaitDeviceArrival::kResetMode);
    wait.DoModal();
}

// ---------------------------------------------------------------------------------------
// Single commands

void CTestDlg::TestUnitReady()
{
    // Cleared before the command, so that an "OK" from an earlier click cannot pass for the answer
    // to this one.
    SetDlgItemText(IDC_READY_TEXT, "");
    if (const auto error = CatchCmdError([&] { ServiceScanner().TestUnitReady(); }))
        ShowCommandError(*this, *error);
    else
        SetDlgItemText(IDC_READY_TEXT, "OK");
}

void CTestDlg::Inquiry()
{
    constexpr std::size_t kSize = 36, kTextStart = 8;
    SetDlgItemText(IDC_INQUIRY_TEXT, "");
    CMsgBuffer answer(kSize);
    if (const auto error = CatchCmdError([&] { ServiceScanner().Inquiry(answer, kSize); })) {
        ShowCommandError(*this, *error);
        return;
    }
    // Vendor, product and revision; a zero byte ends the text.
    std::string text;
    // Skips the first 8 bytes and takes at most the remaining 28 of the 36. The index test comes
    // first, so an answer without a zero byte ends the loop at kSize.
    for (std::size_t i = kTextStart; i < kSize && answer.GetByte(i) != 0; ++i)
        text += static_cast<char>(answer.GetByte(i));
    SetDlgItemText(IDC_INQUIRY_TEXT, text);
}

std::optional<unsigned long> CTestDlg::TypedNumber(int id, unsigned long max, const char* field,
                                                   const char* refusal)
{
    const std::string text = GetDlgItemText(id);
    // The refused text stays in the field for the user to correct; the box quotes it and gives the
    // allowed range.
    if (auto value = ParseNumber(text, max))
        return value;
    ui::MessageBox(this,
                   "\"" + text + "\": " + field + " must be a number from 0 to " + std::to_string(max) + ". " +
                       refusal,
                   ui::ApplicationName(), ui::MB_OK | ui::MB_ICONWARNING);
    return std::nullopt;
}

void CTestDlg::ReadBuffer()
{
    // Times repeated reads of one memory block. Both numbers are checked before the scanner is
    // touched, and 0 is allowed for either: with 0 reads the loop does not run and the box shows
    // the time of an empty measurement.
    const auto bytes = TypedNumber(IDC_BYTES, kMaxReadBytes, "Bytes", "Nothing was read.");
    if (!bytes)
        return;
    const auto reads = TypedNumber(IDC_READS, kMaxReads, "The number of reads", "Nothing was read.");
    if (!reads)
        return;
    platform::IClock& clock = platform::GetClock();
    // The span also covers fetching the scanner and allocating the buffer, both done once, so
    // their share shrinks as the number of reads grows.
    const auto start = clock.Now();
    if (const auto error = CatchCmdError([&] {
            CScannerKorvo& scanner = ServiceScanner();
            CMsgBuffer buffer(*bytes);
            // Each pass reads the same address into the same buffer. The first failing read throws
            // out of the loop, and then no time is shown.
            for (unsigned long i = 0; i < *reads; ++i)
                scanner.ReadMemory(kReadBufferAddress, buffer);
        })) {
        ShowCommandError(*this, *error);
        return;
    }
    const long long ms = std::chrono::duration_cast<Ms>(clock.Now() - start).count();
    // INT_MAX milliseconds are a little under 25 days; a longer span gets the text instead of a
    // number.
    const std::string text = ms > INT_MAX ? std::string("Cannot display") : Format("%lld [msec]", ms);
    ui::MessageBox(this, text, Format("ReadBuffer %lld[Bytes] x %lld", static_cast<long long>(*bytes),
                                      static_cast<long long>(*reads)));
}

// ---------------------------------------------------------------------------------------
// Factory scale and serial number

bool CTestDlg::ConfirmWrite(bool& confirmed, const std::string& what)
{
    // The flag belongs to the caller, one for each kind of write, so agreeing to a new scale does
    // not also allow a serial number or an erase.
    if (confirmed)
        return true;
    // Only a Yes is remembered. After a No the flag stays false and the next click asks again.
    confirmed = ui::MessageBox(this, what, ui::ApplicationName(), ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES;
    return confirmed;
}

// Lets a command error pass through to the caller, so it must be called inside a CatchCmdError
// lambda. The member and the field change only after the read has succeeded.
void CTestDlg::ShowScannerScale(CScannerKorvo& scanner)
{
    const std::uint16_t scale = scanner.GetFactoryScale();
    m_lastScale = scale;
    SetDlgItemText(IDC_SCALE, std::to_string(scale));
}

void CTestDlg::SetScale()
{
    // The limit 0xFFFF lets any 16-bit number through, so that one outside the scanner's range
    // gets the box below, which names the permitted range.
    const auto typed = TypedNumber(IDC_SCALE, 0xFFFF, "The factory scale", "Nothing was set.");
    if (!typed)
        return;
    const long value = static_cast<long>(*typed);
    const bool inRange = value >= kScaleMin && value <= kScaleMax;
    // A value out of range is not written, but the method goes on and reads the scale back. Typing
    // 31783, one below the minimum, brings the box, and then the field shows the scanner's own
    // value again. A No to the question ends the method with the typed value still in the field.
    if (!inRange) {
        ui::MessageBox(this, Format("Didn't set %lld. You Can Set from %lld to %lld.", value, kScaleMin, kScaleMax),
                       ui::ApplicationName(), ui::MB_OK);
    } else if (!ConfirmWrite(m_scaleConfirmed, "Write the factory scale " + std::to_string(value) +
                                                   " into the scanner?")) {
        return;
    }
    // Taken before the commands run, because ShowScannerScale replaces m_lastScale with the new
    // reading.
    const std::string lastRead = m_lastScale ? std::to_string(*m_lastScale) : std::string("none");
    if (const auto error = CatchCmdError([&] {
            CScannerKorvo& scanner = ServiceScanner();
            if (inRange) {
                scanner.SetFactoryScale(static_cast<std::uint16_t>(value));
                // The scale has no memory address: the command that holds it stands for one.
                const CCDB& cdb = cmd::SetFactoryScale().cdb;
                LogPrintf("Factory scale written: command %02Xh %02Xh, value %ld, last read %s\n", cdb.GetByte(0),
                          cdb.GetByte(2), value, lastRead.c_str());
            }
            // Reads the value back from the scanner instead of trusting the typed one, so the
            // field shows what the scanner now reports.
            ShowScannerScale(scanner);
        }))
        ShowCommandError(*this, *error);
}

void CTestDlg::AdjustScale()
{
    if (const auto error = CatchCmdError([&] {
            CScannerKorvo& scanner = ServiceScanner();
            // The adjustment returns nothing that is used here; the resulting scale comes from the
            // read after it, so the order matters.
            scanner.ScaleRateAdjustment();
            ShowScannerScale(scanner);
        }))
        ShowCommandError(*this, *error);
}

void CTestDlg::GetSerial()
{
    // A failed read leaves the field as it was.
    std::string serial;
    // The result goes through a local string, and member and field are set together only after
    // success, so m_lastSerial is a value the scanner really gave. No box appears on failure,
    // since this also runs while the dialog opens.
    if (IgnoreCmdError("reading the serial number", [&] { serial = ServiceScanner().GetSerialNumber(); })) {
        m_lastSerial = serial;
        SetDlgItemText(IDC_SERIAL, serial);
    }
}

void CTestDlg::SetSerial()
{
    const std::string text = GetDlgItemText(IDC_SERIAL);
    // Starts as all zeros, so a short text is padded with zero bytes. SerialNumberBytes takes an
    // array of exactly 16 bytes, which ties kSerialLength to that size.
    std::uint8_t bytes[CServiceData::kSerialLength] = {};
    const std::size_t kept = SerialNumberBytes(text, bytes);
    // Built from the bytes that were kept, so the question and the log show what is really sent,
    // even when a long text was cut to 15 bytes.
    const std::string written(reinterpret_cast<const char*>(bytes), kept);
    if (!ConfirmWrite(m_serialConfirmed, "Write the serial number \"" + written + "\" into the scanner?"))
        return;
    if (const auto error = CatchCmdError([&] { ServiceScanner().SetSerialNumber(bytes); })) {
        ShowCommandError(*this, *error);
        return;
    }
    // Logged only after the command succeeded. m_lastSerial is not changed by the write, so it
    // still holds the value that GetSerial read last.
    LogPrintf("Serial number written: service page offset %zu, value \"%s\", last read %s\n",
              CServiceData::kSerialNumber, written.c_str(),
              m_lastSerial ? ("\"" + *m_lastSerial + "\"").c_str() : "none");
}

// ---------------------------------------------------------------------------------------
// Power LED, waveform, serial EEPROM

void CTestDlg::BlinkPowerLed()
{
    // Flipped before the send and not turned back when the command fails, so two clicks in a row
    // always carry different values.
    g_blinkFlag = !g_blinkFlag;
    IgnoreCmdError("sending the blink event", [&] { ServiceScanner().SendEventRecord(g_blinkFlag); });
}

void CTestDlg::SaveWave()
{
    std::vector<std::uint8_t> wave(kWaveBytes);
    bool boot = false;
    if (const auto error = CatchCmdError([&] {
            CScannerKorvo& scanner = ServiceScanner();
            boot = scanner.IsBootMode();
            // IsBootMode and the read share one lambda, so an error of either is handled the same
            // way. The vector holds kWaveBytes, exactly the length requested.
            if (!boot)
                scanner.VendorRead(kWaveFunction, kWaveParameter, wave.data(), kWaveBytes);
        })) {
        ShowCommandError(*this, *error);
        return;
    }
    // The boot program has no waveform to give.
    if (boot)
        return;
    // The file name is asked for only after the waveform is in memory, so a failed read does not
    // trouble the user with a file dialog.
    ui::CFileDialog save(false, "dat", "", "Dat File(*.dat)|*.dat|All Files(*.*)|*.*||");
    if (save.DoModal() != ui::IDOK)
        return;
    const std::string path = save.GetPathName();
    if (const auto result = platform::WriteWholeFile(path, wave.data(), wave.size()); !result.Ok())
        ui::MessageBox(this, result.Text(path), ui::ApplicationName(), ui::MB_OK | ui::MB_ICONERROR);
}

void CTestDlg::ReadEeprom()
{
    // What was stored before a failed command stays in the image.
    m_eeprom.resize(CGpioEeprom::kBytes);
    if (const auto error = CatchCmdError([&] {
            CGpioEeprom eeprom(ServiceScanner());
            eeprom.ReadBytes(0, CGpioEeprom::kBytes, m_eeprom.data());
        }))
        ShowCommandError(*this, *error);
}

void CTestDlg::SaveEeprom()
{
    // Here the name comes first: cancelling it spares the slow read.
    ui::CFileDialog save(false, "dat", "", "*.dat|*.dat||");
    if (save.DoModal() != ui::IDOK)
        return;
    CWaitDialog wait(this);
    wait.SetWaitText("", false);
    // The work fills m_eeprom from the wait window's thread. This method uses the image again only
    // after RunWork has returned.
    const int result = wait.RunWork([this] {
        m_eeprom.resize(CGpioEeprom::kBytes);
        CGpioEeprom eeprom(ServiceScanner());
        eeprom.ReadBytes(0, CGpioEeprom::kBytes, m_eeprom.data());
        return 1;
    });
    // A read that failed has shown its error; half an image is not saved as the EEPROM.
    if (result != 1)
        return;
    const std::string path = save.GetPathName();
    if (const auto written = platform::WriteWholeFile(path, m_eeprom.data(), m_eeprom.size()); !written.Ok())
        ui::MessageBox(this, written.Text(path), ui::ApplicationName(), ui::MB_OK | ui::MB_ICONERROR);
}

void CTestDlg::EraseEeprom()
{
    if (!ConfirmWrite(m_eraseConfirmed, Format("Fill the scanner's EEPROM copy at %llXh with FFh?", kEepromCopy)))
        return;
    const std::string lastRead = m_eeprom.empty()
                                     ? std::string("none")
                                     : platform::BytesToHex(std::string_view(
                                           reinterpret_cast<const char*>(m_eeprom.data()), m_eeprom.size()));
    // Declared outside the lambda so that the count survives an error. If the fifth write fails,
    // it stays at 4 and the log says 4 of 256.
    std::size_t written = 0;
    const auto error = CatchCmdError([&] {
        CScannerKorvo& scanner = ServiceScanner();
        for (; written < kEepromCopySize; ++written)
            scanner.WriteMemoryByte(static_cast<std::uint32_t>(kEepromCopy + written), 0xFF);
    });
    // Logged before the error box and on success and failure alike, because a partial fill has
    // changed the scanner too. The hex text holds the image last read, if there was one.
    LogPrintf("EraseEEPROM: %zu of %zu bytes from %08Xh written with FFh, last read %s\n", written, kEepromCopySize,
              kEepromCopy, lastRead.c_str());
    if (error)
        ShowCommandError(*this, *error);
}
