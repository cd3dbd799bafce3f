#pragma once

#include <string>
#include <vector>

namespace platform::sg {

// The system calls of the SCSI-generic layer, replaceable so tests can present a virtual
// scanner as an sg device.
class ISgSystem {
public:
    virtual ~ISgSystem() = default;
    // The sg device nodes present ("/dev/sg0", ...).
    virtual std::vector<std::string> ListDevices() = 0;
    virtual int Open(const std::string& path) = 0; // descriptor, or -1
    virtual void Close(int fd) = 0;
    // SG_GET_SCSI_ID and SG_IO. 0 on success, -1 on failure.
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual bool ReadText(const std::string& path, std::string& text) = 0;
    virtual bool WriteText(const std::string& path, const std::string& text) = 0;
};

// The system in use: the real one unless a test installs another (the caller keeps it;
// nullptr restores the real one).
ISgSystem& GetSgSystem();
void SetSgSystem(ISgSystem* system);

class CLinuxSgSystem final : public ISgSystem {
public:
    std::vector<std::string> ListDevices() override;
    int Open(const std::string& path) override;
    void Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    bool ReadText(const std::string& path, std::string& text) override;
    bool WriteText(const std::string& path, const std::string& text) override;
};

} // namespace platform::sg
