#include "platform/PlatformLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// There is one sink: whoever installs last receives every report of the platform layer;
// the one before it hears nothing more, and without a sink reports go nowhere.
TEST(PlatformLog, OneSinkForEveryLayer)
{
    std::vector<std::string> lines, laterLines;
    platform::SetLogSink([&](const char* line) { lines.emplace_back(line); });
    platform::PlatformLog("profile %d", 1);
    platform::SetLogSink([&](const char* line) { laterLines.emplace_back(line); });
    platform::PlatformLog("socket %s", "gone");
    platform::SetLogSink(nullptr);
    platform::PlatformLog("nowhere");
    EXPECT_EQ(lines, (std::vector<std::string>{"profile 1"}));
    EXPECT_EQ(laterLines, (std::vector<std::string>{"socket gone"}));
}

} // namespace
