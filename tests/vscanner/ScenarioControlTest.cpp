// Scenario controls as text, as the tool's script line and the daemon's control input take
// them, and the demonstration unit.
#include "ScanHelpers.h"
#include "support/ScopedRuntimeDir.h"
#include "vscanner/ScenarioControl.h"
#include "vscanner/daemon/VScannerDaemon.h"
#include "vscanner/sti/VirtualStiDevice.h"

#include <functional>
#include <string>

namespace vscanner::test {
namespace {

using H = ScannerHarness;

struct ControlCase {
    const char* line;
    std::function<bool(CVirtualScanner&)> effect;
};

const std::vector<ControlCase>& Controls()
{
    static const std::vector<ControlCase> cases = {
        {"tray 3", [](CVirtualScanner& v) { return v.SheetsOnTray() == 3; }},
        {"sheet registration 2", [](CVirtualScanner& v) { return v.SheetsOnTray() == 2; }},
        {"tray demonstration on", [](CVirtualScanner& v) { return (v.PaperStatusWord() & 0x01000000u) != 0; }},
        {"key 2 press", [](CVirtualScanner& v) { return (v.PaperStatusWord() & 0x40000000u) != 0; }},
        {"cover open", [](CVirtualScanner& v) { return (v.PaperStatusWord() & 0x04000000u) != 0; }},
        {"registration-sensor hold", [](CVirtualScanner& v) { return (v.PaperStatusWord() & 0x02000000u) != 0; }},
        {"errors lead 12 trail -4 feed 0.003 distance 1500",
         [](CVirtualScanner& v) {
             const UnitErrors e = v.GetUnitErrors();
             return e.leadError == 12 && e.trailError == -4 && e.feedError == 0.003 && e.readingDistance == 1500;
         }},
        {"noise off", [](CVirtualScanner& v) { return !v.GetOpticsTruth().noise; }},
        {"crosstalk 0.2 0.1",
         [](CVirtualScanner& v) { return v.GetOpticsTruth().crossTalkPlane == 0.2f && v.GetOpticsTruth().crossTalkSide == 0.1f; }},
        {"dead front 10 20", [](CVirtualScanner& v) { return v.GetOpticsTruth().deadPixels[0] == std::set<int>{10, 20}; }},
        {"hot back 30", [](CVirtualScanner& v) { return v.GetOpticsTruth().hotPixels[1] == std::set<int>{30}; }},
        {"dead back 100-103 7",
         [](CVirtualScanner& v) { return v.GetOpticsTruth().deadPixels[1] == std::set<int>{7, 100, 101, 102, 103}; }},
        {"dark-side back on", [](CVirtualScanner& v) { return v.GetOpticsTruth().darkSide[1]; }},
        {"uss noisy",
         [](CVirtualScanner& v) {
             const auto d = v.Execute(H::Vendor(0x29, 0, 128), {}, 128).dataIn;
             return d.size() == 128 && d[8] >= 45;
         }},
        {"hardware-fault main-motor on",
         [](CVirtualScanner& v) {
             const std::uint8_t run[] = {0x02, 0x58, 0x01};
             return ScannerHarness::SenseOf(v.Execute(H::Vendor(0x50, 0, 3), run, 0)) == SenseCode{4, 0x80, 0x04};
         }},
        {"stuck front 3500", [](CVirtualScanner& v) { return v.GetOpticsTruth().stuckLevel[0] == 3500; }},
        {"fault partial-line 100", [](CVirtualScanner& v) { return v.GetImageFaults().partialLineBytes == 100; }},
        {"fault zero-lines", [](CVirtualScanner& v) { return v.GetImageFaults().zeroLines; }},
        {"fault jam-at 4", [](CVirtualScanner& v) { return v.GetImageFaults().jamAtRead == 4; }},
        {"fault cover-at 2", [](CVirtualScanner& v) { return v.GetImageFaults().coverOpenAtRead == 2; }},
        {"fault read-error 3 with-data 3/80/0",
         [](CVirtualScanner& v) {
             const ImageFaults f = v.GetImageFaults();
             return f.errorAtRead == 3 && f.errorWithData && f.errorSense == sense::kPaperJam;
         }},
        {"plate in", [](CVirtualScanner& v) { return v.WhitePlateIn(); }},
        {"sensitivity back 0.5", [](CVirtualScanner& v) { return v.GetOpticsTruth().sensitivity[1][0] < 0.6f; }},
        {"boot-protect off", [](CVirtualScanner& v) { return !v.BootBlockProtected(); }},
        {"double-feed-sensitivity 1.5",
         [](CVirtualScanner& v) {
             const auto d = v.Execute(H::Typed(0x28, 0x99, 0, 16), {}, 16).dataIn;
             return d.size() == 16 && ((d[7] << 8) | d[8]) == 161;
         }},
        {"jam-next",
         [](CVirtualScanner& v) {
             v.SetSheetsOnTray(1);
             return ScannerHarness::SenseOf(v.Execute(H::Cdb10(0x31, 0, 0, 1), {}, 0)) == sense::kPaperJam;
         }},
    };
    return cases;
}

TEST(VirtualScannerScenario, EveryControlLineReachesTheDeviceFromScriptLinesAndTheDaemon)
{
    // The script line hands the words after "vscanner" to ApplyScenario; the daemon's
    // control input hands whole lines to Control.
    testsupport::ScopedRuntimeDir dir;
    DaemonOptions o;
    o.socketPath = dir.Path() + "/scenario.sock";
    CVScannerDaemon daemon(o);
    std::string error;
    ASSERT_TRUE(daemon.Start(error)) << error;
    for (const ControlCase& c : Controls()) {
        SCOPED_TRACE(c.line);
        H h;
        EXPECT_EQ(ApplyScenarioLine(*h.scanner, c.line), "");
        EXPECT_TRUE(c.effect(*h.scanner));
        EXPECT_EQ(daemon.Control(c.line), "");
        EXPECT_TRUE(c.effect(daemon.Scanner()));
        daemon.Scanner().ClearFaults();
        daemon.Scanner().SetCoverOpen(false);
        daemon.Scanner().SetSheetsOnTray(0);
    }
    EXPECT_EQ(daemon.Control("# a comment"), "");
    EXPECT_EQ(daemon.Control("   "), "");
}

TEST(VirtualScannerScenario, TheDaemonTakesItsControlInputFromTheCommandLine)
{
    DaemonOptions o;
    std::string error;
    bool help = false;
    ASSERT_TRUE(ParseDaemonArguments({"--control", "/tmp/korvo-control"}, o, error, help)) << error;
    EXPECT_EQ(o.controlPath, "/tmp/korvo-control");
    ASSERT_TRUE(ParseDaemonArguments({"--control", "-"}, o, error, help)) << error;
    EXPECT_EQ(o.controlPath, "-");
    EXPECT_FALSE(ParseDaemonArguments({"--control"}, o, error, help));
    // Without a state file the daemon's scanner is the demonstration unit.
    testsupport::ScopedRuntimeDir dir;
    DaemonOptions plain;
    plain.socketPath = dir.Path() + "/demo.sock";
    CVScannerDaemon daemon(plain);
    ASSERT_TRUE(daemon.Start(error)) << error;
    EXPECT_NE(daemon.Scanner().GetUnitErrors().leadError, 0);
    EXPECT_NE(daemon.Scanner().PaperStatusWord() & 0x01000000u, 0u);
}

TEST(VirtualScannerScenario, WrongLinesAreRefusedAndChangeNothing)
{
    H h;
    const UnitErrors before = h.scanner->GetUnitErrors();
    for (const char* line : {"", "fly away", "tray -1", "sheet blue", "key 4 press", "errors lead", "errors lead 5 trail x",
                             "errors feed 0.9", "dead front 999999", "stuck back 5000", "fault read-error 0",
                             "fault read-error 2 9/9", "crosstalk 0.1", "double-feed-sensitivity -1",
                             "dead back 20-10", "uss loud", "hardware-fault main-motor", "hardware-fault lamp on"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(ApplyScenarioLine(*h.scanner, line), "");
    }
    EXPECT_EQ(h.scanner->GetUnitErrors().leadError, before.leadError);
    EXPECT_EQ(h.scanner->GetImageFaults().errorAtRead, 0);
    // QF-M845 has the start key only.
    ScannerConfig m845;
    m845.model = Model::QFM845;
    H one(m845);
    EXPECT_NE(ApplyScenarioLine(*one.scanner, "key 2 press"), "");
}

TEST(VirtualScannerScenario, TheDemonstrationUnitHandsOutTheSheetEachScanNeeds)
{
    auto device = CVirtualStiDevice::ForModel("QF-7410A");
    ASSERT_TRUE(device);
    CVirtualScanner& v = device->Scanner();
    const UnitErrors e = v.GetUnitErrors();
    EXPECT_NE(e.leadError, 0);
    EXPECT_NE(e.trailError, 0);
    EXPECT_NE(e.feedError, 0.0);
    EXPECT_NE(v.PaperStatusWord() & 0x01000000u, 0u);  // a document on the tray, always

    struct Case {
        bool duplex, fullLength;
        const char* sheet;
    };
    for (const Case& c : {Case{false, true, "registration"}, Case{true, true, "scale"}, Case{false, false, "white"}}) {
        SCOPED_TRACE(c.sheet);
        const auto run = [&](const Bytes& cdb, const Bytes& out = {}, std::size_t in = 0) { return v.Execute(cdb, out, in); };
        ScanSetup s;
        s.bits = 8;
        s.duplex = c.duplex;
        s.fullLength = c.fullLength;
        ASSERT_EQ(run(Cdb6({0xD6, 0x10, 0, 0, 20, 0}), ModePage32(c.duplex, c.fullLength)).status, ScsiStatus::Good);
        ASSERT_EQ(run(H::Cdb10(0x24, 0, 52), WindowBlock(0, s)).status, ScsiStatus::Good);
        ASSERT_EQ(run(H::Cdb10(0x24, 0, 52), WindowBlock(1, s)).status, ScsiStatus::Good);
        const Bytes ids = c.duplex ? Bytes{0, 1} : Bytes{0};
        ASSERT_EQ(run(Cdb6({0x1B, 0, 0, 0, static_cast<std::uint8_t>(ids.size()), 0}), ids).status, ScsiStatus::Good);
        EXPECT_EQ(v.SheetInPath(), c.sheet);
        ASSERT_EQ(run(H::Cdb10(0x31, 0, 0, 0)).status, ScsiStatus::Good);  // clear the path for the next
    }
    // At the measuring position: a white sheet.
    ASSERT_EQ(v.Execute(H::Cdb10(0x31, 0, 0, 5), {}, 0).status, ScsiStatus::Good);
    EXPECT_EQ(v.SheetInPath(), "white");
}

} // namespace
} // namespace vscanner::test
