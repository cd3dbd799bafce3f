/*
 * Routes scanner calls to one of two transports, chosen by UseStillImage at the time of the call.
 * Opening, closing and resetting pass the candidate names along and do nothing without a
 * transport, while commands throw a not-open error instead. A failed command goes through
 * OnCommandError, which can add diagnostic text before throwing it on, and Execute then puts the
 * command's name on it. Destruction first ends the pipeline threads.
 */
#include "Scanner/Scanner.h"

#include "Scanner/ScannerModel.h"
#include "app/base/LocText.h"
#include "cdb/DeviceData.h"
#include "link/CmdError.h"

#include <atomic>
#include <string>

namespace {

// Stops the diagnostic read of OnCommandError from decoding its own failure.
std::atomic<bool> g_decodingHardwareError{false};

CCmdError NotConnected()
{
    return CCmdError(LinkFault::NotOpen, "routing a command");
}

} // namespace

CScanner::CScanner() = default;
CScanner::~CScanner()
{
    // A batch still running must not outlive the queues and transports its threads use.
    JoinPipelineThreads();
}

void CScanner::JoinPipelineThreads()
{
    // Cancel is set before the wake, so a waiter that wakes finds it set. The batch counts as
    // ended only after both joins. Neither pipeline thread may call this, since a thread cannot
    // join itself.
    m_cancel = true;
    m_controlQueue.WakeWaiters();
    if (m_readerThread.joinable())
        m_readerThread.join();
    if (m_converterThread.joinable())
        m_converterThread.join();
    m_pipelineRunning = false;
}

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
    // Handed over anew for each open, close and reset, so Open works with the names the scanner
    // has at that time.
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
        // Selected runs inside the try, so a missing transport reaches OnCommandError like any
        // other command failure.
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
    // A missing still-image transport gives 0 here, not the error a command would throw.
    return m_stillImage ? m_stillImage->QueryDriverValue() : 0;
}

void CScanner::OnCommandError(CCmdError& error)
{
    bool idle = false;
    // The codes are tested first, so only a matching error claims the flag. The flag is shared by
    // the whole process: while one thread decodes, a matching error on another is thrown on
    // without extra text.
    if (error.Matches(4, 0x80, 0x04) && g_decodingHardwareError.compare_exchange_strong(idle, true)) {
        struct ClearFlag {
            ~ClearFlag() { g_decodingHardwareError = false; }
        } clearFlag;
        // This read can come back into OnCommandError. If it fails with the same codes, the flag
        // is already taken, so it is thrown at once and dropped below, and the recursion ends at
        // one level.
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
