#include "FirmwareRig.h"

#include "link/CommandObject.h"
#include "platform/sti/RuntimeFolder.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace fwtest;

namespace {

const std::string kDaemon = KORVO_BINARY_DIR "/src/korvo-vscannerd";

// The still-image transport of the scanner object, with the daemon killed just before the
// k-th flash read is sent through it.
class KillBeforeRead : public CCommandObject {
public:
    KillBeforeRead(CCommandObject& inner, testsupport::ChildProcess& daemon, int k)
        : m_inner(inner), m_daemon(daemon), m_k(k)
    {
        SetDeviceName(inner.GetDeviceName());
    }
    bool Open() override { return m_inner.Open(); }
    void Close() override { m_inner.Close(); }
    void Reset() override { m_inner.Reset(); }
    std::uint32_t QueryDriverValue() override { return m_inner.QueryDriverValue(); }
    int Command(const CCDB& cdb) override { return m_inner.Command(cdb); }
    int WriteCommand(const CCDB& cdb, const std::uint8_t* data, std::uint32_t length) override
    {
        return m_inner.WriteCommand(cdb, data, length);
    }
    int ReadCommand(const CCDB& cdb, std::uint8_t* data, std::uint32_t length) override
    {
        if (cdb.GetSize() > 0 && cdb.GetData()[0] == 0x2E && ++reads == m_k && !killed) {
            m_daemon.Signal(SIGKILL);
            m_daemon.Wait();
            killed = true;
        }
        return m_inner.ReadCommand(cdb, data, length);
    }

    int reads = 0;
    bool killed = false;

private:
    CCommandObject& m_inner;
    testsupport::ChildProcess& m_daemon;
    int m_k;
};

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
        KillBeforeRead killer(scanner.GetStillImageTransport(), daemon, 10); // the second block's second read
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
        EXPECT_TRUE(killer.killed) << "the compare had begun";
        ASSERT_EQ(driver.messages.size(), 1u);
        const std::string& shown = driver.messages[0];
        EXPECT_NE(shown.find("The scanner is still running its boot program"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Blocks written and verified: 100F8000h\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Blocks written, not verified: 100FA000h\n"), std::string::npos) << shown;
        EXPECT_TRUE(ui::CWindowManager::Get().Failures().empty());

        SetAppScanner(nullptr);
        SetUserRole(kRoleNone);
        scanner.SetTransports(&scanner.GetStillImageTransport(), &scanner.GetScsiTransport());
        scanner.Close();
    }
    platform::SetAppProfile(nullptr);
    platform::sg::SetSgSystem(nullptr);
    std::filesystem::remove_all(dir);
}

} // namespace
