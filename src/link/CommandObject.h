#pragma once

#include "cdb/CDB.h"
#include "cdb/MsgBuffer.h"

#include <cstdint>
#include <string>

// The transport of command blocks to the scanner. Every failure of a command is a thrown
// CCmdError (by pointer); the integer results are success values no caller interprets.
// The operations are declared in this order on purpose: the still-image and SCSI-generic
// transports fill the same slots.
class CCommandObject {
public:
    CCommandObject() = default;
    virtual ~CCommandObject() = default;
    CCommandObject(const CCommandObject&) = delete;
    CCommandObject& operator=(const CCommandObject&) = delete;

    // The index-th accepted device name ("STI\..." or "ASPI\..."), "" past the end. The
    // scanner object supplies them.
    virtual std::string GetCandidateName(int index) = 0;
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

    // The candidate name that matched at the last successful open ("" before any); it stays
    // set after Close until the next successful open replaces it.
    const std::string& GetDeviceName() const { return m_deviceName; }

protected:
    void SetDeviceName(std::string name) { m_deviceName = std::move(name); }

private:
    std::string m_deviceName;
};
