#include "../service/ServiceRig.h"

#include "platform/Profile.h"
#include "tooldlg/ADConDlg.h"
#include "ui/Automation.h"
#include "ui/MessageBox.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace servicetest;
using namespace std::chrono_literals;
namespace automation = ui::automation;

namespace {

const char* const kSection = "AD Converter Monitor";

struct ADConTest : ::testing::Test {
    ADConTest()
    {
        char pattern[] = "/tmp/korvo-adcon-XXXXXX";
        folder = ::mkdtemp(pattern);
        profile = std::make_unique<platform::CProfileStore>(folder / "profile", platform::kAppProfileName);
        platform::SetAppProfile(profile.get());
    }
    ~ADConTest() override
    {
        platform::SetAppProfile(nullptr);
        profile.reset();
        std::filesystem::remove_all(folder);
    }

    static ui::CWindowManager& Wm() { return ui::CWindowManager::Get(); }
    platform::VirtualClock& Clock() { return rig.backend.Clock(); }

    // Every channel i reads base + i, so a channel mixed up with another shows.
    void PinAll(std::uint8_t base)
    {
        for (int i = 0; i < 16; ++i)
            rig.device->SetSensorStatusByte(i, static_cast<std::uint8_t>(base + i));
    }
    // One poll period passes; returns when the dialog has taken the reading.
    void Tick(CADConDlg& dlg)
    {
        const long long before = dlg.Readings();
        Clock().Advance(std::chrono::milliseconds(CADConPoll::kPeriodMs));
        // The reading travels through the transport's thread and the window's queue; a real
        // limit only keeps a fault from hanging the test.
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (dlg.Readings() == before && std::chrono::steady_clock::now() < limit) {
            Wm().DeliverAll();
            std::this_thread::yield();
        }
        ASSERT_EQ(dlg.Readings(), before + 1) << "the poll took no reading";
    }
    static std::string Read(const std::string& target)
    {
        std::string text;
        EXPECT_EQ(automation::Read(target, text), "") << target;
        return text;
    }
    static std::string Hex(unsigned v)
    {
        char t[8];
        std::snprintf(t, sizeof t, "%02Xh", v);
        return t;
    }
    void ExpectChannels(unsigned base)
    {
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(Read(std::to_string(1090 + i)), Hex(base + static_cast<unsigned>(i))) << "channel " << i;
    }
    // Opens the monitor, runs the steps and closes it with "&Close".
    void Run(CADConDlg& dlg, std::vector<std::function<void()>> steps)
    {
        ASSERT_TRUE(rig.connected);
        for (auto& s : steps)
            rig.driver.Then(s);
        rig.driver.Then([] { EXPECT_EQ(automation::Click("&Close"), ""); });
        EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
        EXPECT_EQ(rig.driver.Left(), 0u);
        EXPECT_TRUE(Wm().Failures().empty());
    }

    std::filesystem::path folder;
    std::unique_ptr<platform::CProfileStore> profile;
    ServiceRig rig;
};

TEST_F(ADConTest, EachChannelShowsTheRoundedMeanOfTheLastCountReadings)
{
    struct Case {
        int count;
        std::vector<std::uint8_t> bases; // one reading each, oldest first
        unsigned mean;
    };
    const Case cases[] = {
        {1, {0x10, 0x20}, 0x20},                    // the newest reading unchanged
        {4, {0x10, 0x11, 0x11, 0x11}, 0x11},        // (10h + 3 x 11h + 2) / 4
        {2, {0x10, 0x11}, 0x11},                    // halves round up
        {3, {0x00, 0x00, 0x01}, 0x00},              // a third rounds down
        {3, {0x50, 0x50, 0x10, 0x20, 0x30}, 0x20},  // only the newest three count
        {4, {0x10, 0x13}, 0x12},                    // fewer readings than the count: all of them
        {30, {0xE0, 0xE0, 0xE0}, 0xE0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + ", " + std::to_string(c.bases.size()) + " readings");
        CADConDlg dlg;
        Run(dlg, {[&] {
            EXPECT_EQ(automation::Type("1037", std::to_string(c.count)), "");
            ASSERT_EQ(dlg.Count(), c.count);
            for (std::uint8_t base : c.bases) {
                PinAll(base);
                Tick(dlg);
            }
            ExpectChannels(c.mean);
            EXPECT_EQ(dlg.History().size(), std::min<std::size_t>(c.bases.size(), c.count) * 16);
        }});
        EXPECT_EQ(profile->GetInt(kSection, "Chata Count", -1), c.count == 1 ? -1 : c.count)
            << "the count is stored when it changed";
    }
}

TEST_F(ADConTest, LoweringTheCountDropsTheOlderReadingsAtTheNextReading)
{
    profile->WriteInt(kSection, "Chata Count", 30);
    CADConDlg dlg;
    Run(dlg, {[&] {
        EXPECT_EQ(Read("1037"), "30");
        for (std::uint8_t base : {0x80, 0x80, 0x80, 0x80, 0x10}) {
            PinAll(base);
            Tick(dlg);
        }
        EXPECT_EQ(Read("1090"), Hex((4 * 0x80 + 0x10 + 2) / 5));
        EXPECT_EQ(automation::Type("1037", "2"), "");
        PinAll(0x20);
        Tick(dlg);
        EXPECT_EQ(dlg.History().size(), 32u);
        ExpectChannels((0x10 + 0x20 + 1) / 2);
    }});
    EXPECT_EQ(profile->GetInt(kSection, "Chata Count", -1), 2);
}

TEST_F(ADConTest, ACountOutsideOneToThirtyPutsThePreviousCountBack)
{
    CADConDlg dlg;
    Run(dlg, {[&] {
        EXPECT_EQ(Read("1037"), "1") << "the default";
        EXPECT_EQ(automation::Type("1037", "7"), "");
        EXPECT_EQ(dlg.Count(), 7);
        for (const char* typed : {"31", "0", "99", ""}) {
            SCOPED_TRACE(typed);
            EXPECT_EQ(automation::Type("1037", typed), "");
            EXPECT_EQ(Read("1037"), "7");
            EXPECT_EQ(dlg.Count(), 7);
        }
        EXPECT_EQ(automation::Type("1037", "30"), "");
        EXPECT_EQ(dlg.Count(), 30);
    }});
}

TEST_F(ADConTest, ClosingWhileThePollWaitsEndsItAtOnce)
{
    ASSERT_TRUE(rig.connected);
    const int idle = Clock().Sleepers();
    platform::IClock::TimePoint opened{};
    CADConDlg dlg;
    Run(dlg, {[&] {
        // The poll is in its wait for the next reading; no time passes from here on.
        ASSERT_TRUE(Clock().WaitForSleepers(idle + 1));
        opened = Clock().Now();
    }});
    // DoModal returned, so the poll was joined, and its wait ended without time passing.
    EXPECT_EQ(Clock().Now(), opened);
    EXPECT_EQ(dlg.Readings(), 0);
}

TEST_F(ADConTest, MonitorModeFollowsTheScannerAndIsSwitchedOffOnClose)
{
    CADConDlg dlg;
    Run(dlg, {[&] {
                  // Refused by the scanner: the button and the mode stay off, and nothing is said.
                  rig.device->FailOpcode(0xFF, 0xC9, vscanner::sense::kCoverOpen, 1);
                  EXPECT_EQ(automation::Click("DFD Adj"), "");
                  EXPECT_EQ(Wm().ActiveDialog(), &dlg) << "no message";
                  EXPECT_FALSE(dlg.MonitorMode());
                  EXPECT_EQ(dlg.Item(1118).Check(), 0);
              },
              [&] {
                  EXPECT_EQ(automation::Click("DFD Adj"), "");
                  EXPECT_TRUE(dlg.MonitorMode());
                  EXPECT_EQ(dlg.Item(1118).Check(), 1);
                  // The next monitor-mode command fails: only a command sent at closing uses it.
                  rig.device->FailOpcode(0xFF, 0xC9, vscanner::sense::kCoverOpen, 1);
              }});
    // The pending failure went to the switch-off at closing.
    EXPECT_NO_THROW(rig.scanner->SetMonitorMode(true));
}

TEST_F(ADConTest, ALostScannerEndsThePollWithOneMessageAndInactiveChannels)
{
    int boxes = 0;
    long long taken = 0;
    CADConDlg dlg;
    Run(dlg, {[&] {
                  PinAll(0x40);
                  Tick(dlg);
                  ExpectChannels(0x40);
                  taken = dlg.Readings();
                  rig.device->Unplug();
                  Clock().Advance(std::chrono::milliseconds(CADConPoll::kPeriodMs));
                  // The loss reaches the window, whose message box the next step answers.
                  const auto limit = std::chrono::steady_clock::now() + 10s;
                  while (dlg.Item(1118).Enabled() && std::chrono::steady_clock::now() < limit) {
                      Wm().DeliverAll();
                      std::this_thread::yield();
                  }
                  EXPECT_EQ(boxes, 1);
              },
              [&] {
                  auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
                  ASSERT_NE(box, nullptr) << "the loss must be shown";
                  ++boxes;
                  EXPECT_NE(box->Text().find("not connected"), std::string::npos) << box->Text();
                  EXPECT_EQ(automation::Answer(ui::IDOK), "");
              },
              [&] {
                  // Back again, a poll still running would read: the poll has ended.
                  rig.device->Plug();
                  Clock().Advance(1s);
                  Wm().DeliverAll();
                  EXPECT_EQ(Wm().ActiveDialog(), &dlg) << "no second message";
                  EXPECT_EQ(boxes, 1);
                  EXPECT_EQ(dlg.Readings(), taken);
                  for (int i = 0; i < 16; ++i) {
                      EXPECT_FALSE(dlg.Item(1090 + i).Enabled());
                      EXPECT_EQ(Read(std::to_string(1090 + i)), "");
                  }
                  EXPECT_FALSE(dlg.Item(1118).Enabled());
              }});
}

} // namespace
