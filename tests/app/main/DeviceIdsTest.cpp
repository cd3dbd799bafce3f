/*
 * Checks which vendor and product ids are loaded from a machine profile and when the defaults take
 * over, then holds the packaged files to those defaults. The first test writes one profile per
 * case into a fresh temporary folder and compares the two loaded lists. The second gets the
 * defaults by loading a path that does not exist, expands them into vendor and product pairs, and
 * expects exactly those pairs in the udev rule and in the metainfo.
 */
#include "app/DeviceIds.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Ids = std::vector<std::uint16_t>;
const Ids kVendors = {0x35CA};
const Ids kProducts = {0x0741, 0x0701, 0x0845, 0x0850, 0x0840};

TEST(DeviceIds, InstallationValuesWithTheFamilysDefaults)
{
    // One bad entry discards its whole list: 10845 does not fit in 16 bits, so the valid 0741
    // beside it is dropped too and the defaults apply.
    struct Case {
        const char* what;
        const char* entries; // below the section line; nullptr: no file at all
        Ids vendors;
        // Empty lists differ: an empty ProductIds gives no value at all, while an empty VendorIds
        // falls back to the default vendors.
        std::optional<Ids> products;
    } cases[] = {
        {"no file", nullptr, kVendors, kProducts},
        {"no entries", "", kVendors, kProducts},
        {"both set", "VendorIds=04a9, 35CA\nProductIds=0x0741 0845\n", {0x04A9, 0x35CA}, Ids{0x0741, 0x0845}},
        {"empty product list: none", "ProductIds=\n", kVendors, std::nullopt},
        {"a product id above 16 bits", "ProductIds=0741,10845\n", kVendors, kProducts},
        {"not hexadecimal", "VendorIds=35CG\nProductIds=07-41\n", kVendors, kProducts},
        {"empty vendor list", "VendorIds= , \n", kVendors, kProducts},
    };
    // mkdtemp overwrites the X characters in place, so this must be a writable array; afterwards
    // it holds the folder's real name.
    char pattern[] = "/tmp/korvo-deviceids-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path file = fs::path(pattern) / "machine.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        // The ProductIds=1 under another section must not leak into the result. The temporary
        // stream closes at the end of the statement, so the text is on disk before it is loaded.
        if (c.entries)
            std::ofstream(file) << "[Other]\nProductIds=1\n[" << kDeviceIdsSection << "]\n" << c.entries;
        const InstallationDeviceIds ids = LoadInstallationDeviceIds(platform::CMachineProfile(file));
        EXPECT_EQ(ids.vendorIds, c.vendors);
        EXPECT_EQ(ids.productIds, c.products);
    }
    fs::remove_all(pattern);
}

// The installation's shipped files agree with the defaults: machine.ini names the default
// ids, the udev rule gives the user exactly those scanners, both their USB device and their
// SCSI generic node (a scanner left out could not be opened without root), and the package's
// metadata offers the package for exactly those.
TEST(DeviceIds, ShippedMachineProfileAndUdevRuleNameTheDefaultIds)
{
    const fs::path packaging = fs::path(KORVO_SOURCE_DIR) / "packaging";
    const InstallationDeviceIds defaults = LoadInstallationDeviceIds(platform::CMachineProfile("/nonexistent/machine.ini"));
    const InstallationDeviceIds shipped = LoadInstallationDeviceIds(platform::CMachineProfile(packaging / "machine.ini"));
    EXPECT_EQ(shipped.vendorIds, defaults.vendorIds);
    EXPECT_EQ(shipped.productIds, defaults.productIds);
    ASSERT_TRUE(defaults.productIds.has_value());

    std::set<std::pair<unsigned, unsigned>> expected;
    for (const std::uint16_t vendor : defaults.vendorIds)
        for (const std::uint16_t product : *defaults.productIds)
            expected.insert({vendor, product});
    std::map<std::string, std::set<std::pair<unsigned, unsigned>>> granted;
    std::ifstream rule(packaging / "70-korvotool.rules");
    ASSERT_TRUE(rule) << "no udev rule";
    // Matches only lines with four-digit lower-case ids in the order subsystem, vendor, product,
    // uaccess tag; other lines grant nothing here.
    const std::regex grant(R"re(^SUBSYSTEM=="([a-z_]+)".*ATTRS?\{idVendor\}=="([0-9a-f]{4})".*ATTRS?\{idProduct\}=="([0-9a-f]{4})".*TAG\+="uaccess")re");
    for (std::string line; std::getline(rule, line);) {
        std::smatch m;
        if (std::regex_search(line, m, grant))
            granted[m[1]].insert({std::stoul(m[2], nullptr, 16), std::stoul(m[3], nullptr, 16)});
    }
    // Indexing creates an empty set for a subsystem without a matching line, so a missing rule
    // shows up as a mismatch.
    EXPECT_EQ(granted["usb"], expected);
    EXPECT_EQ(granted["scsi_generic"], expected);

    std::set<std::pair<unsigned, unsigned>> offered;
    std::ifstream metainfo(packaging / "korvotool.metainfo.xml");
    ASSERT_TRUE(metainfo) << "no metainfo";
    const std::regex modalias(R"re(<modalias>usb:v([0-9A-F]{4})p([0-9A-F]{4})d\*</modalias>)re");
    for (std::string line; std::getline(metainfo, line);) {
        std::smatch m;
        if (std::regex_search(line, m, modalias))
            offered.insert({std::stoul(m[1], nullptr, 16), std::stoul(m[2], nullptr, 16)});
    }
    EXPECT_EQ(offered, expected);
}

} // namespace
