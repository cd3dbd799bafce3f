/*
 * Runs a whole firmware load against a simulated scanner living in a separate process and kills
 * that process in the middle of the compare. The scanner object reaches the daemon through its
 * socket, and a forwarding transport in between counts read commands to pick the moment. The modal
 * dialog must then end with one message that sorts the blocks into verified and merely written.
 * The process-wide pointers to the SG system, the profile and the scanner are aimed at locals, so
 * they are set before the load and cleared after it.
 */
#include "FirmwareRig.h"

#include "platform/sti/RuntimeFolder.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace fwtest;

namespace {

const std::string kDaemon = KORVO_BINARY_DIR "/src/korvo-vscannerd";

TEST(FirmLoadDaemon, DaemonKilledWhileComparingEndsTheLoadWithoutAHang)
{
    ASSERT_EQ(::access(kDaemon.c_str(), X_OK), 0) << kDaemon << " is not built";
    testsupport::ScopedRuntimeDir runtime;
    platform::sti::ResetStiDrivers();
    const std::string folder = platform::sti::StiSocketFolder();
    ui::CHeadlessBackend backend;
    LoadDriver driver(backend.Clock());
    linktest::FakeSgSystem sg;
    platform::sg::SetSgSystem(&sg);
    char pattern[] = "/tmp/korvo-firmware-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    platform::CProfileStore profile(dir / "profile", platform::kAppProfileName);
    platform::SetAppProfile(&profile);

    // The daemon's clock is real: its boot program must answer at once.
    testsupport::ChildProcess daemon({kDaemon, "--model", "QF-7410A", "--boot-busy", "0", "--seed", "3"});
    ASSERT_TRUE(daemon.Started());
    ASSERT_EQ(daemon.ReadLine(), "ready " + folder + "/qf-7410a.sock");
    {
        CScannerKorvo scanner;
        ASSERT_TRUE(scanner.ConnectByName("STI\\NORVANE QF-7410A USB"));
        ASSERT_TRUE(scanner.IsMainFirmware());
        // Killed just before the second block's second read.
        ForwardingTransport killer(scanner.GetStillImageTransport());
        int reads = 0;
        bool killed = false;
        killer.before = [&](std::uint8_t opcode) {
            // A block of 2000h bytes takes eight reads of 1024 bytes, so reads 1 to 8 check
            // 100F8000h and read 10 is the second one in 100FA000h.
            if (opcode == 0x2E && ++reads == 10) {
                daemon.Signal(SIGKILL);
                // Waiting for the process to end makes sure that the read meets a dead peer, not
                // one still going down.
                daemon.Wait();
                killed = true;
            }
        };
        scanner.SetTransports(&killer, nullptr);
        SetAppScanner(&scanner);
        SetUserRole(kRoleService);

        std::string text;
        for (std::uint32_t block : {0x100F8000u, 0x100FA000u})
            text += ImageText(block, Pattern(block, 0x2000), 64);
        const auto path = dir / "two-blocks.mot";
        std::ofstream(path) << text;

        driver.Arm({path.string()});
        CFirmLoadDialog dlg;
        EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
        EXPECT_EQ(dlg.WriterResult(), 0);
        EXPECT_TRUE(killed) << "the compare had begun";
        ASSERT_EQ(driver.messages.size(), 1u);
        const std::string& shown = driver.messages[0];
        EXPECT_NE(shown.find("The scanner is still running its boot program"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Blocks written and verified: 100F8000h\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Blocks written, not verified: 100FA000h\n"), std::string::npos) << shown;
        EXPECT_TRUE(ui::CWindowManager::Get().Failures().empty());

        SetAppScanner(nullptr);
        SetUserRole(kRoleNone);
        // The killer is destroyed before the scanner, so the scanner must stop pointing at it
        // first.
        scanner.SetTransports(&scanner.GetStillImageTransport(), &scanner.GetScsiTransport());
        scanner.Close();
    }
    platform::SetAppProfile(nullptr);
    platform::sg::SetSgSystem(nullptr);
    std::filesystem::remove_all(dir);
}

} // namespace
