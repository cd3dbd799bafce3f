#include "platform/sti/StillImage.h"
#include "platform/sti/StiTypes.h"
#include "vscanner/sti/VirtualStiDevice.h"

#include "support/ScopedRuntimeDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

// A still-image object and an open device may outlive the virtual scanner they were made
// from (the scanner is detached while the tool still holds its context): afterwards the
// device is absent, and nothing reaches the freed scanner.
TEST(VirtualDeviceLifetime, ObjectsMadeBeforeTheScannerWentAwayFindNoDevice)
{
    testsupport::ScopedRuntimeDir runtime;
    platform::sti::ResetStiDrivers();
    auto device = vscanner::CVirtualStiDevice::ForModel("QF-7410A");
    ASSERT_NE(device, nullptr);
    std::unique_ptr<platform::sti::CStillImage> sti;
    ASSERT_EQ(platform::sti::CStillImage::Create(sti), platform::sti::StiResult::Ok);
    std::vector<platform::sti::StiDeviceInfo> list;
    ASSERT_EQ(sti->GetDeviceList(list), platform::sti::StiResult::Ok);
    ASSERT_EQ(list.size(), 1u);
    std::unique_ptr<platform::sti::CStiDevice> open;
    ASSERT_EQ(sti->CreateDevice(list[0].internalName, platform::sti::kStiModeStatusAndData, open), platform::sti::StiResult::Ok);

    std::uint8_t value[4] = {};
    std::uint32_t returned = 0;
    ASSERT_EQ(open->Escape(platform::sti::kEscapeReadValue, nullptr, 0, value, sizeof value, &returned),
              platform::sti::StiResult::Ok);

    device.reset();
    EXPECT_EQ(open->Escape(platform::sti::kEscapeReadValue, nullptr, 0, value, sizeof value, &returned),
              platform::sti::StiResult::NoDevice);
    list.clear();
    ASSERT_EQ(sti->GetDeviceList(list), platform::sti::StiResult::Ok);
    EXPECT_TRUE(list.empty());
    std::unique_ptr<platform::sti::CStiDevice> again;
    EXPECT_NE(sti->CreateDevice("virtual:QF-7410A", platform::sti::kStiModeStatusAndData, again), platform::sti::StiResult::Ok);
}
