/*
 * Exercises the still-image transport against virtual scanners, running the same cases over an
 * in-process driver and over a socket. A test builds a rig, opens a TestSTIIF on it and sends
 * commands; these pass as escapes through the driver, where rig->spy logs them, to rig->target,
 * which logs the CDBs and data that arrive. Expectations therefore compare what the caller sees
 * with what travelled. Driver registrations are shared by the process, so the fixture resets them
 * around each test. A separate test at the end covers the loading of shared libraries.
 */
#include "StiRig.h"

#include "link/CmdError.h"
#include "link/StiContext.h"
#include "platform/Clock.h"
#include "platform/sti/EscapeRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

using namespace linktest;
using platform::sti::GetLe32;

namespace {

const std::uint8_t kTestUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
// Byte 4 is the allocation length: 0x24 is 36, the size of the buffer InquiryProduct reads into.
const std::uint8_t kInquiry[6] = {0x12, 0, 0, 0, 0x24, 0};

std::string InquiryProduct(CSTIIF& t)
{
    // The product field is the 16 bytes from offset 16 of the INQUIRY data, padded with spaces, so
    // callers compare a prefix or include the padding.
    CCDB cdb(kInquiry, sizeof kInquiry);
    CMsgBuffer data(36);
    t.ExecuteRead(cdb, data);
    return std::string(reinterpret_cast<const char*>(data.GetData()) + 16, 16);
}

// A TEST UNIT READY that holds the still-image thread at the rig's gate until it opens.
std::thread HoldWorkerAtGate(StiDeviceRig& rig, TestSTIIF& t)
{
    // The gate opcode has to be set before the command is sent, or the command could pass
    // unhindered. The thread keeps a reference to t, so the caller must call OpenGate and then
    // join the returned thread before t goes away; destroying it unjoined would end the process.
    rig.target->gateOpcode = 0x00;
    std::thread holder([&t] {
        CCDB tur(kTestUnitReady, sizeof kTestUnitReady);
        t.Command(tur);
    });
    rig.target->WaitAtGate();
    return holder;
}

class STIIFTest : public ::testing::TestWithParam<Transport> {
protected:
    // Reset on both sides, so that neither drivers left by an earlier test nor those of this one
    // can be listed by another.
    void SetUp() override { platform::sti::ResetStiDrivers(); }
    void TearDown() override { platform::sti::ResetStiDrivers(); }
    std::unique_ptr<StiDeviceRig> Rig(vscanner::Model model = vscanner::Model::QF7410A,
                                      const std::string& name = "qf7410a")
    {
        auto rig = std::make_unique<StiDeviceRig>(GetParam(), model, name);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this method has to
        // return the rig.
        EXPECT_TRUE(rig->started);
        return rig;
    }
    testsupport::ScopedRuntimeDir runtime;
};

} // namespace

TEST_P(STIIFTest, LocalNameMatchesByPrefixAndTheCandidateIsStored)
{
    auto rig = Rig();
    // In the second case two candidates fit, and the earlier one is stored although "STI\NORVANE"
    // fits as well. The third is longer than the device's local name and so is no prefix of it;
    // the last two lack the STI prefix.
    struct Case {
        std::vector<std::string> candidates;
        bool opens;
        std::string stored;
    } cases[] = {
        {{"STI\\NORVANE QF-7410A USB"}, true, "STI\\NORVANE QF-7410A USB"},
        {{"ASPI\\NORVANE QF-7410A", "STI\\NORVANE QF-7010A USB", "STI\\NORVANE QF-7410A", "STI\\NORVANE"},
         true,
         "STI\\NORVANE QF-7410A"},
        {{"STI\\NORVANE QF-7410A USB (virtual) and more"}, false, ""},
        {{"NORVANE QF-7410A USB"}, false, ""},
        {{"ASPI\\NORVANE QF-7410A USB"}, false, ""},
    };
    for (const auto& c : cases) {
        TestSTIIF t(c.candidates);
        EXPECT_EQ(t.Open(), c.opens) << c.candidates[0];
        EXPECT_EQ(t.GetDeviceName(), c.stored);
        EXPECT_EQ(t.IsOpen(), c.opens);
        EXPECT_EQ(t.IsLocked(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(StiContext::Current(), nullptr) << "a failed open leaves no context";
            EXPECT_FALSE(t.IsDevicePresent());
        } else {
            EXPECT_TRUE(t.IsDevicePresent());
            EXPECT_EQ(InquiryProduct(t).substr(0, 8), "QF-7410A");
        }
    }
}

TEST_P(STIIFTest, FirstDeviceOfTheListThatMatchesOpens)
{
    // Listed in this order: the QF-7010A first (registration order / socket name order).
    auto first = Rig(vscanner::Model::QF7010A, "a-qf7010a");
    auto second = Rig(vscanner::Model::QF7410A, "b-qf7410a");
    // The candidates name the QF-7410A first, yet the QF-7010A is expected: the order of the
    // devices outranks the order of the candidates.
    TestSTIIF t({"STI\\NORVANE QF-7410A USB", "STI\\NORVANE QF-7010A USB"});
    ASSERT_TRUE(t.Open());
    EXPECT_EQ(t.GetDeviceName(), "STI\\NORVANE QF-7010A USB");
    EXPECT_EQ(InquiryProduct(t).substr(0, 8), "QF-7010A");
}

TEST_P(STIIFTest, EscapeTwoAnsweringOneLeadsToEscapeThree)
{
    auto rig = Rig();
    // Only 1 may trigger the write; 0 and 2 show that the test is for equality and not for a
    // nonzero value. The rig outlives the loop and its write count keeps growing, hence the
    // difference from before. t is destroyed at the end of each pass, which frees the device for
    // the next open.
    for (std::uint32_t value : {1u, 0u, 2u}) {
        rig->driver->SetReadValue(value);
        const int before = rig->driver->WriteCount();
        TestSTIIF t;
        ASSERT_TRUE(t.Open());
        EXPECT_EQ(t.DriverValueWasOne(), value == 1);
        EXPECT_EQ(rig->driver->WriteCount() - before, value == 1 ? 1 : 0);
        if (value == 1) {
            EXPECT_EQ(rig->driver->WrittenValue(), 1u);
        }
    }
    // Values travel through real 4-byte buffers.
    for (const auto& call : rig->spy->Calls()) {
        // Reading sends no input and offers 4 bytes for the answer; writing is the mirror image,
        // with the value 1 in little-endian order and no room for an answer.
        if (call.code == platform::sti::kEscapeReadValue) {
            EXPECT_TRUE(call.in.empty() && call.outSize == 4);
        }
        if (call.code == platform::sti::kEscapeWriteValue) {
            EXPECT_TRUE(call.in.size() == 4 && GetLe32(call.in.data()) == 1 && call.outSize == 0);
        }
    }
}

TEST_P(STIIFTest, FailedCommandFetchesSenseIntoTheError)
{
    auto rig = Rig();
    TestSTIIF t;
    ASSERT_TRUE(t.Open());
    // Armed after Open, so that the failure falls on the TEST UNIT READY below and not on a
    // command of the open itself.
    rig->scanner->FailCommandNumber(1, vscanner::sense::kCoverOpen);
    const std::size_t before = rig->target->cdbs.size();
    CCDB tur(kTestUnitReady, sizeof kTestUnitReady);
    auto err = CatchCmdError([&] { t.Command(tur); });
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->Matches(3, 0x80, 0x01));
    EXPECT_EQ(err->GetByte(CCmdError::kStatusOffset), CCmdError::kStatusError);
    EXPECT_EQ(err->GetMessageText(), "Scanner cover is open.");
    const auto ops = rig->target->Opcodes();
    // Comparing the log from before onwards leaves out what Open sent. Exactly two commands may
    // follow: the failed one and one REQUEST SENSE, which asks for 0x0E, or 14, bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(ops.begin() + long(before), ops.end()), (std::vector<std::uint8_t>{0x00, 0x03}));
    EXPECT_EQ(rig->target->cdbs.back(), (std::vector<std::uint8_t>{0x03, 0, 0, 0, 0x0E, 0}));
    // The device is fine again afterwards.
    EXPECT_FALSE(CatchCmdError([&] { t.Command(tur); }));
}

TEST_P(STIIFTest, FailedSenseRequestStartsNoOther)
{
    auto rig = Rig();
    TestSTIIF t;
    ASSERT_TRUE(t.Open());
    rig->scanner->FailCommandNumber(1, vscanner::sense::kCoverOpen);
    // Both commands now fail. If a failed REQUEST SENSE were handled like other failures it would
    // ask for sense again, and so on without end; the log must stop after 0x00, 0x03.
    rig->target->failRequestSense = true;
    const std::size_t before = rig->target->cdbs.size();
    CCDB tur(kTestUnitReady, sizeof kTestUnitReady);
    auto err = CatchCmdError([&] { t.Command(tur); });
    ASSERT_TRUE(err);
    const auto ops = rig->target->Opcodes();
    EXPECT_EQ(std::vector<std::uint8_t>(ops.begin() + long(before), ops.end()), (std::vector<std::uint8_t>{0x00, 0x03}));
    // The error still carries the image of a request, though no sense could be filled in.
    EXPECT_TRUE(err->HasRequestImage());
    EXPECT_EQ(err->GetSenseKey(), 0u) << "a failed sense request yields no sense";
}

TEST_P(STIIFTest, ShortDataInLeavesTheMarkerBytes)
{
    auto rig = Rig();
    TestSTIIF t;
    ASSERT_TRUE(t.Open());
    const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, 0x24, 0};
    CCDB cdb(inquiry, sizeof inquiry);
    // The buffer is far larger than the 36 bytes the CDB asks for, and the 0xCC fill makes visible
    // which bytes the transport overwrites. No 0xCC may survive past offset 35: the rest becomes
    // zero except for 0x62 at offsets 256 and 1023.
    CMsgBuffer data(1024);
    data.Fill(0xCC);
    t.ExecuteRead(cdb, data); // the device answers 36 bytes
    EXPECT_EQ(data[0] & 0x1F, 0x06) << "device type: scanner";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.GetData()) + 8, 8), "NORVANE ");
    for (std::size_t i = 36; i < 1024; ++i) {
        const std::uint8_t expected = (i == 256 || i == 1023) ? 0x62 : 0x00;
        ASSERT_EQ(data[i], expected) << "offset " << i;
    }
    const auto calls = rig->spy->Calls();
    ASSERT_FALSE(calls.empty());
    // The reply buffer grows with the caller's buffer, here to 68 + 1024 = 1092 bytes, while the
    // request stays at 28.
    EXPECT_EQ(calls.back().in.size(), 28u);
    EXPECT_EQ(calls.back().outSize, 68u + 1024u);
}

TEST_P(STIIFTest, ThreeByteDataOutTravelsInA28ByteRequest)
{
    auto rig = Rig();
    TestSTIIF t;
    ASSERT_TRUE(t.Open());
    const std::uint8_t writeBuffer[10] = {0x3B, 0x02, 0, 0, 0, 0, 0, 0, 3, 0};
    const std::uint8_t bytes[3] = {0xA1, 0xB2, 0xC3};
    CCDB cdb(writeBuffer, sizeof writeBuffer);
    (void)CatchCmdError([&] { t.WriteCommand(cdb, bytes, 3); }); // the device may refuse it; the request is what counts
    // A refused command may be followed by a sense request, which is also an execute escape.
    // Filtering on a leading 2 keeps the data-out request alone.
    std::vector<SpyDriver::Call> writes;
    for (const auto& call : rig->spy->Calls())
        if (call.code == platform::sti::kEscapeExecute && call.in.size() >= 4 && GetLe32(call.in.data()) == 2)
            writes.push_back(call);
    ASSERT_EQ(writes.size(), 1u);
    const auto& request = writes[0].in;
    ASSERT_EQ(request.size(), 28u);
    // The CDB starts at offset 4, the data length sits at 20 and the data at 24. Three bytes would
    // end at 27, so one zero byte pads the request to 28; the length field still says 3.
    EXPECT_EQ(request[4], 0x3B);
    EXPECT_EQ(GetLe32(request.data() + 20), 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(request.begin() + 24, request.end()),
              (std::vector<std::uint8_t>{0xA1, 0xB2, 0xC3, 0x00}));
    EXPECT_EQ(writes[0].outSize, 72u);
    // cdbs and dataOuts run in parallel, so the same index gives the data of a command. The
    // padding byte must not reach the device.
    for (std::size_t i = 0; i < rig->target->cdbs.size(); ++i)
        if (rig->target->cdbs[i][0] == 0x3B) {
            EXPECT_EQ(rig->target->dataOuts[i], (std::vector<std::uint8_t>{0xA1, 0xB2, 0xC3})) << "device got 3 bytes";
        }
}

TEST_P(STIIFTest, QueryDriverValueReadsEscape8001)
{
    auto rig = Rig();
    rig->driver->SetQueryValue(0x00010203);
    TestSTIIF t;
    // A closed transport answers 0 instead of raising an error, so 0 alone does not tell a closed
    // transport from a driver value of 0.
    EXPECT_EQ(t.QueryDriverValue(), 0u) << "closed";
    ASSERT_TRUE(t.Open());
    EXPECT_EQ(t.QueryDriverValue(), 0x00010203u);
}

TEST_P(STIIFTest, CommandsFromSeveralThreadsRunInPostingOrder)
{
    auto rig = Rig();
    TestSTIIF t;
    ASSERT_TRUE(t.Open());
    // With the worker held, later requests pile up in its queue, and their order can be fixed
    // before the first of them runs.
    std::thread holder = HoldWorkerAtGate(*rig, t);
    StiWorker& worker = StiContext::Current()->Worker();
    std::vector<std::thread> threads;
    for (std::uint8_t k = 1; k <= 5; ++k) {
        // k is captured by value since the loop goes on changing it. It also marks the request:
        // thread 3 asks for 0x23 bytes, so byte 4 of the logged CDB tells which thread sent it.
        threads.emplace_back([&t, k] {
            const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, std::uint8_t(0x20 + k), 0};
            CCDB cdb(inquiry, sizeof inquiry);
            CMsgBuffer data(0x20 + k);
            t.ExecuteRead(cdb, data);
        });
        while (worker.Queued() < k) // this thread's request is posted before the next starts
            std::this_thread::yield();
    }
    rig->target->OpenGate();
    holder.join();
    for (auto& th : threads)
        th.join();
    std::vector<std::uint8_t> lengths;
    for (const auto& c : rig->target->cdbs)
        if (c[0] == 0x12)
            lengths.push_back(c[4]);
    EXPECT_EQ(lengths, (std::vector<std::uint8_t>{0x21, 0x22, 0x23, 0x24, 0x25}));
}

TEST_P(STIIFTest, ManyWaitingCallersAllGetTheirOwnAnswers)
{
    auto rig = Rig();
    TestSTIIF t;
    ASSERT_TRUE(t.Open());
    std::thread holder = HoldWorkerAtGate(*rig, t);
    StiWorker& worker = StiContext::Current()->Worker();
    constexpr std::size_t kCallers = 72;
    // Sized before the threads start, so that each writes its own element and the vector does not
    // move; the elements are read after the joins, and no lock is needed.
    std::vector<std::string> products(kCallers);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < kCallers; ++k)
        threads.emplace_back([&t, &products, k] { products[k] = InquiryProduct(t); });
    // The gate opens once the 72 requests are waiting together; opening it earlier would let some
    // be served before the queue had filled.
    while (worker.Queued() < kCallers)
        std::this_thread::yield();
    rig->target->OpenGate();
    holder.join();
    for (auto& th : threads)
        th.join();
    for (std::size_t k = 0; k < kCallers; ++k)
        EXPECT_EQ(products[k], "QF-7410A        ") << "caller " << k;
    const auto ops = rig->target->Opcodes();
    // One INQUIRY per caller: none was lost, sent twice or answered from another caller's result.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), std::uint8_t(0x12)), std::ptrdiff_t(kCallers));
}

TEST_P(STIIFTest, ShortReplyIsZeroFilledWhateverCameBefore)
{
    auto rig = Rig();
    TestSTIIF t;
    ASSERT_TRUE(t.Open());
    // 180 bytes of the flash window: a reply that fills most of a short reply buffer.
    const std::uint8_t readMemory[10] = {0x3B, 0, 0x10, 0, 0, 0, 0, 0, 180, 0};
    CCDB read(readMemory, sizeof readMemory);
    CMsgBuffer flash(180);
    t.ExecuteRead(read, flash);
    // At least one of the 124 bytes from offset 56 on must be nonzero. The INQUIRY below fills
    // just the first 56 bytes, so leftovers of this reply would show up exactly there.
    ASSERT_NE(std::count(flash.GetData() + 56, flash.GetData() + 180, std::uint8_t(0)), 180 - 56)
        << "the first reply must leave bytes behind for this test to mean anything";
    const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, 176, 0};
    CCDB cdb(inquiry, sizeof inquiry);
    CMsgBuffer data(176);
    data.Fill(0xCC);
    t.ExecuteRead(cdb, data); // the device answers 56 bytes
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.GetData()) + 8, 8), "NORVANE ");
    for (std::size_t i = 56; i < 176; ++i)
        ASSERT_EQ(data[i], 0x00) << "offset " << i;
    const auto calls = rig->spy->Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().outSize, 68u + 176u);
}

TEST_P(STIIFTest, CloseEndsTheWorkerAndOpenStartsItAgain)
{
    auto rig = Rig();
    TestSTIIF t;
    ASSERT_TRUE(t.Open());
    ASSERT_NE(StiContext::Current(), nullptr);
    EXPECT_TRUE(StiContext::Current()->Worker().IsRunning());
    t.Close();
    // Closing the sole user of the context must remove it, and with it the worker thread.
    EXPECT_EQ(StiContext::Current(), nullptr);
    EXPECT_FALSE(t.IsOpen());
    EXPECT_EQ(t.GetDeviceName(), "STI\\NORVANE QF-7410A USB") << "the name stays after Close";
    CCDB tur(kTestUnitReady, sizeof kTestUnitReady);
    auto err = CatchCmdError([&] { t.Command(tur); });
    ASSERT_TRUE(err) << "a command on a closed transport fails";
    EXPECT_FALSE(err->GetMessageText().empty());
    ASSERT_TRUE(t.Open());
    ASSERT_NE(StiContext::Current(), nullptr);
    EXPECT_TRUE(StiContext::Current()->Worker().IsRunning());
    EXPECT_FALSE(CatchCmdError([&] { t.Command(tur); }));
    // Reset must leave the transport open and able to carry a command, without a new Open by the
    // caller.
    t.Reset();
    EXPECT_TRUE(t.IsOpen());
    EXPECT_FALSE(CatchCmdError([&] { t.Command(tur); }));
}

TEST_P(STIIFTest, SecondOpenIsRefusedAtOnceNamingTheHolder)
{
    auto rig = Rig();
    TestSTIIF first;
    ASSERT_TRUE(first.Open());
    // A clock that never moves: an open that waited on it would never come back.
    platform::VirtualClock clock;
    platform::SetClock(&clock);
    TestSTIIF second;
    // Open runs on another thread so that the test can give up on it. The 30 seconds are real
    // time, as wait_for does not use the platform clock.
    auto pending = std::async(std::launch::async, [&] { return second.Open(); });
    const bool answered = pending.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The clock is a local object, so it is taken out before an ASSERT can leave the test and
    // destroy it.
    platform::SetClock(nullptr);
    ASSERT_TRUE(answered) << "the open waited for the holder";
    EXPECT_FALSE(pending.get());
    EXPECT_FALSE(second.IsOpen());
    const auto error = second.GetOpenError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetLinkFault(), LinkFault::InUse) << error->what();
    // The holder is this process: through the device lock file on the socket road, through
    // the driver's own lock for the device of this process alone.
    const platform::LockHolder self = platform::CLockFile::ThisProcess();
    EXPECT_EQ(error->GetHolder(), self);
    EXPECT_EQ(error->GetHeldDevice().rfind("NORVANE QF-7410A USB", 0), 0u) << error->GetHeldDevice();
    EXPECT_EQ(error->GetMessageText(),
              self.program + " (pid " + std::to_string(self.pid) + ") is using " + error->GetHeldDevice());
    // The count of 1 is the reference of first; a reference kept by the refused open would make it
    // 2.
    EXPECT_EQ(StiContext::Current()->RefCount(), 1) << "the failed open dropped its context reference";
    // Only a device other processes reach has a lock file.
    EXPECT_EQ(!std::filesystem::is_empty(platform::sti::DeviceLockFolder()), GetParam() == Transport::Socket);
    first.Close();
    EXPECT_TRUE(second.Open());
    EXPECT_FALSE(second.GetOpenError()) << "a successful open forgets the refusal";
}

TEST_P(STIIFTest, DepartedDeviceFailsCommandsAndIsNotPresent)
{
    auto rig = Rig();
    TestSTIIF t;
    ASSERT_TRUE(t.Open());
    // The transport stays open while its device goes away, so the next command is what discovers
    // the loss.
    rig->scanner->Unplug();
    CCDB tur(kTestUnitReady, sizeof kTestUnitReady);
    const std::size_t before = rig->target->cdbs.size();
    const auto err = CatchCmdError([&] { t.Command(tur); });
    ASSERT_TRUE(err);
    // Nothing answered, so there is no sense to ask for: the transport says what it saw.
    EXPECT_EQ(err->GetMessageText(), "The scanner is not connected.");
    EXPECT_EQ(err->GetLinkFault(), LinkFault::NoDevice) << err->what();
    EXPECT_FALSE(err->HasRequestImage());
    const auto ops = rig->target->Opcodes();
    EXPECT_EQ(std::vector<std::uint8_t>(ops.begin() + long(before), ops.end()), std::vector<std::uint8_t>{0x00})
        << "no REQUEST SENSE after a failed escape";
    // The in-process transport has no server, so this step and the restart below apply to the
    // socket alone.
    if (rig->server)
        rig->server->Stop(); // what the daemon does when its device leaves
    EXPECT_TRUE(CatchCmdError([&] { t.Command(tur); }));
    t.Close();
    EXPECT_FALSE(t.IsDevicePresent());
    EXPECT_FALSE(t.Open());
    rig->scanner->Plug();
    if (rig->server) {
        ASSERT_EQ(rig->server->Start(), platform::sti::StiResult::Ok);
    }
    // Presence is asked for while the transport is closed, so it must come from looking for the
    // device and not from the open state.
    EXPECT_TRUE(t.IsDevicePresent());
    EXPECT_TRUE(t.Open());
}

// Runs every TEST_P above once per transport. GoogleTest needs the generated names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Transports, STIIFTest, ::testing::Values(Transport::InProcess, Transport::Socket),
                         [](const auto& info) { return std::string(TransportName(info.param)); });

TEST(LibraryTest, VersionAndLegalTextsAreCompiledIn)
{
    CLibrary lib;
    char buffer[128];
    ASSERT_TRUE(lib.GetFileVersion(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, KORVO_VERSION);
    ASSERT_TRUE(lib.GetLegalText(buffer, sizeof buffer));
    EXPECT_NE(std::string(buffer).find("Copyright"), std::string::npos);
    EXPECT_FALSE(lib.GetFileVersion(buffer, 2)) << "too small a buffer";
    // With no library loaded, the path is that of the test program itself; after the load of libc
    // below, the same call reports libc.
    EXPECT_GT(lib.GetModulePath(buffer, sizeof buffer), 0u);
    EXPECT_NE(std::string(buffer).find("test_link"), std::string::npos);

    EXPECT_FALSE(lib.Load("libkorvo-no-such-module.so"));
    ASSERT_TRUE(lib.Load("libc.so.6"));
    using StrlenFn = std::size_t (*)(const char*);
    const auto strlenEntry = lib.GetProcAddress<StrlenFn>("strlen");
    ASSERT_NE(strlenEntry, nullptr);
    EXPECT_EQ(strlenEntry("korvo"), 5u) << "the typed entry is callable as it is";
    EXPECT_EQ(lib.GetProcAddress<StrlenFn>("korvo_no_such_entry"), nullptr);
    EXPECT_GT(lib.GetModulePath(buffer, sizeof buffer), 0u);
    EXPECT_NE(std::string(buffer).find("libc"), std::string::npos);
    // Detach hands the module over without unloading it, which is why the same module can be
    // attached again.
    platform::CSharedLibrary module = lib.Detach();
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_TRUE(lib.Attach(std::move(module)));
    platform::CSharedLibrary other = platform::CSharedLibrary::Open("libc.so.6");
    // std::move is just a cast, so other keeps its module unless Attach really takes it; the check
    // after this one relies on that.
    EXPECT_FALSE(lib.Attach(std::move(other))) << "only when none is held";
    EXPECT_TRUE(other) << "a refused module stays with its owner";
    lib.Free();
    EXPECT_FALSE(lib.IsLoaded());
}
