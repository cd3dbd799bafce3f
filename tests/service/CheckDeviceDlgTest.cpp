/*
 * Runs CCheckDeviceDlg against a virtual scanner and checks its module list and its serial number
 * field. Steps queued with driver.Then before DoModal run while the dialog is open, and one of
 * them must end it, or DoModal would not return. Results are then checked in three places: the
 * controls, the log, and the service page read straight from the device. Comparing the whole page
 * also shows that a serial number write leaves the neighbouring bytes alone.
 */
#include "ServiceRig.h"

#include "app/base/Log.h"
#include "cdb/ServiceData.h"
#include "service/CheckDeviceDlg.h"
#include "ui/Automation.h"
#include "ui/MessageBox.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace servicetest;
namespace automation = ui::automation;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<std::vector<std::string>>;

// Builds the serial number field as the page stores it, with zeros after the text. The text must
// not be longer than kSerialLength, because the copy does not check. A text that fills the field
// leaves no zero at the end.
Bytes Padded(const std::string& text)
{
    Bytes b(CServiceData::kSerialLength, 0);
    std::copy(text.begin(), text.end(), b.begin());
    return b;
}

TEST(CheckDeviceDlg, ListsTheScannersModulesAndLogsThem)
{
    // The process id in the name keeps test processes that run at the same time from sharing a
    // log.
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("korvo-checkdevice-" + std::to_string(::getpid()) + ".log");
    // Logging must start before the dialog opens, since the dialog writes the module lines while
    // it fills its list.
    StartLogFile(log.string());
    ServiceRig rig;
    ASSERT_TRUE(rig.connected);
    CCheckDeviceDlg dlg;
    Rows rows;
    rig.driver.Then([&] {
        rows = dlg.Item(1124).Rows();
        const auto& cols = dlg.Item(1124).Columns();
        ASSERT_EQ(cols.size(), 2u);
        EXPECT_EQ(cols[0].title, "Device");
        EXPECT_EQ(cols[1].title, "Version");
        EXPECT_GT(cols[0].width, 0);
        // The two columns share the list's width, and the second takes the odd pixel: a width of
        // 301 would give 150 and 151.
        EXPECT_TRUE(cols[1].width == cols[0].width || cols[1].width == cols[0].width + 1);
        EXPECT_EQ(automation::Click("&Close"), "");
    });
    EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
    StartLogFile("");

    // The virtual scanner's list, in its order, ends with an empty block.
    ASSERT_GE(rows.size(), 2u);
    // One query more than there are rows: the empty block that ends the list is asked for but not
    // shown.
    EXPECT_EQ(rows.size() + 1, static_cast<std::size_t>(rig.target.moduleQueries));
    EXPECT_EQ(rows[0][0].substr(0, 4), "MAIN");
    EXPECT_EQ(rows[0][1].substr(0, 4), rig.device->Config().mainRevision);
    std::ostringstream text;
    text << std::ifstream(log).rdbuf();
    std::filesystem::remove(log);
    // Each row must be in the log with the same texts as on screen. The line end in the search
    // string stops a longer name or version from matching.
    for (const auto& row : rows) {
        EXPECT_NE(text.str().find("DeviceName = " + row[0] + "\r\n"), std::string::npos) << row[0];
        EXPECT_NE(text.str().find("Version = " + row[1] + "\r\n"), std::string::npos) << row[1];
    }
}

TEST(CheckDeviceDlg, ModuleListEndsAtTheFirstMissingModuleOrAfterAHundred)
{
    // A check condition with sense data stands for a module query that the scanner rejects. The
    // second case's lambda captures it by reference, so it must outlive the loop below.
    vscanner::CommandResult failed;
    failed.status = vscanner::ScsiStatus::CheckCondition;
    failed.sense = vscanner::FormatSense(vscanner::sense::kInvalidCdbField);
    struct Case {
        const char* name;
        CModuleTarget::Answer answer;
        std::size_t rows;
        int queries;
    } cases[] = {
        {"no module", [](int) { return ModuleBlock("", ""); }, 0, 1},
        {"a module that cannot be read", [&](int i) { return i < 2 ? ModuleBlock("M" + std::to_string(i), "1.0") : failed; },
         2, 3},
        {"a list that never ends", [](int i) { return ModuleBlock("M" + std::to_string(i), std::to_string(i)); }, 100,
         100},
    };
    // In the second case modules 0 and 1 answer and query 2 fails, which makes 2 rows from 3
    // queries. In the third the limit ends the list, so there are exactly 100 queries and no extra
    // one to find an end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRig rig;
        ASSERT_TRUE(rig.connected);
        // The answers are replaced before the dialog opens, because it is then that the modules
        // are queried.
        rig.target.answer = c.answer;
        CCheckDeviceDlg dlg;
        Rows rows;
        rig.driver.Then([&] {
            rows = dlg.Item(1124).Rows();
            dlg.EndDialog(ui::IDCANCEL);
        });
        dlg.DoModal();
        EXPECT_EQ(rows.size(), c.rows);
        EXPECT_EQ(rig.target.moduleQueries, c.queries);
        // Checks order as well as content: row i must carry the name of module i. The endless list
        // also numbers its versions, while the readable modules of the second case share "1.0".
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i], (std::vector<std::string>{"M" + std::to_string(i), c.rows == 100 ? std::to_string(i) : "1.0"}));
    }
}

// The limit counts bytes, not characters. Seven two-byte characters take 14 bytes and an eighth
// would need 16. After 13 letters a three-byte character would end at 16 and is dropped, but a
// two-byte one ends at exactly 15 and stays.
TEST(CheckDeviceDlg, SerialNumberIsStoredAsAtMostFifteenCharactersAndShownAsHeld)
{
    struct Case {
        const char* name;
        Bytes held;          // in the scanner when the dialog opens
        std::string shown;   // then in the field
        bool set;            // typed and "&Set" pressed
        std::string typed;
        Bytes stored;
        std::string shownAfter;
    } cases[] = {
        {"16 bytes without a zero are shown whole", Padded("0123456789ABCDEF"), "0123456789ABCDEF", false, "", {}, ""},
        {"20 characters typed", Padded("VS0000001"), "VS0000001", true, "ABCDEFGHIJKLMNOPQRST", Padded("ABCDEFGHIJKLMNO"),
         "ABCDEFGHIJKLMNO"},
        {"5 characters typed", Padded("0123456789ABCDEF"), "0123456789ABCDEF", true, "SN-42", Padded("SN-42"), "SN-42"},
        {"an empty field clears it", Padded("VS0000001"), "VS0000001", true, "", Padded(""), ""},
        // 8 two-byte characters are 16 bytes: the eighth does not fit whole and is left out.
        {"a character that does not fit whole", Padded("VS0000001"), "VS0000001", true,
         "\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4", Padded("\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4"),
         "\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4"},
        {"a three-byte character at the cut", Padded("VS0000001"), "VS0000001", true, "ABCDEFGHIJKLM\u20AC",
         Padded("ABCDEFGHIJKLM"), "ABCDEFGHIJKLM"},
        {"a two-byte character that ends at the cut", Padded("VS0000001"), "VS0000001", true, "ABCDEFGHIJKLM\u00C4Z",
         Padded("ABCDEFGHIJKLM\u00C4"), "ABCDEFGHIJKLM\u00C4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRig rig;
        ASSERT_TRUE(rig.connected);
        // The seed starts from the page the device already holds, and only the serial number and
        // the total count are changed.
        CServiceData seed;
        rig.scanner->ReadServicePage(seed);
        for (std::size_t i = 0; i < c.held.size(); ++i)
            seed.SetByte(CServiceData::kSerialNumber + i, c.held[i]);
        // A recognisable value outside the serial number, which must survive the write.
        seed.SetTotalCount(777);
        rig.scanner->WriteServicePage(seed);

        CCheckDeviceDlg dlg;
        rig.driver.Then([&] {
            EXPECT_EQ(dlg.GetDlgItemText(1320), c.shown);
            if (c.set) {
                EXPECT_EQ(automation::Type("1320", c.typed), "");
                EXPECT_EQ(automation::Click("&Set"), "");
                EXPECT_EQ(dlg.GetDlgItemText(1320), c.shownAfter);
            }
            dlg.EndDialog(ui::IDCANCEL);
        });
        dlg.DoModal();
        EXPECT_EQ(rig.driver.Left(), 0u);
        // The stored bytes cover the whole field, so the zeros after a short serial number count
        // too: "SN-42" must leave nothing of the 16 characters held before.
        CMsgBuffer expected = seed;
        if (c.set)
            std::memcpy(expected.GetData() + CServiceData::kSerialNumber, c.stored.data(), c.stored.size());
        EXPECT_EQ(rig.device->ServicePage(0), expected.Bytes()); // the rest of the page is kept
    }
}

TEST(CheckDeviceDlg, FailedWriteShowsTheErrorThenTheScannersValue)
{
    ServiceRig rig;
    ASSERT_TRUE(rig.connected);
    const Bytes before = rig.device->ServicePage(0);
    CCheckDeviceDlg dlg;
    const std::string text = "Scanner cover is open.";
    rig.driver
        .Then([&] {
            EXPECT_EQ(dlg.GetDlgItemText(1320), rig.device->Config().serialNumber);
            EXPECT_EQ(automation::Type("1320", "NEW-SERIAL"), "");
            // Only the next write fails. The dialog's read after the error succeeds, which lets it
            // show the scanner's value again.
            rig.device->FailOpcode(0x2A, 0x8C, vscanner::sense::kCoverOpen, 1);
            EXPECT_EQ(automation::Click("&Set"), "");
        })
        .Then([&] {
            auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
            // Stops this step when no box is open, as the checks below dereference the pointer.
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->Caption(), "");
            EXPECT_TRUE(box->TopMost());
            EXPECT_EQ(box->Type() & ui::MB_TYPEMASK, ui::MB_OK);
            EXPECT_EQ(automation::Answer(ui::IDOK, &text), "");
        })
        .Then([&] {
            // The typed text is gone: after the message the field goes back to the serial number
            // in the scanner.
            EXPECT_EQ(dlg.GetDlgItemText(1320), rig.device->Config().serialNumber);
            dlg.EndDialog(ui::IDCANCEL);
        });
    dlg.DoModal();
    EXPECT_EQ(rig.driver.Left(), 0u);
    EXPECT_EQ(rig.device->ServicePage(0), before);
}

TEST(CheckDeviceDlg, EnterInTheSerialFieldChangesNothingAndKeepsTheDialogOpen)
{
    // The result counts only for the cases that close the dialog. In the other one the step ends
    // it itself, so DoModal's return value says nothing about the key.
    struct Case {
        const char* name;
        ui::Key key;
        const char* focus;
        bool closes;
        int result;
    } cases[] = {
        {"Enter in the serial field", ui::Key::Enter, "1320", false, 0},
        {"Enter elsewhere", ui::Key::Enter, "1124", true, ui::IDOK},
        {"Escape in the serial field", ui::Key::Escape, "1320", true, ui::IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRig rig;
        ASSERT_TRUE(rig.connected);
        const Bytes before = rig.device->ServicePage(0);
        CCheckDeviceDlg dlg;
        rig.driver.Then([&] {
            EXPECT_EQ(automation::Type("1320", "TYPED"), "");
            EXPECT_EQ(automation::PressKey(c.key, c.focus), "");
            EXPECT_EQ(dlg.Ended(), c.closes);
            if (!c.closes) {
                EXPECT_EQ(dlg.GetDlgItemText(1320), "TYPED");
                dlg.EndDialog(ui::IDCANCEL);
            }
        });
        const int result = dlg.DoModal();
        if (c.closes) {
            EXPECT_EQ(result, c.result);
        }
        // No key may write the typed text, not even the Enter that closes the dialog with IDOK.
        EXPECT_EQ(rig.device->ServicePage(0), before);
    }
}

} // namespace
