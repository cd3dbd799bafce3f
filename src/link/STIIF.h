#pragma once

#include "link/CommandObject.h"
#include "link/Library.h"
#include "platform/sti/EscapeRecords.h"

#include <cstdint>

class StiContext;
class StiDeviceHandle;

// The still-image transport: the scanner is a still-image device and every command block
// goes to its driver as escape 1 with an inline request record. All still-image calls run
// on the process's still-image worker thread.
class CSTIIF : public CCommandObject, public CLibrary {
public:
    CSTIIF() = default;
    ~CSTIIF() override;

    bool Open() override;
    void Close() override;
    int ReadCommand(const CCDB& cdb, std::uint8_t* data, std::uint32_t length) override;
    int WriteCommand(const CCDB& cdb, const std::uint8_t* data, std::uint32_t length) override;
    int Command(const CCDB& cdb) override;
    void Reset() override;
    std::uint32_t QueryDriverValue() override;
    bool IsDevicePresent() override;

    virtual bool OpenWithContext();
    virtual bool CreateContext();
    virtual void ReleaseContext();

    bool IsOpen() const { return m_device != nullptr; }
    bool IsLocked() const { return m_locked; }
    // Whether the driver answered escape 2 with 1 at the last open.
    bool DriverValueWasOne() const { return m_driverValueOne; }

    static constexpr std::uint32_t kLockTimeoutMs = 60000;

private:
    int Execute(platform::sti::EscapeDirection dir, const CCDB& cdb, std::uint8_t* dataIn,
                const std::uint8_t* dataOut, std::uint32_t length);
    // Sends one command; true when the driver's status word is 1.
    bool SendRequest(platform::sti::EscapeDirection dir, const std::uint8_t* cdb, std::size_t cdbLength,
                     std::uint8_t* dataIn, const std::uint8_t* dataOut, std::uint32_t length);
    // SendRequest for records short enough to ride inside the request to the still-image thread.
    bool SendCarriedRequest(platform::sti::EscapeDirection dir, const std::uint8_t* cdb, std::size_t cdbLength,
                            std::uint8_t* dataIn, const std::uint8_t* dataOut, std::uint32_t length);
    void RequestSense();
    bool ReadValue(std::uint32_t code, std::uint32_t& value);
    bool WriteValue(std::uint32_t code, std::uint32_t value);
    bool ListDevices(bool create, bool& found);

    StiContext* m_context = nullptr;
    StiDeviceHandle* m_device = nullptr;
    bool m_locked = false;
    bool m_driverValueOne = false;
};
