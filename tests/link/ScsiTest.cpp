/*
 * Checks the SCSI transport on top of FakeSgSystem, from the search for a scanner to the bytes
 * that reach it. The fixture installs the fake as the process-wide sg system; a test adds nodes,
 * opens a TestScsi with its own candidate names, and then reads the fake's log or the error it
 * caught. Nodes must be in place before Open, which searches them.
 */
#include "FakeSgSystem.h"

#include "link/CmdError.h"
#include "link/Scsi.h"
#include "vscanner/VirtualScanner.h"

#include <gtest/gtest.h>

#include <memory>

using namespace linktest;

namespace {

class TestScsi : public CScsi {
public:
    explicit TestScsi(std::vector<std::string> names) : names(std::move(names)) {}
    // Closes while this class is still whole; once the base destructor runs, virtual calls no
    // longer reach GetCandidateName here.
    ~TestScsi() override { Close(); }
    std::string GetCandidateName(int index) override
    {
        // An index outside the list yields an empty string instead of reading past the end.
        return index >= 0 && std::size_t(index) < names.size() ? names[std::size_t(index)] : std::string();
    }
    std::vector<std::string> names;
};

class ScsiTest : public ::testing::Test {
protected:
    void SetUp() override { platform::sg::SetSgSystem(&sys); }
    // Runs after the test's local transports are destroyed, so their Close still finds the fake,
    // and before sys goes away, so no pointer to it is left behind.
    void TearDown() override { platform::sg::SetSgSystem(nullptr); }
    FakeSgSystem sys;
    OtherDevice other;
    vscanner::CVirtualScanner scanner;
};

} // namespace

TEST_F(ScsiTest, OpenProbesFortyNineSelectionsWhateverTheAdapterCount)
{
    // Devices at hosts 0..7, targets 0..7: only adapters and targets 0 to 6 are probed.
    for (int h = 0; h < 8; ++h)
        for (int t = 0; t < 8; ++t)
            sys.nodes.push_back({h, t, &other});
    TestScsi scsi({"STI\\NORVANE QF-7410A USB", "ASPI\\NORVANE QF-7410A"});
    EXPECT_FALSE(scsi.Open());
    std::vector<std::pair<int, int>> inquired, expected;
    for (const auto& e : sys.Executions()) {
        if (e.cdb[0] == 0x12) {
            inquired.emplace_back(e.host, e.target);
            EXPECT_EQ(e.cdb, (std::vector<std::uint8_t>{0x12, 0, 0, 0, 0x24, 0}));
        }
    }
    for (int h = 0; h <= 6; ++h)
        for (int t = 0; t <= 6; ++t)
            expected.emplace_back(h, t);
    // The order counts too: targets vary fastest within a host. Each selection gets one INQUIRY
    // and one TEST UNIT READY.
    EXPECT_EQ(inquired, expected);
    std::size_t turs = 0;
    for (const auto& e : sys.Executions())
        turs += e.cdb[0] == 0x00;
    EXPECT_EQ(turs, 49u);
    EXPECT_EQ(scsi.GetHostAdapterId(), -1);
    EXPECT_EQ(scsi.GetTargetId(), -1);
}

TEST_F(ScsiTest, OpenStopsAtTheFirstInquiryMatchAndStoresTheNameWithoutPrefix)
{
    sys.nodes.push_back({0, 0, &other});
    sys.nodes.push_back({3, 2, &scanner}); // host 3 is the second adapter
    TestScsi scsi({"STI\\NORVANE QF-7410A USB", "ASPI\\NORVANE QF-7010A", "ASPI\\NORVANE QF-7410A"});
    ASSERT_TRUE(scsi.Open());
    EXPECT_EQ(scsi.GetDeviceName(), "NORVANE QF-7410A");
    // The id is the adapter's position among those found, not its host number: hosts 0 and 3
    // become adapters 0 and 1.
    EXPECT_EQ(scsi.GetHostAdapterId(), 1);
    EXPECT_EQ(scsi.GetTargetId(), 2);
    EXPECT_EQ(scsi.GetHostAdapterCount(), 2);
    EXPECT_EQ(scsi.QueryDriverValue(), 0xFFFFu);

    const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, 0x24, 0};
    CMsgBuffer data(36);
    scsi.ExecuteRead(CCDB(inquiry, sizeof inquiry), data);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.GetData()) + 8, 8), "NORVANE ");

    scanner.FailCommandNumber(1, vscanner::sense::kCoverOpen);
    const std::uint8_t tur[6] = {};
    auto err = CatchCmdError([&] { scsi.Command(CCDB(tur, sizeof tur)); });
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->HasRequestImage());
    // The host status and the target status are separate bytes of the image: the first says that
    // the request failed, the second is the device's own CHECK CONDITION.
    EXPECT_EQ(err->GetByte(CCmdError::kStatusOffset), platform::sg::SS_ERR);
    EXPECT_EQ(err->GetByte(CCmdError::kTargetStatusOffset), 0x02);
    EXPECT_TRUE(err->Matches(3, 0x80, 0x01)) << "sense copied back into the block";
    EXPECT_EQ(err->GetByte(48), 0x00) << "the CDB is in the image";
    EXPECT_EQ(err->GetByte(20), 14) << "sense length";
}

TEST_F(ScsiTest, NoAdaptersFailsTheOpen)
{
    TestScsi scsi({"ASPI\\NORVANE QF-7410A"});
    EXPECT_FALSE(scsi.Open());
    // Without nodes there is nothing to select, so the open has to fail before a command is sent.
    EXPECT_TRUE(sys.Executions().empty());
    const std::uint8_t tur[6] = {};
    EXPECT_TRUE(CatchCmdError([&] { scsi.Command(CCDB(tur, sizeof tur)); })) << "closed transport";
}

TEST_F(ScsiTest, DataDirectionsReachTheDevice)
{
    sys.nodes.push_back({0, 0, &scanner});
    TestScsi scsi({"ASPI\\NORVANE QF-7410A"});
    ASSERT_TRUE(scsi.Open());
    // Open has already logged its search commands, so the three below are found relative to this
    // count.
    const std::size_t before = sys.Executions().size();
    const std::uint8_t writeBuffer[10] = {0x3B, 0x02, 0, 0, 0, 0, 0, 0, 4, 0};
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    (void)CatchCmdError([&] { scsi.WriteCommand(CCDB(writeBuffer, sizeof writeBuffer), bytes, 4); });
    const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, 0x24, 0};
    std::uint8_t data[36] = {};
    scsi.ReadCommand(CCDB(inquiry, sizeof inquiry), data, sizeof data);
    const std::uint8_t tur[6] = {};
    scsi.Command(CCDB(tur, sizeof tur));
    const auto ex = sys.Executions();
    // Exactly three entries also means that the write, even if refused, brought no further command
    // with it.
    ASSERT_EQ(ex.size(), before + 3);
    EXPECT_EQ(ex[before].direction, SG_DXFER_TO_DEV);
    EXPECT_EQ(ex[before].dataOut, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(ex[before + 1].direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(ex[before + 2].direction, SG_DXFER_NONE);
}

TEST_F(ScsiTest, ResetRescansEveryReportedAdapter)
{
    sys.nodes.push_back({0, 0, &scanner});
    sys.nodes.push_back({5, 1, &other});
    TestScsi scsi({"ASPI\\NORVANE QF-7410A"});
    ASSERT_TRUE(scsi.Open());
    // sysfsWritable is false, so each write is refused; Reset has to go on to the next adapter and
    // raise nothing.
    scsi.Reset(); // not permitted here: no error
    // The paths carry the host number, so the second adapter appears as host5 and not host1. The
    // three dashes are wildcards for channel, target and LUN.
    EXPECT_EQ(sys.sysfsWrites, (std::vector<std::string>{"/sys/class/scsi_host/host0/scan=- - -",
                                                          "/sys/class/scsi_host/host5/scan=- - -"}));
    const std::uint8_t tur[6] = {};
    EXPECT_FALSE(CatchCmdError([&] { scsi.Command(CCDB(tur, sizeof tur)); })) << "device still reachable";
}
