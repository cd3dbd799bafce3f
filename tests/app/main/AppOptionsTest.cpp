/*
 * Checks how command-line arguments and one environment value become an AppOptions, and when a
 * window can't be shown. ParseAppOptions gets both sources as parameters, and DisplayMissing its
 * three settings, so no test touches the real environment.
 */
#include "app/AppOptions.h"

#include <gtest/gtest.h>

namespace {

// The arguments come without the program name. A null env means the variable is unset. For a
// refused line, model and role are not compared, so they stay empty in the table.
struct OptionCase {
    std::vector<std::string> args;
    const char* env;
    bool ok;
    std::optional<std::string> model;
    std::optional<int> role;
};

TEST(AppOptions, ReadsTheCommandLine)
{
    // The command line wins over the environment, and an empty environment value counts as unset.
    // Model names must match in case, from either source. 4294967297 is 2^32 + 1 and would turn
    // into 1 if cut to 32 bits, so it checks the range before narrowing.
    const OptionCase cases[] = {
        {{}, nullptr, true, {}, {}},
        {{"--virtual-scanner", "QF-M850"}, nullptr, true, "QF-M850", {}},
        {{"--virtual-scanner=QF-8010A"}, nullptr, true, "QF-8010A", {}},
        {{}, "QF-7410A", true, "QF-7410A", {}},
        {{"--virtual-scanner", "QF-M840"}, "QF-7410A", true, "QF-M840", {}},
        {{}, "", true, {}, {}},
        {{"--virtual-scanner", "QF-9999"}, nullptr, false, {}, {}},
        {{}, "qf-7410a", false, {}, {}},
        {{"--virtual-scanner"}, nullptr, false, {}, {}},
        {{"--script"}, nullptr, false, {}, {}},
        {{"--script="}, nullptr, false, {}, {}},
        {{"--set-access-code", "6"}, nullptr, true, {}, 6},
        {{"--set-access-code", "2"}, nullptr, false, {}, {}},
        {{"--set-access-code", "0"}, nullptr, false, {}, {}},
        {{"--set-access-code", "4294967297"}, nullptr, false, {}, {}},
        {{"--set-access-code", "5x"}, nullptr, false, {}, {}},
        {{"--headless=yes"}, nullptr, false, {}, {}},
        {{"--bogus"}, nullptr, false, {}, {}},
        {{"stray"}, nullptr, false, {}, {}},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined + "env=" + (c.env ? c.env : "(unset)"));
        AppOptions o;
        std::string error;
        EXPECT_EQ(ParseAppOptions(c.args, c.env, o, error), c.ok) << error;
        // An error text is present exactly when parsing fails.
        EXPECT_EQ(error.empty(), c.ok);
        if (c.ok) {
            EXPECT_EQ(o.virtualScanner, c.model);
            EXPECT_EQ(o.setAccessCodeRole, c.role);
        }
    }
}

TEST(AppOptions, KeepsEveryValue)
{
    AppOptions o;
    std::string error;
    // --version and --help don't end the parsing; they are stored beside the other options for the
    // caller to act on.
    ASSERT_TRUE(ParseAppOptions({"--headless", "--profile-dir", "/p", "--script", "run.txt",
                                 "--version", "--help"},
                                nullptr, o, error))
        << error;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.profileDir, "/p");
    EXPECT_EQ(o.scriptFile, "run.txt");
    EXPECT_TRUE(o.version);
    EXPECT_TRUE(o.help);
}

} // namespace

TEST(AppOptions, WindowsNeedADisplayOrADisplayFreePlatform)
{
    struct Case {
        const char* display;
        const char* wayland;
        const char* qpa;
        // One non-empty display setting is enough. Otherwise the platform list is split at ";" and
        // options after ":" are ignored, so "xcb;offscreen" and "vnc:size=800x600" pass. Names are
        // compared whole, which is why "offscreenish" does not.
        bool missing;
    } cases[] = {
        {nullptr, nullptr, nullptr, true},
        {"", "", "", true},
        {":0", nullptr, nullptr, false},
        {nullptr, "wayland-0", nullptr, false},
        {nullptr, nullptr, "offscreen", false},
        {nullptr, nullptr, "minimal", false},
        {nullptr, nullptr, "vnc:size=800x600", false},
        {nullptr, nullptr, "xcb;offscreen", false},
        {nullptr, nullptr, "xcb", true},
        {nullptr, nullptr, "wayland", true},
        {nullptr, nullptr, "offscreenish", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayMissing(c.display, c.wayland, c.qpa), c.missing)
            << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " " << (c.qpa ? c.qpa : "-");
}
