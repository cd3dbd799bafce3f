#pragma once

// The firmware dialog's test bench: the headless backend on a virtual clock, the
// application's scanner connected through its still-image transport to an in-process
// virtual scanner, every flash command the device receives on record, and a driver that lets
// time pass while the load runs and answers the message boxes it shows.

#include "SRecords.h"

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "app/base/UserRole.h"
#include "firmware/FirmLoadDialog.h"
#include "link/CommandObject.h"
#include "link/FakeSgSystem.h"
#include "platform/Profile.h"
#include "platform/sg/SgSystem.h"
#include "platform/sti/StiDriver.h"
#include "support/ScopedRuntimeDir.h"
#include "ui/Automation.h"
#include "ui/MessageBox.h"
#include "ui/WindowManager.h"
#include "ui/headless/HeadlessBackend.h"
#include "vscanner/VirtualScanner.h"
#include "vscanner/sti/VirtualStiDriver.h"
#include "support/VirtualTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fwtest {

using namespace std::chrono_literals;

struct FlashCommand {
    std::uint8_t opcode; // 2Ch erase, 2Dh write, 2Eh read
    std::uint32_t address;
    std::uint32_t length;
    bool operator==(const FlashCommand&) const = default;
};

inline bool IsFlash(std::uint8_t opcode) { return opcode == 0x2C || opcode == 0x2D || opcode == 0x2E; }

// Passes every command to the device and keeps the flash commands. It can make the k-th
// flash command fail (counted from 1, through the device's own fault injection, so the
// sense comes as from a real failure) and pull the cable before the k-th flash write.
class FlashRecorder : public vscanner::IScsiTarget {
public:
    explicit FlashRecorder(vscanner::CVirtualScanner& device) : m_device(device) {}

    vscanner::CommandResult Execute(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> out,
                                    std::size_t in) override
    {
        if (cdb.size() >= 10 && IsFlash(cdb[0])) {
            std::lock_guard lk(m_mutex);
            const FlashCommand c{cdb[0], std::uint32_t(cdb[2]) << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5],
                                 std::uint32_t(cdb[6]) << 16 | cdb[7] << 8 | cdb[8]};
            m_commands.push_back(c);
            if (static_cast<int>(m_commands.size()) == failAt)
                m_device.FailCommandNumber(1, failSense);
            if (c.opcode == 0x2D && ++m_writes == unplugAtWrite)
                m_device.Unplug();
        }
        return m_device.Execute(cdb, out, in);
    }

    std::vector<FlashCommand> Commands() const
    {
        std::lock_guard lk(m_mutex);
        return m_commands;
    }
    void Clear()
    {
        std::lock_guard lk(m_mutex);
        m_commands.clear();
        m_writes = 0;
        failAt = 0;
        unplugAtWrite = 0;
    }

    int failAt = 0;        // set before the load starts
    vscanner::SenseCode failSense = vscanner::sense::kFlashWriteFailed;
    int unplugAtWrite = 0; // set before the load starts

private:
    vscanner::CVirtualScanner& m_device;
    mutable std::mutex m_mutex;
    std::vector<FlashCommand> m_commands;
    int m_writes = 0;
};

// Lets virtual time pass while a dialog waits and answers its message boxes with OK,
// keeping their texts. Gives up (a failure of the run) when the load has not ended within a
// real-time safety limit, so a hang fails instead of blocking the test.
class LoadDriver : public ui::IDriver {
public:
    explicit LoadDriver(platform::VirtualClock& clock) : m_clock(clock) { Wm().SetDriver(this); }
    ~LoadDriver() override { Wm().SetDriver(nullptr); }

    static ui::CWindowManager& Wm() { return ui::CWindowManager::Get(); }

    void Arm(std::vector<std::string> files)
    {
        m_files = std::move(files);
        messages.clear();
        m_limit = std::chrono::steady_clock::now() + 120s;
    }

    bool Step() override
    {
        if (auto* box = dynamic_cast<ui::CMessageBoxDlg*>(Wm().ActiveDialog())) {
            messages.push_back(box->Text());
            EXPECT_EQ(ui::automation::Answer(ui::IDOK), "");
            return true;
        }
        if (std::chrono::steady_clock::now() > m_limit) {
            Wm().Fail("the firmware load did not end");
            return false;
        }
        if (onStep)
            onStep();
        Pass(100ms);
        std::this_thread::yield();
        return true;
    }

    std::optional<std::string> AnswerFileDialog(const ui::FileDialogRequest& request) override
    {
        lastRequest = request;
        if (m_files.empty())
            return std::nullopt;
        std::string f = m_files.front();
        m_files.erase(m_files.begin());
        return f;
    }

    // Delivers what is due and moves the clock to the next timer, at most by d.
    void Pass(std::chrono::milliseconds d) { testsupport::PassVirtualTime(m_clock, d); }

    std::vector<std::string> messages;
    std::function<void()> onStep;
    ui::FileDialogRequest lastRequest;

private:
    platform::VirtualClock& m_clock;
    std::vector<std::string> m_files;
    std::chrono::steady_clock::time_point m_limit{};
};

// The scanner object's still-image transport with a say in it: opening can be refused with
// an error (as when another program holds the scanner), and something can happen just
// before a command is passed on.
class ForwardingTransport : public CCommandObject {
public:
    explicit ForwardingTransport(CCommandObject& inner) : m_inner(inner) { SetDeviceName(inner.GetDeviceName()); }
    bool Open() override
    {
        if (refuseOpen) {
            SetOpenError(*refuseOpen);
            return false;
        }
        return m_inner.Open();
    }
    void Close() override { m_inner.Close(); }
    void Reset() override { m_inner.Reset(); }
    std::uint32_t QueryDriverValue() override { return m_inner.QueryDriverValue(); }
    int Command(const CCDB& cdb) override
    {
        Before(cdb);
        return m_inner.Command(cdb);
    }
    int WriteCommand(const CCDB& cdb, const std::uint8_t* data, std::uint32_t length) override
    {
        Before(cdb);
        return m_inner.WriteCommand(cdb, data, length);
    }
    int ReadCommand(const CCDB& cdb, std::uint8_t* data, std::uint32_t length) override
    {
        Before(cdb);
        return m_inner.ReadCommand(cdb, data, length);
    }

    std::optional<CCmdError> refuseOpen;
    std::function<void(std::uint8_t opcode)> before;

private:
    void Before(const CCDB& cdb)
    {
        if (before && cdb.GetSize() > 0)
            before(cdb.GetData()[0]);
    }
    CCommandObject& m_inner;
};

struct LoadRun {
    int result = 0;
    int writerResult = 0;
    std::vector<std::string> messages;
};

struct FirmwareRig {
    explicit FirmwareRig(UserRole role = kRoleService, const vscanner::ScannerConfig& config = {})
        : device(std::make_unique<vscanner::CVirtualScanner>(config, &backend.Clock())), recorder(*device),
          driver(backend.Clock())
    {
        char pattern[] = "/tmp/korvo-firmware-XXXXXX";
        folder = ::mkdtemp(pattern);
        profile = std::make_unique<platform::CProfileStore>(folder / "profile", platform::kAppProfileName);
        platform::SetAppProfile(profile.get());
        const vscanner::DeviceIdentity id = device->Identity();
        stiDriver = std::make_shared<vscanner::CVirtualStiDriver>(
            recorder,
            vscanner::CVirtualStiDriver::Identity{id.friendlyName, id.product, id.usbVendorId, id.usbProductId},
            [d = device.get()] { return d->IsPresent(); });
        platform::sti::RegisterStiDriver(stiDriver);
        platform::sg::SetSgSystem(&sg);
        scanner = std::make_unique<CScannerKorvo>();
        connected = scanner->ConnectByName("STI\\" + id.friendlyName);
        SetAppScanner(scanner.get());
        SetUserRole(role);
    }
    ~FirmwareRig()
    {
        SetUserRole(kRoleNone);
        SetAppScanner(nullptr);
        scanner.reset();
        platform::sg::SetSgSystem(nullptr);
        platform::sti::UnregisterStiDriver(stiDriver.get());
        platform::SetAppProfile(nullptr);
        profile.reset();
        std::filesystem::remove_all(folder);
    }
    FirmwareRig(const FirmwareRig&) = delete;
    FirmwareRig& operator=(const FirmwareRig&) = delete;

    // Writes an image file into the rig's folder.
    std::string WriteImage(const std::string& name, const std::string& text)
    {
        const auto path = folder / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Opens the dialog, answers its file dialog with the files given (none: cancelled) and
    // lets it run to its end.
    LoadRun Load(std::vector<std::string> files)
    {
        driver.Arm(std::move(files));
        CFirmLoadDialog dlg;
        LoadRun run;
        run.result = dlg.DoModal();
        run.writerResult = dlg.WriterResult();
        run.messages = driver.messages;
        return run;
    }
    LoadRun Load(const std::string& file) { return Load(std::vector<std::string>{file}); }

    std::vector<std::string> Failures() const { return ui::CWindowManager::Get().Failures(); }

    testsupport::ScopedRuntimeDir runtime; // still-image lock files of this test only
    ui::CHeadlessBackend backend;
    std::unique_ptr<vscanner::CVirtualScanner> device;
    FlashRecorder recorder;
    LoadDriver driver;
    std::filesystem::path folder;
    std::unique_ptr<platform::CProfileStore> profile;
    std::shared_ptr<vscanner::CVirtualStiDriver> stiDriver;
    linktest::FakeSgSystem sg;
    std::unique_ptr<CScannerKorvo> scanner;
    bool connected = false;
};

} // namespace fwtest
