/*
 * Covers the two ways to set up a virtual scanner: command line arguments for the daemon, parsed
 * into options or refused with an error text, and an environment variable that creates a device
 * inside this process. No daemon is started here. The device test first resets the drivers and
 * uses its own runtime folder, so that Open can find only the device the test creates.
 */
#include "vscanner/daemon/VScannerDaemon.h"
#include "vscanner/sti/VirtualStiDevice.h"

#include "StiRig.h"

#include <gtest/gtest.h>

#include <cstdlib>

using vscanner::DaemonOptions;

// A fault is written as an opcode, an optional colon and sub code, then key/ASC/ASCQ, and all
// three sense numbers are needed. 1FF is refused because it does not fit in a byte.
TEST(DaemonArguments, AcceptedAndRefusedForms)
{
    struct Case {
        std::vector<std::string> args;
        bool ok;
    } cases[] = {
        {{}, true},
        {{"--model", "QF-M845", "--seed", "42", "--socket", "/tmp/x.sock"}, true},
        {{"--fail-opcode", "FF:52=3/80/1", "--fail-opcode", "12=5/24/0", "--reset-delay", "250"}, true},
        {{"--model", "QF-9999"}, false},
        {{"--model"}, false},
        {{"--state", "qf.state"}, true},
        {{"--state"}, false},
        {{"--state", ""}, false},
        {{"--socket", "relative.sock"}, false},
        {{"--seed", "-3"}, false},
        {{"--fail-opcode", "FF:52=3/80"}, false},
        {{"--fail-opcode", "1FF=3/80/1"}, false},
        {{"--fail-opcode", "12=10/24/0"}, false},
        {{"--unknown"}, false},
    };
    for (const auto& c : cases) {
        // Fresh options for each row, so nothing set by an earlier row can affect the next.
        DaemonOptions o;
        std::string error;
        bool help = false;
        EXPECT_EQ(vscanner::ParseDaemonArguments(c.args, o, error, help), c.ok) << (c.args.empty() ? "" : c.args[0]);
        // The error text is filled exactly when the arguments are refused.
        EXPECT_EQ(error.empty(), c.ok) << error;
    }
    DaemonOptions o;
    std::string error;
    bool help = false;
    ASSERT_TRUE(vscanner::ParseDaemonArguments(
        {"--model", "QF-M845", "--seed", "42", "--fail-opcode", "FF:52=3/80/1", "--reset-delay", "250"}, o, error, help));
    EXPECT_EQ(o.model, vscanner::Model::QFM845);
    EXPECT_EQ(o.seed, 42u);
    ASSERT_EQ(o.opcodeFaults.size(), 1u);
    // Fault numbers are read as hexadecimal without a prefix, so 52 is 52h and 80 is 80h, while
    // the seed 42 and the delay 250 are decimal.
    EXPECT_EQ(o.opcodeFaults[0].opcode, 0xFF);
    EXPECT_EQ(o.opcodeFaults[0].sub, 0x52);
    EXPECT_EQ(o.opcodeFaults[0].sense, (vscanner::SenseCode{3, 0x80, 0x01}));
    EXPECT_EQ(o.resetDelay, std::chrono::milliseconds(250));
}

TEST(VirtualStiDevice, OfferedOnlyWhileItLivesAndNamedAsVirtual)
{
    testsupport::ScopedRuntimeDir runtime;
    platform::sti::ResetStiDrivers();
    ::unsetenv(vscanner::CVirtualStiDevice::kEnvironmentVariable);
    EXPECT_EQ(vscanner::CVirtualStiDevice::FromEnvironment(), nullptr) << "never without being asked";
    linktest::TestSTIIF t;
    EXPECT_FALSE(t.Open());
    ::setenv(vscanner::CVirtualStiDevice::kEnvironmentVariable, "QF-7410A", 1);
    {
        // The device lives only to the end of this block; the failing Open at the end of the test
        // depends on that.
        auto device = vscanner::CVirtualStiDevice::FromEnvironment();
        ASSERT_NE(device, nullptr);
        std::unique_ptr<platform::sti::CStillImage> sti;
        ASSERT_EQ(platform::sti::CStillImage::Create(sti), platform::sti::StiResult::Ok);
        std::vector<platform::sti::StiDeviceInfo> list;
        ASSERT_EQ(sti->GetDeviceList(list), platform::sti::StiResult::Ok);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].localName, "NORVANE QF-7410A USB (virtual)");
        EXPECT_TRUE(t.Open());
        // Closed here so that the connection does not outlast the device.
        t.Close();
    }
    ::setenv(vscanner::CVirtualStiDevice::kEnvironmentVariable, "QF-1234", 1);
    // A model name that is not known gives no device, just like a missing variable.
    EXPECT_EQ(vscanner::CVirtualStiDevice::FromEnvironment(), nullptr);
    ::unsetenv(vscanner::CVirtualStiDevice::kEnvironmentVariable);
    EXPECT_FALSE(t.Open()) << "gone with the object";
}
