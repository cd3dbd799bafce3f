#pragma once

#include "cdb/CDB.h"
#include "cdb/MsgBuffer.h"
#include "link/CmdError.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

// The transport of command blocks to the scanner: the one contract the scanner object
// routes to (still image: CSTIIF; SCSI generic: CScsi). A transport is not copied.
//
// Per operation: whether it blocks, from which thread it may be called, what it throws.
// "Any thread" means any thread but the still-image worker's own. Every failure of a
// command is a thrown CCmdError (by value) whose GetLinkFault tells a transport fault
// (device not open or gone, connection ended, timeout) from a device's answer; the
// integer results are success values no caller interprets.
//
//  operation          blocks                          threads     throws
//  GetCandidateName   no                              any         nothing
//  Open               yes: device list, lock (never   one at a    nothing (false on
//                     waits for another holder),      time with   failure, everything
//                     identification                  Close/Reset closed again;
//                                                                 GetOpenError says why)
//  Close              yes: unlock on the worker;      any, also   nothing
//                     does not wait for commands in   while
//                     flight (they keep the device    commands
//                     and then fail)                  run
//  ReadCommand        yes: until the device answered  any, many   CCmdError
//  WriteCommand         (no time limit of its own)    at once
//  Command              commands run in posting order
//  ExecuteRead/Write  as Read/WriteCommand            any         CCmdError
//  Reset              yes: Close then Open (still     as Open     nothing
//                     image) or a bus rescan (SCSI)
//  QueryDriverValue   yes: one escape                 any         nothing (0 on failure;
//                                                                 0xFFFF for SCSI)
//  IsDevicePresent    yes: a device list, no open     as Open     nothing (false)
//
// A command on a closed transport, or one whose transport is closed while it runs, fails
// with LinkFault::NotOpen ("The scanner is not connected.").
class CCommandObject {
public:
    CCommandObject() = default;
    virtual ~CCommandObject() = default;
    CCommandObject(const CCommandObject&) = delete;
    CCommandObject& operator=(const CCommandObject&) = delete;

    // The index-th accepted device name ("STI\..." or "ASPI\..."), "" past the end. By
    // default the names given to SetCandidateNames.
    virtual std::string GetCandidateName(int index);
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual int ExecuteRead(const CCDB& cdb, CMsgBuffer& buffer);
    virtual int ReadCommand(const CCDB& cdb, std::uint8_t* data, std::uint32_t length) = 0;
    virtual int ExecuteWrite(const CCDB& cdb, const CMsgBuffer& buffer);
    virtual int WriteCommand(const CCDB& cdb, const std::uint8_t* data, std::uint32_t length) = 0;
    virtual int Command(const CCDB& cdb) = 0;
    virtual void Reset() = 0;
    virtual std::uint32_t QueryDriverValue() = 0;
    virtual bool IsDevicePresent() { return false; }

    // The names GetCandidateName answers from. The owner of the names (the scanner object)
    // keeps them alive and unchanged while Open or IsDevicePresent runs.
    void SetCandidateNames(std::span<const std::string> names) { m_candidates = names; }

    // Why the last Open failed, when the transport knows more than "no device": a device
    // another program holds is LinkFault::InUse with the holder. Empty after a successful
    // open. Any thread.
    std::optional<CCmdError> GetOpenError() const
    {
        std::lock_guard lk(m_openErrorMutex);
        return m_openError;
    }

    // The candidate name that matched at the last successful open ("" before any); it stays
    // set after Close until the next successful open replaces it.
    const std::string& GetDeviceName() const { return m_deviceName; }

protected:
    void SetDeviceName(std::string name) { m_deviceName = std::move(name); }
    void SetOpenError(std::optional<CCmdError> error)
    {
        std::lock_guard lk(m_openErrorMutex);
        m_openError = std::move(error);
    }

private:
    std::span<const std::string> m_candidates;
    std::string m_deviceName;
    mutable std::mutex m_openErrorMutex;
    std::optional<CCmdError> m_openError;
};
