#include "Scanner/Scanner.h"
#include "Scanner/SettingPages.h"

#include "Scanner/FlashTransfer.h"
#include "Scanner/KorvoFlash.h"
#include "Scanner/ScannerModel.h"
#include "Scanner/ScannerPrompt.h"
#include "Scanner/StatusSink.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "cdb/AddressData.h"
#include "cdb/CDB_AdjustData.h"
#include "cdb/CDB_DefineAddScanModeData.h"
#include "cdb/CDB_DefineFilterScanModeData.h"
#include "cdb/CDB_DefineImprinterScanModeData.h"
#include "cdb/CDB_DefineScanModeData.h"
#include "cdb/CDB_DefineTimeDateScanModeData.h"
#include "cdb/CDB_LightAdjMode.h"
#include "cdb/CDB_SetWindowData.h"
#include "cdb/DeviceData.h"
#include "cdb/IdentityData.h"
#include "cdb/MechanismData.h"
#include "cdb/ServiceData.h"
#include "cdb/ServiceUserData.h"
#include "link/CmdError.h"
#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace {

// Stops the diagnostic read of OnCommandError from decoding its own failure.
std::atomic<bool> g_decodingHardwareError{false};

// The scanner's output byte (clutch, shutter, flapper) as last sent, and its lock.
std::mutex g_outputLock;
std::uint8_t g_outputShadow = 0;

CCmdError NotConnected()
{
    return CCmdError(LinkFault::NotOpen, "routing a command");
}

} // namespace

CScanner::CScanner() = default;
CScanner::~CScanner() = default;

void CScanner::SetTransports(CCommandObject* stillImage, CCommandObject* scsi)
{
    m_stillImage = stillImage;
    m_scsi = scsi;
}

// ---------------------------------------------------------------------------------------
// Routing

std::string CScanner::GetCandidateName(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_candidateNames.size())
        return {};
    return m_candidateNames[static_cast<std::size_t>(index)];
}

CCommandObject* CScanner::SelectedOrNull()
{
    CCommandObject* t = UseStillImage ? m_stillImage : m_scsi;
    if (t)
        t->SetCandidateNames(m_candidateNames);
    return t;
}

CCommandObject& CScanner::Selected()
{
    CCommandObject* t = UseStillImage ? m_stillImage : m_scsi;
    if (!t)
        throw NotConnected();
    return *t;
}

template <class Send>
int CScanner::Routed(Send&& send)
{
    try {
        return send(Selected());
    } catch (CCmdError& e) {
        OnCommandError(e);
        throw; // an override that returns still fails the command
    }
}

bool CScanner::Open()
{
    CCommandObject* t = SelectedOrNull();
    return t && t->Open();
}

void CScanner::Close()
{
    if (CCommandObject* t = SelectedOrNull())
        t->Close();
}

void CScanner::Reset()
{
    if (CCommandObject* t = SelectedOrNull())
        t->Reset();
}

int CScanner::Command(const CCDB& cdb)
{
    return Routed([&](CCommandObject& t) { return t.Command(cdb); });
}

int CScanner::ReadCommand(const CCDB& cdb, std::uint8_t* data, std::size_t length)
{
    return Routed(
        [&](CCommandObject& t) { return t.ReadCommand(cdb, data, static_cast<std::uint32_t>(length)); });
}

int CScanner::WriteCommand(const CCDB& cdb, const std::uint8_t* data, std::size_t length)
{
    return Routed(
        [&](CCommandObject& t) { return t.WriteCommand(cdb, data, static_cast<std::uint32_t>(length)); });
}

int CScanner::Execute(CommandBlock& block)
{
    try {
        switch (block.phase) {
        case DataPhase::In: return ExecuteRead(block.cdb, block.data);
        case DataPhase::Out: return ExecuteWrite(block.cdb, block.data);
        case DataPhase::None: break;
        }
        return Command(block.cdb);
    } catch (CCmdError& e) {
        // The command set knows the command by the operation's name.
        if (block.def)
            e.SetCommand(block.def->name);
        throw;
    }
}

std::uint32_t CScanner::QueryDriverValue()
{
    if (!UseStillImage)
        return 0xFFFF;
    return m_stillImage ? m_stillImage->QueryDriverValue() : 0;
}

void CScanner::OnCommandError(CCmdError& error)
{
    bool idle = false;
    if (error.Matches(4, 0x80, 0x04) && g_decodingHardwareError.compare_exchange_strong(idle, true)) {
        struct ClearFlag {
            ~ClearFlag() { g_decodingHardwareError = false; }
        } clearFlag;
        CommandBlock diag = cmd::ReadErrorCode();
        // A failing diagnostic read leaves the original error as it is.
        if (IgnoreCmdError("reading the diagnostic code of a hardware error", [&] { Execute(diag); })) {
            const std::string text = scannermodel::DiagnosticText(devdata::DiagnosticCode(diag.data));
            if (!text.empty())
                error.SetExtraText(LocalText(text));
        }
    }
    throw error;
}

// ---------------------------------------------------------------------------------------
// Connection and identity

bool CScanner::Connect(int mode)
{
    UseStillImage = 1;
    if (Open()) {
        m_deviceName = m_stillImage->GetDeviceName();
    } else {
        UseStillImage = 0;
        if (!Open())
            return false;
        m_deviceName = m_scsi->GetDeviceName();
    }
    Initialize(mode);
    return true;
}

bool CScanner::ConnectByName(const std::string& name)
{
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
        if (!IgnoreCmdError("reading the vital product data page", [&] { Execute(page); }))
            m_bootMode = 1;
    }
    // A failure from here on leaves the remaining settings as they are.
    IgnoreCmdError("initialising the scanner", [&] {
        Record() = tagSETTING{};
        size = kRecordSize;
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
        for (int i = 0; i < 100; ++i) {
            CommandBlock b = cmd::ReadEventRecords();
            Execute(b);
            if (devdata::IsEmptyEventRecord(b.data))
                break;
        }
    });
}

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
// Parameters and settings

void CScanner::LoadParameters()
{
    m_parameters.Load();
}

void CScanner::SaveParameters()
{
    m_parameters.xResolution.Set(xResolution);
    m_parameters.yResolution.Set(yResolution);
    m_parameters.windowWidth.Set(width);
    m_parameters.windowLength.Set(length);
    m_parameters.scanningSide.Set(duplex);
    m_parameters.compoDefault.Set(composition);
    m_parameters.rgbDefault.Set(scanSource);
    SaveChangedParameters();
}

void CScanner::SaveChangedParameters()
{
    m_parameters.SaveChanged();
}

void CScanner::ApplyParameterDefaults()
{
    const auto gainValue = static_cast<std::uint8_t>(m_parameters.gainDefault.Get());
    const auto offsetValue = static_cast<std::uint8_t>(m_parameters.offsetDefault.Get());
    const auto ledValue = static_cast<std::uint16_t>(m_parameters.ledDefault.Get());
    for (int j = 0; j < 3; ++j)
        gain[kGainCurrent][j] = gainValue;
    offset[kGainCurrent][0] = offsetValue;
    offset[kGainCurrent][1] = offsetValue;
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < 3; ++i)
            led[kLedGray][s][i] = ledValue;
        for (int i = 0; i < 7; ++i)
            led[kLedCurrent][s][i] = led[kLedGray][s][i];
    }
}

std::int32_t CScanner::SetDefaultScanSettings(tagSETTING* destination)
{
    if (destination) {
        *destination = Record();
        return 0;
    }
    xResolution = static_cast<std::uint16_t>(m_parameters.xResolution.Get());
    yResolution = static_cast<std::uint16_t>(m_parameters.yResolution.Get());
    width = m_parameters.windowWidth.Get();
    length = m_parameters.windowLength.Get();
    duplex = m_parameters.scanningSide.Get();
    composition = m_parameters.compoDefault.Get();
    bitsPerSample = 12;
    channels = 1;
    bytesPerLine = (width + 1) & ~1;
    reserved48[0] = 0;
    reserved48[1] = 0;
    for (int i = 0; i < 4; ++i)
        filter[i] = 0;
    scanSource = 0x10;
    return bytesPerLine;
}

void CScanner::SetResolution(std::uint16_t x, std::uint16_t y)
{
    xResolution = x;
    yResolution = y;
    // Before the device told its base resolution (boot program) the sizes are 0.
    SetWidth(FullWidth());
    length = FullLength();
}

std::int32_t CScanner::SetWidth(std::int32_t pixels)
{
    width = pixels;
    bytesPerLine = BytesPerLine(pixels);
    return bytesPerLine;
}

std::int32_t CScanner::BytesPerLine(std::int32_t pixels) const
{
    return scannermodel::BytesPerLine(channels, duplex != 0, bitsPerSample, pixels);
}

// ---------------------------------------------------------------------------------------
// Scanning

void CScanner::SetMeasurementUnit(std::uint16_t divisor)
{
    IgnoreCmdError("SetMeasurementUnit", [&] {
        CommandBlock b = cmd::SetMeasurementUnit();
        b.data = identity::MeasurementUnitPage(divisor);
        Execute(b);
    });
}

void CScanner::SetWindow(std::uint8_t windowId)
{
    SetWindow(windowId, Record());
}

void CScanner::SetWindow(std::uint8_t windowId, const tagSETTING& s)
{
    // The window option is always the scanner's own, whatever record the rest comes from.
    const CCDB_SetWindowData page = settingpages::WindowData(s, windowId, windowOption != 0);
    CommandBlock b = cmd::SetWindow();
    ExecuteWrite(b.cdb, page);
}

void CScanner::DefineScanMode()
{
    const CCDB_DefineScanModeData page = settingpages::ScanModePage(Record());
    CommandBlock b = cmd::DefineScanMode(CCDB_DefineScanModeData::kSize);
    ExecuteWrite(b.cdb, page);
}

void CScanner::DefineFilterScanMode()
{
    const CCDB_DefineFilterScanModeData page = settingpages::FilterPage(Record());
    CommandBlock b = cmd::DefineScanMode(CCDB_DefineFilterScanModeData::kSize);
    ExecuteWrite(b.cdb, page);
}

void CScanner::DefineImprinterScanMode()
{
    const CCDB_DefineImprinterScanModeData page = settingpages::ImprinterPage(Record());
    CommandBlock b = cmd::DefineScanMode(CCDB_DefineImprinterScanModeData::kSize);
    ExecuteWrite(b.cdb, page);
}

void CScanner::DefineTimeDateScanMode()
{
    CCDB_DefineTimeDateScanModeData page;
    page.Fill(platform::GetClock().LocalNow());
    CommandBlock b = cmd::DefineScanMode(CCDB_DefineTimeDateScanModeData::kSize);
    ExecuteWrite(b.cdb, page);
}

void CScanner::DefineAddScanMode(bool off)
{
    const CCDB_DefineAddScanModeData page = settingpages::AddModePage(Record(), off);
    CommandBlock b = cmd::DefineScanMode(CCDB_DefineAddScanModeData::kSize);
    ExecuteWrite(b.cdb, page);
}

void CScanner::ClearScanModeFlag()
{
    IgnoreCmdError("ClearScanModeFlag", [&] {
        CCDB_DefineScanModeData page;
        CommandBlock read = cmd::ReadScanModePage();
        ExecuteRead(read.cdb, page);
        page.ClearModeFlag();
        CommandBlock write = cmd::DefineScanMode(CCDB_DefineScanModeData::kSize);
        ExecuteWrite(write.cdb, page);
    });
}

void CScanner::Scan(bool twoSides, std::uint32_t mode)
{
    const CMsgBuffer ids = devdata::ScanWindowIds(twoSides, mode);
    CommandBlock b = cmd::Scan(static_cast<std::uint8_t>(ids.GetSize()));
    ExecuteWrite(b.cdb, ids);
}

void CScanner::ObjectPosition(std::uint8_t positionType)
{
    CommandBlock b = cmd::ObjectPosition(positionType);
    Execute(b);
}

bool CScanner::TryObjectPosition(std::uint8_t positionType)
{
    return IgnoreCmdError("ObjectPosition", [&] { ObjectPosition(positionType); });
}

void CScanner::ReadLightAdjMode(tagSETTING& s)
{
    CCDB_LightAdjMode page;
    CommandBlock b = cmd::ReadLightAdjMode();
    ExecuteRead(b.cdb, page);
    settingpages::ReadBack(page, s);
}

void CScanner::WriteLightAdjMode(const tagSETTING& s)
{
    const CCDB_LightAdjMode page = settingpages::LightAdjMode(s);
    CCDB_LightAdjMode::WriteLog(s.gain, s.offset, s.led);
    CommandBlock b = cmd::WriteLightAdjMode();
    ExecuteWrite(b.cdb, page);
}

void CScanner::ReadAdjustData(tagSETTING& s)
{
    CCDB_AdjustData page;
    CommandBlock b = cmd::ReadAdjustData();
    ExecuteRead(b.cdb, page);
    settingpages::ReadBack(page, s);
}

void CScanner::WriteAdjustData(const tagSETTING& s)
{
    const CCDB_AdjustData page = settingpages::AdjustData(s);
    CommandBlock b = cmd::WriteAdjustData();
    ExecuteWrite(b.cdb, page);
}

void CScanner::StartShading()
{
    CommandBlock b = cmd::StartShading();
    Execute(b);
}

std::pair<std::uint32_t, std::uint32_t> CScanner::ReadShadingStatus()
{
    CommandBlock b = cmd::ReadShadingStatus();
    Execute(b);
    return {b.data.GetLong(0), b.data.GetLong(4)};
}

void CScanner::ReadFrontEndRegisters(CMsgBuffer& buffer)
{
    CommandBlock b = cmd::ReadFrontEndRegisters();
    Execute(b);
    buffer = b.data;
}

// ---------------------------------------------------------------------------------------
// Service values. Every change of a service page reads the whole page, changes its fields
// and writes the same bytes back, so the scanner's own fields survive.

void CScanner::ReadServicePage(CMsgBuffer& page)
{
    page.SetSize(CServiceData::kSize);
    CommandBlock b = cmd::ReadServicePage();
    ExecuteRead(b.cdb, page);
}

void CScanner::WriteServicePage(const CMsgBuffer& page)
{
    WritePage(cmd::WriteServicePage(), page);
}

void CScanner::ReadServiceUserPage(CMsgBuffer& page)
{
    page.SetSize(CServiceUserData::kSize);
    CommandBlock b = cmd::ReadServiceUserPage();
    ExecuteRead(b.cdb, page);
}

void CScanner::WriteServiceUserPage(const CMsgBuffer& page)
{
    WritePage(cmd::WriteServiceUserPage(), page);
}

void CScanner::WritePage(CommandBlock block, const CMsgBuffer& page)
{
    // The block declares the page's length; the scanner reads that many bytes. A shorter
    // page would leave it reading what was never sent, so it is refused before anything
    // goes out. Bytes beyond the declared length are not the scanner's.
    const std::size_t declared = block.data.GetSize();
    if (page.GetSize() < declared)
        throw std::invalid_argument(std::string(block.def->name) + ": the page holds " + std::to_string(page.GetSize()) +
                                    " bytes, the command carries " + std::to_string(declared));
    WriteCommand(block.cdb, page.GetData(), declared);
}

namespace {

template <class Page, class Scanner, class Change>
void ChangePage(Scanner& s, void (Scanner::*read)(CMsgBuffer&), void (Scanner::*write)(const CMsgBuffer&),
                Change&& change)
{
    Page page;
    (s.*read)(page);
    change(page);
    (s.*write)(page);
}

} // namespace

std::uint32_t CScanner::GetTotalCount()
{
    CServiceData page;
    ReadServicePage(page);
    return page.GetTotalCount();
}

void CScanner::SetTotalCount(std::uint32_t value)
{
    ChangePage<CServiceData>(*this, &CScanner::ReadServicePage, &CScanner::WriteServicePage,
                             [&](CServiceData& p) { p.SetTotalCount(value); });
}

void CScanner::ResetCounters()
{
    ChangePage<CServiceData>(*this, &CScanner::ReadServicePage, &CScanner::WriteServicePage,
                             [](CServiceData& p) { p.ResetCounters(); });
}

std::string CScanner::GetSerialNumber()
{
    CServiceData page;
    ReadServicePage(page);
    return page.GetSerialNumber();
}

void CScanner::SetSerialNumber(const std::uint8_t (&bytes)[16])
{
    ChangePage<CServiceData>(*this, &CScanner::ReadServicePage, &CScanner::WriteServicePage,
                             [&](CServiceData& p) { p.SetSerialNumber(bytes); });
}

std::pair<std::uint8_t, std::uint8_t> CScanner::GetSensorType()
{
    CServiceData page;
    ReadServicePage(page);
    return page.GetSensorType();
}

void CScanner::SetSensorType(std::uint8_t a, std::uint8_t b)
{
    ChangePage<CServiceData>(*this, &CScanner::ReadServicePage, &CScanner::WriteServicePage,
                             [&](CServiceData& p) { p.SetSensorType(a, b); });
}

std::uint32_t CScanner::GetSleepTime()
{
    CServiceUserData page;
    ReadServiceUserPage(page);
    return page.GetSleepTime();
}

void CScanner::SetSleepTime(std::uint32_t value)
{
    ChangePage<CServiceUserData>(*this, &CScanner::ReadServiceUserPage, &CScanner::WriteServiceUserPage,
                                 [&](CServiceUserData& p) { p.SetSleepTime(value); });
}

std::uint32_t CScanner::DefaultSleepTime()
{
    return CServiceUserData::kDefaultSleepTime;
}

std::uint32_t CScanner::GetMaxDocumentLength()
{
    CServiceUserData page;
    ReadServiceUserPage(page);
    return page.GetMaxDocumentLength();
}

void CScanner::SetMaxDocumentLength(std::uint32_t micrometres)
{
    ChangePage<CServiceUserData>(*this, &CScanner::ReadServiceUserPage, &CScanner::WriteServiceUserPage,
                                 [&](CServiceUserData& p) { p.SetMaxDocumentLength(micrometres); });
}

std::uint32_t CScanner::NormalDocumentLength()
{
    return CServiceUserData::kNormalDocumentLength;
}

std::uint32_t CScanner::LongDocumentLength()
{
    return CServiceUserData::kLongDocumentLength;
}

std::uint16_t CScanner::GetUserScale()
{
    CServiceUserData page;
    ReadServiceUserPage(page);
    return page.GetUserScale();
}

void CScanner::SetUserScale(std::uint16_t value)
{
    ChangePage<CServiceUserData>(*this, &CScanner::ReadServiceUserPage, &CScanner::WriteServiceUserPage,
                                 [&](CServiceUserData& p) { p.SetUserScale(value); });
}

std::uint16_t CScanner::GetFactoryScale()
{
    CommandBlock b = cmd::GetFactoryScale();
    Execute(b);
    return b.data.GetWord(0);
}

void CScanner::SetFactoryScale(std::uint16_t value)
{
    CommandBlock b = cmd::SetFactoryScale();
    b.data.SetWord(0, value);
    Execute(b);
}

std::pair<std::uint16_t, std::uint16_t> CScanner::GetRegistData(std::uint16_t selector)
{
    CommandBlock b = cmd::GetRegistData(selector);
    Execute(b);
    return devdata::ParseRegistData(b.data);
}

void CScanner::SetRegistData(std::uint16_t selector, std::uint16_t first, std::uint16_t second)
{
    CommandBlock b = cmd::SetRegistData(selector);
    b.data = devdata::RegistData(first, second);
    LogPrintf("%s", devdata::RegistLogText(selector, first, second).c_str());
    Execute(b);
}

std::uint16_t CScanner::GetFeedSensorReference()
{
    CommandBlock b = cmd::GetFeedSensorReference();
    Execute(b);
    return b.data.GetWord(0);
}

void CScanner::SetFeedSensorReference(std::uint16_t value)
{
    CommandBlock b = cmd::SetFeedSensorReference();
    b.data.SetWord(0, value);
    Execute(b);
}

std::uint16_t CScanner::GetFeedSensorValue()
{
    CommandBlock b = cmd::GetFeedSensorValue();
    Execute(b);
    return b.data.GetWord(0);
}

void CScanner::ReadConfigItem(std::uint32_t item, CMsgBuffer& buffer)
{
    CommandBlock b = cmd::ReadConfigItem(item, static_cast<std::uint32_t>(buffer.GetSize()));
    ExecuteRead(b.cdb, buffer);
}

void CScanner::WriteConfigItem(std::uint32_t item, const CMsgBuffer& buffer)
{
    CommandBlock b = cmd::WriteConfigItem(item, static_cast<std::uint32_t>(buffer.GetSize()));
    ExecuteWrite(b.cdb, buffer);
}

std::uint8_t CScanner::GetDfdCurrentDac()
{
    CMsgBuffer value(1);
    ReadConfigItem(80, value);
    return value.GetByte(0);
}

void CScanner::SetDfdCurrentDac(std::uint8_t value)
{
    CMsgBuffer data(1);
    data.SetByte(0, value);
    WriteConfigItem(81, data);
}

void CScanner::ReadDfdData(CMsgBuffer& buffer)
{
    CommandBlock b = cmd::ReadDfdData();
    Execute(b);
    buffer = b.data;
}

void CScanner::WriteDfdData(const CMsgBuffer& buffer)
{
    CommandBlock b = cmd::WriteDfdData();
    const std::size_t n = std::min(buffer.GetSize(), b.data.GetSize());
    std::memcpy(b.data.GetData(), buffer.GetData(), n);
    Execute(b);
}

void CScanner::WriteDfdValues(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    // The block holds more than the four values: write back what the scanner has.
    CMsgBuffer block;
    ReadDfdData(block);
    devdata::SetDfdValues(block, a, b, c, d);
    WriteDfdData(block);
}

std::pair<std::uint16_t, std::uint16_t> CScanner::GetDfdValues()
{
    CMsgBuffer block;
    ReadDfdData(block);
    return devdata::GetDfdValues(block);
}

std::uint16_t CScanner::GetDfdValue3()
{
    CMsgBuffer block;
    ReadDfdData(block);
    return devdata::GetDfdValue3(block);
}

std::uint16_t CScanner::ReadDfdStatus()
{
    CommandBlock b = cmd::ReadDfdStatus();
    Execute(b);
    return devdata::DfdLevel(b.data, m_firmwareRevision);
}

void CScanner::ReadUssData(CMsgBuffer& buffer)
{
    CommandBlock b = cmd::ReadUssData();
    Execute(b);
    buffer = b.data;
}

void CScanner::ReadSensorStatus(CMsgBuffer& buffer)
{
    CommandBlock b = cmd::ReadSensorStatus();
    Execute(b);
    buffer = b.data;
}

std::uint8_t CScanner::GetSensorStatusByte3()
{
    CMsgBuffer status;
    ReadSensorStatus(status);
    return status.GetByte(3);
}

void CScanner::ReadPaperStatus(CMsgBuffer& buffer)
{
    CommandBlock b = cmd::ReadPaperStatus();
    Execute(b);
    buffer = b.data;
}

bool CScanner::IsPaperEjecting()
{
    CommandBlock b = cmd::ReadPaperEjectState();
    Execute(b);
    return devdata::IsPaperEjecting(b.data);
}

std::pair<bool, bool> CScanner::ReadCheckInput()
{
    CommandBlock b = cmd::ReadCheckInput();
    Execute(b);
    const devdata::CheckInput in = devdata::DecodeCheckInput(b.data);
    return {in.notDetected, in.second};
}

void CScanner::SetCheckOutput(std::uint8_t value)
{
    CommandBlock b = cmd::SetCheckOutput();
    // Bit 7 is not the tool's to set.
    b.data.SetByte(0, value & 0x7F);
    Execute(b);
}

void CScanner::SetMonitorMode(bool on)
{
    CommandBlock b = cmd::SetMonitorMode();
    b.data.SetByte(0, on ? 1 : 0);
    Execute(b);
}

void CScanner::SendEventRecord(bool flag)
{
    CommandBlock b = cmd::SendEventRecord();
    b.data = devdata::ControlRecord(flag);
    Execute(b);
}

void CScanner::SendModeE9(std::uint16_t selector, const CMsgBuffer& buffer)
{
    CommandBlock b = cmd::SendModeE9(selector, static_cast<std::uint32_t>(buffer.GetSize()));
    ExecuteWrite(b.cdb, buffer);
}

void CScanner::SendModeE9()
{
    SendModeE9(3, CMsgBuffer(4));
}

void CScanner::SendFunctionFA()
{
    CommandBlock b = cmd::SendFunctionFA();
    Execute(b);
}

void CScanner::ClearCounters()
{
    CommandBlock b = cmd::ClearCounters();
    Execute(b);
}

// ---------------------------------------------------------------------------------------
// Mechanism

void CScanner::MainMotorRun(std::uint32_t speed, bool reverse, bool colour)
{
    CommandBlock b = cmd::MainMotor();
    b.data = mechdata::MotorRun(speed, reverse, colour);
    Execute(b);
}

void CScanner::MainMotorStop()
{
    CommandBlock b = cmd::MainMotor();
    b.data = mechdata::MotorStop();
    Execute(b);
}

void CScanner::PickMotorRun(std::uint32_t speed, bool reverse, bool colour)
{
    CommandBlock b = cmd::PickMotor();
    b.data = mechdata::MotorRun(speed, reverse, colour);
    Execute(b);
}

void CScanner::PickMotorStop()
{
    CommandBlock b = cmd::PickMotor();
    b.data = mechdata::MotorStop();
    Execute(b);
}

void CScanner::FlatbedMotorRun(bool colour, bool reverse)
{
    CommandBlock b = cmd::FlatbedMotor();
    b.data = mechdata::FlatbedMotorRun(colour, reverse);
    Execute(b);
}

void CScanner::FlatbedMotorStop()
{
    CommandBlock b = cmd::FlatbedMotor();
    b.data = mechdata::MotorStop();
    Execute(b);
}

void CScanner::JogMotorRun(std::uint16_t speed, std::uint16_t second, bool flag)
{
    CommandBlock b = cmd::JogMotor();
    b.data = mechdata::JogMotor(true, speed, second, flag);
    Execute(b);
}

void CScanner::JogMotorStop()
{
    CommandBlock b = cmd::JogMotor();
    b.data = mechdata::JogMotor(false, 0, 0, false);
    Execute(b);
}

void CScanner::SetOutputBit(std::uint8_t mask, bool on)
{
    // A mutex in place of the spin lock: changes of the byte stay serialised, and a failed
    // command cannot leave the lock taken.
    std::lock_guard lock(g_outputLock);
    const std::uint8_t next = mechdata::OutputByte(g_outputShadow, mask, on);
    CommandBlock b = cmd::SetOutputBit();
    b.data.SetByte(0, next);
    Execute(b);
    g_outputShadow = next;
}

std::uint8_t CScanner::GetOutputShadow()
{
    std::lock_guard lock(g_outputLock);
    return g_outputShadow;
}

void CScanner::SetLedLighting(bool frontRed, bool frontGreen, bool frontBlue, bool backRed, bool backGreen,
                              bool backBlue, bool, bool, bool, bool, bool, bool, bool mode)
{
    mechdata::LedFlags f;
    f.frontRed = frontRed;
    f.frontGreen = frontGreen;
    f.frontBlue = frontBlue;
    f.backRed = backRed;
    f.backGreen = backGreen;
    f.backBlue = backBlue;
    f.mode = mode;
    CommandBlock b = cmd::SetLedLighting();
    b.data = mechdata::LedLighting(f);
    Execute(b);
}

// ---------------------------------------------------------------------------------------
// Memory and firmware modes

void CScanner::ReadMemory(std::uint32_t address, CMsgBuffer& buffer)
{
    CommandBlock b = cmd::ReadMemory(address, static_cast<std::uint32_t>(buffer.GetSize()));
    ExecuteRead(b.cdb, buffer);
}

void CScanner::WriteMemory(std::uint32_t address, const CMsgBuffer& buffer)
{
    CommandBlock b = cmd::WriteMemory(address, static_cast<std::uint32_t>(buffer.GetSize()));
    ExecuteWrite(b.cdb, buffer);
}

std::uint8_t CScanner::ReadMemoryByte(std::uint32_t address)
{
    CMsgBuffer v(1);
    ReadMemory(address, v);
    return v.GetByte(0);
}

std::uint16_t CScanner::ReadMemoryWord(std::uint32_t address)
{
    CMsgBuffer v(2);
    ReadMemory(address, v);
    return v.GetWord(0);
}

std::uint32_t CScanner::ReadMemoryLong(std::uint32_t address)
{
    CMsgBuffer v(4);
    ReadMemory(address, v);
    return v.GetLong(0);
}

void CScanner::WriteMemoryByte(std::uint32_t address, std::uint8_t value)
{
    CMsgBuffer v(1);
    v.SetByte(0, value);
    WriteMemory(address, v);
}

void CScanner::WriteMemoryWord(std::uint32_t address, std::uint16_t value)
{
    CMsgBuffer v(2);
    v.SetWord(0, value);
    WriteMemory(address, v);
}

void CScanner::WriteMemoryLong(std::uint32_t address, std::uint32_t value)
{
    CMsgBuffer v(4);
    v.SetLong(0, value);
    WriteMemory(address, v);
}

void CScanner::VendorRead(std::uint8_t function, std::uint32_t parameter, std::uint8_t* buffer, std::uint32_t length)
{
    CommandBlock b = cmd::VendorRead(function, parameter, length);
    ReadCommand(b.cdb, buffer, length);
}

void CScanner::VendorWrite(std::uint8_t function, std::uint32_t parameter, const std::uint8_t* buffer,
                           std::uint32_t length)
{
    CommandBlock b = cmd::VendorWrite(function, parameter, length);
    WriteCommand(b.cdb, buffer, length);
}

void CScanner::EnterBootMode()
{
    CommandBlock b = cmd::EnterBootMode();
    Execute(b);
}

void CScanner::EnterAdjustWriteMode()
{
    CommandBlock b = cmd::EnterAdjustWriteMode();
    Execute(b);
}

void CScanner::ResetScanner()
{
    CommandBlock b = cmd::ResetScanner();
    Execute(b);
}

// ---------------------------------------------------------------------------------------
// Flash

void CScanner::CreateFlashMap()
{
    m_flashMap.Set(std::make_unique<CKorvoFlash>());
}

void CScanner::EraseFlashBlock(std::uint32_t address)
{
    CommandBlock b = cmd::EraseFlashBlock(address);
    Execute(b);
}

void CScanner::EraseFlashBlock(const CAddressData& record)
{
    EraseFlashBlock(record.GetAddress());
}

void CScanner::FlashTransfer(const std::uint8_t* out, std::uint8_t* in, std::uint32_t address, std::size_t total,
                             bool progress)
{
    const FlashDirection dir = out ? FlashDirection::Write : FlashDirection::Read;
    for (const FlashPiece& piece : SplitFlashTransfer(address, total)) {
        const auto n = static_cast<std::uint32_t>(piece.length);
        if (out) {
            CommandBlock b = cmd::WriteFlash(piece.address, n);
            WriteCommand(b.cdb, out + piece.offset, piece.length);
        } else {
            CommandBlock b = cmd::ReadFlash(piece.address, n);
            ReadCommand(b.cdb, in + piece.offset, piece.length);
        }
        if (progress)
            PostStatus(FlashProgressText(dir, piece, total));
    }
}

void CScanner::WriteFlashData(std::uint32_t address, const CMsgBuffer& buffer)
{
    FlashTransfer(buffer.GetData(), nullptr, address, buffer.GetSize(), false);
}

void CScanner::WriteFlash(const CAddressData& record)
{
    FlashTransfer(record.GetData(), nullptr, record.GetAddress(), record.GetLength(), true);
}

void CScanner::ReadFlash(CAddressData& record)
{
    FlashTransfer(nullptr, record.GetData(), record.GetAddress(), record.GetLength(), true);
}

void CScanner::EraseAndWriteFlash(const CAddressData& record)
{
    EraseFlashBlock(record);
    WriteFlash(record);
}

void CScanner::PostStatus(const std::string& text)
{
    if (m_statusSink)
        m_statusSink->PostStatus(text);
    LogPrintf("%s\n", text.c_str());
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
    if (!RunStep(prompt, [&] { ResetScanner(); }))
        return false;
    Close();
    prompt.Acknowledge(LocalText("reset"));
    bool connected = false;
    return RunStep(prompt, [&] { connected = Connect(0); }) && connected;
}

bool CScanner::RestartIntoBootProgram(IScannerPrompt& prompt)
{
    if (!RunStep(prompt, [&] { EnterBootMode(); }))
        return false;
    Close();
    prompt.Acknowledge(LocalText("boot"));
    bool connected = false;
    return RunStep(prompt, [&] { connected = Connect(3); }) && connected;
}

bool CScanner::ReloadScanner(IScannerPrompt& prompt)
{
    Close();
    prompt.Acknowledge(LocalText("Unloaded"));
    bool connected = false;
    return RunStep(prompt, [&] { connected = Connect(0); }) && connected;
}
