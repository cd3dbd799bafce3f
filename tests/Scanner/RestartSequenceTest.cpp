/*
 * Runs the restart, boot and unload sequences against a virtual scanner with a scripted user in
 * place of message boxes. Acknowledging a box moves the virtual clock forward, which gives the
 * scanner its time to come back without any real waiting. Each test then checks which boxes
 * appeared and what state the connection was left in.
 */
#include "Scanner/ScannerKorvo.h"
#include "Scanner/ScannerPrompt.h"
#include "VirtualScannerRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using Rig = VirtualScannerRig<CScannerKorvo>;

// The user acknowledges each message box after waiting the given time.
struct WaitingUser : IScannerPrompt {
    WaitingUser(platform::VirtualClock& c, std::chrono::milliseconds w) : clock(c), wait(w) {}
    void Acknowledge(const std::string& text) override
    {
        shown.push_back(text);
        clock.Advance(wait);
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }

    // Refers to the rig's clock, so the rig must be declared before the user and outlive it.
    platform::VirtualClock& clock;
    std::chrono::milliseconds wait;
    std::vector<std::string> shown;
    std::vector<std::string> errors;
};

TEST(RestartSequence, ResetWaitsForTheUserAndIdentifiesAgain)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    WaitingUser user(rig.clock, std::chrono::seconds(5));
    EXPECT_TRUE(rig.scanner->RestartScanner(user));
    EXPECT_EQ(user.shown, std::vector<std::string>{"reset"});
    EXPECT_TRUE(user.errors.empty());
    EXPECT_TRUE(rig.scanner->GetStillImageTransport().IsOpen());
    EXPECT_FALSE(rig.scanner->IsBootMode());
    EXPECT_EQ(rig.scanner->GetModelName(), "QF-7410A");
}

TEST(RestartSequence, BootProgramReconnectsWithoutIdentifying)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    WaitingUser user(rig.clock, std::chrono::seconds(1));
    EXPECT_TRUE(rig.scanner->RestartIntoBootProgram(user));
    EXPECT_EQ(user.shown, std::vector<std::string>{"boot"});
    EXPECT_TRUE(rig.scanner->IsBootMode());
    // Asks the device directly, since the scanner object does not identify again after entering
    // the boot program.
    EXPECT_EQ(rig.device->Identity().revision, "B1.0");
}

TEST(RestartSequence, UnloadClosesAndConnectsAgain)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    WaitingUser user(rig.clock, std::chrono::milliseconds(0));
    EXPECT_TRUE(rig.scanner->ReloadScanner(user));
    EXPECT_EQ(user.shown, std::vector<std::string>{"Unloaded"});
    EXPECT_TRUE(rig.scanner->GetStillImageTransport().IsOpen());
}

TEST(RestartSequence, AFailedStepIsShownAndEndsTheSequence)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    // One failure of the 0xC7 command ends the restart before its first message box, so the
    // connection stays as it was.
    rig.device->FailOpcode(0xFF, 0xC7, {4, 0x44, 0x00}, 1);
    WaitingUser user(rig.clock, std::chrono::seconds(5));
    EXPECT_FALSE(rig.scanner->RestartScanner(user));
    EXPECT_EQ(user.errors.size(), 1u);
    EXPECT_TRUE(user.shown.empty());
    EXPECT_TRUE(rig.scanner->GetStillImageTransport().IsOpen()); // not closed
}

TEST(RestartSequence, ScannerThatStaysAwayEndsTheSequenceWithoutAConnection)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    rig.device->SetNoReturnAfterReset(true);
    WaitingUser user(rig.clock, std::chrono::seconds(30));
    EXPECT_FALSE(rig.scanner->RestartScanner(user));
    // The box appears before reconnecting is tried, so it is counted even though 30 seconds of
    // waiting bring no scanner back.
    EXPECT_EQ(user.shown.size(), 1u);
}

} // namespace
