// A scanner another process holds at start: the device search names the holder instead of
// waiting for it, and the user decides with Wait or Cancel.
#include "app/main/ToolRig.h"

#include <gtest/gtest.h>

#include <string>

using apptest::CToolRig;
using apptest::ClaimCall;

namespace {

const ClaimCall kClaim7410{"ZAM_MUTEX_QF-7410A-Norvane QF-7410A", "QF-7410A", false};
const ClaimCall kRelease7410{"ZAM_MUTEX_QF-7410A-Norvane QF-7410A", "QF-7410A", true};

std::string HolderText(long pid)
{
    const std::string program = std::filesystem::path(testsupport::ChildProcess::Self()).filename().string();
    return program + " (pid " + std::to_string(pid) + ") is using NORVANE QF-7410A USB (virtual)";
}

} // namespace

TEST(ScannerInUse, WaitTriesAgainUntilTheHolderHasLetGo)
{
    CToolRig rig;
    rig.WriteKeyFile("PLOVER\n");
    rig.Serve("QF-7410A");
    const long holder = rig.HoldServedElsewhere();
    ASSERT_NE(holder, 0);
    const auto o = rig.Run(CToolRig::Script("scanner-in-use.txt"));
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    // Both boxes named the holder; the script saw the main dialog open afterwards.
    const std::string line = HolderText(holder) + "\n";
    EXPECT_NE(o.out.find(line + line), std::string::npos) << o.out;
    EXPECT_EQ(rig.Claims(), (std::vector<ClaimCall>{kClaim7410, kRelease7410}));
}

TEST(ScannerInUse, CancelEndsTheRunWithoutAMainDialog)
{
    const char* const answers[] = {"click Cancel", "answer cancel", "key Escape", "close"};
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        CToolRig rig;
        rig.WriteKeyFile("PLOVER\n");
        rig.Serve("QF-7410A");
        const long holder = rig.HoldServedElsewhere();
        ASSERT_NE(holder, 0);
        // The run ends by itself after the answer: nothing waits for the holder.
        const auto o = rig.Run(std::string("wait-for Config 0\nexpect 65535 \"") + HolderText(holder) + "\"\n" +
                               answer + "\n");
        EXPECT_EQ(o.scriptResult, 0) << o.err;
        // Given up as a search without a scanner is: nothing was claimed.
        EXPECT_EQ(rig.Claims(), (std::vector<ClaimCall>{{"", "", true}}));
    }
}
