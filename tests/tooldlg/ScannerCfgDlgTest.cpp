/*
 * Drives the scanner configuration dialog as a user would, and checks its fields against what the
 * virtual scanner holds, read and written directly past the dialog. A test seeds the scanner,
 * builds the dialog and queues steps; Run then opens the dialog modally, and the queued steps work
 * its controls by label or number while DoModal is running. Steps share the fixture's rig and any
 * captured locals, so their order matters: each starts from the selection, number base and scanner
 * values the one before left behind.
 */
#include "../service/ServiceRig.h"

#include "tooldlg/ScannerCfgDlg.h"
#include "ui/Automation.h"
#include "ui/MessageBox.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace servicetest;
namespace automation = ui::automation;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct ItemNumbers {
    const char* name;
    std::uint32_t read;
    std::uint32_t write;
    // Length in bytes, 1 or 2; it also decides the largest number the dialog may accept, 255 or
    // 65535.
    std::size_t size;
};

// The order counts: the first entry is the one expected to be selected on opening, and tests use
// kTable[0] as SR_SLICE. DFD_CUR_DAC is the sole 1-byte item, so it alone exercises the narrow
// range.
const ItemNumbers kTable[] = {
    {"SR_SLICE", 158, 168, 2},         {"SR_TARGET", 159, 169, 2},       {"SR_RANGE", 160, 170, 2},
    {"SR_POWER_ON", 161, 171, 2},      {"DFD_SR_SLICE", 162, 172, 2},    {"DFD_SR_PAPER_DETECT", 163, 173, 2},
    {"DFD_CHATA", 164, 174, 2},        {"DFD_PAPER", 165, 175, 2},       {"DFD_UPPER_LIMIT", 166, 176, 2},
    {"DFD_DETECT_SLICE", 167, 177, 2}, {"DFD_CUR_DAC", 80, 81, 1},
};

struct ScannerCfgTest : ::testing::Test {
    ServiceRig rig;

    // Asks the scanner itself, so a wrong display cannot hide a wrong write. It sends a 0x80
    // command of its own and would therefore meet a fault armed for 0x80.
    Bytes DeviceItem(const ItemNumbers& item)
    {
        Bytes b(item.size);
        rig.scanner->VendorRead(0x80, item.read, b.data(), static_cast<std::uint32_t>(b.size()));
        return b;
    }
    void SetDeviceItem(const ItemNumbers& item, const Bytes& b)
    {
        rig.scanner->VendorWrite(0x80, item.write, b.data(), static_cast<std::uint32_t>(b.size()));
    }
    // Appends a click on "&Close" after the given steps, so they must leave the configuration
    // dialog on top with no box open. A step count other than zero afterwards means the dialog
    // ended before the script did.
    void Run(CScannerCfgDlg& dlg, std::vector<std::function<void()>> steps)
    {
        ASSERT_TRUE(rig.connected);
        for (auto& s : steps)
            rig.driver.Then(s);
        rig.driver.Then([] { EXPECT_EQ(automation::Click("&Close"), ""); });
        EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
        EXPECT_EQ(rig.driver.Left(), 0u);
        EXPECT_TRUE(ui::CWindowManager::Get().Failures().empty());
    }
    static std::string Read(const std::string& target)
    {
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        std::string text;
        EXPECT_EQ(automation::Read(target, text), "") << target;
        return text;
    }
    // The box on top must name the item (or hold the text given) and is answered.
    static void ExpectBox(const std::string& part)
    {
        auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
        ASSERT_NE(box, nullptr) << "a message box must be shown";
        EXPECT_NE(box->Text().find(part), std::string::npos) << box->Text();
        EXPECT_EQ(automation::Answer(ui::IDOK), "");
    }
    static std::string Status(const Bytes& b, const std::string& name)
    {
        std::string s = name + " : ";
        // Two hex digits, a space and the terminator fill the four chars exactly. The space after
        // the last byte stays, as in "SR_SLICE : 01 2C ".
        char hex[4];
        for (auto x : b) {
            std::snprintf(hex, sizeof hex, "%02X ", x);
            s += hex;
        }
        return s;
    }
};

TEST_F(ScannerCfgTest, OpeningReadsEveryItemAndShowsItInBothBases)
{
    ASSERT_TRUE(rig.connected);
    // Distinct values in every item, so a mixed-up item number shows.
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        const auto& item = kTable[i];
        // Seeded before the dialog opens, as its opening read is under test. Item 0 gets 01 2C,
        // item 1 gets 02 2D and so on, so both bytes differ between any two 2-byte items.
        SetDeviceItem(item, item.size == 2 ? Bytes{static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(0x2C + i)}
                                           : Bytes{0xA7});
    }
    CScannerCfgDlg dlg;
    std::vector<std::function<void()>> steps;
    steps.push_back([&] {
        EXPECT_EQ(Read("1234"), "SR_SLICE") << "the first item is selected";
        EXPECT_EQ(Read("4000"), "12C");
        EXPECT_EQ(Read("1020"), "SR_SLICE : 01 2C ");
    });
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        // The index is copied because the step runs after the loop has ended; the step rebuilds
        // the seeded bytes from it.
        steps.push_back([&, i] {
            const auto& item = kTable[i];
            SCOPED_TRACE(item.name);
            ASSERT_EQ(automation::Select("1234", item.name), "");
            const Bytes b = item.size == 2 ? Bytes{static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(0x2C + i)}
                                           : Bytes{0xA7};
            // The high byte comes first: 01 2C is 0x12C, shown as "12C" in hex and "300" in
            // decimal.
            const unsigned value = item.size == 2 ? (b[0] << 8 | b[1]) : b[0];
            char hex[8];
            std::snprintf(hex, sizeof hex, "%X", value);
            EXPECT_EQ(Read("4000"), hex);
            EXPECT_EQ(Read("1020"), Status(b, item.name));
            ASSERT_EQ(automation::Check("Dec", true), "");
            EXPECT_EQ(Read("4000"), std::to_string(value));
            // Back to hex, since the next step expects a hex value right after selecting its item.
            ASSERT_EQ(automation::Check("Hex", true), "");
            EXPECT_EQ(Read("4000"), hex);
        });
    }
    Run(dlg, steps);
}

TEST_F(ScannerCfgTest, SetWritesEveryItemInHexAndDecimalAndShowsWhatTheScannerHolds)
{
    struct Case {
        bool hex;
        std::string typed2;   // for the 2-byte items
        std::string typed1;   // for the 1-byte item
        unsigned value2, value1;
    };
    // Covers leading zeros, lower case, surrounding spaces, zero and the largest value of each
    // size. Neighbouring cases differ in value for both sizes, so a write that did nothing would
    // leave the previous case's bytes and be noticed.
    const Case cases[] = {
        {true, "12C", "2C", 0x12C, 0x2C},
        {true, "00ffff", "fF", 0xFFFF, 0xFF},
        {false, "300", "200", 300, 200},
        {false, " 0 ", "0", 0, 0},
        {false, "65535", "255", 65535, 255},
    };
    CScannerCfgDlg dlg;
    std::vector<std::function<void()>> steps;
    // Five cases over eleven items give 55 steps, all in one opening of the dialog.
    for (const Case& c : cases)
        for (const auto& item : kTable)
            steps.push_back([&, c] {
                SCOPED_TRACE(std::string(item.name) + " " + (c.hex ? "hex " : "dec ") + c.typed2);
                const bool two = item.size == 2;
                const unsigned value = two ? c.value2 : c.value1;
                ASSERT_EQ(automation::Select("1234", item.name), "");
                ASSERT_EQ(automation::Check(c.hex ? "Hex" : "Dec", true), "");
                ASSERT_EQ(automation::Type("4000", two ? c.typed2 : c.typed1), "");
                ASSERT_EQ(automation::Click("&Set"), "");
                ASSERT_EQ(dynamic_cast<ui::CMessageBoxDlg*>(automation::Active()), nullptr) << "nothing refused";
                const Bytes expected = two ? Bytes{static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}
                                           : Bytes{static_cast<std::uint8_t>(value)};
                EXPECT_EQ(DeviceItem(item), expected);
                char shown[16];
                // No padding is expected, so "00ffff" comes back as "FFFF" and " 0 " as "0".
                std::snprintf(shown, sizeof shown, c.hex ? "%X" : "%u", value);
                EXPECT_EQ(Read("4000"), shown) << "the value read back, in the chosen base";
                EXPECT_EQ(Read("1020"), Status(expected, item.name));
            });
    steps.push_back([] { ASSERT_EQ(automation::Check("Hex", true), ""); });
    Run(dlg, steps);
}

TEST_F(ScannerCfgTest, SetRefusesWhatIsNoNumberOfTheBaseOrDoesNotFitAndSendsNothing)
{
    struct Case {
        const char* item;
        bool hex;
        const char* typed;
    };
    // Each text fails for its base or its item's size: hex 10000 is 65536, one too many for two
    // bytes, and hex 100 is 256, one too many for one. "12A" would pass as hex but not as decimal,
    // and 300 would fit a 2-byte item but not DFD_CUR_DAC.
    const Case cases[] = {
        {"SR_SLICE", true, "1G5"},       {"SR_SLICE", true, "10000"},     {"SR_SLICE", true, ""},
        {"SR_SLICE", true, "0x12"},      {"DFD_PAPER", false, "65536"},  {"DFD_PAPER", false, "12A"},
        {"DFD_PAPER", false, "-1"},      {"DFD_CUR_DAC", false, "300"},  {"DFD_CUR_DAC", true, "100"},
        {"DFD_CUR_DAC", true, "4294967296"},
    };
    CScannerCfgDlg dlg;
    std::vector<std::function<void()>> steps;
    // Declared outside the loop because one step of a case fills them and later steps of the same
    // case compare against them.
    Bytes before;
    std::string status;
    for (const Case& c : cases) {
        const std::string trace = std::string(c.item) + " " + c.typed;
        // The result is dereferenced directly, so every item named in the cases must be in kTable.
        // The name is turned into a string to compare text, not pointers.
        const ItemNumbers& item = *std::find_if(std::begin(kTable), std::end(kTable),
                                                [&](const ItemNumbers& n) { return c.item == std::string(n.name); });
        steps.push_back([&, c, trace] {
            SCOPED_TRACE(trace);
            // Must come before the fault is armed, or this read would use it up.
            before = DeviceItem(item);
            ASSERT_EQ(automation::Select("1234", c.item), "");
            status = Read("1020");
            ASSERT_EQ(automation::Check(c.hex ? "Hex" : "Dec", true), "");
            // A pending fault of the next configuration command: only a command sent would use it.
            rig.device->FailOpcode(0xFF, 0x80, vscanner::sense::kCoverOpen, 1);
            ASSERT_EQ(automation::Type("4000", c.typed), "");
            EXPECT_EQ(automation::Click("&Set"), ""); // the next step answers the box
        });
        steps.push_back([c, trace] {
            SCOPED_TRACE(trace);
            // For the first case the box must contain SR_SLICE: "1G5" is not a; the rest of the
            // sentence is left open.
            ExpectBox(std::string(c.item) + ": \"" + c.typed + "\" is not a");
        });
        steps.push_back([&, trace] {
            SCOPED_TRACE(trace);
            EXPECT_EQ(Read("1020"), status);
            // The fault is still pending: "&Get" meets it.
            EXPECT_EQ(automation::Click("&Get"), "");
        });
        // This box is the proof that "&Set" sent nothing: had it sent a command, the single fault
        // would be spent and "&Get" would succeed without a box.
        steps.push_back([] { ExpectBox("cover"); });
        steps.push_back([&, trace] {
            SCOPED_TRACE(trace);
            EXPECT_EQ(Read("1020"), status) << "a failed read keeps the value";
            // Possible only now that "&Get" has used up the fault.
            EXPECT_EQ(DeviceItem(item), before);
        });
    }
    Run(dlg, steps);
}

TEST_F(ScannerCfgTest, GetShowsTheScannersValueAndFailedCommandsAreShownWithoutChangingIt)
{
    const ItemNumbers& slice = kTable[0];
    ASSERT_TRUE(rig.connected);
    SetDeviceItem(slice, {0x01, 0x2C});
    CScannerCfgDlg dlg;
    // The steps form one chain: the scanner goes from 01 2C to 00 07 behind the dialog, keeps 00
    // 07 through the refused write, and ends at 00 55.
    Run(dlg, {[&] {
                  // Changed behind the dialog's back: shown only after "&Get".
                  SetDeviceItem(slice, {0x00, 0x07});
                  EXPECT_EQ(Read("4000"), "12C");
                  ASSERT_EQ(automation::Click("&Get"), "");
                  EXPECT_EQ(Read("4000"), "7");
                  EXPECT_EQ(Read("1020"), "SR_SLICE : 00 07 ");
              },
              [&] {
                  // A refused write is an error, not a written value.
                  rig.device->FailOpcode(0xFF, 0x80, vscanner::sense::kCoverOpen, 1);
                  ASSERT_EQ(automation::Type("4000", "55"), "");
                  EXPECT_EQ(automation::Click("&Set"), "");
              },
              [] { ExpectBox("cover"); },
              [&] {
                  // The refused write consumed the one fault, so this direct read gets through and
                  // shows the old bytes.
                  EXPECT_EQ(DeviceItem(slice), (Bytes{0x00, 0x07}));
                  EXPECT_EQ(Read("1020"), "SR_SLICE : 00 07 ");
              },
              [&] {
                  // The typed value travels; the scanner's answer is what is shown.
                  ASSERT_EQ(automation::Type("4000", "0055"), "");
                  ASSERT_EQ(automation::Click("&Set"), "");
                  EXPECT_EQ(Read("4000"), "55");
                  EXPECT_EQ(Read("1020"), "SR_SLICE : 00 55 ");
              }});
}

TEST_F(ScannerCfgTest, EscapeClosesWithoutWriting)
{
    const ItemNumbers& slice = kTable[0];
    ASSERT_TRUE(rig.connected);
    SetDeviceItem(slice, {0x00, 0x10});
    CScannerCfgDlg dlg;
    // Queued on the driver directly, because Run would add a click on "&Close" after Escape has
    // already ended the dialog.
    rig.driver.Then([] {
        ASSERT_EQ(automation::Type("4000", "99"), "");
        EXPECT_EQ(automation::PressKey(ui::Key::Escape, "4000"), "");
    });
    EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
    // The typed 99 never reached the scanner, which still holds the seeded 00 10.
    EXPECT_EQ(DeviceItem(slice), (Bytes{0x00, 0x10}));
}

} // namespace
