// The tool from start-up to its end, headless on virtual scanners, driven by the scripts in
// tests/app/scripts.
#include "app/main/ToolRig.h"

#include "cdb/CommandSet.h"
#include "vscanner/ScanSnapshot.h"
#include "cdb/DeviceData.h"
#include "vscanner/VirtualScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>

using apptest::CToolRig;
using apptest::ClaimCall;

namespace {

// ParseDump picks the dialog out of the script's output by this caption, so it has to match the
// window's text exactly.
constexpr const char* kMainCaption = "7010_7410_M840_845_850 Tool";

// Every control of the main dialog that a role or a model may show or hide.
const std::set<int> kFunctionIds = {1119, 1029, 1028, 1289, 1025, 9,    1290, 1020, 1127, 8,    1143,
                                    1003, 1031, 1291, 1002, 1026, 1024, 1032, 1139, 1137, 1138, 10,
                                    1165, 1249, 2500, 1250, 1314, 1315, 1401, 1316, 1342};
// Expected visible in each case below. An id of kFunctionIds that neither this set nor the case's
// additions name is expected to be hidden.
const std::set<int> kAlways = {1119, 1029, 1028, 1289, 1025, 8, 1143, 1003, 1031, 1139, 1138};
const std::set<int> kRole5And6 = {1020, 1127, 1002, 1026, 1024, 1249, 1290, 1291};

// Forms the union, so an id named in two of the sets counts once.
std::set<int> Join(std::initializer_list<std::set<int>> sets)
{
    std::set<int> out;
    for (const auto& s : sets)
        out.insert(s.begin(), s.end());
    return out;
}

struct MainDialogCase {
    const char* what;
    const char* code;
    const char* model;
    const char* revision;
    std::set<int> visible;
    // Applies to control 1342 alone. It is kept apart from visibility because role 1 on a QF-M850
    // sees that control but cannot use it.
    bool comboEnabled;
};

// Each case gets its own rig, so no key file or scanner carries over. The key file's code decides
// the role, the attached scanner the model and revision, and the script prints the dialog that is
// then compared id by id.
TEST(EndToEnd, MainDialogShowsTheButtonsOfRoleAndModel)
{
    // The rows differ in role, model and revision: 1342 is expected at 0.10 on the QF-M850 but not
    // at 0.07 on the QF-M840, 1315 appears for both roles on these two models, and 1314 only for
    // role 6.
    const MainDialogCase cases[] = {
        {"role 1, QF-7410A: only the buttons everyone has", "PLOVER", "QF-7410A", "", kAlways, false},
        {"role 6, QF-M850 at 0.10: role buttons, scaling, scale rate and the combo", "QUAIL", "QF-M850", "0.10",
         Join({kAlways, kRole5And6, {1315, 1314, 1342}}), true},
        {"role 6, QF-M840 at 0.07: no image-sensor combo", "QUAIL", "QF-M840", "0.07",
         Join({kAlways, kRole5And6, {1315, 1314}}), false},
        {"role 1, QF-M850 at 0.10: the combo shown but disabled", "PLOVER", "QF-M850", "0.10",
         Join({kAlways, {1315, 1342}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CToolRig rig;
        rig.WriteKeyFile(c.code);
        rig.Attach(c.model, c.revision);
        const auto o = rig.Run(CToolRig::Script("main-dialog.txt"));
        // Stops here on a failed script, since the checks below depend on a complete dump.
        ASSERT_EQ(o.scriptResult, 0) << o.err;
        const auto controls = apptest::ParseDump(o.out, kMainCaption);
        for (int id : kFunctionIds) {
            const auto* ctl = apptest::FindControl(controls, id);
            // A hidden control must still be listed in the dump, marked as not visible; one that
            // is absent is an error, not a hidden control.
            ASSERT_NE(ctl, nullptr) << "control " << id << " missing";
            EXPECT_EQ(ctl->visible, c.visible.count(id) == 1) << "control " << id;
        }
        // The pointer needs no check of its own: 1342 is in kFunctionIds, so the loop has already
        // asserted that it is present.
        EXPECT_EQ(apptest::FindControl(controls, 1342)->enabled, c.comboEnabled);
    }
}

// Tries the sources of the role in their order of precedence. The first row gives the key file and
// the profile different codes, and the administrator role shows that the key file wins. Its
// lower-case text and line end also show that neither matters.
TEST(EndToEnd, RoleFromKeyFileProfileOrPasswordDialog)
{
    struct Case {
        const char* what;
        const char* keyFile;    // nullptr: none
        const char* profileKey; // nullptr: none
        const char* script;
        UserRole role;
    };
    const Case cases[] = {
        {"key file, lower case", "quail\n", "PLOVER", "main-dialog.txt", kRoleAdmin},
        {"profile", nullptr, "plover", "main-dialog.txt", kRoleService},
        {"password dialog after a wrong code", nullptr, nullptr, "password.txt", kRoleService},
        {"password dialog cancelled", nullptr, nullptr, "password-cancel.txt", kRoleNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CToolRig rig;
        // A null entry leaves its source unset, so the tool has to go on to the next one.
        if (c.keyFile)
            rig.WriteKeyFile(c.keyFile);
        if (c.profileKey)
            rig.WriteProfileString("General", "Key", c.profileKey);
        auto& scanner = rig.Attach("QF-7410A");
        const auto o = rig.Run(CToolRig::Script(c.script));
        EXPECT_EQ(o.scriptResult, 0) << o.err;
        EXPECT_EQ(o.role, c.role);
        // Without a role the run must end before it touches anything: no claim is made and the
        // scanner receives no command.
        if (c.role == kRoleNone) {
            EXPECT_TRUE(rig.Claims().empty());
            EXPECT_TRUE(scanner.Commands().empty()) << "the scanner is not even looked for";
        } else {
            EXPECT_EQ(rig.Claims().size(), 2u);
        }
    }
}

TEST(EndToEnd, ScannerInItsBootProgramShowsNoCountAndNoSerial)
{
    CToolRig rig;
    rig.WriteKeyFile("PLOVER");
    auto& scanner = rig.Attach("QF-7410A");
    CommandBlock boot = cmd::EnterBootMode();
    // Sent straight to the device before the tool starts, so the tool meets a scanner that is
    // already in its boot program.
    scanner.Device().Execute({boot.cdb.GetData(), boot.cdb.GetSize()}, {}, 0);
    // Gives the change of mode a second on the rig's clock before the mode is asserted.
    rig.Backend().Clock().Advance(std::chrono::seconds(1));
    ASSERT_EQ(scanner.Device().Mode(), vscanner::FirmwareMode::Boot);
    const auto o = rig.Run(CToolRig::Script("boot-program.txt"));
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    // Finding the model name shows that the script printed the dialog's text; without it, the
    // missing serial number below would prove nothing.
    EXPECT_NE(o.out.find("QF-7410A"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Serial No"), std::string::npos) << o.out;
}

TEST(EndToEnd, FirmwareLoadShowsItsProgressHalfWayAndLeavesTheScannerInItsBootProgram)
{
    CToolRig rig;
    rig.WriteKeyFile("PLOVER");
    auto& scanner = rig.Attach("QF-7410A");
    // 100 bytes in the 8 KiB block at 100F8000h and 100 in the 16 KiB block at 100FC000h.
    auto line = [](std::uint32_t address) {
        std::string text;
        // The checksum starts with the count byte, which covers 4 address bytes, 100 data bytes
        // and the checksum itself: 105, written as 69 after S3.
        unsigned sum = 4 + 100 + 1;
        char buf[8];
        std::snprintf(buf, sizeof buf, "S3%02X", 4 + 100 + 1);
        text = buf;
        // The address goes out high byte first, and each of its bytes also enters the checksum.
        for (int i = 3; i >= 0; --i) {
            const unsigned b = (address >> (8 * i)) & 0xFFu;
            sum += b;
            std::snprintf(buf, sizeof buf, "%02X", b);
            text += buf;
        }
        for (unsigned i = 0; i < 100; ++i) {
            sum += i;
            std::snprintf(buf, sizeof buf, "%02X", i);
            text += buf;
        }
        // The last byte is the complement of the sum's low byte. For 100F8000h the sum is 105 +
        // 159 + 4950 = 5214, or 145Eh, so the line ends in A1.
        std::snprintf(buf, sizeof buf, "%02X\n", ~sum & 0xFFu);
        return text + buf;
    };
    std::ofstream(rig.Folder() / "two-blocks.mot") << line(0x100F8000) + line(0x100FC000);
    std::string script = CToolRig::Script("firmware-load.txt");
    // The placeholder is 8 characters long. The loop ends because the folder's path does not
    // contain the placeholder itself.
    for (std::size_t at; (at = script.find("@FOLDER@")) != std::string::npos;)
        script.replace(at, 8, rig.Folder().string());

    // The totals count whole blocks, not the 200 bytes of the file: 8192 + 16384 = 24576. Progress
    // moves in pieces of 1024, so two finished writes show 2048 and one finished read shows 1024.
    const auto o = rig.Run(script);
    ASSERT_EQ(o.scriptResult, 0) << o.err << o.out;
    // Held at the third write: two pieces written of 24576 bytes; then at the second read.
    for (const char* shown : {
             "1043 static \"Writing data...\" visible=1 enabled=1 checked=0\n"
             "1042 static \"2048 / 24576\" visible=1 enabled=1 checked=0\n"
             "1041 progress \"\" visible=1 enabled=1 checked=0 pos=2048 range=0..24576\n"
             "1044 static \"Compare Status\" visible=1 enabled=1 checked=0\n"
             "1045 static \"0 / 0\" visible=1 enabled=1 checked=0\n"
             "1046 progress \"\" visible=1 enabled=1 checked=0 pos=0 range=0..24576\n",
             "1043 static \"Write data completed.\" visible=1 enabled=1 checked=0\n"
             "1042 static \"24576 / 24576\" visible=1 enabled=1 checked=0\n"
             "1041 progress \"\" visible=1 enabled=1 checked=0 pos=24576 range=0..24576\n"
             "1044 static \"Compare data...\" visible=1 enabled=1 checked=0\n"
             "1045 static \"1024 / 24576\" visible=1 enabled=1 checked=0\n"
             "1046 progress \"\" visible=1 enabled=1 checked=0 pos=1024 range=0..24576\n",
         })
        EXPECT_NE(o.out.find(shown), std::string::npos) << shown << "\n" << o.out;
    const auto& device = scanner.Device();
    EXPECT_EQ(device.Mode(), vscanner::FirmwareMode::Boot);
    // Reads one byte more than the second record holds. The record's data are the values 0 to 99,
    // and the byte after them must still read FF.
    const auto written = device.FlashBytes(0x100FC000, 101);
    for (unsigned i = 0; i < 100; ++i)
        EXPECT_EQ(written[i], i);
    EXPECT_EQ(written[100], 0xFF);
}

// The script makes the comparisons itself, so its result is the only thing checked here.
TEST(EndToEnd, CountersAreWrittenReadBackAndTheRollerReset)
{
    CToolRig rig;
    rig.WriteKeyFile("QUAIL");
    rig.Attach("QF-7410A");
    const auto o = rig.Run(CToolRig::Script("counters.txt"));
    EXPECT_EQ(o.scriptResult, 0) << o.err;
}

TEST(EndToEnd, HardwareMemoryWritesReadsDumpsAndSavesTheScannersMemory)
{
    CToolRig rig;
    rig.WriteKeyFile("QUAIL");
    auto& scanner = rig.Attach("QF-7410A");
    std::string script = CToolRig::Script("hardware-memory.txt");
    for (auto at = script.find("@FOLDER@"); at != std::string::npos; at = script.find("@FOLDER@"))
        script.replace(at, 8, rig.Folder().string());
    // Taken before the run, so the flash dump is compared with what the scanner held before the
    // tool touched it.
    const auto flash = scanner.Device().FlashBytes(0x10000000, 256);
    const auto o = rig.Run(script);
    EXPECT_EQ(o.scriptResult, 0) << o.err;

    // The dumps printed are the scanner's memory: the values written, then zeros; the flash.
    std::vector<std::uint8_t> ram(256, 0);
    const std::uint8_t written[] = {0xA5, 0x00, 0xBE, 0xEF, 0x12, 0x34, 0x56, 0x78};
    std::copy(std::begin(written), std::end(written), ram.begin());
    // Rebuilds the tool's dump format. The test for 16 must come before the test for 8, because
    // every multiple of 16 is also one of 8: byte 8 is followed by a dash, byte 16 by a line end,
    // the others by a space.
    const auto dumpText = [](const std::vector<std::uint8_t>& bytes) {
        std::string out;
        char b[4];
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            std::snprintf(b, sizeof b, "%02X", bytes[i]);
            out += b;
            out += (i + 1) % 16 == 0 ? "\r\n" : (i + 1) % 8 == 0 ? "-" : " ";
        }
        return out;
    };
    // Compares the entire output, so the script may print nothing besides the two dumps, each
    // followed by one newline.
    EXPECT_EQ(o.out, dumpText(ram) + "\n" + dumpText(flash) + "\n");
    // The saved range: 300 bytes as the scanner held them.
    std::ifstream in(rig.Folder() / "ram.dat", std::ios::binary);
    // The extra parentheses keep the compiler from reading this as a function declaration.
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The saved range is longer than the 256 bytes dumped: the 8 written values, then 292 zeros.
    std::string want(300, '\0');
    std::copy(std::begin(written), std::end(written), want.begin());
    EXPECT_EQ(file, want);
    // The address entered in the dialog is kept in the profile as text.
    EXPECT_EQ(rig.ReadProfileString("Hardware", "Address WORD(2)"), "1000");
}

TEST(EndToEnd, TestScanFromTheMainDialogSavesOneSheetAndRefusesBothSides)
{
    CToolRig rig;
    rig.WriteKeyFile("QUAIL");
    auto& scanner = rig.Attach("QF-7410A");
    std::string script = CToolRig::Script("test-scan.txt");
    for (std::size_t at; (at = script.find("@FOLDER@")) != std::string::npos;)
        script.replace(at, 8, rig.Folder().string());
    const auto o = rig.Run(script);
    ASSERT_EQ(o.scriptResult, 0) << o.err << o.out;
    EXPECT_NE(o.out.find("2808 x "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(" pixels per side, 300 dpi, gray"), std::string::npos) << o.out;
    // One gray sheet of a side's full width at 300 dpi, as a bitmap.
    std::ifstream in(rig.Folder() / "page.bmp", std::ios::binary);
    // Thirty bytes reach just far enough into the bitmap header: the width lies at 18 to 21 and
    // the bits per pixel at 28 and 29.
    std::vector<char> head(30);
    ASSERT_TRUE(in.read(head.data(), static_cast<std::streamsize>(head.size())));
    EXPECT_EQ(std::string(head.data(), 2), "BM");
    // Reads a little-endian number by starting at its last byte: F8 0A 00 00 gives 0AF8h, which is
    // 2808. The cast keeps a byte above 7F from being sign-extended where char is signed.
    const auto word = [&](std::size_t at, std::size_t n) {
        std::uint32_t v = 0;
        for (std::size_t k = n; k-- > 0;)
            v = v << 8 | static_cast<std::uint8_t>(head[at + k]);
        return v;
    };
    EXPECT_EQ(word(18, 4), 2808u);
    EXPECT_EQ(word(28, 2), 8u);
    EXPECT_EQ(scanner.Device().SheetsOnTray(), 0) << "the sheet went through";
}

// The expected image texts stop after the width, so the preview's height is left open; the zoom
// and the two scroll positions are checked in full.
TEST(EndToEnd, ScalingControlWritesWhatWasEnteredResetsAndPreviewsBothSides)
{
    CToolRig rig;
    rig.WriteKeyFile("PLOVER");
    rig.Attach("QF-M845");
    const auto o = rig.Run(CToolRig::Script("scaling-control.txt"));
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    // Both sides of the demonstration sheet, at zoom 3; only the back side scrolled.
    for (const char* part : {"1322 preview \"\" visible=1 enabled=1 checked=0 image=2516x",
                             "1332 preview \"\" visible=1 enabled=1 checked=0 image=2516x", " zoom=3 scroll=0,0\n",
                             " zoom=3 scroll=3,0\n"})
        EXPECT_NE(o.out.find(part), std::string::npos) << part << " in\n" << o.out;
}

TEST(EndToEnd, SerialNumberOfTwentyCharactersIsStoredAsFifteen)
{
    CToolRig rig;
    rig.WriteKeyFile("PLOVER");
    auto& scanner = rig.Attach("QF-7410A");
    const auto o = rig.Run(CToolRig::Script("serial-number.txt"));
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    const auto page = scanner.Device().ServicePage(0);
    // Guards the iterators below, which reach up to byte 124 of the page.
    ASSERT_GE(page.size(), 124u);
    // The serial number's field is 16 bytes long, from 108 to 123: fifteen characters and a
    // closing zero byte.
    const std::string stored(page.begin() + 108, page.begin() + 124);
    // The zero is appended as a character because a string built from a literal would end before
    // it.
    EXPECT_EQ(stored, std::string("ABCDEFGHIJKLMNO") + '\0');
}

TEST(EndToEnd, NoDeviceThenRescanFindsTheScannerAttachedMeanwhile)
{
    CToolRig rig;
    rig.WriteKeyFile("PLOVER");
    const auto o = rig.Run(CToolRig::Script("no-device-rescan.txt"));
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    // Exactly two claims, both named after the scanner found later, show that the search that
    // found nothing claimed nothing.
    EXPECT_EQ(rig.Claims(), (std::vector<ClaimCall>{{"ZAM_MUTEX_QF-7410A-Norvane QF-7410A", "QF-7410A", false},
                                                    {"ZAM_MUTEX_QF-7410A-Norvane QF-7410A", "QF-7410A", true}}));
}

// Both cases start from the same set-up, so the script alone decides whether the wait ends in a
// reconnection or at its limit.
TEST(EndToEnd, RestartWaitReconnectsAfterTheArrivalOrGivesUpAtItsLimit)
{
    struct Case {
        const char* script;
        const char* result;
    };
    for (const Case c : {Case{"wait-device-arrival.txt", "wait-device-arrival reconnected after 5000 ms\n"},
                         Case{"wait-device-arrival-limit.txt", "wait-device-arrival gave up after 60000 ms\n"}}) {
        SCOPED_TRACE(c.script);
        CToolRig rig;
        rig.WriteKeyFile("PLOVER");
        auto& scanner = rig.Attach("QF-7410A");
        scanner.Device().SetNoReturnAfterReset(true);
        const auto o = rig.Run(CToolRig::Script(c.script));
        EXPECT_EQ(o.scriptResult, 0) << o.err;
        EXPECT_NE(o.out.find(c.result), std::string::npos) << o.out;
    }
}

TEST(EndToEnd, VirtualScannerControlLineReachesTheScannerAndAWrongOneFailsTheScript)
{
    {
        CToolRig rig;
        rig.WriteKeyFile("PLOVER");
        auto& scanner = rig.Attach("QF-7410A");
        // The starting state must differ from what the script sets; otherwise the checks after the
        // run would pass without the control lines having any effect.
        ASSERT_NE(scanner.Device().SheetsOnTray(), 3);
        ASSERT_FALSE(scanner.Device().WhitePlateIn());
        const auto o = rig.Run(CToolRig::Script("vscanner-controls.txt"));
        EXPECT_EQ(o.scriptResult, 0) << o.err;
        EXPECT_EQ(scanner.Device().SheetsOnTray(), 3);
        EXPECT_TRUE(scanner.Device().WhitePlateIn());
    }
    {
        CToolRig rig;
        rig.WriteKeyFile("PLOVER");
        auto& scanner = rig.Attach("QF-7410A");
        const int sheets = scanner.Device().SheetsOnTray();
        const auto o = rig.Run(CToolRig::Script("vscanner-wrong-control.txt"));
        // A control line that is not understood fails the script, and the error names the script
        // line, its text and the reason.
        EXPECT_EQ(o.scriptResult, 1);
        EXPECT_NE(o.err.find("line 3 (host vscanner tray many): unknown scenario control: tray many"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(scanner.Device().SheetsOnTray(), sheets) << "a wrong line changes nothing";
    }
}

TEST(EndToEnd, SensorMonitorMovesPaperSavesTheValuesAndShowsTheDevicesLevels)
{
    CToolRig rig;
    rig.WriteKeyFile("QUAIL");
    auto& scanner = rig.Attach("QF-7410A");
    vscanner::CVirtualScanner& device = scanner.Device();
    // Every pixel alike and no noise: each level is the device's formula of one pixel.
    vscanner::OpticsTruth truth = device.GetOpticsTruth();
    // With equal pixels, the maximum, minimum and average of a colour coincide. The backgrounds
    // are 0.4, 0.5 and 0.6 for red, green and blue, so values swapped between colours can show up.
    for (int s = 0; s < 2; ++s) {
        std::fill(truth.dark[s].begin(), truth.dark[s].end(), 40.0f);
        std::fill(truth.sensitivity[s].begin(), truth.sensitivity[s].end(), 1.0f);
        for (int c = 0; c < 3; ++c)
            std::fill(truth.background[s][c].begin(), truth.background[s][c].end(), 0.4f + 0.1f * c);
    }
    truth.crossTalkPlane = truth.crossTalkSide = 0;
    truth.noise = false;
    // The local copy stays in use after this call: the expected levels further down are computed
    // from it.
    device.SetOpticsTruth(truth);
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::optional<std::string> savedTmp = oldTmp ? std::optional<std::string>(oldTmp) : std::nullopt;
    // Makes the tool save its values in the rig's folder, where ledAdjustment.txt is read back
    // below.
    setenv("TMPDIR", rig.Folder().c_str(), 1);
    const auto o = rig.Run(CToolRig::Script("sensor-monitor.txt"));
    if (savedTmp)
        setenv("TMPDIR", savedTmp->c_str(), 1);
    else
        unsetenv("TMPDIR");
    // Asserted only after TMPDIR has been restored, since a failed assertion leaves the test at
    // once and would pass the changed variable on to later tests.
    ASSERT_EQ(o.scriptResult, 0) << o.err;

    // One sheet went in and out again.
    EXPECT_EQ(device.SheetsOnTray(), 1);
    EXPECT_TRUE(device.SheetInPath().empty());

    // The saved values are the ones the scanner held.
    std::ifstream in(rig.Folder() / "ledAdjustment.txt");
    std::stringstream saved;
    saved << in.rdbuf();
    EXPECT_NE(saved.str().find("LED Front Red\n3000\nLED Front Green\n3200\nLED Front Blue\n3400\n"),
              std::string::npos)
        << saved.str();

    // The lamp setup's profile, measured with the values it left in the scanner.
    const auto page = vscanner::DecodeAdjustPage(device.AdjustPage());
    const auto controls = apptest::ParseDump(o.out, "KorvoTool");
    for (int s = 0; s < 2; ++s) {
        // Controls 1016 and 1017 each hold one side's figures, one line per colour.
        const auto* figures = apptest::FindControl(controls, 1016 + s);
        ASSERT_NE(figures, nullptr);
        // The dump writes the text's line breaks as \n.
        std::string text = figures->text;
        // Turns each backslash and n of the dump back into a real line break, so that getline can
        // split the text.
        for (std::size_t at; (at = text.find("\\n")) != std::string::npos;)
            text.replace(at, 2, "\n");
        std::istringstream lines(text);
        std::string line;
        for (std::size_t c = 0; c < 3; ++c) {
            ASSERT_TRUE(std::getline(lines, line)) << text;
            char label = 0;
            int max = -1, min = -1, avg = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "%c : Max = %d, Min = %d, Avg = %d", &label, &max, &min, &avg), 4)
                << line;
            EXPECT_EQ(label, "RGB"[c]);
            const auto& fe = page[static_cast<std::size_t>(s)];
            // The dark level, less the offset's share, plus the light reflected by the background,
            // multiplied by the gain. Pixel 0 can stand for the whole line because the pixels were
            // made equal.
            const double level = vscanner::FrontEndGain(fe.gain[c]) *
                                 (truth.dark[s][0] - vscanner::kOffsetStep * fe.offset[c] +
                                  fe.led[c] * truth.efficiency[static_cast<std::size_t>(s)][c] * truth.background[s][c][0]);
            // Limited to 0 to 4095 before rounding, so a saturated level is expected at the limit
            // and not beyond it.
            const int want = static_cast<int>(std::lround(std::clamp(level, 0.0, 4095.0)));
            SCOPED_TRACE(line);
            EXPECT_NEAR(max, want, 1);
            EXPECT_NEAR(min, want, 1);
            EXPECT_NEAR(avg, want, 1);
        }
    }
}

// The device's own answer to one command block, past the tool (a command that fails gives
// an empty block).
CommandBlock Ask(vscanner::CVirtualScanner& device, CommandBlock b)
{
    // The block's own data size tells the device how many bytes are expected back.
    const auto r = device.Execute({b.cdb.GetData(), b.cdb.GetSize()}, {}, b.data.GetSize());
    EXPECT_EQ(r.status, vscanner::ScsiStatus::Good);
    // Copies no more than both sides hold; bytes the answer lacks keep the value they had in the
    // block.
    for (std::size_t i = 0; i < r.dataIn.size() && i < b.data.GetSize(); ++i)
        b.data.SetByte(i, r.dataIn[i]);
    return b;
}

// The registration words (off, on) as signed dots.
std::pair<int, int> Regist(vscanner::CVirtualScanner& device)
{
    const auto r = devdata::ParseRegistData(Ask(device, cmd::GetRegistData(0)).data);
    // The words arrive unsigned, so the cast restores the sign: FFFEh becomes -2.
    return {static_cast<std::int16_t>(r.first), static_cast<std::int16_t>(r.second)};
}

constexpr std::uint32_t kCoefficientFlash = 0x10080000;

// The little-endian 32-bit word at offset in the bytes.
std::uint32_t Word32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // The top byte is widened to unsigned before its shift, because 80h or more shifted by 24 does
    // not fit in an int. The bytes 0C 00 00 00 give 12.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The whole sequence of a service user on the demonstration unit: the stored registration
// cancels the unit's lead and trail errors, the flash holds the twelve coefficient records,
// and the scanner runs its main firmware again after the restart.
TEST(EndToEnd, AllAdjustmentCancelsTheRegistrationErrorsAndWritesTheLightCoefficients)
{
    for (const char* model : {"QF-7410A", "QF-M850"}) {
        SCOPED_TRACE(model);
        CToolRig rig;
        rig.WriteKeyFile("PLOVER");
        auto& scanner = rig.Attach(model);
        // The first 12 bytes are the coefficient file's header; they must have changed after the
        // run.
        const std::vector<std::uint8_t> before = scanner.Device().FlashBytes(kCoefficientFlash, 12);
        const auto o = rig.Run(CToolRig::Script("all-adjustment.txt"));
        ASSERT_EQ(o.scriptResult, 0) << o.err;
        auto& device = scanner.Device();
        EXPECT_EQ(device.Mode(), vscanner::FirmwareMode::Main);
        const vscanner::UnitErrors errors = device.GetUnitErrors();
        // With a lead error of zero, a registration that was never adjusted could pass the
        // comparison below.
        ASSERT_NE(errors.leadError, 0);
        const auto [off, on] = Regist(device);
        // The off word matches the trail error directly, while the on word has the opposite sign
        // of the lead error. Both may be 2 dots out.
        EXPECT_NEAR(off, errors.trailError, 2);
        EXPECT_NEAR(-on, errors.leadError, 2);
        // Covers the file header and the 34 bytes of the first record's header. The record count
        // is at 8, and the record's scale at 12 + 8 = 20.
        const std::vector<std::uint8_t> file = device.FlashBytes(kCoefficientFlash, 12 + 34);
        EXPECT_NE(std::vector<std::uint8_t>(file.begin(), file.begin() + 12), before);
        EXPECT_EQ(Word32(file, 8), 12u) << "records";
        EXPECT_EQ(file[12] | file[13] << 8, 34) << "the first record's header size";
        EXPECT_EQ(Word32(file, 12 + 8), 4096u) << "the first record's scale";
    }
}

// Without the sheet a step needs, the sequence ends at that step with its error box; what
// the adjustments promise to keep stays: the registration of a failed registration
// adjustment, the coefficients of a failed light adjustment. Neither leaves the scanner in
// its boot program.
TEST(EndToEnd, AllAdjustmentWithoutItsSheetStopsAtTheStepThatNeedsIt)
{
    struct Case {
        const char* script;
        // True when the run gets past the registration and fails later, so the new registration is
        // expected; false when the old one must still be there.
        bool registrationDone;
    };
    for (const Case c : {Case{"all-adjustment-no-sheet.txt", false}, Case{"all-adjustment-no-white-sheet.txt", true}}) {
        SCOPED_TRACE(c.script);
        CToolRig rig;
        rig.WriteKeyFile("PLOVER");
        auto& scanner = rig.Attach("QF-7410A");
        auto& device = scanner.Device();
        // Both snapshots come before the run, as they are the state that a failed step has to
        // leave behind.
        const auto registBefore = Regist(device);
        const std::vector<std::uint8_t> flashBefore = device.FlashBytes(kCoefficientFlash, 4096);
        const auto o = rig.Run(CToolRig::Script(c.script));
        ASSERT_EQ(o.scriptResult, 0) << o.err;
        EXPECT_EQ(device.FlashBytes(kCoefficientFlash, 4096), flashBefore);
        EXPECT_EQ(device.Mode(), vscanner::FirmwareMode::Main);
        if (c.registrationDone) {
            const vscanner::UnitErrors errors = device.GetUnitErrors();
            EXPECT_NEAR(Regist(device).first, errors.trailError, 2);
            EXPECT_NEAR(-Regist(device).second, errors.leadError, 2);
        } else {
            EXPECT_EQ(Regist(device), registBefore);
        }
    }
}

// The administrator's scale-rate adjustment stores the factory scale that cancels the unit's
// feed error.
TEST(EndToEnd, ScaleRateAdjustmentCancelsTheFeedError)
{
    CToolRig rig;
    rig.WriteKeyFile("QUAIL");
    auto& scanner = rig.Attach("QF-M850");
    const auto o = rig.Run(CToolRig::Script("scale-rate-adjustment.txt"));
    ASSERT_EQ(o.scriptResult, 0) << o.err;
    auto& device = scanner.Device();
    const double feed = device.GetUnitErrors().feedError;
    ASSERT_NE(feed, 0.0);
    const double stored = Ask(device, cmd::GetFactoryScale()).data.GetWord(0);
    // A stored value of 32768 means a scale of 1, and its product with the real feed must come
    // back to 1. A feed error of 0.01 needs about 32768 / 1.01 = 32444; the tolerance allows
    // roughly 16 units.
    EXPECT_NEAR(stored * (1.0 + feed) / 32768.0, 1.0, 0.0005) << "stored " << stored;
}

// The document-sensor adjustment makes the tray sensor's level its reference.
TEST(EndToEnd, DocumentSensorAdjustmentStoresTheTraySensorsLevel)
{
    CToolRig rig;
    rig.WriteKeyFile("PLOVER");
    auto& scanner = rig.Attach("QF-M845");
    auto& device = scanner.Device();
    device.SetSensorStatusByte(2, 137);
    // The reference must start out different from 137, or the final comparison would hold without
    // any adjustment.
    ASSERT_NE(Ask(device, cmd::GetFeedSensorReference()).data.GetWord(0), 137);
    const auto o = rig.Run(CToolRig::Script("document-sensor-adjustment.txt"));
    ASSERT_EQ(o.scriptResult, 0) << o.err;
    EXPECT_EQ(Ask(device, cmd::GetFeedSensorReference()).data.GetWord(0), 137);
}

} // namespace
