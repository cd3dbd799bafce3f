#include "platform/PlatformLog.h"
#include "platform/sti/StiLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// There is one sink: whoever installs last receives every report of the platform layer,
// the still-image layer's included.
TEST(PlatformLog, OneSinkForEveryLayer)
{
    std::vector<std::string> lines, stiLines;
    platform::SetLogSink([&](const char* line) { lines.emplace_back(line); });
    platform::PlatformLog("profile %d", 1);
    platform::sti::SetStiLogSink([&](const std::string& line) { stiLines.push_back(line); });
    platform::PlatformLog("socket %s", "gone");
    platform::SetLogSink(nullptr);
    platform::PlatformLog("nowhere");
    EXPECT_EQ(lines, (std::vector<std::string>{"profile 1"}));
    EXPECT_EQ(stiLines, (std::vector<std::string>{"socket gone\n"}));
}

} // namespace
