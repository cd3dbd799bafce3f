/*
 * Gives a test its own folder, settings and log, and watches the memory commands on their way to
 * the virtual scanner. Commands from the tool pass through the target's hook, which files them as
 * reads or writes before the device runs them; DeviceRead and DeviceWrite call the device itself
 * and so leave no record. The hook runs on the transport's thread, so the two lists are shared
 * under the mutex. The destructor undoes the global settings before the members they refer to are
 * gone.
 */
#pragma once

// The memory dialogs' bench: the service rig with a profile and a diagnostic log of the
// test's own, a record of every memory command sent, and the virtual scanner's memory read
// and written directly (not through the tool).

#include "ServiceRig.h"

#include "app/base/Log.h"
#include "platform/Profile.h"
#include "ui/Automation.h"
#include "ui/MessageBox.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace servicetest {

using Bytes = std::vector<std::uint8_t>;

struct MemoryRig : ServiceRig {
    MemoryRig() : ServiceRig(kRoleAdmin)
    {
        // mkdtemp writes the folder's final name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/korvo-memory-XXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        profile = std::make_unique<platform::CProfileStore>(folder / "tool.ini");
        // The application gets a plain pointer; the rig keeps ownership and withdraws it in the
        // destructor.
        platform::SetAppProfile(profile.get());
        StartLogFile((folder / "KorvoTool.log").string());
        target.onCommand = [this](std::span<const std::uint8_t> cdb) {
            // Other commands, and blocks too short to hold an address and a length, are not
            // recorded.
            if (cdb.size() < 10 || (cdb[0] != 0x3B && cdb[0] != 0x3C))
                return;
            std::lock_guard lk(mutex);
            // High byte first: 00 00 10 04 in bytes 2 to 5 is address 1004h, and 00 00 02 in bytes
            // 6 to 8 is a length of 2.
            const std::uint32_t address = static_cast<std::uint32_t>(cdb[2] << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5]);
            const std::uint32_t length = static_cast<std::uint32_t>(cdb[6] << 16 | cdb[7] << 8 | cdb[8]);
            (cdb[0] == 0x3B ? reads : writes).push_back({address, length});
            // The hook runs before the device sees the command, so the n-th read itself already
            // meets an unplugged scanner. Zero turns this off.
            if (cdb[0] == 0x3B && unplugAtRead > 0 && static_cast<int>(reads.size()) == unplugAtRead)
                device->Unplug();
        };
    }
    ~MemoryRig()
    {
        // Comes first because the hook uses the mutex and the lists, which are destroyed before
        // the base class that holds the target.
        target.onCommand = nullptr;
        StartLogFile("");
        platform::SetAppProfile(nullptr);
        std::error_code ignored;
        // The error code form does not throw for a file system error, which a destructor must not
        // let out.
        std::filesystem::remove_all(folder, ignored);
    }

    struct Command {
        std::uint32_t address, length;
        bool operator==(const Command&) const = default;
    };
    std::vector<Command> Reads()
    {
        // The caller gets a copy made under the lock, so it can compare at leisure while commands
        // go on.
        std::lock_guard lk(mutex);
        return reads;
    }
    std::vector<Command> Writes()
    {
        std::lock_guard lk(mutex);
        return writes;
    }
    void ClearCommands()
    {
        std::lock_guard lk(mutex);
        reads.clear();
        writes.clear();
    }

    // The device's own memory, bypassing the tool.
    Bytes DeviceRead(std::uint32_t address, std::uint32_t length)
    {
        const auto r = device->Execute(Cdb(0x3B, address, length), {}, length);
        EXPECT_EQ(r.status, vscanner::ScsiStatus::Good);
        return r.dataIn;
    }
    void DeviceWrite(std::uint32_t address, const Bytes& bytes)
    {
        const auto r = device->Execute(Cdb(0x3B + 1, address, static_cast<std::uint32_t>(bytes.size())), bytes, 0);
        EXPECT_EQ(r.status, vscanner::ScsiStatus::Good);
    }
    // Builds the ten-byte block that the hook takes apart: address 1004h and length 2 give op 00
    // 00 00 10 04 00 00 02 00. The length has three bytes, so it must stay below 1000000h.
    static Bytes Cdb(std::uint8_t op, std::uint32_t a, std::uint32_t n)
    {
        return {op, 0, std::uint8_t(a >> 24), std::uint8_t(a >> 16), std::uint8_t(a >> 8), std::uint8_t(a),
                std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n), 0};
    }

    std::string Log() const
    {
        std::ifstream in(folder / "KorvoTool.log", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static std::string FileText(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // The text of the message box on top (fails when there is none), answered with button.
    static std::string AnswerBox(int button = ui::IDOK)
    {
        auto* box = dynamic_cast<ui::CMessageBoxDlg*>(ui::automation::Active());
        if (!box) {
            ADD_FAILURE() << "no message box is open";
            return {};
        }
        // Copied before the answer, which may end the box.
        const std::string text = box->Text();
        EXPECT_EQ(ui::automation::Answer(button), "");
        return text;
    }
    static std::string ActiveCaption()
    {
        ui::CDialog* d = ui::automation::Active();
        return d ? d->Caption() : std::string();
    }
    static std::string Shown(int id)
    {
        std::string text;
        EXPECT_EQ(ui::automation::Read(std::to_string(id), text), "");
        return text;
    }

    std::filesystem::path folder;
    std::unique_ptr<platform::CProfileStore> profile;
    // Guards reads and writes.
    std::mutex mutex;
    std::vector<Command> reads, writes;
    int unplugAtRead = 0; // the n-th memory read (from the first) finds the scanner unplugged
};

// A pattern that differs from its neighbours and from zero.
inline Bytes Pattern(std::size_t n, unsigned seed)
{
    Bytes b(n);
    // Setting the lowest bit last keeps each byte from being zero: with seed 1 the pattern starts
    // 13, 21, 27.
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * 7 + seed * 13 + (i >> 8)) | 1);
    return b;
}

} // namespace servicetest
