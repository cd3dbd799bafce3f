/*
 * Finds a scanner over one of two transports, works out which model and firmware state answered,
 * and prepares the settings for it. Connecting opens a transport, records the device name and then
 * runs Initialize, which fills the identity members that the model and board queries read later.
 * The presence checks touch only the candidate names and the still-image transport. The restart
 * sequences close the connection and run the same connect path again, showing command errors
 * through the prompt.
 */
#include "Scanner/Scanner.h"

#include "Scanner/ScannerModel.h"
#include "Scanner/ScannerPrompt.h"
#include "app/base/LocText.h"
#include "cdb/DeviceData.h"
#include "cdb/IdentityData.h"
#include "link/CmdError.h"

#include <string>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------------------
// Connection and identity

bool CScanner::Connect(int mode)
{
    // Open goes through the routed transport, so the selector has to be set before each attempt.
    // It stays on the transport tried last, and all later commands follow it.
    UseStillImage = 1;
    if (Open()) {
        m_deviceName = m_stillImage->GetDeviceName();
    } else {
        UseStillImage = 0;
        if (!Open()) {
            // The still-image refusal is looked at only after SCSI has failed too, so a device
            // held by another program can still be reached the other way.
            if (auto refusal = m_stillImage->GetOpenError(); refusal && refusal->GetLinkFault() == LinkFault::InUse)
                throw *refusal;
            return false;
        }
        m_deviceName = m_scsi->GetDeviceName();
    }
    Initialize(mode);
    return true;
}

bool CScanner::ConnectByName(const std::string& name)
{
    // Names accumulate over calls and duplicates are kept; SelectDevice and IsAnyDevicePresent
    // replace the list instead.
    m_candidateNames.push_back(name);
    return Connect(0);
}

bool CScanner::ConnectByName(const std::vector<std::string>& names)
{
    m_candidateNames.insert(m_candidateNames.end(), names.begin(), names.end());
    return Connect(0);
}

bool CScanner::IsAnyDevicePresent(const std::vector<std::string>& names)
{
    m_candidateNames = names;
    if (!m_stillImage)
        return false;
    m_stillImage->SetCandidateNames(m_candidateNames);
    return m_stillImage->IsDevicePresent();
}

// Opens nothing. On success the name stays as the sole candidate for a later Connect; on failure
// the list is left empty.
bool CScanner::SelectDevice(const std::string& name)
{
    m_candidateNames.clear();
    m_candidateNames.push_back(name);
    if (m_stillImage) {
        m_stillImage->SetCandidateNames(m_candidateNames);
        if (m_stillImage->IsDevicePresent())
            return true;
    }
    m_candidateNames.clear();
    return false;
}

void CScanner::Initialize(int mode)
{
    TestUnitReadyQuiet();
    // Bit 0 skips the inquiry and takes the boot state from bit 1: mode 3 gives 1, mode 1 gives 0.
    // The identity texts and m_mainFirmware then keep their earlier values.
    if (mode & 1) {
        m_bootMode = (mode >> 1) & 1;
    } else {
        CMsgBuffer inquiry(36);
        Inquiry(inquiry, 36);
        const identity::InquiryIdentity id = identity::ParseInquiry(inquiry);
        m_inquiryText = id.text;
        m_firmwareRevision = id.revision;
        m_modelName = id.model;
        const bool boot = identity::IsBootRevision(id.revision);
        m_bootMode = boot ? 1 : 0;
        m_mainFirmware = boot ? 0 : 1;
        // The boot program does not answer page F0h.
        CommandBlock page = cmd::ReadVitalProductData();
        // A failure here overrides the state derived from the revision, so the setup below stops
        // before it needs this page.
        if (!IgnoreCmdError("reading the vital product data page", [&] { Execute(page); }))
            m_bootMode = 1;
    }
    // A failure from here on leaves the remaining settings as they are.
    IgnoreCmdError("initialising the scanner", [&] {
        Record() = tagSETTING{};
        size = kRecordSize;
        // Made before the boot check because flash work also takes place in the boot program.
        CreateFlashMap();
        if (m_bootMode)
            return;
        ReadVitalProductData();
        ApplyParameterDefaults();
        SetMeasurementUnit(kMeasurementDivisor);
        SetDefaultScanSettings();
    });
}

void CScanner::TestUnitReady()
{
    CommandBlock b = cmd::TestUnitReady();
    Execute(b);
}

void CScanner::TestUnitReadyQuiet()
{
    IgnoreCmdError("TestUnitReady", [&] { TestUnitReady(); });
}

void CScanner::Inquiry(CMsgBuffer& buffer, std::size_t size)
{
    // The buffer is only ever enlarged, so the read is given size rather than the buffer's own
    // length. The command carries size in one byte, so it must not exceed 255.
    if (buffer.GetSize() < size)
        buffer.SetSize(size);
    CommandBlock b = cmd::Inquiry(static_cast<std::uint8_t>(size));
    ReadCommand(b.cdb, buffer.GetData(), size);
}

void CScanner::ReadVitalProductData()
{
    CommandBlock b = cmd::ReadVitalProductData();
    Execute(b);
    const identity::VitalProductData v = identity::ParseVitalProductData(b.data);
    baseXResolution = v.baseXResolution;
    baseYResolution = v.baseYResolution;
    maxWidth = static_cast<std::int32_t>(v.maxWidth);
    maxLength = static_cast<std::int32_t>(v.maxLength);
    deviceCaps = v.deviceCaps;
}

// On false, name and version are left untouched, whether the command failed or the reply was not
// valid.
bool CScanner::ReadFirmwareInfo(std::uint16_t module, std::string& name, std::string& version)
{
    CommandBlock b = cmd::ReadFirmwareInfo(module);
    if (!IgnoreCmdError("reading firmware information", [&] { Execute(b); }))
        return false;
    const identity::FirmwareModule m = identity::ParseFirmwareInfo(b.data);
    if (!m.valid)
        return false;
    name = m.name;
    version = m.version;
    return true;
}

std::string CScanner::GetBoardPartNumber(const std::string& boardName) const
{
    return scannermodel::BoardPartNumber(m_inquiryText, boardName);
}

void CScanner::FlushEventRecords()
{
    IgnoreCmdError("flushing the event records", [&] {
        // Reads until an empty record comes back, at most 100 times, so a device that keeps
        // delivering records cannot hold the loop. A command error also ends it quietly.
        for (int i = 0; i < 100; ++i) {
            CommandBlock b = cmd::ReadEventRecords();
            Execute(b);
            if (devdata::IsEmptyEventRecord(b.data))
                break;
        }
    });
}

// The group queries use the model name from the last inquiry, so their answers can change only
// when Initialize runs with bit 0 of its mode clear.
bool CScanner::IsModelGroup1() const
{
    return scannermodel::IsModelGroup1(m_modelName);
}

bool CScanner::IsModelGroup2() const
{
    return scannermodel::IsModelGroup2(m_modelName);
}

bool CScanner::IsModelGroup3() const
{
    return scannermodel::IsModelGroup3(m_modelName);
}

// ---------------------------------------------------------------------------------------
// Restart sequences

namespace {

// Runs one step; a command error is shown and ends the sequence.
template <class Step>
bool RunStep(IScannerPrompt& prompt, Step&& step)
{
    if (const auto err = CatchCmdError(std::forward<Step>(step))) {
        prompt.ShowError(err->GetMessageText());
        return false;
    }
    return true;
}

} // namespace

bool CScanner::RestartScanner(IScannerPrompt& prompt)
{
    // The reset command needs the open connection, so it precedes Close; if it fails, the
    // connection stays open.
    if (!RunStep(prompt, [&] { ResetScanner(); }))
        return false;
    Close();
    prompt.Acknowledge(LocalText("reset"));
    bool connected = false;
    // Two ways to fail: a command error is shown by RunStep, while a Connect that finds no scanner
    // returns false without a message.
    return RunStep(prompt, [&] { connected = Connect(0); }) && connected;
}

bool CScanner::RestartIntoBootProgram(IScannerPrompt& prompt)
{
    if (!RunStep(prompt, [&] { EnterBootMode(); }))
        return false;
    Close();
    prompt.Acknowledge(LocalText("boot"));
    bool connected = false;
    // Mode 3 declares the boot program running, so no inquiry is sent and the parameter and scan
    // defaults are not applied.
    return RunStep(prompt, [&] { connected = Connect(3); }) && connected;
}

bool CScanner::ReloadScanner(IScannerPrompt& prompt)
{
    Close();
    prompt.Acknowledge(LocalText("Unloaded"));
    bool connected = false;
    return RunStep(prompt, [&] { connected = Connect(0); }) && connected;
}
