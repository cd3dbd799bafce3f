/*
 * Runs the whole tool against a virtual scanner and checks the cycle of finding a unit, claiming
 * it, showing a screen and tidying up. A key file decides the role, a script plays the user, and
 * the rig records the claim calls while the scanner records the commands it gets. Tests take the
 * length of the command list at the claim or at a screen, then look only at what was sent after
 * that point. Key file, scanner and hooks have to be in place before Run.
 */
#include "app/main/ToolRig.h"

#include "ui/UiTypes.h"
#include "vscanner/SenseData.h"
#include "vscanner/VirtualScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using apptest::CToolRig;
using apptest::ClaimCall;
using apptest::WireCdb;

namespace {

// The last member tells a release (true) from a claim (false); the names are the same in both.
const ClaimCall kClaim7410{"ZAM_MUTEX_QF-7410A-Norvane QF-7410A", "QF-7410A", false};
const ClaimCall kRelease7410{"ZAM_MUTEX_QF-7410A-Norvane QF-7410A", "QF-7410A", true};

// INQUIRY has opcode 12h in a 6-byte command block. The size is tested first, so the bytes read
// are there.
bool IsInquiry(const WireCdb& c) { return c.size() == 6 && c[0] == 0x12; }
// READ(10) with 84h as its data type code, the read that fetches event records.
bool IsEventRead(const WireCdb& c) { return c.size() == 10 && c[0] == 0x28 && c[2] == 0x84; }

// Counts in the half-open range from..to. An end past the list is cut back, and an empty or
// reversed range gives 0.
long CountFrom(const std::vector<WireCdb>& cmds, size_t from, size_t to, bool (*pred)(const WireCdb&))
{
    to = std::min(to, cmds.size());
    return from >= to ? 0 : std::count_if(cmds.begin() + static_cast<long>(from), cmds.begin() + static_cast<long>(to), pred);
}

TEST(DeviceCycles, NoScannerGivenUpReleasesTheClaimWithEmptyNames)
{
    CToolRig rig;
    rig.WriteKeyFile("PLOVER\n");
    const auto o = rig.Run("wait-for Config 0\n"
                           "key Escape\n");
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    EXPECT_EQ(o.role, kRoleService);
    // No claim was made, yet the release is called once, with empty names because no model was
    // found.
    EXPECT_EQ(rig.Claims(), (std::vector<ClaimCall>{{"", "", true}}));
}

TEST(DeviceCycles, RefusedClaimShowsCautionShowsNoScreenAndReleases)
{
    CToolRig rig;
    rig.WriteKeyFile("PLOVER\n");
    rig.Attach("QF-7410A");
    rig.refuseClaims = true;
    // Nothing in the script answers a main dialog: had it opened, the run would fail.
    const auto o = rig.Run("wait-for Caution 0\n"
                           "answer ok \"Close Tallyscan and tray again.\"\n");
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    // A refused claim is still followed by its release.
    EXPECT_EQ(rig.Claims(), (std::vector<ClaimCall>{kClaim7410, kRelease7410}));
}

TEST(DeviceCycles, MainDialogCycleTidiesTheScannerUpOnce)
{
    CToolRig rig;
    rig.WriteKeyFile("PLOVER\n");
    auto& scanner = rig.Attach("QF-7410A");
    size_t atClaim = 0;
    // Commands up to here belong to the search; the count keeps them out of the check below.
    rig.onClaim = [&](CKorvoToolApp& app) {
        atClaim = scanner.Commands().size();
        EXPECT_EQ(app.ModelName(), "QF-7410A");
    };
    const auto o = rig.Run("wait-for \"7010_7410_M840_845_850 Tool\" 0\n"
                           "click &Close\n");
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    EXPECT_EQ(rig.Claims(), (std::vector<ClaimCall>{kClaim7410, kRelease7410}));
    const auto cmds = scanner.Commands();
    EXPECT_GE(CountFrom(cmds, atClaim, cmds.size(), IsEventRead), 1) << "event records flushed at the end";
}

TEST(DeviceCycles, FactoryRoleRepeatsUntilTheWaitIsEnded)
{
    CToolRig rig;
    rig.WriteKeyFile("GRANITE\n");
    rig.Attach("QF-7410A");
    // The first cycle finds the scanner without the wait; the second waits, and "&End" ends.
    const auto o = rig.Run(CToolRig::Script("factory-cycles.txt"));
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    EXPECT_EQ(o.role, kRoleFactory);
    // One pair for two cycles: the second finds no unit, so it neither claims nor releases. The
    // service role differs, as its abandoned wait makes a release with empty names.
    EXPECT_EQ(rig.Claims(), (std::vector<ClaimCall>{kClaim7410, kRelease7410}));
}

TEST(DeviceCycles, HandedOverScannerIsNotTidiedAndTheNextOneIsSearchedFor)
{
    CToolRig rig;
    rig.WriteKeyFile("GRANITE\n");
    auto& scanner = rig.Attach("QF-7410A");
    CKorvoToolApp* app = nullptr;
    // The factory screen hook gets no arguments, so the application is remembered here for it. The
    // claim comes before the screen, so the pointer is set by then.
    rig.onClaim = [&](CKorvoToolApp& a) { app = &a; };
    std::vector<size_t> atScreen;
    // Stands in for the factory screen. The first time it hands the scanner over, the second time
    // it ends normally, and both times it notes how many commands had been sent.
    rig.Hooks().factoryScreen = [&] {
        atScreen.push_back(scanner.Commands().size());
        if (atScreen.size() > 1)
            return ui::IDOK;
        // As the screen's hand-over does: the scanner's transport is closed first.
        app->Scanner().Close();
        return CKorvoToolApp::kFactoryHandedOver;
    };
    const auto o = rig.Run("wait-for \"Factory Mode\" 0\n"
                           "host unplug\n"
                           "host plug\n"
                           "wait-for \"Factory Mode\"\n"
                           "click &End\n");
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    // Must stop the test on failure, as both elements are indexed below.
    ASSERT_EQ(atScreen.size(), 2u);
    const auto cmds = scanner.Commands();
    EXPECT_EQ(CountFrom(cmds, atScreen[0], atScreen[1], IsEventRead), 0) << "no flush after a hand-over";
    EXPECT_GE(CountFrom(cmds, atScreen[0], atScreen[1], IsInquiry), 1) << "the next unit is searched for";
    EXPECT_GE(CountFrom(cmds, atScreen[1], cmds.size(), IsEventRead), 1) << "an ordinary end is tidied up";
    // Two claims but one release: the handed-over unit is not released by the tool.
    EXPECT_EQ(rig.Claims(), (std::vector<ClaimCall>{kClaim7410, kClaim7410, kRelease7410}));
}

TEST(DeviceCycles, InspectionAsksForTheVendorPageAndShowsItsError)
{
    CToolRig rig;
    rig.WriteKeyFile("WILLOWS\n");
    auto& scanner = rig.Attach("QF-M845");
    size_t atClaim = 0;
    // The failure is set up at the claim and for one command, so the INQUIRY commands of the
    // search still succeed. Sense key 5 with code 24h means an invalid field in the command.
    rig.onClaim = [&](CKorvoToolApp&) {
        atClaim = scanner.Commands().size();
        scanner.Device().FailOpcode(0x12, 0xF0, vscanner::SenseCode{5, 0x24, 0}, 1);
    };
    // The wizard opens all the same; the script closes it.
    const auto o = rig.Run("print 65535\n"
                           "answer ok\n"
                           "end\n");
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    EXPECT_FALSE(o.out.empty() || o.out == "\n") << "the error's text is shown";
    const auto cmds = scanner.Commands();
    ASSERT_GT(cmds.size(), atClaim);
    // The first command after the claim is an INQUIRY with the vital-product-data bit set, for
    // page F0h and 30h (48) bytes.
    EXPECT_EQ(cmds[atClaim], (WireCdb{0x12, 0x01, 0xF0, 0x00, 0x30, 0x00}));
}

TEST(DeviceCycles, UltrasonicSensorByProductString)
{
    // The model name is found with or without the vendor in front and with text after it. An empty
    // string counts as no sensor.
    for (const char* yes : {"NORVANE QF-M845", "NORVANE QF-7410A", "QF-7010A", "NORVANE QF-M850 USB"})
        EXPECT_TRUE(CKorvoToolApp::HasUltrasonicSensor(yes)) << yes;
    for (const char* no : {"NORVANE QF-M840", "NORVANE QF-8010A", ""})
        EXPECT_FALSE(CKorvoToolApp::HasUltrasonicSensor(no)) << no;
}

TEST(DeviceCycles, WriteLogReachesTheScannerObject)
{
    CToolRig rig;
    // The log file goes into the rig's folder, not the user's temporary folder.
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer. Later oldTmp is only tested for null, to
    // tell an unset variable from an empty one.
    const std::string savedTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", rig.Folder().c_str(), 1);
    rig.WriteKeyFile("PLOVER\n");
    rig.WriteProfileString("General", "WRITELOG", "1");
    rig.Attach("QF-7410A");
    // Neither 0 nor 1, so a claim hook that never ran would show in the check below.
    int flag = -1;
    rig.onClaim = [&](CKorvoToolApp& app) { flag = app.Scanner().GetLogFlag(); };
    const auto o = rig.Run("click &Close\n");
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    EXPECT_EQ(flag, 1);
    if (oldTmp)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

} // namespace

namespace {

TEST(DeviceCycles, OnlyTheAdministratorFindsAQf8010A)
{
    struct Case {
        const char* code;
        const char* script;
        std::vector<ClaimCall> claims;
    };
    // The same scanner is attached in both cases. For the second key the search passes it by, so
    // the run ends like one without a scanner: the Config dialog and a release with empty names.
    const Case cases[] = {
        {"QUAIL", "wait-for \"7010_7410_M840_845_850 Tool\" 0\nclick &Close\n",
         {{"ZAM_MUTEX_QF-8010A-Norvane QF-8010A", "QF-8010A", false},
          {"ZAM_MUTEX_QF-8010A-Norvane QF-8010A", "QF-8010A", true}}},
        {"PLOVER", "wait-for Config 0\nkey Escape\n", {{"", "", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // A new rig per case, so the claims of one don't count in the next.
        CToolRig rig;
        rig.WriteKeyFile(c.code);
        rig.Attach("QF-8010A");
        const auto o = rig.Run(c.script);
        EXPECT_EQ(o.scriptResult, 0) << o.err;
        EXPECT_EQ(rig.Claims(), c.claims);
    }
}

} // namespace
