/*
 * Checks the functions that cut a model name out of a device name, build the claim name from a
 * model, and list the device names a role accepts. They are called directly, without an
 * application or a scanner.
 */
#include "app/ScannerNames.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(ScannerNames, ModelAndClaimNameOfADevice)
{
    const struct {
        const char* device;
        const char* model;
    } cases[] = {
        {"STI\\NORVANE QF-7410A USB", "QF-7410A"},
        {"STI\\NORVANE QF-M845 USB", "QF-M845"},
        {"STI\\NORVANE QF-M840", "QF-M840"},
        {"STI\\NORVANE ", ""},
        {"NORVANE QF-7410A USB", ""},
    };
    // The model is what lies between "STI\NORVANE " and an optional " USB". Nothing after the
    // prefix, or no "STI\" before it, gives an empty name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(ModelNameOfDevice(c.device), c.model);
    }
    EXPECT_EQ(ScannerClaimName("QF-M845"), "ZAM_MUTEX_QF-M845-Norvane QF-M845");
}

TEST(ScannerNames, OnlyTheAdministratorAcceptsTheQF8010A)
{
    const std::string eight = "STI\\NORVANE QF-8010A USB";
    for (UserRole role : {kRoleService, kRoleInspection, kRoleSensorMonitor, kRoleFactory, kRoleAdmin}) {
        SCOPED_TRACE(role);
        const auto names = AcceptedScannerNames(role);
        const bool has = std::find(names.begin(), names.end(), eight) != names.end();
        EXPECT_EQ(has, role == kRoleAdmin);
        // The administrator's list is one name longer, with the same first and last entries.
        EXPECT_EQ(names.size(), role == kRoleAdmin ? 6u : 5u);
        EXPECT_EQ(names.front(), "STI\\NORVANE QF-7010A USB");
        EXPECT_EQ(names.back(), "STI\\NORVANE QF-M840 USB");
    }
    const auto admin = AcceptedScannerNames(kRoleAdmin);
    EXPECT_EQ(admin[2], eight); // after the QF-7410A, before the QF-M845
}

} // namespace
