/*
 * Checks the text rules for addresses, values and dump rows, then drives the dump dialog and the
 * save dialog against the memory of a virtual device. A dialog test fills memory with DeviceWrite,
 * queues steps on the rig's driver and then calls DoModal, which runs them while the dialog is
 * open. Displays and files are compared with the bytes written, and Reads shows which commands
 * were sent since the last ClearCommands. The profile links one dialog to the next: it carries the
 * start address, the dump size, the saved range and the folder, so a test sets it before the
 * dialog opens.
 */
#include "MemoryRig.h"

#include "service/DumpDialog.h"
#include "service/DumpSaveDlg.h"
#include "service/MemoryText.h"
#include "vscanner/SenseData.h"

#include <gtest/gtest.h>

using namespace servicetest;
namespace automation = ui::automation;

namespace {

// The expected text comes from FormatDump itself, so the dialog tests check which bytes are shown;
// the layout is pinned by the literal strings in the test of the dump rows.
std::string Dumped(const Bytes& b) { return FormatDump(b); }

// No prefix and no padding: 0x1FF0 becomes 1FF0. At most eight digits and the terminator go into
// the buffer of 16.
std::string Hex(std::uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

// Runs the dump dialog with the steps while it is open; it ends with "&Close".
void RunDump(MemoryRig& rig, std::vector<std::function<void()>> steps)
{
    CDumpDialog dlg;
    for (auto& s : steps)
        rig.driver.Then(std::move(s));
    // DoModal returns when the dialog is closed, so the closing click is queued behind the
    // caller's steps.
    rig.driver.Then([] { EXPECT_EQ(automation::Click("&Close"), ""); });
    EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
    // A dialog that closed early would leave steps unrun and their expectations silently skipped.
    EXPECT_EQ(rig.driver.Left(), 0u);
    for (const auto& f : ui::CWindowManager::Get().Failures())
        ADD_FAILURE() << f;
}

} // namespace

TEST(MemoryText, AddressesAsTheDumpDialogsReadThem)
{
    // One leading 0x and one trailing h, in upper or lower case, are dropped before the digits are
    // read: 0x00001000h leaves 00001000, which is 0x1000. A second prefix or suffix counts as a
    // bad character, as in 0x0x1 and 1hh, and 0XH leaves no digits at all.
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"1000", 0x1000},       {"1000h", 0x1000},     {"0x1000", 0x1000},    {"0X1000H", 0x1000},
        {"0x00001000h", 0x1000}, {"abcdef", 0xABCDEF}, {"123456789", 0x23456789}, // the last eight digits
        {"", std::nullopt},     {"0XH", std::nullopt}, {"12 34", std::nullopt}, {"12G4", std::nullopt},
        {"-1", std::nullopt},   {"0x0x1", std::nullopt}, {"1hh", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseHexAddress(c.text), c.value) << '"' << c.text << '"';
}

TEST(MemoryText, HardwareFieldsAndValuesOfARowsWidth)
{
    // Fields (addresses): digits only, empty is 0, the last eight digits count.
    EXPECT_EQ(ParseHexField(""), 0u);
    EXPECT_EQ(ParseHexField("1000"), 0x1000u);
    EXPECT_EQ(ParseHexField("fff0b004"), 0xFFF0B004u);
    EXPECT_EQ(ParseHexField("123456789"), 0x23456789u);
    EXPECT_EQ(ParseHexField("0x1000"), std::nullopt);
    EXPECT_EQ(ParseHexField("1000h"), std::nullopt);

    // Values: 1 to the row's digits, nothing else.
    struct Case {
        // Nothing is cut off here: 123456789 in eight digits is refused, where ParseHexField keeps
        // the last eight. The limit is the length of the text, so 100 does not fit a row of two
        // digits.
        const char* text;
        std::size_t digits;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"5", 2, 5},         {"ff", 2, 0xFF},         {"100", 2, std::nullopt},   {"", 2, std::nullopt},
        {"-1", 2, std::nullopt}, {"0x1", 2, std::nullopt}, {"1h", 2, std::nullopt}, {" 1", 2, std::nullopt},
        {"FFFF", 4, 0xFFFF}, {"12345", 4, std::nullopt}, {"DEADBEEF", 8, 0xDEADBEEF}, {"123456789", 8, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseHexValue(c.text, c.digits), c.value) << '"' << c.text << "\" in " << c.digits;
}

TEST(MemoryText, DumpRowsSplitAfterTheEighthByteAndEndWithCrLf)
{
    Bytes row(16);
    for (std::size_t i = 0; i < 16; ++i)
        row[i] = static_cast<std::uint8_t>(i);
    // The hyphen takes the place of the space after the eighth byte, and the line end that of the
    // space after the sixteenth.
    EXPECT_EQ(FormatDump(row), "00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F\r\n");
    Bytes twenty(row);
    twenty.insert(twenty.end(), {0xAB, 0xCD, 0xEF, 0x10});
    // A last row of fewer than 16 bytes gets no line end and keeps the space after its last byte.
    EXPECT_EQ(FormatDump(twenty), "00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F\r\nAB CD EF 10 ");
    // The separator depends on the byte's position, not on whether another byte follows, so eight
    // bytes end in the hyphen.
    EXPECT_EQ(FormatDump(Bytes(8, 0xFF)), "FF FF FF FF FF FF FF FF-");
    EXPECT_EQ(FormatDump({}), "");
}

TEST(DumpDialog, ShowsARamRegionAndTheFlashWindowAsTheScannerHoldsThem)
{
    MemoryRig rig;
    const Bytes ram = Pattern(256, 1);
    rig.DeviceWrite(0x1000, ram);
    // A second pattern, so that text left over from one address cannot pass for the other.
    const Bytes ram2 = Pattern(256, 2);
    rig.DeviceWrite(0x2000, ram2);
    // Set before RunDump creates the dialog, because the first load happens on opening.
    rig.profile->WriteString("DumpDialog", "Start Address", "0x00001000h");
    const Bytes flash = rig.device->FlashBytes(0x10000000, 256);
    // With fewer bytes the comparison with the display would mean nothing, so the test stops here.
    ASSERT_EQ(flash.size(), 256u);
    RunDump(rig, {[&] {
                      // Opening loads the remembered address: 16 rows of 16 bytes in one read.
                      EXPECT_EQ(rig.Shown(1067), "0x00001000h");
                      EXPECT_EQ(rig.Shown(1066), Dumped(ram));
                      EXPECT_EQ(rig.Reads(), (std::vector<MemoryRig::Command>{{0x1000, 256}}));
                      EXPECT_EQ(automation::Type("1067", "10000000"), "");
                      EXPECT_EQ(automation::Click("&Load"), "");
                      EXPECT_EQ(rig.Shown(1066), Dumped(flash));
                      // Enter in the address field loads too.
                      EXPECT_EQ(automation::Type("1067", "2000h"), "");
                      EXPECT_EQ(automation::PressKey(ui::Key::Enter, "1067"), "");
                      EXPECT_EQ(rig.Shown(1066), Dumped(ram2));
                  }});
    // The address of the last display is remembered as typed.
    EXPECT_EQ(rig.profile->GetString("DumpDialog", "Start Address", "?"), "2000h");
}

TEST(DumpDialog, ABadAddressEmptiesTheDisplayAndAFailedReadKeepsIt)
{
    MemoryRig rig;
    const Bytes ram = Pattern(256, 3);
    rig.DeviceWrite(0x1000, ram);
    rig.profile->WriteString("DumpDialog", "Start Address", "1000");
    RunDump(rig, {[&] {
        ASSERT_EQ(rig.Shown(1066), Dumped(ram));
        for (const char* bad : {"", "0XH", "12G4", "12 34"}) {
            SCOPED_TRACE(bad);
            EXPECT_EQ(automation::Type("1067", "1000"), "");
            EXPECT_EQ(automation::Click("&Load"), ""); // shows the block again first
            ASSERT_EQ(rig.Shown(1066), Dumped(ram));
            // Drops the read of the good address, so an empty list below means that the bad one
            // sent nothing.
            rig.ClearCommands();
            EXPECT_EQ(automation::Type("1067", bad), "");
            EXPECT_EQ(automation::Click("&Load"), "");
            EXPECT_EQ(rig.Shown(1066), "");
            EXPECT_TRUE(rig.Reads().empty());
        }
        EXPECT_EQ(automation::Type("1067", "1000"), "");
        EXPECT_EQ(automation::Click("&Load"), "");
        // A failing read: the old text stays, no message (the log says why).
        rig.device->FailOpcode(0x3B, -1, vscanner::sense::kInvalidCdbField, 1);
        // 2000 stays in the field for both failing loads; the profile still holding 1000 at the
        // end shows that a failed read does not change the remembered address.
        EXPECT_EQ(automation::Type("1067", "2000"), "");
        EXPECT_EQ(automation::Click("&Load"), "");
        EXPECT_EQ(rig.ActiveCaption(), "Memory Dump");
        EXPECT_EQ(rig.Shown(1066), Dumped(ram));
        // The scanner unplugged: the same.
        rig.device->Unplug();
        // The injected fault was limited to one command, so this load fails because of the
        // unplugged scanner.
        EXPECT_EQ(automation::Click("&Load"), "");
        EXPECT_EQ(rig.ActiveCaption(), "Memory Dump");
        EXPECT_EQ(rig.Shown(1066), Dumped(ram));
    }});
    EXPECT_EQ(rig.profile->GetString("DumpDialog", "Start Address", "?"), "1000");
    EXPECT_NE(rig.Log().find("reading the memory dump"), std::string::npos) << rig.Log();
}

TEST(DumpDialog, SizeFromTheProfile)
{
    MemoryRig rig;
    const Bytes ram = Pattern(20, 4);
    rig.DeviceWrite(0x100, ram);
    rig.profile->WriteString("DumpDialog", "Start Address", "100");
    rig.profile->WriteInt("DumpDialog", "Dump Memory Size", 20);
    RunDump(rig, {[&] { EXPECT_EQ(rig.Shown(1066), Dumped(ram)); }});
    // The size goes out as it stands, 20 and not a rounded number, unlike the last read of the
    // save dialog.
    EXPECT_EQ(rig.Reads(), (std::vector<MemoryRig::Command>{{0x100, 20}}));
    // A size no read can carry reads nothing and shows nothing.
    for (int size : {0, -5, 0x1000000}) {
        SCOPED_TRACE(size);
        rig.ClearCommands();
        // The start address of 100 is still in the profile and valid, so the empty display comes
        // from the size. 0x1000000 is the first value that needs more than 24 bits.
        rig.profile->WriteInt("DumpDialog", "Dump Memory Size", size);
        RunDump(rig, {[&] { EXPECT_EQ(rig.Shown(1066), ""); }});
        EXPECT_TRUE(rig.Reads().empty());
    }
}

TEST(DumpDialog, IsResizableWithAGrowingFixedPitchDump)
{
    MemoryRig rig;
    RunDump(rig, {[&] {
        const std::string dump = automation::Dump(*automation::Active());
        // The first line of the description is the dialog's own, hence the cut at the first
        // newline.
        EXPECT_EQ(dump.substr(0, dump.find('\n')), "dialog \"Memory Dump\" resizable size=0x0");
        EXPECT_NE(dump.find("1066 edit \"\" visible=1 enabled=1 checked=0 grow=xy font=\"FixedSys\",14,fixed"),
                  std::string::npos)
            << dump;
        EXPECT_EQ(automation::Resize(800, 600), "");
        EXPECT_EQ(automation::Active()->ClientWidth(), 800);
    }});
}

namespace {

// A range as typed, where first may lie above end, and the reads it must cause. The higher address
// is not part of the range: 0x1010 to 0x1031 is 33 bytes.
struct SaveCase {
    std::uint32_t first, end;
    std::vector<MemoryRig::Command> reads;
};

} // namespace

TEST(DumpSaveDlg, SavesTheRangeByteForByteWithReadsOf256AndARoundedRest)
{
    MemoryRig rig;
    // One pattern spread over two writes that meet at 0x2000, so the byte at address a is ram[a -
    // 0x1000] throughout. The last case can then cross the border and still be compared with a
    // single slice.
    const Bytes ram = Pattern(0x1200, 5);
    rig.DeviceWrite(0x1000, Bytes(ram.begin(), ram.begin() + 0x1000));
    rig.DeviceWrite(0x2000, Bytes(ram.begin() + 0x1000, ram.end()));
    std::vector<MemoryRig::Command> fullRange;
    for (std::uint32_t a = 0x1000; a < 0x2000; a += 256)
        fullRange.push_back({a, 256});
    // Blocks of 256 come first and the rest is rounded up: 300 bytes are 256 plus 44, and the 44
    // are read as 64. 33 bytes are read as 64 too, while 32 stay 32.
    const SaveCase cases[] = {
        {0x2000, 0x1000, fullRange},                          // given the wrong way round
        {0x1000, 0x112C, {{0x1000, 256}, {0x1100, 64}}},     // 300 bytes
        {0x1010, 0x1031, {{0x1010, 64}}},                      // 33 bytes
        {0x1FF0, 0x2010, {{0x1FF0, 32}}},                      // across two regions of the pattern
    };
    std::vector<std::string> proposed;
    rig.driver.fileAnswer = [&](const ui::FileDialogRequest& req) -> std::optional<std::string> {
        // Pushed before the name is built, so the first file is range1.dat. The loop below builds
        // the same name from proposed.size() and relies on one request per save.
        proposed.push_back(req.initialPath);
        EXPECT_TRUE(req.save);
        EXPECT_EQ(req.defaultExt, "DAT");
        return (rig.folder / ("range" + std::to_string(proposed.size()) + ".dat")).string();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        rig.ClearCommands();
        // A new dialog for each case, so the folder proposed in the second one has to come from
        // the profile.
        CDumpSaveDlg dlg;
        rig.driver.Then([&] {
            EXPECT_EQ(automation::Type("1129", Hex(c.first)), "");
            EXPECT_EQ(automation::Type("1131", Hex(c.end) + "h"), "");
            EXPECT_EQ(automation::Click("&Save"), "");
        });
        // A finished save closes the dialog by itself; the steps contain no closing click.
        EXPECT_EQ(dlg.DoModal(), ui::IDOK);
        EXPECT_EQ(rig.Reads(), c.reads);
        const std::uint32_t lo = std::min(c.first, c.end), hi = std::max(c.first, c.end);
        const std::string file = MemoryRig::FileText(rig.folder / ("range" + std::to_string(proposed.size()) + ".dat"));
        // The slice ends at hi, so a file that kept the surplus of a rounded read would be too
        // long and fail.
        EXPECT_EQ(file, std::string(ram.begin() + (lo - 0x1000), ram.begin() + (hi - 0x1000)));
        EXPECT_EQ(Bytes(file.begin(), file.end()), rig.DeviceRead(lo, hi - lo)); // and so the scanner's memory
    }
    ASSERT_EQ(proposed.size(), 4u);
    // No folder is stored yet, so the proposal is a bare name, with the lower address first
    // although it was typed second.
    EXPECT_EQ(proposed[0], "00001000_00002000.dat");
    // The folder of the chosen file is proposed next time.
    EXPECT_EQ(proposed[1], rig.folder.string() + "/00001000_0000112C.dat");
    // Stored with eight digits whatever was typed: 1FF0 became 00001FF0.
    EXPECT_EQ(rig.profile->GetString("Restore", "StartAddress", "?"), "00001FF0");
    EXPECT_EQ(rig.profile->GetString("Restore", "EndAddress", "?"), "00002010");
    // The folder is stored with its trailing slash, which joins it to the file name in
    // proposed[1].
    EXPECT_EQ(rig.profile->GetString("Restore", "InitalDir", "?"), rig.folder.string() + "/");
    // Opened again, it shows the last range.
    CDumpSaveDlg again;
    rig.driver.Then([&] {
        EXPECT_EQ(rig.Shown(1129), "00001FF0");
        EXPECT_EQ(rig.Shown(1131), "00002010");
        EXPECT_EQ(automation::Click("Cancel"), "");
    });
    EXPECT_EQ(again.DoModal(), ui::IDCANCEL);
    EXPECT_EQ(rig.driver.Left(), 0u);
}

TEST(DumpSaveDlg, AFailedReadReplacesNothingSaysWhyAndStaysOpen)
{
    enum class Fault { CommandError, Unplugged };
    for (Fault fault : {Fault::CommandError, Fault::Unplugged}) {
        SCOPED_TRACE(static_cast<int>(fault));
        // A rig for each fault, so that an unplugged device does not carry over into another run.
        MemoryRig rig;
        // 0x400 bytes take four reads of 256, so a failure at the third leaves data already read
        // as well as data still to come.
        rig.DeviceWrite(0x1000, Pattern(0x400, 6));
        const auto file = rig.folder / "range.dat";
        // The stream is a temporary, closed at the end of this statement, so the old contents are
        // in the file before the dialog runs.
        std::ofstream(file) << "old contents";
        rig.driver.fileAnswer = [&](const ui::FileDialogRequest&) -> std::optional<std::string> { return file.string(); };
        std::string shown;
        CDumpSaveDlg dlg;
        rig.driver.Then([&] {
            EXPECT_EQ(automation::Type("1129", "1000"), "");
            EXPECT_EQ(automation::Type("1131", "1400"), "");
            // The third of the four reads fails.
            if (fault == Fault::CommandError)
                rig.device->FailCommandNumber(3, vscanner::sense::kInvalidCdbField);
            else
                rig.unplugAtRead = 3;
            EXPECT_EQ(automation::Click("&Save"), "");
        });
        // The click above brings up the message box, so the box is answered in a step of its own.
        rig.driver.Then([&] { shown = MemoryRig::AnswerBox(); });
        rig.driver.Then([&] {
            EXPECT_EQ(MemoryRig::ActiveCaption(), "Restore"); // still open, the range still typed
            EXPECT_EQ(rig.Shown(1129), "1000");
            EXPECT_EQ(automation::Click("Cancel"), "");
        });
        EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
        EXPECT_EQ(rig.driver.Left(), 0u);
        // The failing read is counted too: two good ones, then the third.
        EXPECT_EQ(rig.Reads().size(), 3u); // nothing read after the failure
        EXPECT_EQ(MemoryRig::FileText(file), "old contents");
        // The default comes back, so a failed save has stored no range.
        EXPECT_EQ(rig.profile->GetString("Restore", "StartAddress", "none"), "none");
        // The error's own text.
        EXPECT_EQ(shown, fault == Fault::CommandError ? "Invalid cdb" : "The scanner is not connected.");
    }
}

TEST(DumpSaveDlg, EqualAddressesMakeNoFileAndABadAddressNoFileDialog)
{
    MemoryRig rig;
    int asked = 0;
    rig.driver.fileAnswer = [&](const ui::FileDialogRequest&) -> std::optional<std::string> {
        ++asked;
        return (rig.folder / "empty.dat").string();
    };
    CDumpSaveDlg dlg;
    rig.driver.Then([&] {
        EXPECT_EQ(automation::Type("1129", "1000"), "");
        for (const char* bad : {"", "0XH", "12G4"}) {
            EXPECT_EQ(automation::Type("1131", bad), "");
            EXPECT_EQ(automation::Click("&Save"), "");
            EXPECT_EQ(MemoryRig::ActiveCaption(), "Restore");
        }
        EXPECT_EQ(asked, 0);
        // Equal addresses pass the address check and do ask for a file name. The save then ends
        // with IDOK and stores the range, though it has read nothing and made no file.
        EXPECT_EQ(automation::Type("1131", "0x1000"), "");
        EXPECT_EQ(automation::Click("&Save"), "");
    });
    EXPECT_EQ(dlg.DoModal(), ui::IDOK);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(std::filesystem::exists(rig.folder / "empty.dat"));
    EXPECT_TRUE(rig.Reads().empty());
    EXPECT_EQ(rig.profile->GetString("Restore", "StartAddress", "?"), "00001000");
    EXPECT_EQ(rig.profile->GetString("Restore", "EndAddress", "?"), "00001000");
}

TEST(DumpSaveDlg, OpensFromTheDumpDialogAndACancelledFileDialogKeepsItOpen)
{
    MemoryRig rig;
    rig.driver.fileAnswer = [](const ui::FileDialogRequest&) -> std::optional<std::string> { return std::nullopt; };
    // Both dialogs have a "&Save" button and the click goes to the one on top: the first step
    // opens the Restore dialog, the second asks for a file.
    RunDump(rig, {[] { EXPECT_EQ(automation::Click("&Save"), ""); },
                  [&] {
                      EXPECT_EQ(MemoryRig::ActiveCaption(), "Restore");
                      // A valid range of 32 bytes, so it is the cancelled file dialog and not a
                      // bad address that keeps the dialog open.
                      EXPECT_EQ(automation::Type("1129", "0"), "");
                      EXPECT_EQ(automation::Type("1131", "20"), "");
                      EXPECT_EQ(automation::Click("&Save"), "");
                      EXPECT_EQ(MemoryRig::ActiveCaption(), "Restore");
                      EXPECT_EQ(automation::Click("Cancel"), "");
                  },
                  [] { EXPECT_EQ(MemoryRig::ActiveCaption(), "Memory Dump"); }});
    EXPECT_TRUE(rig.Reads().empty()); // no address to load at first, and nothing saved
}
