#pragma once

#include "cdb/CDB.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What a transport asks of its owner: the accepted device names, index 0 upward; an empty
// text ends the list.
class ICandidateNames {
public:
    virtual std::string GetCandidateName(int index) const = 0;

protected:
    ~ICandidateNames() = default;
};

// One path to the scanner (still image or SCSI generic), as the scanner object routes to it.
// Every command failure is a thrown CCmdError*; the integer results are success values
// that no caller interprets.
class ICommandTransport {
public:
    virtual ~ICommandTransport() = default;

    // Opens the first device that one of the owner's candidate names accepts.
    virtual bool Open(const ICandidateNames& names) = 0;
    virtual void Close() = 0;
    virtual void Reset() = 0;
    // The name of the device opened last ("" before the first open).
    virtual std::string GetDeviceName() const = 0;

    virtual int Command(const CCDB& cdb) = 0;
    virtual int ReadCommand(const CCDB& cdb, std::uint8_t* data, std::size_t length) = 0;
    virtual int WriteCommand(const CCDB& cdb, const std::uint8_t* data, std::size_t length) = 0;

    virtual std::uint32_t QueryDriverValue() = 0;
    // Whether a device that a candidate name accepts is attached, without opening it.
    virtual bool IsDevicePresent(const ICandidateNames& names) = 0;
};
